/*
 * Keeps the text as chunks of lines, each with one buffer that holds no line feeds and an end
 * offset per line. A line moves out of the buffer into its own JxTextBlock when its fragments are
 * needed, and sweep_ folds plain blocks back in later. Lookups use a table of each chunk's first
 * line and first position, which countChunks_ completes on demand and edits cut back through
 * invalidateFrom_. An edit keeps ends, states, marks, blocks and the chunk's length in step, then
 * records the change inside an edit block or signals it at once.
 */
#include "core/gui/text/JxTextDocument.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace jx {

namespace {

void requirePosition(int position)
{
    if (position < 0)
        throw std::out_of_range("Index out of range");
}

// Positions are summed in 64 bits and cut to the int range only when they are handed out.
int cappedInt(std::int64_t value) noexcept
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

template <class Ends>
std::uint32_t lineCountOf(const Ends& ends) noexcept
{
    return static_cast<std::uint32_t>(ends.size());
}

// A buffer that lost most of its bytes gives the room back.
void shrinkIfSparse(JxString& text)
{
    // A text of 1000 bytes shrinks only above a capacity of 6096. The fixed part spares small
    // buffers a reallocation after each removal.
    constexpr std::size_t kSlack = 4096;
    if (text.capacity() > 2 * text.size() + kSlack)
        text.shrink_to_fit();
}

} // namespace

JxTextDocument::JxTextDocument(JxObject* parent) : JxObject(parent)
{
    // Even an empty document has one chunk with one line that ends at 0; the lookups read the
    // first and last chunk without asking whether there is one.
    chunks_.emplace_back().ends.push_back(0);
    lineCount_ = 1;
}

JxTextDocument::~JxTextDocument() = default;

int JxTextDocument::blockCount() const noexcept { return lineCount_; }

// --- Line ends ------------------------------------------------------------------------------

void JxTextDocument::LineEnds::fit_(std::uint64_t end)
{
    // Ends take 16 bits until one passes 65535; then all of them move to 32 bits, and no method
    // here narrows them again.
    if (wide_ || end <= UINT16_MAX)
        return;
    wideEnds_.assign(narrow_.begin(), narrow_.end());
    std::vector<std::uint16_t>().swap(narrow_);
    wide_ = true;
}

void JxTextDocument::LineEnds::set(std::size_t k, std::uint32_t end)
{
    // fit_ may change which vector is in use, so wide_ is read only after it.
    fit_(end);
    if (wide_)
        wideEnds_[k] = end;
    else
        narrow_[k] = static_cast<std::uint16_t>(end);
}

void JxTextDocument::LineEnds::push_back(std::uint32_t end)
{
    fit_(end);
    if (wide_)
        wideEnds_.push_back(end);
    else
        narrow_.push_back(static_cast<std::uint16_t>(end));
}

void JxTextDocument::LineEnds::insert(std::size_t k, std::uint32_t end)
{
    fit_(end);
    if (wide_)
        wideEnds_.insert(wideEnds_.begin() + static_cast<std::ptrdiff_t>(k), end);
    else
        narrow_.insert(narrow_.begin() + static_cast<std::ptrdiff_t>(k), static_cast<std::uint16_t>(end));
}

void JxTextDocument::LineEnds::erase(std::size_t k, std::size_t count)
{
    const auto at = static_cast<std::ptrdiff_t>(k);
    const auto n = static_cast<std::ptrdiff_t>(count);
    if (wide_)
        wideEnds_.erase(wideEnds_.begin() + at, wideEnds_.begin() + at + n);
    else
        narrow_.erase(narrow_.begin() + at, narrow_.begin() + at + n);
}

void JxTextDocument::LineEnds::add(std::size_t from, std::uint32_t delta)
{
    const std::size_t n = size();
    // Without this an empty list would read the end before its first one below.
    if (from >= n)
        return;
    // The ends never fall from line to line: the last is the largest.
    fit_(static_cast<std::uint64_t>((*this)[n - 1]) + delta);
    if (wide_) {
        for (std::size_t j = from; j < n; ++j)
            wideEnds_[j] += delta;
    } else {
        for (std::size_t j = from; j < n; ++j)
            narrow_[j] = static_cast<std::uint16_t>(narrow_[j] + delta);
    }
}

void JxTextDocument::LineEnds::subtract(std::size_t from, std::uint32_t delta) noexcept
{
    const std::size_t n = size();
    if (wide_) {
        for (std::size_t j = from; j < n; ++j)
            wideEnds_[j] -= delta;
    } else {
        for (std::size_t j = from; j < n; ++j)
            narrow_[j] = static_cast<std::uint16_t>(narrow_[j] - delta);
    }
}

void JxTextDocument::LineEnds::reserve(std::size_t count)
{
    if (wide_)
        wideEnds_.reserve(count);
    else
        narrow_.reserve(count);
}

// Meant for cutting off lines: growing would append ends of 0 and break their rising order.
void JxTextDocument::LineEnds::resize(std::size_t count)
{
    if (wide_)
        wideEnds_.resize(count);
    else
        narrow_.resize(count);
}

// The ends are counted anew from base, so the tail of a wide list can be narrow: 60000 and 70000
// with base 60000 become 0 and 10000.
JxTextDocument::LineEnds JxTextDocument::LineEnds::tail(std::size_t from, std::uint32_t base) const
{
    LineEnds out;
    const std::size_t n = size();
    out.reserve(n > from ? n - from : 0);
    for (std::size_t j = from; j < n; ++j)
        out.push_back((*this)[j] - base);
    return out;
}

// --- Chunks ---------------------------------------------------------------------------------

void JxTextDocument::refreshChars_(Chunk& c) noexcept
{
    if (!c.charsDirty)
        return;
    // The bytes of a reached line are in its block and no longer in the buffer, so the two sums
    // never count a line twice. Line boundaries are not included; the callers add them.
    std::int64_t chars = static_cast<std::int64_t>(c.text.size());
    for (const auto& [k, b] : c.blocks)
        chars += b->length();
    c.chars = chars;
    c.charsDirty = false;
}

// Extends the table from the first chunk not yet known, so a change in a late chunk costs only the
// chunks after it. The last chunk's own length is not needed here.
void JxTextDocument::countChunks_() const
{
    const std::size_t n = chunks_.size();
    if (firstLines_.size() != n) {
        firstLines_.resize(n);
        firstPositions_.resize(n);
    }
    if (knownChunks_ == 0) {
        firstLines_[0] = 0;
        firstPositions_[0] = 0;
        knownChunks_ = 1;
    }
    for (std::size_t c = knownChunks_; c < n; ++c) {
        Chunk& before = chunks_[c - 1];
        refreshChars_(before);
        const std::uint32_t lines = lineCountOf(before.ends);
        firstLines_[c] = firstLines_[c - 1] + static_cast<int>(lines);
        // Each line of the chunk before adds one boundary: a chunk of 3 lines and 10 bytes
        // starting at 0 puts the next one at 13.
        firstPositions_[c] = firstPositions_[c - 1] + before.chars + lines;
    }
    knownChunks_ = n;
}

JxTextDocument::Place JxTextDocument::place_(int line) const
{
    // The last answer serves again for the same line while the table is complete, since one edit
    // asks for the same index several times.
    if (line == placedLine_ && knownChunks_ == chunks_.size())
        return placed_;
    countChunks_();
    const auto next = std::upper_bound(firstLines_.begin(), firstLines_.end(), line);
    const std::size_t c = next == firstLines_.begin() ? 0 : static_cast<std::size_t>(next - firstLines_.begin()) - 1;
    placed_ = {c, static_cast<std::uint32_t>(line - firstLines_[c])};
    placedLine_ = line;
    return placed_;
}

JxTextBlock* JxTextDocument::blockAt_(const Chunk& c, std::uint32_t k) noexcept
{
    // The entries are sorted by line within the chunk. Null means that the line's text is still in
    // the buffer.
    const auto it = std::lower_bound(c.blocks.begin(), c.blocks.end(), k,
                                     [](const auto& entry, std::uint32_t line) { return entry.first < line; });
    return it != c.blocks.end() && it->first == k ? it->second.get() : nullptr;
}

std::int64_t JxTextDocument::lineLength_(const Chunk& c, std::uint32_t k) noexcept
{
    // The block is asked first, because a reached line has no width left in the ends.
    if (const JxTextBlock* b = blockAt_(c, k))
        return b->length();
    return c.ends[k] - textStart_(c, k);
}

std::unique_ptr<JxTextBlock> JxTextDocument::takeSpare_() const
{
    if (spareBlocks_.empty())
        return std::make_unique<JxTextBlock>();
    // keepSpare_ has reset the block already, so it serves like a new one.
    std::unique_ptr<JxTextBlock> b = std::move(spareBlocks_.back());
    spareBlocks_.pop_back();
    return b;
}

void JxTextDocument::keepSpare_(std::unique_ptr<JxTextBlock> block) const noexcept
{
    // With enough spares the block is freed when the parameter goes out of scope.
    if (spareBlocks_.size() >= kSpareBlocks)
        return;
    try {
        block->resetKeepingBuffers_();
        // If the vector cannot grow, the move has not happened yet: block still owns the object
        // and frees it on return.
        spareBlocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        // Spares only save work; the block is freed as without them.
    }
}

void JxTextDocument::setState_(Chunk& c, std::uint32_t k, std::int32_t state)
{
    // The list stays empty while every line has -1, so a text without a highlighter pays nothing.
    // The first other value gives each line an entry, and from then on the list must grow and
    // shrink with the ends.
    if (c.states.empty()) {
        if (state == -1)
            return;
        c.states.assign(c.ends.size(), -1);
    }
    c.states[k] = state;
}

void JxTextDocument::setMark_(Chunk& c, std::uint32_t k, bool mark)
{
    // Kept like the states: no list until the first line is marked.
    if (c.marks.empty()) {
        if (!mark)
            return;
        c.marks.assign(c.ends.size(), 0);
    }
    c.marks[k] = mark ? 1 : 0;
}

// Gives a line its own block on first use by moving its bytes out of the buffer; later calls find
// that block. The bytes only change place, so the chunk's length stays right. The block is held by
// pointer, so a reference to it outlasts the moving of entries and chunks, but not a sweep or the
// erasing of its line.
JxTextBlock& JxTextDocument::reach_(int index) const
{
    const Place p = place_(index);
    Chunk& c = chunks_[p.chunk];
    const std::uint32_t k = p.line;
    auto it = std::lower_bound(c.blocks.begin(), c.blocks.end(), k,
                               [](const auto& entry, std::uint32_t line) { return entry.first < line; });
    if (it == c.blocks.end() || it->first != k) {
        std::unique_ptr<JxTextBlock> b = takeSpare_();
        const std::uint32_t from = textStart_(c, k);
        const std::uint32_t len = c.ends[k] - from;
        if (len > 0) {
            JxString line;
            // A chunk of one long line hands its buffer over: the line is not copied.
            if (len == c.text.size()) {
                line = std::move(c.text);
                c.text = JxString();
            } else {
                line.assign(c.text.data() + from, len);
                c.text.erase(from, len);
                shrinkIfSparse(c.text);
            }
            c.ends.subtract(k, len);
            b->fragments_.push_back({std::move(line), JxTextCharFormat()});
        }
        // From here on the block's state and mark count. The chunk's own entries may go stale
        // until flatten_ writes them back.
        b->state_ = c.states.empty() ? -1 : c.states[k];
        b->highlighted_ = !c.marks.empty() && c.marks[k] != 0;
        b->textDirty_ = true;
        it = c.blocks.insert(it, {k, std::move(b)});
        c.reached = true;
        // Counts towards the next sweep.
        ++reachedSinceSweep_;
    }
    JxTextBlock& b = *it->second;
    // Adding or erasing lines does not renumber the blocks behind them, so the number is put right
    // whenever a block is handed out.
    if (b.number_ != index)
        b.number_ = index;
    return b;
}

// True when the buffer and the chunk's lists can hold everything the block does. State and
// highlighted mark do not count against it, since the chunk has room for both.
bool JxTextDocument::plain_(const JxTextBlock& b) noexcept
{
    // Ranges first: a highlighted line has them, and a sweep looks at every block reached.
    return b.formatRanges_.size() == 0 && !b.userData_ && b.fragments_.size() <= 1 &&
           (b.fragments_.empty() || b.fragments_.front().format == JxTextCharFormat()) &&
           b.format_ == JxTextBlockFormat();
}

// The reverse of reach_, for a block that plain_ has accepted: it has at most one fragment, in the
// default format. References to the block end here.
void JxTextDocument::flatten_(Chunk& c, std::size_t blockIndex) const
{
    auto entry = c.blocks.begin() + static_cast<std::ptrdiff_t>(blockIndex);
    const std::uint32_t k = entry->first;
    std::unique_ptr<JxTextBlock> b = std::move(entry->second);
    c.blocks.erase(entry);
    if (!b->fragments_.empty()) {
        JxString& line = b->fragments_.front().text;
        const std::uint32_t len = static_cast<std::uint32_t>(line.size());
        if (c.text.empty())
            c.text = std::move(line);
        else
            c.text.insert(textStart_(c, k), line);
        // The text went in where the line starts; now this line and those after it end len bytes
        // later.
        c.ends.add(k, len);
    }
    setState_(c, k, b->state_);
    setMark_(c, k, b->highlighted_);
    keepSpare_(std::move(b));
}

// Folds plain blocks back once enough lines have been reached. It can free any block, so callers
// run it after their last use of a block reference.
void JxTextDocument::sweep_()
{
    if (reachedSinceSweep_ < kSweepAfter)
        return;
    for (Chunk& c : chunks_) {
        // No line was reached here since the last sweep, so the chunk is passed over.
        if (!c.reached)
            continue;
        // From the back, because flatten_ erases the entry it folds.
        for (std::size_t i = c.blocks.size(); i-- > 0;)
            if (plain_(*c.blocks[i].second))
                flatten_(c, i);
        // The lines came back one by one: the buffer keeps no room their growth left.
        if (c.text.capacity() > c.text.size() + c.text.size() / 8 + 64)
            c.text.shrink_to_fit();
        if (c.blocks.capacity() > 2 * c.blocks.size() + 4)
            c.blocks.shrink_to_fit();
        // Blocks that are not plain stay, and are looked at again only after another line of this
        // chunk is reached.
        c.reached = false;
    }
    reachedSinceSweep_ = 0;
}

// Adds line k to the ends, the states, the marks and the block entries together, for these must
// agree on line numbers. The caller counts the new line in lineCount_.
void JxTextDocument::insertEnd_(Chunk& c, std::uint32_t k, std::uint32_t end)
{
    c.ends.insert(k, end);
    if (!c.states.empty())
        c.states.insert(c.states.begin() + k, -1);
    if (!c.marks.empty())
        c.marks.insert(c.marks.begin() + k, 0);
    auto entry = std::lower_bound(c.blocks.begin(), c.blocks.end(), k,
                                  [](const auto& e, std::uint32_t line) { return e.first < line; });
    // Raising every key from k on keeps the order and leaves k itself free.
    for (; entry != c.blocks.end(); ++entry)
        ++entry->first;
}

// Moves the upper half of an overfull chunk into a new one behind it, which keeps the cost of
// inserting into a buffer bounded by the number of lines in a chunk.
void JxTextDocument::splitIfFull_(std::size_t chunk)
{
    Chunk& c = chunks_[chunk];
    if (c.ends.size() <= kChunkLines)
        return;
    const std::uint32_t half = lineCountOf(c.ends) / 2;
    // The tail's length is subtracted from this one below, so it must be current.
    refreshChars_(c);
    Chunk tail;
    // Where the tail's bytes begin: the end of the last line that stays.
    const std::uint32_t base = c.ends[half - 1];
    tail.text.assign(c.text.data() + base, c.text.size() - base);
    c.text.resize(base);
    c.text.shrink_to_fit();
    tail.ends = c.ends.tail(half, base);
    c.ends.resize(half);
    if (!c.states.empty()) {
        tail.states.assign(c.states.begin() + half, c.states.end());
        c.states.resize(half);
    }
    if (!c.marks.empty()) {
        tail.marks.assign(c.marks.begin() + half, c.marks.end());
        c.marks.resize(half);
    }
    const auto firstInTail = std::lower_bound(c.blocks.begin(), c.blocks.end(), half,
                                              [](const auto& entry, std::uint32_t line) { return entry.first < line; });
    for (auto it = firstInTail; it != c.blocks.end(); ++it)
        tail.blocks.emplace_back(it->first - half, std::move(it->second));
    c.blocks.erase(firstInTail, c.blocks.end());
    tail.chars = static_cast<std::int64_t>(tail.text.size());
    for (const auto& entry : tail.blocks)
        tail.chars += entry.second->length();
    c.chars -= tail.chars;
    tail.reached = c.reached;
    // This can reallocate chunks_, so c and any chunk reference of the caller must not be used
    // afterwards.
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(tail));
    invalidateFrom_(chunk + 1);
}

// Removes lines [from, to) chunk by chunk. from stays while to falls, because the lines behind
// move up to from; each round therefore looks its place up again.
void JxTextDocument::eraseLines_(int from, int to)
{
    while (from < to) {
        const Place p = place_(from);
        Chunk& c = chunks_[p.chunk];
        refreshChars_(c);
        const std::uint32_t k = p.line;
        // No more lines than this chunk holds from k on; the rest is left to the next round.
        const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(to - from), lineCountOf(c.ends) - k);
        const std::uint32_t ts = textStart_(c, k);
        const std::uint32_t te = c.ends[k + n - 1];
        c.text.erase(ts, te - ts);
        // Only the buffer's share goes here; the lengths of dropped blocks are taken off as they
        // are met below.
        c.chars -= te - ts;
        shrinkIfSparse(c.text);
        c.ends.erase(k, n);
        c.ends.subtract(k, te - ts);
        if (!c.states.empty())
            c.states.erase(c.states.begin() + k, c.states.begin() + k + n);
        if (!c.marks.empty())
            c.marks.erase(c.marks.begin() + k, c.marks.begin() + k + n);
        // Closes the gaps in place: kept never passes the entry being read. An entry moved onto
        // itself before the first gap keeps its block.
        std::size_t kept = 0;
        for (auto& entry : c.blocks) {
            if (entry.first < k) {
                c.blocks[kept++] = std::move(entry);
            } else if (entry.first >= k + n) {
                entry.first -= n;
                c.blocks[kept++] = std::move(entry);
            } else {
                c.chars -= entry.second->length();
                keepSpare_(std::move(entry.second));
            }
        }
        c.blocks.resize(kept);
        lineCount_ -= static_cast<int>(n);
        to -= static_cast<int>(n);
        // The last chunk stays even without lines, so chunks_ is never emptied here. Once a chunk
        // is erased, c refers to something else or to nothing.
        if (c.ends.empty() && chunks_.size() > 1)
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(p.chunk));
        // From this chunk and not the next, since its index may now belong to the one that
        // followed.
        invalidateFrom_(p.chunk);
    }
}

// --- Reading --------------------------------------------------------------------------------

JxTextBlock& JxTextDocument::block(int index)
{
    JxTextBlock& b = reach_(index);
    // After the lookup, which counts the lengths: the caller changes the block next.
    const Place p = place_(index);
    // The caller can change the length through the reference unseen, so it is counted again at the
    // next lookup that needs it.
    chunks_[p.chunk].charsDirty = true;
    invalidateFrom_(p.chunk + 1);
    return b;
}

int JxTextDocument::blockLength(int index) const
{
    const Place p = place_(index);
    return cappedInt(lineLength_(chunks_[p.chunk], p.line));
}

int JxTextDocument::blockUserState(int index) const
{
    const Place p = place_(index);
    const Chunk& c = chunks_[p.chunk];
    // The block's state comes first, as the chunk's entry may be stale. Reading makes no block for
    // a line that has none.
    if (const JxTextBlock* b = blockAt_(c, p.line))
        return b->userState();
    return c.states.empty() ? -1 : c.states[p.line];
}

bool JxTextDocument::blockIsHighlighted(int index) const
{
    const Place p = place_(index);
    const Chunk& c = chunks_[p.chunk];
    if (const JxTextBlock* b = blockAt_(c, p.line))
        return b->isHighlighted();
    return !c.marks.empty() && c.marks[p.line] != 0;
}

bool JxTextDocument::blockHasFormatRanges(int index) const
{
    const Place p = place_(index);
    const JxTextBlock* b = blockAt_(chunks_[p.chunk], p.line);
    // Ranges exist only in blocks, so a line without one has none.
    return b != nullptr && b->formatRangeCount() > 0;
}

int JxTextDocument::characterCount() const
{
    countChunks_();
    Chunk& last = chunks_.back();
    refreshChars_(last);
    // The last line has no boundary after it: "ab" and "cd" in one chunk give 4 + 2 - 1 = 5.
    return cappedInt(firstPositions_.back() + last.chars + lineCountOf(last.ends) - 1);
}

JxTextBlockPosition JxTextDocument::findBlock(int position) const
{
    countChunks_();
    const auto next = std::upper_bound(firstPositions_.begin(), firstPositions_.end(), static_cast<std::int64_t>(position));
    const std::size_t ci = next == firstPositions_.begin() ? 0 : static_cast<std::size_t>(next - firstPositions_.begin()) - 1;
    Chunk& c = chunks_[ci];
    refreshChars_(c);
    const std::uint32_t lines = lineCountOf(c.ends);
    const std::int64_t rel = position - firstPositions_[ci];
    // A position past the end gives the end of the last line.
    if (ci + 1 == chunks_.size() && rel > c.chars + lines - 1)
        return {lineCount_ - 1, cappedInt(lineLength_(c, lines - 1))};
    if (c.blocks.empty()) {
        // Line k starts at its text's start plus one boundary per line before it.
        std::uint32_t lo = 0;
        std::uint32_t hi = lines;
        while (hi - lo > 1) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (static_cast<std::int64_t>(textStart_(c, mid)) + mid <= rel)
                lo = mid;
            else
                hi = mid;
        }
        return {firstLines_[ci] + static_cast<int>(lo), cappedInt(rel - textStart_(c, lo) - lo)};
    }
    // Once lines have blocks, the ends alone no longer give the starts, so the lines are walked
    // and each length is taken from where its text is.
    std::int64_t s = 0;
    auto entry = c.blocks.begin();
    for (std::uint32_t k = 0; k < lines; ++k) {
        std::int64_t len = c.ends[k] - textStart_(c, k);
        // Entries and lines rise together, so one pass over both is enough.
        if (entry != c.blocks.end() && entry->first == k)
            len = (entry++)->second->length();
        if (rel <= s + len || k + 1 == lines)
            return {firstLines_[ci] + static_cast<int>(k), cappedInt(rel - s)};
        s += len + 1;
    }
    return {};
}

int JxTextDocument::positionOf(int blockIndex, int offset) const
{
    if (blockIndex <= 0)
        return offset;
    // An index past the last line counts as a further line after the end, one boundary on. The
    // offset is added without a check against the line's length.
    if (blockIndex >= lineCount_)
        return cappedInt(static_cast<std::int64_t>(characterCount()) + 1 + offset);
    const Place p = place_(blockIndex);
    Chunk& c = chunks_[p.chunk];
    // The buffer's bytes and the boundaries before the line. Lines with blocks have no width in
    // this sum and are added next.
    std::int64_t start = firstPositions_[p.chunk] + textStart_(c, p.line) + p.line;
    // The blocks' lengths before the line, added up from the nearer end: a log appends at
    // its chunk's end, where every line before is a block.
    const auto mid = std::lower_bound(c.blocks.begin(), c.blocks.end(), p.line,
                                      [](const auto& entry, std::uint32_t line) { return entry.first < line; });
    if (mid - c.blocks.begin() <= c.blocks.end() - mid) {
        for (auto it = c.blocks.begin(); it != mid; ++it)
            start += it->second->length();
    } else {
        // The chunk's length without its buffer is the length of all its blocks; less those from
        // the line on, it leaves those before. With blocks of 5, 7 and 4 bytes and the line at the
        // third, 16 - 4 = 12. The length must be current for this.
        refreshChars_(c);
        std::int64_t after = 0;
        for (auto it = mid; it != c.blocks.end(); ++it)
            after += it->second->length();
        start += c.chars - static_cast<std::int64_t>(c.text.size()) - after;
    }
    return cappedInt(start + offset);
}

JxString JxTextDocument::toPlainText() const
{
    JxString out;
    out.reserve(static_cast<std::size_t>(std::max(characterCount(), 0)));
    bool firstLine = true;
    for (const Chunk& c : chunks_) {
        auto entry = c.blocks.begin();
        for (std::uint32_t k = 0; k < c.ends.size(); ++k) {
            // The feed goes before each line but the first, so an empty last line shows as a final
            // line feed.
            if (!firstLine)
                out += '\n';
            firstLine = false;
            if (entry != c.blocks.end() && entry->first == k) {
                out += entry->second->text();
                ++entry;
            } else {
                out.append(c.text.data() + textStart_(c, k), c.ends[k] - textStart_(c, k));
            }
        }
    }
    return out;
}

// --- Editing --------------------------------------------------------------------------------

void JxTextDocument::setPlainText(const JxString& text)
{
    // Taken while the old chunks are still there; the signals below report them.
    const int charsBefore = characterCount();
    const int blocksBefore = blockCount();
    // A chunk is filled to three quarters: lines typed into it split it later.
    constexpr std::uint32_t kFillLines = kChunkLines / 4 * 3;
    chunks_.clear();
    invalidateFrom_(0);
    reachedSinceSweep_ = 0;
    lineCount_ = 0;
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t from = 0;
    // Each round measures one chunk and then fills it. An empty text makes one round, which gives
    // one empty line.
    for (bool more = true; more;) {
        // The chunk's extent first, so its buffer is allocated once.
        std::size_t end = from;
        std::uint32_t lines = 0;
        bool roomy = false;
        while (lines < kFillLines) {
            const void* nl = end < size ? std::memchr(data + end, '\n', size - end) : nullptr;
            const std::size_t stop = nl == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nl) - data);
            roomy = stop - end >= kRoomyLineBytes;
            // A long line gets a chunk to itself: the lines gathered so far close theirs, without
            // the extra room, and the next round starts with the long line.
            if (roomy && lines > 0) {
                roomy = false;
                break;
            }
            ++lines;
            if (nl == nullptr) {
                end = size;
                more = false;
                break;
            }
            end = stop + 1;
            if (roomy)
                break;
        }
        Chunk& c = chunks_.emplace_back();
        // The line feeds are not stored: "ab" and "cd" span 5 bytes with one feed between them, so
        // 4 are reserved. Only the text's last line has no feed after it.
        c.text.reserve(end - from - (more ? lines : lines - 1) + (roomy ? kLineRoom : 0));
        c.ends.reserve(lines);
        for (std::uint32_t k = 0; k < lines; ++k) {
            const void* nl = std::memchr(data + from, '\n', end - from);
            const std::size_t stop = nl == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(nl) - data);
            c.text.append(data + from, stop - from);
            // The end is the buffer's size so far, which leaves out the feeds skipped.
            c.ends.push_back(static_cast<std::uint32_t>(c.text.size()));
            from = stop + 1;
        }
        c.chars = static_cast<std::int64_t>(c.text.size());
        lineCount_ += static_cast<int>(lines);
        if (!more)
            break;
        if (from >= size) {
            // A final line feed: an empty last line.
            Chunk& last = chunks_.back();
            last.ends.push_back(static_cast<std::uint32_t>(last.text.size()));
            ++lineCount_;
            splitIfFull_(chunks_.size() - 1);
            break;
        }
    }
    chunks_.shrink_to_fit();
    ++revision_;
    // Every block is new: a hint left by an earlier edit must not point the highlighter
    // past block 0.
    firstChangedBlock_ = 0;
    // The signals go last, when chunks and counts agree again, so a slot can read the new text.
    if (blockCount() != blocksBefore)
        blockCountChanged();
    contentsChange(0, charsBefore, characterCount());
    contentsChanged();
}

// Cuts the first line at the position, then takes in the lines behind it while there is something
// left to remove. From "ab", "cd", "ef", removing 5 at 1 takes "b", drops "cd" with the boundary
// before it, and joins "ef" for the last boundary: "aef" is left.
void JxTextDocument::removeText(int position, int count)
{
    if (count <= 0)
        return;
    requirePosition(position);
    const int blocksBefore = blockCount();
    const JxTextBlockPosition at = findBlock(position);
    const int i = at.block;
    // b stays valid while further lines are reached below, since blocks are held by pointer.
    JxTextBlock& b = reach_(i);
    // The chunk's length is kept up by what b gains and loses: counted now, before it
    // changes.
    refreshChars_(chunks_[place_(i).chunk]);
    const int lengthBefore = b.length();
    // Text before the position never changes, so it stays at (i, offset); a block that
    // goes whole with the boundary before it is dropped unread rather than merged and
    // removed again: the same text, and a log that cuts its oldest lines copies none.
    int remaining = count;
    int removed = 0;
    const int rest = b.length() - at.offset;
    if (rest > 0) {
        const int n = std::min(rest, remaining);
        b.removeText(at.offset, n);
        remaining -= n;
        removed += n;
    }
    // Runs one past the last line taken in; those lines stay in place until eraseLines_ drops them
    // together.
    int next = i + 1;
    bool dropped = false;
    while (remaining > 0 && next < lineCount_) {
        const int nextLength = blockLength(next);
        // The boundary before the line costs one, so the line goes whole only if the rest covers
        // its length as well.
        if (remaining - 1 >= nextLength) {
            ++next;
            remaining -= nextLength + 1;
            removed += nextLength + 1;
            dropped = true;
            continue;
        }
        if (dropped) {
            // As the merge's removal would have left it.
            b.normalizeFragments_();
            dropped = false;
        }
        // The fragments are copied; the line they came from is erased with the others below.
        b.appendFragments(reach_(next));
        ++next;
        --remaining;
        ++removed;
        // Less than the joined line is left to remove, as a longer rest would have dropped it
        // whole, so this ends the loop.
        if (remaining > 0) {
            b.removeText(at.offset, remaining);
            removed += remaining;
            remaining = 0;
        }
    }
    if (dropped)
        b.normalizeFragments_();
    {
        const Place p = place_(i);
        // Covers only what b itself gained and lost; eraseLines_ takes off the lengths of the
        // lines it drops.
        chunks_[p.chunk].chars += b.length() - lengthBefore;
        invalidateFrom_(p.chunk + 1);
    }
    eraseLines_(i + 1, next);
    // This may fold b back into the buffer, so b is not used from here on.
    sweep_();
    modified_ = true;
    ++revision_;
    if (inEditBlock_) {
        recordChange_(position, removed, 0, at.block);
        return;
    }
    // The hint must name this edit's block: a stale one from an earlier edit would send
    // the highlighter to the wrong block.
    firstChangedBlock_ = at.block;
    notify_(blocksBefore, position, removed, 0);
}

void JxTextDocument::insertTextInBlock(int blockIndex, int offset, const JxString& text,
                                       const JxTextCharFormat& format)
{
    if (text.empty() || blockIndex < 0 || blockIndex >= blockCount())
        return;
    requirePosition(offset);
    const Place p = place_(blockIndex);
    Chunk& c = chunks_[p.chunk];
    // Text in the default format goes straight into the buffer of a line that has no block, so
    // plain typing creates none.
    if (blockAt_(c, p.line) == nullptr && format == JxTextCharFormat()) {
        const std::uint32_t start = textStart_(c, p.line);
        // An offset past the line's end appends to the line and does not run into the next one,
        // whose bytes follow directly.
        const std::uint32_t at = start + std::min<std::uint32_t>(static_cast<std::uint32_t>(offset), c.ends[p.line] - start);
        c.text.insert(at, text);
        c.ends.add(p.line, static_cast<std::uint32_t>(text.size()));
        c.chars += static_cast<std::int64_t>(text.size());
        // The highlighter has to see the changed line again; a block drops its own mark on the
        // other path.
        setMark_(c, p.line, false);
    } else {
        reach_(blockIndex).insertText(offset, text, format);
        // c is still valid, because reach_ adds to the chunk's blocks but not to chunks_.
        c.chars += static_cast<std::int64_t>(text.size());
    }
    invalidateFrom_(p.chunk + 1);
    ++revision_;
    modified_ = true;
    // An edit inside the line does not move its start, so the position is the same as before the
    // edit.
    const int pos = positionOf(blockIndex, offset);
    const int added = cappedInt(static_cast<std::int64_t>(text.size()));
    if (inEditBlock_) {
        recordChange_(pos, 0, added, blockIndex);
        return;
    }
    firstChangedBlock_ = blockIndex;
    notify_(blockCount(), pos, 0, added);
}

void JxTextDocument::removeTextInBlock(int blockIndex, int offset, int count)
{
    if (count <= 0 || blockIndex < 0 || blockIndex >= blockCount())
        return;
    requirePosition(offset);
    const Place p = place_(blockIndex);
    Chunk& c = chunks_[p.chunk];
    if (blockAt_(c, p.line) == nullptr) {
        const std::uint32_t start = textStart_(c, p.line);
        const std::uint32_t len = c.ends[p.line] - start;
        // At or past the line's end there is nothing to remove; without this the unsigned
        // difference below would wrap.
        if (static_cast<std::uint32_t>(offset) < len) {
            const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(count), len - static_cast<std::uint32_t>(offset));
            c.text.erase(start + static_cast<std::uint32_t>(offset), n);
            c.ends.subtract(p.line, n);
            c.chars -= n;
        }
        setMark_(c, p.line, false);
    } else {
        JxTextBlock& b = reach_(blockIndex);
        const int before = b.length();
        b.removeText(offset, count);
        // The block may hold fewer bytes than count, so the difference in length is what counts.
        c.chars += b.length() - before;
    }
    invalidateFrom_(p.chunk + 1);
    ++revision_;
    modified_ = true;
    const int pos = positionOf(blockIndex, offset);
    if (inEditBlock_) {
        recordChange_(pos, count, 0, blockIndex);
        return;
    }
    firstChangedBlock_ = blockIndex;
    notify_(blockCount(), pos, count, 0);
}

void JxTextDocument::splitBlock(int blockIndex, int offset, const JxTextBlockFormat& blockFormat)
{
    if (blockIndex < 0 || blockIndex >= blockCount())
        return;
    requirePosition(offset);
    const int blocksBefore = blockCount();
    // A copy: the format may be the block's own, which a sweep can free.
    const JxTextBlockFormat format = blockFormat;
    const Place p = place_(blockIndex);
    Chunk& c = chunks_[p.chunk];
    const std::uint32_t k = p.line;
    if (blockAt_(c, k) == nullptr && format == JxTextBlockFormat()) {
        // The tail is the rest of the line's text where it lies: only an end is added.
        const std::uint32_t start = textStart_(c, k);
        const std::uint32_t len = c.ends[k] - start;
        const std::uint32_t cut = std::min<std::uint32_t>(static_cast<std::uint32_t>(offset), len);
        // The new line takes over the old end before the old line is cut back: "hello" split at 2
        // has ends 5, then 5, 5, then 2, 5.
        insertEnd_(c, k + 1, c.ends[k]);
        c.ends.set(k, start + cut);
        // A split at the end leaves the line's text as it was, so its mark stays.
        if (cut < len)
            setMark_(c, k, false);
    } else {
        JxTextBlock& head = reach_(blockIndex);
        std::unique_ptr<JxTextBlock> tail = takeSpare_();
        tail->setFormat(format);
        head.splitInto(offset, *tail);
        // The head is in a block and has no width, so the new line gets the same end and no width
        // either. This also frees key k + 1 for the tail.
        insertEnd_(c, k + 1, c.ends[k]);
        const auto at = std::lower_bound(c.blocks.begin(), c.blocks.end(), k + 1,
                                         [](const auto& entry, std::uint32_t line) { return entry.first < line; });
        // The head and the tail hold what the line held: the chunk's length stays.
        c.blocks.insert(at, {k + 1, std::move(tail)});
        c.reached = true;
        // The tail is a new block that did not come through reach_, so it is counted here.
        ++reachedSinceSweep_;
    }
    ++lineCount_;
    invalidateFrom_(p.chunk + 1);
    // This can move chunks_, so c is not used after it.
    splitIfFull_(p.chunk);
    sweep_();
    modified_ = true;
    ++revision_;
    const int pos = positionOf(blockIndex, offset);
    if (inEditBlock_) {
        recordChange_(pos, 0, 1, blockIndex);
        return;
    }
    firstChangedBlock_ = blockIndex;
    notify_(blocksBefore, pos, 0, 1);
}

void JxTextDocument::beginEditBlock()
{
    // A flag and not a depth: a second call starts the record anew, and the first endEditBlock()
    // closes it.
    inEditBlock_ = true;
    // No block changed yet; recordChange_ keeps the lowest one.
    firstChangedBlock_ = -1;
    blockCountAtEditStart_ = blockCount();
    pendingPosition_ = pendingRemoved_ = pendingAdded_ = 0;
    hasPendingChange_ = false;
}

void JxTextDocument::endEditBlock()
{
    if (!inEditBlock_)
        return;
    // Cleared before the signals, so an edit made by a slot signals for itself.
    inEditBlock_ = false;
    // Compares only start and end: a split undone by a removal within the block gives no count
    // signal.
    if (blockCount() != blockCountAtEditStart_)
        blockCountChanged();
    if (hasPendingChange_) {
        contentsChange(pendingPosition_, pendingRemoved_, pendingAdded_);
        contentsChanged();
    }
}

void JxTextDocument::removeBlock_(int index)
{
    if (index < 0 || index >= blockCount())
        throw std::out_of_range("Index out of range");
    eraseLines_(index, index + 1);
    // The only line went, so one empty line takes its place, as in a new document.
    if (lineCount_ == 0) {
        chunks_.clear();
        chunks_.emplace_back().ends.push_back(0);
        lineCount_ = 1;
        invalidateFrom_(0);
    }
}

void JxTextDocument::recordChange_(int position, int removed, int added, int block)
{
    // The edits merge into one change: the lowest position and the sums of both counts. Adding 3
    // at 10 and then removing 2 at 4 is reported as position 4, 2 removed, 3 added.
    pendingPosition_ = hasPendingChange_ ? std::min(pendingPosition_, position) : position;
    pendingRemoved_ = cappedInt(static_cast<std::int64_t>(pendingRemoved_) + removed);
    pendingAdded_ = cappedInt(static_cast<std::int64_t>(pendingAdded_) + added);
    hasPendingChange_ = true;
    if (block >= 0 && (firstChangedBlock_ == -1 || block < firstChangedBlock_))
        firstChangedBlock_ = block;
}

void JxTextDocument::notify_(int blockCountBefore, int position, int removed, int added)
{
    // The count goes first, so a listener that sizes itself by blocks is ready when the change
    // arrives.
    if (blockCount() != blockCountBefore)
        blockCountChanged();
    contentsChange(position, removed, added);
    contentsChanged();
}

void JxTextDocument::contentsChange(int position, int charsRemoved, int charsAdded)
{
    emitSignal_("contentsChange", &JxTextDocument::contentsChange, position, charsRemoved, charsAdded);
}

void JxTextDocument::contentsChanged() { emitSignal_("contentsChanged", &JxTextDocument::contentsChanged); }

void JxTextDocument::blockCountChanged() { emitSignal_("blockCountChanged", &JxTextDocument::blockCountChanged); }

} // namespace jx
