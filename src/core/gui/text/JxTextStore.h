// JxTextStore.h: the text buffer of the plain text edits, a piece table over the text
// given to setText and an append-only buffer of every inserted text, with the total
// length, the line-feed count and an index of line starts.
//   JxTextStore store;
//   store.setText("ab\ncd");
//   store.insert(1, "X\nY");          // "aX\nYb\ncd", lineStarts 0, 3, 6
// Positions and lengths count bytes; a line is a run of bytes between line feeds. Out of
// range positions and counts are clipped, nothing reports an error. One thread at a time.
#pragma once
#include "core/types/JxString.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace jx {

struct JxTextPiece {
    static constexpr std::int32_t kBase = 0;
    static constexpr std::int32_t kAdded = 1;

    std::int32_t source = kBase;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::int32_t newlineCount = 0;
};

class JxTextStore {
public:
    void setText(const JxString& text);
    // The same, taking the text's buffer instead of a copy.
    void setText(JxString&& text);
    // A position past the end appends.
    void insert(std::uint64_t position, std::string_view text);
    // The same, taking the text's buffer when the store is empty.
    void insertOwned(std::uint64_t position, JxString&& text);
    // The range is clipped to the text.
    void remove(std::uint64_t position, std::uint64_t count);

    // 0 at or past the end.
    char charAt(std::uint64_t position) const;
    // At most count bytes from start; empty when count is 0 or start is at or past the end.
    JxString text(std::uint64_t start, std::uint64_t count) const;
    JxString toString() const;
    bool equals(std::string_view text) const;

    // The line that holds the (clamped) position.
    int lineOfPosition(std::uint64_t position) const;
    // 0 for line 0 or a negative line, the length for a line past the last.
    std::uint64_t lineStart(int line) const;
    // Lines: the line-feed count + 1 (the index's entries while it is valid).
    int lineCount() const noexcept;
    // Bytes of the line without its line feed; 0 for a line outside [0, lineCount).
    std::uint64_t lineLength(int line) const;

    std::uint64_t length() const noexcept { return length_; }
    // Counts setText, insert and remove calls that changed something: a holder of data
    // kept in step with the text sees whether it still is.
    std::uint64_t changeCount() const noexcept { return changeCount_; }
    bool isEmpty() const noexcept { return length_ == 0; }
    int newlineCount() const noexcept { return newlineCount_; }

    // The pieces in text order (a copy: they are kept in chunks).
    std::vector<JxTextPiece> pieces() const;
    // Bytes the two buffers hold, removed ones included. A removal that leaves them
    // more than twice the text (plus kCompactSlack) copies the text into a base of its
    // own: a log trimmed at its start for good stays bounded.
    std::uint64_t heldBytes() const noexcept { return baseSize_ + addBuffer_.size(); }
    static constexpr std::uint64_t kCompactSlack = 64 * 1024;
    // The index with any deferred shift applied first.
    const std::vector<std::uint64_t>& lineStarts() const noexcept
    {
        applyShift_();
        return lineStarts_;
    }
    bool lineStartsValid() const noexcept { return lineStartsValid_; }

private:
    // The pieces are kept in chunks of a few hundred with their sums, so an edit walks
    // the chunks, then one chunk, and moves only that chunk's pieces.
    struct Chunk {
        std::vector<JxTextPiece> pieces;
        std::uint64_t length = 0;
        std::int32_t newlineCount = 0;
    };
    struct Place {
        std::size_t chunk = 0;
        std::size_t index = 0;
    };
    static constexpr std::size_t kChunkPieces = 256;

    // Where the piece that starts at the position is, cutting one when needed; just past
    // the last piece when the position is the end.
    Place splitAt_(std::uint64_t position);
    void splitChunk_(std::size_t chunk);
    const char* sourceData_(const JxTextPiece& piece) const noexcept;
    std::uint64_t sourceSize_(const JxTextPiece& piece) const noexcept;
    std::int32_t countNewlines_(const JxTextPiece& piece) const noexcept;
    void rebuildLineStarts_();
    // Line starts from shiftFrom_ on are stored shift_ bytes short: edits within a line
    // (typing, Backspace) move the starts after it by adding there, not to each one, and
    // an edit elsewhere moves only the starts between the two places.
    std::uint64_t start_(std::size_t line) const noexcept
    {
        return line >= shiftFrom_ ? lineStarts_[line] + static_cast<std::uint64_t>(shift_) : lineStarts_[line];
    }
    // Moves the starts of lines from `from` on by delta.
    void shiftStartsFrom_(std::size_t from, std::int64_t delta) noexcept;
    void applyShift_() const noexcept;
    // The text as the one base piece; lines and their index stay as they are.
    void compact_();

    JxString ownedText_;
    const char* baseData_ = nullptr;
    std::uint64_t baseSize_ = 0;
    JxString addBuffer_;
    std::vector<Chunk> chunks_;
    std::uint64_t length_ = 0;
    std::int32_t newlineCount_ = 0;
    mutable std::vector<std::uint64_t> lineStarts_;
    mutable std::size_t shiftFrom_ = SIZE_MAX;
    mutable std::int64_t shift_ = 0;
    bool lineStartsValid_ = false;
    std::uint64_t changeCount_ = 0;
};

} // namespace jx
