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
#include <memory>
#include <utility>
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
    // Unchecked. A block reached for change may change its length, so the positions
    // after it are counted again at the next lookup; read through the const overload where
    // nothing changes. A block reached here has its index as its number. The reference
    // holds until an edit adds or drops blocks.
    JxTextBlock& block(int index);
    const JxTextBlock& block(int index) const { return reach_(index); }
    // Unchecked, for changes that leave the block's text alone (format ranges, state,
    // user data, the highlighted mark), as a highlighter makes them: the positions stay
    // known.
    JxTextBlock& blockKeepingText(int index) { return reach_(index); }
    // What block(index) would tell, without making the line a block: unchecked.
    int blockLength(int index) const;
    int blockUserState(int index) const;
    bool blockIsHighlighted(int index) const;
    // Whether the block has format ranges: a painter asks before it reads them.
    bool blockHasFormatRanges(int index) const;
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

    // Lines are kept in chunks of up to kChunkLines: a plain line (one fragment or none in
    // the default formats, the default block format, no user data or ranges) is its text
    // in the chunk's buffer and an end offset (two bytes while they fit), with its state and highlighted mark in
    // arrays the chunk makes only once one is set. A line reached through block() becomes
    // a JxTextBlock of its own (its text moved out of the buffer) and stays one while it
    // is not plain; the plain ones go back at an edit that adds or drops lines (which ends
    // what a block reference is good for) once a few hundred were made. A million lines of code so cost
    // their text and a few bytes each, not a block, a fragment and a string each.
    // The ends of a chunk's lines in its buffer: two bytes each while they fit, four from
    // the first that does not (a chunk of long lines).
    class LineEnds {
    public:
        std::size_t size() const noexcept { return wide_ ? wideEnds_.size() : narrow_.size(); }
        bool empty() const noexcept { return size() == 0; }
        std::uint32_t operator[](std::size_t k) const noexcept { return wide_ ? wideEnds_[k] : narrow_[k]; }
        void set(std::size_t k, std::uint32_t end);
        void push_back(std::uint32_t end);
        void insert(std::size_t k, std::uint32_t end);
        void erase(std::size_t k, std::size_t count);
        // Moves the ends from `from` on by delta.
        void add(std::size_t from, std::uint32_t delta);
        void subtract(std::size_t from, std::uint32_t delta) noexcept;
        void reserve(std::size_t count);
        void resize(std::size_t count);
        // The ends from `from` on less base.
        LineEnds tail(std::size_t from, std::uint32_t base) const;

    private:
        void fit_(std::uint64_t end);
        std::vector<std::uint16_t> narrow_;
        std::vector<std::uint32_t> wideEnds_;
        bool wide_ = false;
    };
    struct Chunk {
        JxString text;
        // ends[k]: where line k's text ends in text (a block's line holds nothing there).
        LineEnds ends;
        // The lines that are blocks, by their index in the chunk.
        std::vector<std::pair<std::uint32_t, std::unique_ptr<JxTextBlock>>> blocks;
        std::vector<std::int32_t> states; // empty while every state is -1
        std::vector<std::uint8_t> marks;  // empty while no line is highlighted
        std::int64_t chars = 0;           // the lines' lengths
        bool charsDirty = false;          // a block reached for change may change its length
        bool reached = false;             // a block was made here since the last sweep
    };
    struct Place {
        std::size_t chunk = 0;
        std::uint32_t line = 0;
    };
    static constexpr std::uint32_t kChunkLines = 512;
    // A line this long is loaded in a chunk of its own with kLineRoom bytes to spare: as a
    // block it takes over the chunk's buffer, room for the typing that follows included.
    static constexpr std::size_t kRoomyLineBytes = 64 * 1024;
    static constexpr std::size_t kLineRoom = 64 * 1024;

    // Erases a block; throws std::out_of_range "Index out of range" outside the list.
    void removeBlock_(int index);

    Place place_(int line) const;
    // The chunk's first line and position; counted on from the last chunk still known.
    void countChunks_() const;
    void invalidateFrom_(std::size_t chunk) const noexcept
    {
        knownChunks_ = std::min(knownChunks_, chunk);
        placedLine_ = -1;
    }
    static JxTextBlock* blockAt_(const Chunk& c, std::uint32_t k) noexcept;
    static std::uint32_t textStart_(const Chunk& c, std::uint32_t k) noexcept { return k == 0 ? 0 : c.ends[k - 1]; }
    static std::int64_t lineLength_(const Chunk& c, std::uint32_t k) noexcept;
    // The line as a block of its own, made now when it is a plain line.
    JxTextBlock& reach_(int index) const;
    // A reached block that is plain again goes back into its chunk's buffer.
    static bool plain_(const JxTextBlock& b) noexcept;
    void flatten_(Chunk& c, std::size_t blockIndex) const;
    // Flattens the plain blocks of the chunks reached since the last sweep, once enough
    // were made.
    void sweep_();
    // Inserts an empty plain line at k of chunk c, splitting a full chunk.
    void insertLine_(std::size_t c, std::uint32_t k);
    // Erases lines [from, to).
    void eraseLines_(int from, int to);
    // An empty-text entry at k (ends[k] = end), the lines from k on moved down.
    static void insertEnd_(Chunk& c, std::uint32_t k, std::uint32_t end);
    void splitIfFull_(std::size_t chunk);
    std::unique_ptr<JxTextBlock> takeSpare_() const;
    void keepSpare_(std::unique_ptr<JxTextBlock> block) const noexcept;
    static void setState_(Chunk& c, std::uint32_t k, std::int32_t state);
    static void setMark_(Chunk& c, std::uint32_t k, bool mark);
    static void refreshChars_(Chunk& c) noexcept;
    void recordChange_(int position, int removed, int added, int block);
    void notify_(int blockCountBefore, int position, int removed, int added);

    mutable std::vector<Chunk> chunks_;
    int lineCount_ = 0;
    // firstLines_[c] and firstPositions_[c] for c < knownChunks_.
    mutable std::vector<int> firstLines_;
    mutable std::vector<std::int64_t> firstPositions_;
    mutable std::size_t knownChunks_ = 0;
    // The last line placed, until an edit: a highlighter reads one line several times.
    mutable int placedLine_ = -1;
    mutable Place placed_;
    // Blocks a sweep or a removal dropped, emptied, for the next lines reached: a log
    // whose every line is highlighted allocates few as it appends and drops lines.
    static constexpr std::size_t kSpareBlocks = 128;
    mutable std::vector<std::unique_ptr<JxTextBlock>> spareBlocks_;
    // Blocks made since the last sweep; a sweep waits for kSweepAfter of them, so that a
    // log whose every new line becomes a block (its ranges) does not look over its chunk's
    // blocks at every line it appends.
    static constexpr std::size_t kSweepAfter = 256;
    mutable std::size_t reachedSinceSweep_ = 0;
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
};

} // namespace jx
