// JxTextFormatRanges.h: one block's format ranges, kept compactly: a range is its start,
// its length and the index of its format in a table of the block's distinct formats,
// 8 bytes while every length fits 24 bits and the block has at most 255 formats, 12
// bytes after. A highlighter colouring a long line in a few formats so holds 8 bytes a
// range, not a whole format each.
//   JxTextFormatRangeList list;
//   list.append(0, 5, keyword);
//   JxTextFormatRange r = list.at(0);           // {0, 5, keyword}
//   list.rangesIn(0, 80, visible);              // what a row of 80 cells shows
// Ranges keep the order they were added in (a later one merges into an earlier one's
// bytes when painted). A plain value; one thread at a time.
#pragma once
#include "core/gui/text/JxTextFormat.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace jx {

class JxTextFormatRangeList {
public:
    std::size_t size() const noexcept { return wide_ ? wideEntries_.size() : narrowEntries_.size(); }
    bool empty() const noexcept { return size() == 0; }
    // Unchecked: i < size().
    std::int32_t start(std::size_t i) const noexcept { return wide_ ? wideEntries_[i].start : narrowEntries_[i].start; }
    std::int32_t length(std::size_t i) const noexcept
    {
        return wide_ ? wideEntries_[i].length : static_cast<std::int32_t>(narrowEntries_[i].packed & kLengthMask);
    }
    const JxTextCharFormat& format(std::size_t i) const noexcept { return formats_[formatIndex_(i)]; }
    JxTextFormatRange at(std::size_t i) const { return {start(i), length(i), format(i)}; }
    // The distinct formats the ranges use, in the order first seen.
    const std::vector<JxTextCharFormat>& formats() const noexcept { return formats_; }

    // Any start and length are kept as given (a negative length too).
    void append(std::int32_t start, std::int32_t length, const JxTextCharFormat& format)
    {
        // Inline, what a highlighter scanning a line does most: a short range after the
        // last one, in the format it set last.
        if (!wide_ && length >= 0 && length <= kShortRange && lastFormat_ < formats_.size() &&
            (narrowEntries_.empty() || start >= narrowEntries_.back().start) && formats_[lastFormat_] == format) {
            narrowEntries_.push_back({start, static_cast<std::uint32_t>(length) | (lastFormat_ << kLengthBits)});
            if (index_)
                index_.reset();
            return;
        }
        appendSlow_(start, length, format);
    }
    void assign(const std::vector<JxTextFormatRange>& ranges);
    std::vector<JxTextFormatRange> toVector() const;
    // Empties the list; the buffers keep their capacity unless they hold more than
    // keptRanges ranges.
    void clear(std::size_t keptRanges = SIZE_MAX) noexcept;
    void swap(JxTextFormatRangeList& other) noexcept;
    // Gives back the buffers when they hold more than twice the ranges (and more than a
    // few): a list filled in place of a longer one keeps no more than it needs.
    void shrinkToFitIfSparse();
    // Bytes the list holds in its buffers (the formats' own texts aside).
    std::size_t heldBytes() const noexcept;

    // Appends the ranges that reach into [from, to), in their order. Ranges added in
    // order of start are found by bisection; others through an index by start made at
    // the first question after they changed (copies share it). Either way a question
    // reads the ranges near [from, to) and the long ones, not all.
    void rangesIn(int from, int to, std::vector<JxTextFormatRange>& out) const;
    // What the last rangesIn read: the ranges it looked at (tests bound it).
    std::size_t lastRangesRead() const noexcept { return lastRead_; }

private:
    static constexpr std::uint32_t kLengthBits = 24;
    static constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;
    static constexpr std::size_t kNarrowFormats = 255;
    // Lists shorter than this are searched straight.
    static constexpr std::size_t kIndexedRanges = 64;
    // A range longer than this is looked at by every question.
    static constexpr std::int32_t kShortRange = 256;
    // Formats searched for an equal one before a new entry is made for it.
    static constexpr std::size_t kSearchedFormats = 256;

    struct Narrow {
        std::int32_t start;
        std::uint32_t packed; // length, then the format index in the top 8 bits
    };
    struct Wide {
        std::int32_t start;
        std::int32_t length;
        std::uint32_t format;
    };
    struct Index {
        // Short ranges' (start, position), by start, when the ranges are not in order.
        std::vector<std::pair<std::int32_t, std::int32_t>> shortByStart;
    };

    std::uint32_t formatIndex_(std::size_t i) const noexcept
    {
        return wide_ ? wideEntries_[i].format : narrowEntries_[i].packed >> kLengthBits;
    }
    void appendSlow_(std::int32_t start, std::int32_t length, const JxTextCharFormat& format);
    std::uint32_t internFormat_(const JxTextCharFormat& format);
    void widen_();
    bool isLong_(std::int32_t length) const noexcept { return length > kShortRange; }
    bool reaches_(std::size_t i, int from, int to) const noexcept;

    bool wide_ = false;
    // Every start so far at or after the one before it.
    bool inOrder_ = true;
    std::vector<Narrow> narrowEntries_;
    std::vector<Wide> wideEntries_;
    std::vector<JxTextCharFormat> formats_;
    std::uint32_t lastFormat_ = 0;
    // Positions of the ranges longer than kShortRange.
    std::vector<std::int32_t> longOnes_;
    mutable std::shared_ptr<const Index> index_;
    mutable std::size_t lastRead_ = 0;
};

} // namespace jx
