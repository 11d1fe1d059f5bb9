// JxTextDocument.h: the block document: text as a list of blocks (paragraphs) of
// formatted fragments, with the highlighter's per-block state, and three change signals.
//   auto* doc = new JxTextDocument(editor);
//   doc->setPlainText("int main()\n{\n}");
//   JxObject::connect(doc, &JxTextDocument::contentsChange, editor, [](int at, int removed, int added) {});
// Positions count bytes; each block boundary counts as one character. Ordinary
// out-of-range positions are clamped or ignored, a negative position or offset throws
// std::out_of_range "Index out of range" before anything changes. GUI thread only; slots
// connected directly run inside the edit, after the document reached its new state.
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/text/JxTextBlock.h"
#include "core/gui/text/JxTextFormat.h"
#include "core/object/JxObject.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace jx {

struct JxTextBlockPosition {
    int block = 0;
    int offset = 0;
    friend bool operator==(const JxTextBlockPosition&, const JxTextBlockPosition&) = default;
};

class JxTextDocument : public JxObject {
    JX_OBJECT(JxTextDocument, JxObject)

public:
    // One empty block; the default font is stored only ("Segoe UI", 9 pt).
    explicit JxTextDocument(JxObject* parent = nullptr);
    ~JxTextDocument() override;

    // Capped at INT_MAX. Never 0 after any operation.
    int blockCount() const noexcept;
    // Unchecked. The document keeps the start positions of its blocks: a block reached
    // for change may change its length, so the positions after it are counted again at
    // the next lookup. Read through the const overload where nothing changes. A block
    // reached here has its index as its number.
    JxTextBlock& block(int index)
    {
        invalidateStartsFrom_(static_cast<std::size_t>(index));
        return numbered_(index);
    }
    const JxTextBlock& block(int index) const { return numbered_(index); }
    // Unchecked, for changes that leave the block's text alone (format ranges, state,
    // user data, the highlighted mark), as a highlighter makes them: the positions stay
    // known.
    JxTextBlock& blockKeepingText(int index) { return numbered_(index); }
    // The block lengths plus one per boundary.
    int characterCount() const;
    // A boundary belongs to the end of the earlier block; past the end gives the last
    // block's end.
    JxTextBlockPosition findBlock(int position) const;
    int positionOf(int blockIndex, int offset) const;
    // The block texts joined with "\n".
    JxString toPlainText() const;

    // Replaces everything (a block per "\n"-separated line; "\r" stays text) and emits
    // at once, also inside an edit block. Leaves `modified` alone.
    void setPlainText(const JxString& text);
    // Removes count characters from position across boundaries; emits even when nothing
    // could be removed, but nothing at all for count <= 0.
    void removeText(int position, int count);
    // Text without line breaks into one block; an empty text or a bad block changes
    // nothing.
    void insertTextInBlock(int blockIndex, int offset, const JxString& text, const JxTextCharFormat& format);
    void removeTextInBlock(int blockIndex, int offset, int count);
    // Ends the block at offset; the rest moves into a new block with blockFormat.
    void splitBlock(int blockIndex, int offset, const JxTextBlockFormat& blockFormat);
    // Edits between the two record their change; the end emits one notification. Edit
    // blocks do not nest: a second begin restarts the bookkeeping.
    void beginEditBlock();
    void endEditBlock();
    bool isInEditBlock() const noexcept { return inEditBlock_; }

    // The first block the last edits touched, -1 when none; the highlighter takes it.
    int firstChangedBlock() const noexcept { return firstChangedBlock_; }
    void setFirstChangedBlock(int block) noexcept { firstChangedBlock_ = block; }
    bool isModified() const noexcept { return modified_; }
    void setModified(bool modified) noexcept { modified_ = modified; }
    int revision() const noexcept { return revision_; }
    JxSize pageSize() const noexcept { return pageSize_; }
    const JxFont& defaultFont() const noexcept { return defaultFont_; }
    void setDefaultFont(const JxFont& font) { defaultFont_ = font; }
    const JxTextCharFormat& defaultCharFormat() const noexcept { return defaultCharFormat_; }
    void setDefaultCharFormat(const JxTextCharFormat& format) { defaultCharFormat_ = format; }

    // Signals. "blockCountChanged" comes first when the number of blocks changed (since
    // the edit block began), then "contentsChange", then "contentsChanged".
    void contentsChange(int position, int charsRemoved, int charsAdded);
    void contentsChanged();
    void blockCountChanged();

private:
    friend struct JxTextDocumentTestAccess;

    // Erases a block; throws std::out_of_range "Index out of range" outside the list.
    void removeBlock_(int index);

    // The start of block i (i up to blockCount(), whose start is one past the end plus
    // one), counted on from the last start still known: edits at the end cost what
    // they change, not the whole text.
    std::int64_t blockStart_(std::size_t block) const;
    // Blocks up to and including block keep their starts.
    void invalidateStartsFrom_(std::size_t block) const noexcept
    {
        knownStarts_ = std::min(knownStarts_, block + 1);
    }
    // Block numbers are written as blocks are reached, not kept up by every edit: a log
    // that drops its oldest lines would renumber all the others each time.
    JxTextBlock& numbered_(int index) const noexcept
    {
        // The blocks are the document's own, never const objects.
        auto& b = const_cast<JxTextBlock&>(blocks_[static_cast<std::size_t>(index)]);
        if (b.blockNumber() != index)
            b.setBlockNumber(index);
        return b;
    }
    // Blocks [from, to) go to the spares, as many as fit.
    void keepSpareBlocks_(std::size_t from, std::size_t to) noexcept;
    // A spare block, else a new one; either is as a new block is.
    JxTextBlock takeSpareBlock_() noexcept;
    void recordChange_(int position, int removed, int added, int block);
    void notify_(int blockCountBefore, int position, int removed, int added);

    // A deque: a log that drops its oldest lines erases from the front without moving
    // every block after them.
    std::deque<JxTextBlock> blocks_;
    // Blocks a removal dropped, emptied but with their buffers, for the blocks a split
    // makes: a log that drops its oldest lines as it appends frees (long after it
    // allocated them) and allocates fewer of them. At most kSpareBlocks.
    static constexpr std::size_t kSpareBlocks = 128;
    // A line this long is loaded with kLineRoom bytes to spare.
    static constexpr std::size_t kRoomyLineBytes = 64 * 1024;
    static constexpr std::size_t kLineRoom = 64 * 1024;
    std::vector<JxTextBlock> spareBlocks_;
    JxSize pageSize_{595, 842};
    JxFont defaultFont_;
    JxTextCharFormat defaultCharFormat_;
    bool modified_ = false;
    bool inEditBlock_ = false;
    int blockCountAtEditStart_ = 0;
    int pendingPosition_ = 0;
    int pendingRemoved_ = 0;
    int pendingAdded_ = 0;
    bool hasPendingChange_ = false;
    int revision_ = 0;
    int firstChangedBlock_ = -1;
    // starts_[i] is the position of block i for i < knownStarts_.
    mutable std::vector<std::int64_t> starts_;
    mutable std::size_t knownStarts_ = 0;
};

} // namespace jx
