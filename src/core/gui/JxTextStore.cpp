/*
 * Keeps an editable text as an ordered list of pieces, each a byte range in either the unchanged
 * base text or a buffer that edits only append to. Inserting and removing cut pieces at the edit's
 * borders and change the list, not the stored bytes. Total length, newline count and a table of
 * line starts are adjusted with each edit, so line lookups need no rescan while the table is
 * valid. Reads walk the pieces in order, adding up lengths to find text positions. Positions and
 * lengths are in bytes.
 */
#include "core/gui/JxTextStore.h"

#include <algorithm>
#include <cstring>

namespace jx {

namespace {

std::int32_t countNewlines(const char* data, std::uint64_t size) noexcept
{
    std::int32_t n = 0;
    const char* end = data + size;
    for (const char* p = data; p < end;) {
        const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!hit)
            break;
        ++n;
        p = static_cast<const char*>(hit) + 1;
    }
    return n;
}

} // namespace

void JxTextStore::setText(const JxString& text)
{
    ownedText_ = text;
    // An empty text gets no base piece, so the null pointer is never read through one.
    baseData_ = ownedText_.empty() ? nullptr : ownedText_.data();
    baseSize_ = ownedText_.size();
    addBuffer_.clear();
    pieces_.clear();
    lineStarts_.clear();
    lineStartsValid_ = false;
    const std::int32_t count = countNewlines(ownedText_.data(), ownedText_.size());
    if (!ownedText_.empty())
        pieces_.push_back({JxTextPiece::kBase, 0, ownedText_.size(), count});
    newlineCount_ = count;
    length_ = ownedText_.size();
    rebuildLineStarts_();
}

void JxTextStore::rebuildLineStarts_()
{
    lineStarts_.assign(1, 0);
    std::uint64_t at = 0;
    std::int32_t found = 0;
    for (const JxTextPiece& piece : pieces_) {
        const char* data = sourceData_(piece) + piece.offset;
        for (std::uint64_t i = 0; i < piece.length; ++i) {
            if (data[i] == '\n') {
                // The position is counted in the whole text, not in the source buffer: at is the
                // length of the pieces already passed.
                lineStarts_.push_back(at + i + 1);
                ++found;
            }
        }
        at += piece.length;
    }
    newlineCount_ = found;
    lineStartsValid_ = true;
}

// Pieces store offsets, not pointers, because appending can move the add buffer. Fetch this
// pointer again after an insertion.
const char* JxTextStore::sourceData_(const JxTextPiece& piece) const noexcept
{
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

// Makes position a piece border and returns the index of the piece that starts there, or the
// list's size at or past the end. An existing border is reused, so no empty piece arises. Cutting
// a 10-byte piece at 4 leaves 4 and 6 bytes and returns the tail's index.
std::size_t JxTextStore::splitAt_(std::uint64_t position)
{
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (position == s)
            return i;
        // A copy, because the slot is overwritten and the vector may reallocate below.
        const JxTextPiece piece = pieces_[i];
        if (position < s + piece.length) {
            const std::uint64_t cut = position - s;
            JxTextPiece head{piece.source, piece.offset, cut, 0};
            JxTextPiece tail{piece.source, piece.offset + cut, piece.length - cut, 0};
            head.newlineCount = countNewlines_(head);
            // Subtracting saves a second scan; it relies on the stored count being exact.
            tail.newlineCount = piece.newlineCount - head.newlineCount;
            pieces_[i] = head;
            pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            return i + 1;
        }
        s += piece.length;
    }
    return pieces_.size();
}

void JxTextStore::insert(std::uint64_t position, std::string_view text)
{
    if (text.empty())
        return;
    // Taken before the append: it is where the new bytes begin and what the piece before must end
    // at to be extended.
    const std::uint64_t addOffset = addBuffer_.size();
    addBuffer_.append(text.data(), text.size());
    const std::int32_t n = countNewlines(text.data(), text.size());
    const JxTextPiece added{JxTextPiece::kAdded, addOffset, text.size(), n};
    position = std::min(position, length_);
    if (pieces_.empty()) {
        pieces_.push_back(added);
    } else {
        const std::size_t at = splitAt_(position);
        // Typing appends to the add buffer right behind the piece it extends: grow that
        // piece instead of adding one per keystroke.
        JxTextPiece* before = at > 0 ? &pieces_[at - 1] : nullptr;
        // After typing "ab" and removing "b", that piece ends at 1 while the buffer ends at 2, so
        // the next character gets its own piece.
        if (before && before->source == JxTextPiece::kAdded &&
            before->offset + before->length == addOffset) {
            before->length += added.length;
            before->newlineCount += n;
        } else {
            pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(at), added);
        }
    }
    length_ += text.size();
    newlineCount_ += n;
    if (!lineStartsValid_)
        return;
    // The table still describes the old text here. Starts up to line c stay put, even when the
    // insertion is exactly at c's start; later ones move.
    const std::size_t c = static_cast<std::size_t>(lineOfPosition(position));
    if (n == 0) {
        for (std::size_t i = c + 1; i < lineStarts_.size(); ++i)
            lineStarts_[i] += text.size();
        return;
    }
    // With starts {0, 3} for "ab\ncd", inserting "x\ny" at 1 keeps 0, adds 1 + 1 + 1 = 3 and moves
    // the old 3 to 6.
    std::vector<std::uint64_t> starts;
    starts.reserve(lineStarts_.size() + static_cast<std::size_t>(n));
    starts.insert(starts.end(), lineStarts_.begin(), lineStarts_.begin() + static_cast<std::ptrdiff_t>(c) + 1);
    for (std::size_t j = 0; j < text.size(); ++j)
        if (text[j] == '\n')
            starts.push_back(position + j + 1);
    for (std::size_t i = c + 1; i < lineStarts_.size(); ++i)
        starts.push_back(lineStarts_[i] + text.size());
    lineStarts_ = std::move(starts);
}

void JxTextStore::remove(std::uint64_t position, std::uint64_t count)
{
    if (count == 0 || length_ == 0)
        return;
    const std::uint64_t start = std::min(position, length_);
    // Comparing with the remaining length keeps start + count from overflowing, so a huge count
    // means "to the end".
    const std::uint64_t end = count >= length_ - start ? length_ : start + count;
    if (start >= end)
        return;
    // The start first: cutting there adds a piece before the end's index, so the end is
    // cut second and its index counts that piece.
    const std::size_t first = splitAt_(start);
    const std::size_t last = splitAt_(end);
    // Both borders are cut now, so the pieces from first up to last cover exactly the removed
    // range and their stored counts suffice.
    std::int32_t r = 0;
    for (std::size_t i = first; i < last; ++i)
        r += pieces_[i].newlineCount;
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(last));
    length_ -= end - start;
    newlineCount_ -= r;
    if (!lineStartsValid_)
        return;
    if (r > 0 && lineStarts_.size() > 1) {
        // A newline at k starts a line at k + 1, so the starts to drop lie after start and up to
        // end inclusive. Removing 3 bytes at 1 from "ab\ncd\nef" drops 3 from {0, 3, 6}; the shift
        // below turns 6 into 3.
        auto from = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), start);
        auto to = std::upper_bound(from, lineStarts_.end(), end);
        lineStarts_.erase(from, to);
    }
    auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), start);
    for (; after != lineStarts_.end(); ++after)
        *after -= end - start;
}

char JxTextStore::charAt(std::uint64_t position) const
{
    if (position >= length_)
        return 0;
    std::uint64_t s = 0;
    for (const JxTextPiece& piece : pieces_) {
        if (position < s + piece.length) {
            const std::uint64_t at = piece.offset + (position - s);
            return at < sourceSize_(piece) ? sourceData_(piece)[at] : 0;
        }
        s += piece.length;
    }
    return 0;
}

JxString JxTextStore::text(std::uint64_t start, std::uint64_t count) const
{
    JxString out;
    if (count == 0 || start >= length_)
        return out;
    const std::uint64_t end = count >= length_ - start ? length_ : start + count;
    out.reserve(end - start);
    std::uint64_t s = 0;
    for (const JxTextPiece& piece : pieces_) {
        const std::uint64_t pieceEnd = s + piece.length;
        if (pieceEnd > start) {
            // Clips the piece to the requested range. With pieces of 3 and 4 bytes, start 2 and
            // count 3 take one byte from the first and two from the second.
            const std::uint64_t from = std::max(start, s);
            const std::uint64_t to = std::min(end, pieceEnd);
            out.append(sourceData_(piece) + piece.offset + (from - s), to - from);
            if (to == end)
                break;
        }
        s = pieceEnd;
    }
    return out;
}

JxString JxTextStore::toString() const
{
    if (length_ == 0)
        return {};
    // One piece spanning the whole base means the text equals the base, so it is returned without
    // assembling.
    if (pieces_.size() == 1 && pieces_[0].source == JxTextPiece::kBase && pieces_[0].offset == 0 &&
        pieces_[0].length == baseSize_)
        return ownedText_;
    JxString out;
    out.reserve(length_);
    for (const JxTextPiece& piece : pieces_)
        out.append(sourceData_(piece) + piece.offset, piece.length);
    return out;
}

bool JxTextStore::equals(std::string_view text) const
{
    // Equal lengths are also what keeps the memcmp calls below within text.
    if (text.size() != length_)
        return false;
    std::uint64_t s = 0;
    for (const JxTextPiece& piece : pieces_) {
        if (std::memcmp(sourceData_(piece) + piece.offset, text.data() + s, piece.length) != 0)
            return false;
        s += piece.length;
    }
    return true;
}

int JxTextStore::lineOfPosition(std::uint64_t position) const
{
    position = std::min(position, length_);
    if (lineStartsValid_ && !lineStarts_.empty()) {
        auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
        return it == lineStarts_.begin() ? 0 : static_cast<int>(it - lineStarts_.begin() - 1);
    }
    int line = 0;
    std::uint64_t s = 0;
    for (const JxTextPiece& piece : pieces_) {
        if (s + piece.length <= position) {
            line += piece.newlineCount;
            s += piece.length;
            continue;
        }
        // Counts only newlines before position, matching the table's answer.
        line += countNewlines(sourceData_(piece) + piece.offset, position - s);
        break;
    }
    return line;
}

std::uint64_t JxTextStore::lineStart(int line) const
{
    if (line < 1)
        return 0;
    // A line past the last one answers the text's length, as the scan below does.
    if (lineStartsValid_)
        return static_cast<std::size_t>(line) < lineStarts_.size() ? lineStarts_[static_cast<std::size_t>(line)]
                                                                    : length_;
    int seen = 0;
    std::uint64_t s = 0;
    for (const JxTextPiece& piece : pieces_) {
        // Skips pieces that end before the newline opening the wanted line; their stored counts
        // spare reading their bytes.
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
    return length_;
}

} // namespace jx
