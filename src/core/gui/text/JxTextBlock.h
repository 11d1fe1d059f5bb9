// JxTextBlock.h: one paragraph of a JxTextDocument: formatted fragments, a cached plain
// text, the block's number, the highlighter's state, user data and format ranges.
//   block.insertText(0, "int", keywordFormat);
//   JxString line = block.text();
// Offsets and lengths count bytes. A negative offset is a caller error and throws
// std::out_of_range "Index out of range" before anything changes. One thread at a time.
#pragma once
#include "core/gui/text/JxTextFormat.h"
#include "core/gui/text/JxTextFormatRanges.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace jx {

// Per-block data a highlighter keeps; blocks copied from one another share it.
class JxTextBlockUserData {
public:
    virtual ~JxTextBlockUserData();
};

class JxTextBlock {
public:
    // The sum of the fragments' lengths, capped at INT_MAX.
    int length() const noexcept;
    // The fragments' texts joined, rebuilt when they changed since the last call; valid
    // until the block changes.
    const JxString& text() const;

    const std::vector<JxTextFragment>& fragments() const noexcept { return fragments_; }
    const JxTextBlockFormat& format() const noexcept { return format_; }
    void setFormat(const JxTextBlockFormat& format) { format_ = format; }
    int blockNumber() const noexcept { return number_; }
    void setBlockNumber(int number) noexcept { number_ = number; }
    // The highlighter's state; -1 until one sets it. A highlighter that keeps no state
    // leaves it -1, so whether the block is highlighted is told apart below.
    int userState() const noexcept { return state_; }
    void setUserState(int state) noexcept { state_ = state; }
    // A highlighter has seen the block since its text last changed; every change of the
    // fragments clears it.
    bool isHighlighted() const noexcept { return highlighted_; }
    void setHighlighted(bool highlighted) noexcept { highlighted_ = highlighted; }
    JxTextBlockUserData* userData() const noexcept { return userData_.get(); }
    const std::shared_ptr<JxTextBlockUserData>& sharedUserData() const noexcept { return userData_; }
    // Takes shared ownership (a failed allocation deletes the object and rethrows) and
    // drops the previous data.
    void setUserData(JxTextBlockUserData* data);
    // A copy of the ranges, in their order; a block keeps them compactly (formatRangeList).
    std::vector<JxTextFormatRange> formatRanges() const { return formatRanges_.toVector(); }
    std::size_t formatRangeCount() const noexcept { return formatRanges_.size(); }
    const JxTextFormatRangeList& formatRangeList() const noexcept { return formatRanges_; }
    void setFormatRanges(const std::vector<JxTextFormatRange>& ranges) { formatRanges_.assign(ranges); }
    // Appends the ranges that reach into [from, to), in their order, reading only those
    // near the stretch and the long ones: a painter asking for what a row shows of a long
    // line pays for that row.
    void formatRangesIn(int from, int to, std::vector<JxTextFormatRange>& out) const
    {
        formatRanges_.rangesIn(from, to, out);
    }
    // The highlighter's way in, without a copy: ranges gets the old ones.
    void swapFormatRanges(JxTextFormatRangeList& ranges) noexcept { formatRanges_.swap(ranges); }
    // The same for a plain vector of ranges.
    void swapFormatRanges(std::vector<JxTextFormatRange>& ranges)
    {
        std::vector<JxTextFormatRange> old = formatRanges_.toVector();
        formatRanges_.assign(ranges);
        ranges.swap(old);
    }

    // Joins an equal-format neighbour, splits a fragment of another format, or appends;
    // then normalises.
    void insertText(int offset, const JxString& text, const JxTextCharFormat& format);
    // Removes up to count bytes at offset (nothing when count <= 0 or offset is at the
    // end), then normalises.
    void removeText(int offset, int count);
    // Throws std::out_of_range "Index out of range" for an index outside the fragments.
    void removeFragment(int index);
    // Appends copies of other's fragments without normalising.
    void appendFragments(const JxTextBlock& other);
    // Keeps fragments [0, offset) and hands the rest, a fragment cut at offset, to tail.
    void splitInto(int offset, JxTextBlock& tail);

private:
    friend class JxTextDocument;
    friend struct JxTextDocumentTestAccess;

    // Drops empty fragments, then joins equal-format neighbours.
    void normalizeFragments_();
    // Back to a new block (no fragments, default format, no number, state, user data,
    // ranges or highlighted mark), keeping the buffers of a line of usual size: the
    // document reuses the blocks a removal drops for the ones a split makes.
    void resetKeepingBuffers_() noexcept;

    void textChanged_() noexcept { textDirty_ = true, highlighted_ = false; }

    std::vector<JxTextFragment> fragments_;
    JxTextBlockFormat format_;
    int number_ = -1;
    int state_ = -1;
    std::shared_ptr<JxTextBlockUserData> userData_;
    JxTextFormatRangeList formatRanges_;
    mutable JxString text_;
    mutable bool textDirty_ = true;
    bool highlighted_ = false;
};

} // namespace jx
