/*
 * Edits text by cutting and rearranging pieces that point into two buffers, so an insert or
 * removal leaves the stored bytes where they are. insert and remove first use splitAt_ to put the
 * edit on piece boundaries, then change the pieces, the chunk sums and the totals, and finally the
 * line index. The index exists once setText has run; until then the line lookups walk the chunk
 * sums and count line feeds. Pieces, sums, totals and index must describe the same text when an
 * edit returns, so a new editing path has to update them together.
 */
#include "core/gui/text/JxTextStore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

namespace jx {

namespace {

// Eight bytes at a time: a search per line feed costs a call per line in a text of
// short lines (a split of a piece of millions of them counts its head).
std::int32_t countNewlines(const char* data, std::uint64_t size) noexcept
{
    // A byte of the word becomes zero after the xor exactly when it was a line feed. Adding 0x7f
    // to the low seven bits sets the high bit for a nonzero value and cannot carry into the next
    // byte, since 0x7f + 0x7f is 0xfe. The count is therefore exact: the eight bytes "a\nb\ncdef"
    // add 2.
    constexpr std::uint64_t kFeeds = 0x0a0a0a0a0a0a0a0aULL;
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    std::uint64_t n = 0;
    std::uint64_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        // memcpy because a piece can start at any offset, so the address need not be aligned for a
        // 64-bit read.
        std::memcpy(&word, data + i, 8);
        const std::uint64_t x = word ^ kFeeds;
        // The high bit of each byte that was a line feed (zero after the xor), moved to
        // the low bit and summed into the top byte.
        const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
        n += ((zero >> 7) * 0x0101010101010101ULL) >> 56;
    }
    // The last size % 8 bytes, which a whole word would read past.
    for (; i < size; ++i)
        n += data[i] == '\n' ? 1 : 0;
    // The count saturates at INT32_MAX instead of wrapping to a negative number.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(n, INT32_MAX));
}

// Appends base + the offset after each line feed of data: one search per line, so that
// a text of long runs without one costs a few passes of memchr, not a test per byte.
template <class Out>
Out writeLineStarts(const char* data, std::uint64_t size, std::uint64_t base, Out out)
{
    const char* p = data;
    const char* const end = data + size;
    // Testing for the end here covers empty data, for which memchr is not called, and data whose
    // last byte is a line feed. For "ab\ncd" with base 10 the one value written is 13.
    while (p != end) {
        const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (feed == nullptr)
            break;
        p = static_cast<const char*>(feed) + 1;
        *out++ = base + static_cast<std::uint64_t>(p - data);
    }
    return out;
}

} // namespace

// Makes the copy first and hands it to the moving overload, so that both share one path.
void JxTextStore::setText(const JxString& text) { setText(JxString(text)); }

void JxTextStore::setText(JxString&& text)
{
    ++changeCount_;
    ownedText_ = std::move(text);
    // Taken after the move, since it must point into the buffer ownedText_ holds now. Base pieces
    // are read through this pointer, so any later change to ownedText_ has to set it again, as
    // compact_ does.
    baseData_ = ownedText_.empty() ? nullptr : ownedText_.data();
    baseSize_ = ownedText_.size();
    addBuffer_.clear();
    chunks_.clear();
    lineStarts_.clear();
    lineStartsValid_ = false;
    const std::int32_t count = countNewlines(ownedText_.data(), ownedText_.size());
    // An empty text gets no chunk at all. The other methods rely on each chunk holding at least
    // one piece.
    if (!ownedText_.empty())
        chunks_.push_back({{{JxTextPiece::kBase, 0, ownedText_.size(), count}}, ownedText_.size(), count});
    newlineCount_ = count;
    length_ = ownedText_.size();
    rebuildLineStarts_();
}

std::vector<JxTextPiece> JxTextStore::pieces() const
{
    std::vector<JxTextPiece> out;
    for (const Chunk& chunk : chunks_)
        out.insert(out.end(), chunk.pieces.begin(), chunk.pieces.end());
    return out;
}

void JxTextStore::rebuildLineStarts_()
{
    // Sized from the chunks' counts: a text of many short lines would otherwise hold up
    // to twice the room its starts need.
    std::size_t lines = 1;
    for (const Chunk& chunk : chunks_)
        lines += static_cast<std::size_t>(std::max(chunk.newlineCount, 0));
    std::vector<std::uint64_t> starts;
    starts.reserve(lines);
    // Swapping in a fresh vector, rather than clearing the old one, also gives up the room a
    // former, longer text needed.
    lineStarts_.swap(starts);
    // The new starts are stored in full, so a shift left pending from the former text must not be
    // added to them.
    shiftFrom_ = SIZE_MAX;
    shift_ = 0;
    lineStarts_.push_back(0);
    // Text position of the current piece. Pieces store offsets into their buffer, so the starts
    // found in one have to be moved to where the piece lies in the text.
    std::uint64_t at = 0;
    for (const Chunk& chunk : chunks_) {
        for (const JxTextPiece& piece : chunk.pieces) {
            writeLineStarts(sourceData_(piece) + piece.offset, piece.length, at, std::back_inserter(lineStarts_));
            at += piece.length;
        }
    }
    const std::int32_t found = static_cast<std::int32_t>(std::min<std::size_t>(lineStarts_.size() - 1, INT32_MAX));
    newlineCount_ = found;
    lineStartsValid_ = true;
}

const char* JxTextStore::sourceData_(const JxTextPiece& piece) const noexcept
{
    // Fetched anew for each use: appending to addBuffer_ may move its bytes, which is why pieces
    // keep offsets and not pointers.
    return piece.source == JxTextPiece::kBase ? baseData_ : addBuffer_.data();
}

std::uint64_t JxTextStore::sourceSize_(const JxTextPiece& piece) const noexcept
{
    return piece.source == JxTextPiece::kBase ? baseSize_ : addBuffer_.size();
}

std::int32_t JxTextStore::countNewlines_(const JxTextPiece& piece) const noexcept
{
    return countNewlines(sourceData_(piece) + piece.offset, piece.length);
}

// Skips whole chunks by their length, then walks the pieces of one chunk. With a single piece of
// 10 bytes, position 4 leaves pieces of 4 and 6 bytes and returns chunk 0, index 1. A cut inserts
// into the chunk's vector, so places found earlier in that chunk at or before the cut stay right
// while later ones move by one.
JxTextStore::Place JxTextStore::splitAt_(std::uint64_t position)
{
    std::uint64_t s = 0;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        Chunk& chunk = chunks_[c];
        // With >= a position on the border of two chunks resolves to index 0 of the later one.
        // insert therefore has to look into the previous chunk for the piece before it.
        if (position >= s + chunk.length) {
            s += chunk.length;
            continue;
        }
        for (std::size_t i = 0; i < chunk.pieces.size(); ++i) {
            if (position == s)
                return {c, i};
            const JxTextPiece piece = chunk.pieces[i];
            if (position < s + piece.length) {
                // Cutting a piece leaves the chunk's sums as they are.
                const std::uint64_t cut = position - s;
                JxTextPiece head{piece.source, piece.offset, cut, 0};
                JxTextPiece tail{piece.source, piece.offset + cut, piece.length - cut, 0};
                head.newlineCount = countNewlines_(head);
                // By subtraction, so only the head's bytes are read and the two counts add up to
                // the former one.
                tail.newlineCount = piece.newlineCount - head.newlineCount;
                chunk.pieces[i] = head;
                chunk.pieces.insert(chunk.pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
                return {c, i + 1};
            }
            s += piece.length;
        }
    }
    // This place names no existing chunk. insert handles the store without chunks before it calls
    // here, and remove returns early on an empty text.
    if (chunks_.empty())
        return {};
    return {chunks_.size() - 1, chunks_.back().pieces.size()};
}

// Moves the later half of the pieces into a new chunk right behind. With 513 pieces, 256 stay and
// 257 move. The insertion into chunks_ can relocate the chunks, so references to them must not be
// used afterwards.
void JxTextStore::splitChunk_(std::size_t c)
{
    Chunk second;
    std::vector<JxTextPiece>& pieces = chunks_[c].pieces;
    const auto half = pieces.begin() + static_cast<std::ptrdiff_t>(pieces.size() / 2);
    second.pieces.assign(half, pieces.end());
    pieces.erase(half, pieces.end());
    for (const JxTextPiece& piece : second.pieces) {
        second.length += piece.length;
        second.newlineCount += piece.newlineCount;
    }
    // Only the moved pieces were summed; what remains follows by subtraction.
    chunks_[c].length -= second.length;
    chunks_[c].newlineCount -= second.newlineCount;
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(second));
}

void JxTextStore::insert(std::uint64_t position, std::string_view text)
{
    if (text.empty())
        return;
    ++changeCount_;
    // Read before the append: this is where the new bytes will begin, and the test for growing a
    // piece below depends on it.
    const std::uint64_t addOffset = addBuffer_.size();
    addBuffer_.append(text.data(), text.size());
    const std::int32_t n = countNewlines(text.data(), text.size());
    const JxTextPiece added{JxTextPiece::kAdded, addOffset, text.size(), n};
    position = std::min(position, length_);
    // No piece to cut or to extend here, so the first chunk is made directly.
    if (chunks_.empty()) {
        chunks_.push_back({{added}, added.length, n});
    } else {
        const Place at = splitAt_(position);
        // Typing appends to the add buffer right behind the piece it extends: grow that
        // piece instead of adding one per keystroke.
        Chunk* beforeChunk = at.index > 0 ? &chunks_[at.chunk] : at.chunk > 0 ? &chunks_[at.chunk - 1] : nullptr;
        JxTextPiece* before = !beforeChunk ? nullptr
                              : at.index > 0 ? &beforeChunk->pieces[at.index - 1]
                                             : &beforeChunk->pieces.back();
        // True only if the piece before ends where the add buffer ended until now. After typing
        // "a" and then "b", the piece {offset 0, length 1} meets addOffset 1 and grows to length
        // 2. The head of an added piece that was just cut ends earlier in the buffer and fails the
        // test, so its bytes are not joined to the wrong ones.
        if (before && before->source == JxTextPiece::kAdded && before->offset + before->length == addOffset) {
            before->length += added.length;
            before->newlineCount += n;
            beforeChunk->length += added.length;
            beforeChunk->newlineCount += n;
        } else {
            Chunk& chunk = chunks_[at.chunk];
            chunk.pieces.insert(chunk.pieces.begin() + static_cast<std::ptrdiff_t>(at.index), added);
            chunk.length += added.length;
            chunk.newlineCount += n;
            if (chunk.pieces.size() > 2 * kChunkPieces)
                splitChunk_(at.chunk);
        }
    }
    length_ += text.size();
    newlineCount_ += n;
    if (!lineStartsValid_)
        return;
    // The index still describes the text before the insertion, and position was clipped to its
    // length. The line found keeps its own start, which is at or before position; only later lines
    // move.
    const std::size_t c = static_cast<std::size_t>(lineOfPosition(position));
    shiftStartsFrom_(c + 1, static_cast<std::int64_t>(text.size()));
    if (n == 0)
        return;
    // The insertion below renumbers the entries, while shiftFrom_ is an entry number. The pending
    // shift has to be settled first.
    applyShift_();
    // In place: the entries after the line move up, so a line added at the end costs its
    // own line feeds, not a copy of the index.
    const auto at = lineStarts_.insert(lineStarts_.begin() + static_cast<std::ptrdiff_t>(c) + 1,
                                       static_cast<std::size_t>(n), 0);
    (void)writeLineStarts(text.data(), text.size(), position, at);
}

void JxTextStore::insertOwned(std::uint64_t position, JxString&& text)
{
    // Into an empty store (a whole text put back, as an undo of select-all and Delete
    // does) the text becomes the base as it is: no copy into the add buffer.
    if (length_ == 0 && !text.empty()) {
        setText(std::move(text));
        return;
    }
    insert(position, std::string_view(text));
}

void JxTextStore::remove(std::uint64_t position, std::uint64_t count)
{
    if (count == 0 || length_ == 0)
        return;
    ++changeCount_;
    const std::uint64_t start = std::min(position, length_);
    // Compared by subtraction because start + count could overflow. With length 10 and start 4,
    // the largest possible count still gives end 10.
    const std::uint64_t end = count >= length_ - start ? length_ : start + count;
    if (start >= end)
        return;
    // The start first: cutting there adds a piece before the end's place, so the end is
    // cut second and its place counts that piece. Cutting the end never moves the
    // start's place, which lies before it.
    const Place first = splitAt_(start);
    const Place last = splitAt_(end);
    std::int32_t r = 0;
    // Takes the pieces out of a chunk's sums before erasing them, and gathers their line feeds in
    // r for the total and the index.
    const auto eraseRange = [&](Chunk& chunk, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            chunk.length -= chunk.pieces[i].length;
            chunk.newlineCount -= chunk.pieces[i].newlineCount;
            r += chunk.pieces[i].newlineCount;
        }
        chunk.pieces.erase(chunk.pieces.begin() + static_cast<std::ptrdiff_t>(from),
                           chunk.pieces.begin() + static_cast<std::ptrdiff_t>(to));
    };
    if (first.chunk == last.chunk) {
        eraseRange(chunks_[first.chunk], first.index, last.index);
    } else {
        // The range runs from the tail of the first chunk through whole chunks between to the head
        // of the last one. Emptied chunks stay in place until all are done, so the chunk numbers
        // in first and last remain valid.
        eraseRange(chunks_[first.chunk], first.index, chunks_[first.chunk].pieces.size());
        for (std::size_t c = first.chunk + 1; c < last.chunk; ++c)
            eraseRange(chunks_[c], 0, chunks_[c].pieces.size());
        eraseRange(chunks_[last.chunk], 0, last.index);
    }
    // No empty chunk may remain: insert calls pieces.back() on the chunk before its place.
    chunks_.erase(std::remove_if(chunks_.begin(), chunks_.end(), [](const Chunk& c) { return c.pieces.empty(); }),
                  chunks_.end());
    // A cut inside one piece leaves one piece more behind.
    for (std::size_t c = 0; c < chunks_.size(); ++c)
        if (chunks_[c].pieces.size() > 2 * kChunkPieces)
            splitChunk_(c);
    length_ -= end - start;
    newlineCount_ -= r;
    if (!lineStartsValid_)
        return;
    if (r > 0 && lineStarts_.size() > 1) {
        // The searches below read the stored values directly and the erase renumbers them, so both
        // need the shift applied.
        applyShift_();
        // A line feed at p gives a start at p + 1, so removing the bytes from start up to end
        // drops the starts above start and up to end inclusive. For "ab\ncd\nef" with starts 0, 3,
        // 6, remove(1, 3) drops 3; the 6 then moves back by 3, giving 0, 3 for "ad\nef".
        auto from = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), start);
        auto to = std::upper_bound(from, lineStarts_.end(), end);
        lineStarts_.erase(from, to);
    }
    // The lines after the one holding start.
    shiftStartsFrom_(static_cast<std::size_t>(lineOfPosition(start)) + 1, -static_cast<std::int64_t>(end - start));
    if (heldBytes() > 2 * length_ + kCompactSlack)
        compact_();
}

void JxTextStore::compact_()
{
    // toString reads the old pieces and both buffers, so it has to finish before any of them is
    // replaced.
    ownedText_ = toString();
    baseData_ = ownedText_.empty() ? nullptr : ownedText_.data();
    baseSize_ = ownedText_.size();
    // The swap with a temporary releases the buffer's memory, which clear() need not do.
    JxString().swap(addBuffer_);
    chunks_.clear();
    if (!ownedText_.empty())
        chunks_.push_back({{{JxTextPiece::kBase, 0, baseSize_, newlineCount_}}, baseSize_, newlineCount_});
}

char JxTextStore::charAt(std::uint64_t position) const
{
    if (position >= length_)
        return 0;
    std::uint64_t s = 0;
    for (const Chunk& chunk : chunks_) {
        if (position >= s + chunk.length) {
            s += chunk.length;
            continue;
        }
        for (const JxTextPiece& piece : chunk.pieces) {
            if (position < s + piece.length) {
                const std::uint64_t at = piece.offset + (position - s);
                return at < sourceSize_(piece) ? sourceData_(piece)[at] : 0;
            }
            s += piece.length;
        }
    }
    return 0;
}

// Skips chunks that end at or before start, then appends the overlap with each piece. With pieces
// of 4 and 6 bytes, text(2, 5) has end 7 and takes 2 bytes from the first and 3 from the second.
JxString JxTextStore::text(std::uint64_t start, std::uint64_t count) const
{
    JxString out;
    if (count == 0 || start >= length_)
        return out;
    const std::uint64_t end = count >= length_ - start ? length_ : start + count;
    out.reserve(end - start);
    std::uint64_t s = 0;
    for (const Chunk& chunk : chunks_) {
        if (s + chunk.length <= start) {
            s += chunk.length;
            continue;
        }
        for (const JxTextPiece& piece : chunk.pieces) {
            const std::uint64_t pieceEnd = s + piece.length;
            if (pieceEnd > start) {
                const std::uint64_t from = std::max(start, s);
                const std::uint64_t to = std::min(end, pieceEnd);
                out.append(sourceData_(piece) + piece.offset + (from - s), to - from);
                if (to == end)
                    return out;
            }
            s = pieceEnd;
        }
    }
    return out;
}

JxString JxTextStore::toString() const
{
    if (length_ == 0)
        return {};
    // An unedited text is the base buffer itself, so it is copied whole.
    if (chunks_.size() == 1 && chunks_[0].pieces.size() == 1) {
        const JxTextPiece& only = chunks_[0].pieces[0];
        if (only.source == JxTextPiece::kBase && only.offset == 0 && only.length == baseSize_)
            return ownedText_;
    }
    JxString out;
    out.reserve(length_);
    for (const Chunk& chunk : chunks_)
        for (const JxTextPiece& piece : chunk.pieces)
            out.append(sourceData_(piece) + piece.offset, piece.length);
    return out;
}

bool JxTextStore::equals(std::string_view text) const
{
    // Equal lengths also keep the comparisons below inside text, since the piece lengths add up to
    // length_.
    if (text.size() != length_)
        return false;
    std::uint64_t s = 0;
    for (const Chunk& chunk : chunks_) {
        for (const JxTextPiece& piece : chunk.pieces) {
            if (std::memcmp(sourceData_(piece) + piece.offset, text.data() + s, piece.length) != 0)
                return false;
            s += piece.length;
        }
    }
    return true;
}

// Keeps a single pending shift by moving its boundary. With stored starts 0, 3, 6, 9 and 2 pending
// from entry 1, a shift of 1 from entry 3 stores 5 and 8 in entries 1 and 2 and leaves 3 pending,
// so the last reads 12. Moving the boundary down subtracts the old shift instead, because start_
// will add it back. Negative shifts work through unsigned wraparound.
void JxTextStore::shiftStartsFrom_(std::size_t from, std::int64_t delta) noexcept
{
    if (from >= lineStarts_.size() || delta == 0)
        return;
    // The starts between the old and the new first shifted line take their part of the
    // shift now; an edit moving away from the last costs the lines between the two.
    if (shiftFrom_ >= lineStarts_.size()) {
        shift_ = 0;
    } else if (from > shiftFrom_) {
        for (std::size_t i = shiftFrom_; i < from; ++i)
            lineStarts_[i] += static_cast<std::uint64_t>(shift_);
    } else {
        for (std::size_t i = from; i < shiftFrom_; ++i)
            lineStarts_[i] -= static_cast<std::uint64_t>(shift_);
    }
    shiftFrom_ = from;
    shift_ += delta;
}

// Needed before lineStarts_ is read without start_ or changes its size. It is const because
// lineStarts() calls it, and the true starts stay the same.
void JxTextStore::applyShift_() const noexcept
{
    if (shiftFrom_ < lineStarts_.size() && shift_ != 0)
        for (std::size_t i = shiftFrom_; i < lineStarts_.size(); ++i)
            lineStarts_[i] += static_cast<std::uint64_t>(shift_);
    shiftFrom_ = SIZE_MAX;
    shift_ = 0;
}

int JxTextStore::lineOfPosition(std::uint64_t position) const
{
    position = std::min(position, length_);
    if (lineStartsValid_ && !lineStarts_.empty()) {
        // The last line starting at or before position, by the shifted starts.
        std::size_t low = 0;
        std::size_t high = lineStarts_.size();
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (start_(mid) <= position)
                low = mid + 1;
            else
                high = mid;
        }
        return low == 0 ? 0 : static_cast<int>(low - 1);
    }
    // Without the index, the line number is the count of line feeds before position: whole chunks
    // and pieces by their sums, then the bytes of the one piece holding it.
    int line = 0;
    std::uint64_t s = 0;
    for (const Chunk& chunk : chunks_) {
        if (s + chunk.length <= position) {
            line += chunk.newlineCount;
            s += chunk.length;
            continue;
        }
        for (const JxTextPiece& piece : chunk.pieces) {
            if (s + piece.length <= position) {
                line += piece.newlineCount;
                s += piece.length;
                continue;
            }
            return line + countNewlines(sourceData_(piece) + piece.offset, position - s);
        }
    }
    return line;
}

int JxTextStore::lineCount() const noexcept
{
    return lineStartsValid_ ? static_cast<int>(lineStarts_.size()) : newlineCount_ + 1;
}

std::uint64_t JxTextStore::lineLength(int line) const
{
    const int lines = lineCount();
    if (line < 0 || line >= lines)
        return 0;
    const std::uint64_t start = lineStart(line);
    if (line + 1 >= lines)
        return length_ - start;
    return lineStart(line + 1) - 1 - start;
}

std::uint64_t JxTextStore::lineStart(int line) const
{
    if (line < 1)
        return 0;
    if (lineStartsValid_)
        return static_cast<std::size_t>(line) < lineStarts_.size() ? start_(static_cast<std::size_t>(line)) : length_;
    int seen = 0;
    std::uint64_t s = 0;
    for (const Chunk& chunk : chunks_) {
        // Line k starts just after the k-th line feed. The strict comparison stops at the chunk
        // holding that line feed, even if it is the chunk's last byte and the line begins in the
        // next one.
        if (seen + chunk.newlineCount < line) {
            seen += chunk.newlineCount;
            s += chunk.length;
            continue;
        }
        for (const JxTextPiece& piece : chunk.pieces) {
            if (seen + piece.newlineCount < line) {
                seen += piece.newlineCount;
                s += piece.length;
                continue;
            }
            const char* data = sourceData_(piece) + piece.offset;
            for (std::uint64_t i = 0; i < piece.length; ++i)
                if (data[i] == '\n' && ++seen == line)
                    return s + i + 1;
            s += piece.length;
        }
    }
    return length_;
}

} // namespace jx
