/*
 * Answers how wide a text or prefix is, and which byte lies at an x, while reusing earlier Pango
 * measurements for one font at a time. Whole strings are looked up in a map; prefixes use
 * consecutive blocks with running sums of their units, and a few blocks also keep sums per byte.
 * preparePrefixes_ fits that table to the text before it is read, patching the changed blocks
 * where it can and rebuilding otherwise. Hit tests use a kept layout for shorter texts and the
 * blocks for long ones. The owner of a tracked string must report its changes, as its bytes are
 * not compared.
 */
#include "core/gui/paint/JxTextWidthCache.h"

#include "core/gui/paint/JxPangoText.h"
#include "core/gui/paint/JxTextBoundaries.h"

#include <algorithm>
#include <climits>

namespace jx::detail {

TextWidthCache::~TextWidthCache() { dropHitLayout_(); }

// Releases the two references taken in prepareHitLayout_ and nulls the pointers, so a second call
// does nothing.
void TextWidthCache::dropHitLayout_() noexcept
{
    if (hitLayout_ != nullptr)
        g_object_unref(hitLayout_);
    if (hitContext_ != nullptr)
        g_object_unref(hitContext_);
    hitLayout_ = nullptr;
    hitContext_ = nullptr;
    hitReady_ = false;
    hitText_.clear();
}

// Everything kept here was measured in one font, so a different one empties it all. The layout
// object itself stays and gets the new font when it is next prepared; a pending edit is dropped
// with the table it referred to.
void TextWidthCache::useFont_(const JxFont& font)
{
    if (haveFont_ && font_ == font)
        return;
    font_ = font;
    haveFont_ = true;
    widths_.clear();
    hitReady_ = false;
    hitText_.clear();
    prefixReady_ = false;
    knownText_ = nullptr;
    prefixText_.clear();
    current_ = {};
    prefixSize_ = 0;
    edited_ = false;
    blocks_.clear();
    prefixBases_.clear();
    for (BlockDetail& d : details_)
        d = BlockDetail{};
}

// Leaves hitLayout_ holding text in the current font, or returns false when the text has a NUL,
// malformed UTF-8 or too great a width. hitReady_ is set last, so after a refusal the same text is
// checked again on the next call.
bool TextWidthCache::prepareHitLayout_(std::string_view text)
{
    PangoContext* context = textContext();
    if (context != hitContext_) {
        dropHitLayout_();
        // The reference keeps the old context alive, so a new one cannot turn up at the same
        // address and pass the comparison above.
        hitContext_ = static_cast<PangoContext*>(g_object_ref(context));
        hitLayout_ = pango_layout_new(context);
        // Line breaks then start no new row, and a hit test at y 0 covers the whole text.
        pango_layout_set_single_paragraph_mode(hitLayout_, TRUE);
    }
    if (hitReady_ && text == hitText_)
        return true;
    hitReady_ = false;
    hitText_.assign(text);
    if (text.find('\0') != std::string_view::npos ||
        !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    pango_layout_set_font_description(hitLayout_, font_.drawingHandle());
    setLayoutText(hitLayout_, text, font_.underline());
    ++layoutsMade_;
    PangoRectangle logical;
    pango_layout_get_extents(hitLayout_, nullptr, &logical);
    // Past about 2^20 px Pango's int units could wrap: the general path cuts in pieces.
    if (logical.width > (1 << 30))
        return false;
    hitReady_ = true;
    return true;
}

int TextWidthCache::width(const JxFont& font, std::string_view text)
{
    if (text.empty())
        return 0;
    useFont_(font);
    std::string key(text);
    if (auto it = widths_.find(key); it != widths_.end())
        return it->second;
    const PlainText plain(text);
    const int w = layoutTextWidth(font_.drawingHandle(), plain.view(), font_.underline());
    ++layoutsMade_;
    // The map is emptied as a whole when full; no order of use is kept.
    if (widths_.size() >= kEntries)
        widths_.clear();
    widths_.emplace(std::move(key), w);
    return w;
}

namespace {

// Bytes of context measured on each side of a change, and how far a cut is looked for.
constexpr std::size_t kChangeContext = 32;
constexpr std::size_t kCutSearch = 512;

// Needs 0 < i < text.size(), which shapingCut ensures by returning at the text's ends first. CR LF
// is not split.
bool asciiPair(std::string_view text, std::size_t i) noexcept
{
    const auto a = static_cast<unsigned char>(text[i - 1]), b = static_cast<unsigned char>(text[i]);
    return a < 0x80 && b < 0x80 && !(a == '\r' && b == '\n');
}

// A cut at most kCutSearch bytes from `from` (down when `down`) where shaping does not
// reach across: after a space, else between two ASCII characters (where the whole text's
// own pieces are cut); npos when there is none. The text's ends are cuts.
std::size_t shapingCut(std::string_view text, std::size_t from, bool down) noexcept
{
    // Remembers the nearest ASCII pair while the search goes on for a space, which wins even when
    // it is further away. In "foo bar", going down from 5 notes the pair at 5 but returns 4, just
    // after the space.
    std::size_t pair = std::string_view::npos;
    for (std::size_t n = 0; n <= kCutSearch; ++n) {
        if (down ? n > from : from + n > text.size())
            break;
        const std::size_t i = down ? from - n : from + n;
        if (i == 0 || i == text.size())
            return i;
        // The byte after the space must be ASCII too, since a combining mark there would attach to
        // the space.
        if (text[i - 1] == ' ' && static_cast<unsigned char>(text[i]) < 0x80)
            return i;
        if (pair == std::string_view::npos && asciiPair(text, i))
            pair = i;
    }
    return pair;
}

} // namespace

std::size_t TextWidthCache::tableBytes() const noexcept
{
    std::size_t bytes = blocks_.capacity() * sizeof(PrefixBlock) + prefixBases_.capacity() * sizeof(long long);
    for (const BlockDetail& d : details_)
        bytes += d.before.capacity() * sizeof(long long);
    return bytes;
}

// Blocks adjoin, so a block ends where the next starts. The last one ends at prefixSize_, which
// therefore has to belong to the same text as blocks_.
std::size_t TextWidthCache::blockEnd_(std::size_t block) const noexcept
{
    return block + 1 < blocks_.size() ? blocks_[block + 1].start : prefixSize_;
}

// Finds the last block that starts at or before the byte. With starts 0, 100 and 200, byte 99 is
// in block 0 and byte 100 in block 1; the text's end falls in the last block.
std::size_t TextWidthCache::blockAt_(std::size_t bytes) const noexcept
{
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), bytes,
                                        [](std::size_t v, const PrefixBlock& b) { return v < b.start; });
    return after == blocks_.begin() ? 0 : static_cast<std::size_t>(after - blocks_.begin()) - 1;
}

// prefixBases_[k] is the sum of the units of the blocks before k, with one extra entry for the
// total: units 30, 50, 20 give 0, 30, 80, 100. Entries below the argument must already be right,
// so after a change to block b's units the call is rebaseFrom_(b + 1).
void TextWidthCache::rebaseFrom_(std::size_t block) noexcept
{
    prefixBases_.resize(blocks_.size() + 1);
    if (block == 0)
        prefixBases_[0] = 0;
    for (std::size_t k = std::max<std::size_t>(block, 1); k <= blocks_.size(); ++k)
        prefixBases_[k] = prefixBases_[k - 1] + blocks_[k - 1].units;
}

// Stores running sums with one entry more than there are widths: 5, 0, 7 become 0, 5, 5, 12. A
// slot already holding the block is reused; failing that, the one with the lowest use count is
// overwritten.
void TextWidthCache::keepDetail_(std::size_t block, const int* widths, std::size_t count)
{
    BlockDetail* slot = &details_[0];
    for (BlockDetail& d : details_) {
        if (d.block == block) {
            slot = &d;
            break;
        }
        if (d.used < slot->used)
            slot = &d;
    }
    slot->block = block;
    slot->used = ++detailClock_;
    slot->before.resize(count + 1);
    long long units = 0;
    for (std::size_t i = 0; i < count; ++i) {
        slot->before[i] = units;
        units += widths[i];
    }
    slot->before[count] = units;
}

// Returns the sums within a block, laying it out when no slot holds it. The pointer refers to a
// slot, so it holds just until that slot is refilled, spliced or reset. Null means the layout
// failed.
const std::vector<long long>* TextWidthCache::blockDetail_(std::size_t block)
{
    for (BlockDetail& d : details_) {
        if (d.block == block) {
            d.used = ++detailClock_;
            return &d.before;
        }
    }
    // The block is laid out without its neighbours, so its widths match those in the whole text
    // only where shaping does not reach across its cuts.
    const std::size_t a = blocks_[block].start, b = blockEnd_(block);
    std::vector<int> widths;
    ++layoutsMade_;
    bytesMeasured_ += b - a;
    if (!layoutCharacterUnits(font_.drawingHandle(), current_.substr(a, b - a), font_.underline(), widths))
        return nullptr;
    keepDetail_(block, widths.data(), widths.size());
    for (const BlockDetail& d : details_) {
        if (d.block != block)
            continue;
        // A measured width replacing an estimate shifts the base of each later block.
        if (!blocks_[block].measured || blocks_[block].units != d.before.back()) {
            blocks_[block].units = d.before.back();
            blocks_[block].measured = true;
            rebaseFrom_(block + 1);
        }
        return &d.before;
    }
    return nullptr;
}

// Measures blocks first to last - 1, several per layout, and shares the widths out by byte offset.
// On failure the bases are left stale, and the caller must give the table up, as preparePrefixes_
// does by rebuilding or reporting failure.
bool TextWidthCache::measureBlocks_(std::size_t first, std::size_t last)
{
    std::vector<int> widths;
    for (std::size_t k = first; k < last;) {
        // Up to kMeasureBytes of whole blocks in one layout.
        std::size_t end = k + 1;
        // A single block is measured even when it alone exceeds kMeasureBytes.
        while (end < last && blockEnd_(end) - blocks_[k].start <= kMeasureBytes)
            ++end;
        const std::size_t a = blocks_[k].start, b = blockEnd_(end - 1);
        ++layoutsMade_;
        bytesMeasured_ += b - a;
        if (!layoutCharacterUnits(font_.drawingHandle(), current_.substr(a, b - a), font_.underline(), widths))
            return false;
        for (; k < end; ++k) {
            const std::size_t from = blocks_[k].start - a, to = blockEnd_(k) - a;
            long long units = 0;
            for (std::size_t i = from; i < to; ++i)
                units += widths[i];
            blocks_[k].units = units;
            blocks_[k].measured = true;
            // The first and last blocks keep their widths: Home and End, and a paste's
            // caret, look there next.
            if (k == first || k + kDetailBlocks > last)
                keepDetail_(k, widths.data() + from, to - from);
        }
    }
    rebaseFrom_(first);
    return true;
}

// Replaces blocks first to last - 1, which ended at oldEnd in the old text, by fresh cuts up to
// newEnd in the new one. adopt_ must have run before, because the cuts are looked for in current_,
// while the later blocks must still have their old starts, which are moved here.
bool TextWidthCache::recutBlocks_(std::size_t first, std::size_t last, std::size_t oldEnd, std::size_t newEnd)
{
    const std::string_view text = current_;
    const std::size_t start = first < blocks_.size() ? blocks_[first].start : 0;
    std::vector<PrefixBlock> cut;
    for (std::size_t a = start; a < newEnd;) {
        std::size_t b = newEnd;
        // A remainder of up to one and a half blocks stays whole instead of splitting off a short
        // last block.
        if (newEnd - a > kPrefixBlock + kPrefixBlock / 2) {
            b = shapingCut(text, a + kPrefixBlock, false);
            if (b == std::string_view::npos || b >= newEnd)
                b = std::min(newEnd, utf8BoundaryAtOrBefore(text, a + kPrefixBlock));
            // A cut that made no progress would keep the loop from ending.
            if (b <= a)
                b = newEnd;
        }
        // The width is an estimate until the block is measured.
        cut.push_back({a, static_cast<long long>(static_cast<double>(b - a) * unitsPerByte_), false});
        a = b;
    }
    // Signed, because an edit may shrink the text: three bytes replaced by one move the later
    // starts by -2.
    const std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(newEnd) - static_cast<std::ptrdiff_t>(oldEnd);
    for (std::size_t k = last; k < blocks_.size(); ++k)
        blocks_[k].start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(blocks_[k].start) + moved);
    // Kept widths are filed by block index, so they must be renumbered along with the blocks. When
    // blocks 2 and 3 become three cuts, grown is 1 and the widths of block 5 belong to block 6;
    // those of blocks 2 and 3 are dropped.
    const std::ptrdiff_t grown = static_cast<std::ptrdiff_t>(cut.size()) - static_cast<std::ptrdiff_t>(last - first);
    for (BlockDetail& d : details_) {
        if (d.block == SIZE_MAX || d.block < first)
            continue;
        if (d.block < last)
            d = BlockDetail{};
        else
            d.block = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(d.block) + grown);
    }
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first), blocks_.begin() + static_cast<std::ptrdiff_t>(last));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(first), cut.begin(), cut.end());
    rebaseFrom_(first);
    // A long text leaves its blocks as estimates, and blockDetail_ measures them when they are
    // asked for.
    return lazy_ || measureBlocks_(first, first + cut.size());
}

// A tracked text is only viewed, while another is copied, so the caller's bytes may go away
// afterwards. prefixTracked_ must be set before this call. The assignment overwrites the previous
// copy, which ends the use of views into it.
void TextWidthCache::adopt_(std::string_view text)
{
    if (prefixTracked_) {
        prefixText_.clear();
        prefixText_.shrink_to_fit();
        current_ = text;
    } else {
        prefixText_.assign(text);
        current_ = prefixText_;
    }
    prefixSize_ = text.size();
}

// Keeps the pointer, not a copy, so the string must stay alive while it is tracked. Passing null
// ends the tracking.
void TextWidthCache::trackText(const std::string* text) noexcept
{
    tracked_ = text;
    noteReplaced();
}

// Merges the edits since the last measurement into one changed range: editHead_ bytes at the front
// and editTail_ at the end are untouched. Offsets count in the text as earlier edits left it. From
// 100 bytes, (10, 2, 5) gives head 10, tail 88, size 103; then (50, 0, 1) gives head 10, tail 53,
// size 104.
void TextWidthCache::noteEdit(std::size_t at, std::size_t removed, std::size_t inserted) noexcept
{
    knownText_ = nullptr;
    if (!prefixReady_ || !prefixTracked_)
        return; // no table of the tracked text: it is measured afresh anyway
    if (!edited_) {
        edited_ = true;
        editHead_ = editTail_ = editSize_ = prefixSize_;
    }
    at = std::min(at, editSize_);
    removed = std::min(removed, editSize_ - at);
    editHead_ = std::min(editHead_, at);
    editTail_ = std::min(editTail_, editSize_ - at - removed);
    editSize_ = editSize_ - removed + inserted;
}

void TextWidthCache::noteReplaced() noexcept
{
    // A table of an untracked text can stay, because preparePrefixes_ compares that text by
    // content.
    if (prefixTracked_)
        prefixReady_ = false;
    edited_ = false;
    knownText_ = nullptr;
}

// Fits the table to text, whose first head and last tail bytes equal those of the old one. False
// sends preparePrefixes_ on to a full rebuild, so a half-changed table does no harm.
bool TextWidthCache::updatePrefixes_(std::string_view text, std::size_t oldSize, std::size_t head, std::size_t tail)
{
    const std::size_t shorter = std::min(oldSize, text.size());
    head = std::min(head, shorter);
    // Head and tail must not overlap in the shorter text, or the changed range would have a
    // negative length.
    tail = std::min(tail, shorter - head);
    // The changed bytes, widened to cuts that hold in both texts (they share the bytes
    // outside the change).
    const std::size_t from = shapingCut(text, head > kChangeContext ? head - kChangeContext : 0, true);
    const std::size_t newEnd = text.size() - tail;
    const std::size_t to = shapingCut(text, std::min(text.size(), newEnd + kChangeContext), false);
    if (from == std::string_view::npos || to == std::string_view::npos)
        return false;
    // The same place in the old text, at an equal distance from the end: with 100 bytes grown to
    // 103, 60 becomes 57.
    const std::size_t oldTo = to - text.size() + oldSize;
    // With a range this wide the table is rebuilt instead. The bound is 2048 bytes or a quarter of
    // the text, whichever is more: 25,000 for 100,000 bytes.
    if (to - from > std::max<std::size_t>(4 * kCutSearch, text.size() / 4))
        return false;
    const std::size_t block = blockAt_(from);
    const std::size_t blockStart = blocks_[block].start, blockStop = blockEnd_(block);
    BlockDetail* kept = nullptr;
    for (BlockDetail& d : details_)
        if (d.block == block)
            kept = &d;
    const std::size_t newBlockBytes = blockStop - blockStart + to - oldTo;
    if (kept != nullptr && oldTo <= blockStop && to > from && newBlockBytes <= 4 * kPrefixBlock) {
        // Within one block whose widths are kept: measure the words and splice them in.
        std::vector<int> widths;
        ++layoutsMade_;
        bytesMeasured_ += to - from;
        if (!layoutCharacterUnits(font_.drawingHandle(), text.substr(from, to - from), font_.underline(), widths))
            return false;
        // With sums 0, 5, 10, 15, 20, replacing byte 1 by two bytes of widths 5 and 7 has base 5,
        // old span 5 and delta 7. The sums from index 2 on become 17, 22, 27, index 1 is erased,
        // and 5, 10 go in: 0, 5, 10, 17, 22, 27.
        std::vector<long long>& before = kept->before;
        const std::size_t a = from - blockStart, oldB = oldTo - blockStart;
        const long long base = before[a];
        const long long oldSpan = before[oldB] - base;
        long long units = base;
        std::vector<long long> spliced;
        spliced.reserve(widths.size());
        for (const int w : widths) {
            spliced.push_back(units);
            units += w;
        }
        const long long delta = units - base - oldSpan;
        for (std::size_t i = oldB; i < before.size(); ++i)
            before[i] += delta;
        before.erase(before.begin() + static_cast<std::ptrdiff_t>(a), before.begin() + static_cast<std::ptrdiff_t>(oldB));
        before.insert(before.begin() + static_cast<std::ptrdiff_t>(a), spliced.begin(), spliced.end());
        blocks_[block].units = before.back();
        const std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(to) - static_cast<std::ptrdiff_t>(oldTo);
        for (std::size_t k = block + 1; k < blocks_.size(); ++k)
            blocks_[k].start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(blocks_[k].start) + moved);
        // Also updates prefixSize_, the end of the last block, to match the moved starts.
        adopt_(text);
        rebaseFrom_(block + 1);
        return true;
    }
    // Otherwise the blocks the change touches are cut again from the new text.
    const std::size_t last = std::min(blocks_.size(), blockAt_(oldTo == 0 ? 0 : oldTo - 1) + 1);
    // Read before adopt_ changes prefixSize_, since the last block's old end comes from it.
    const std::size_t oldStop = blockEnd_(last - 1);
    const std::size_t newStop = oldStop + text.size() - oldSize;
    // A table measured in full has no rate yet, so the old text's average serves for estimates:
    // 700,000 units over 1,000 bytes give 700 per byte.
    if (unitsPerByte_ == 0 && oldSize > 0)
        unitsPerByte_ = static_cast<double>(prefixBases_.back()) / static_cast<double>(oldSize);
    adopt_(text);
    lazy_ = text.size() > kLazyBytes;
    return recutBlocks_(block, last, oldStop, newStop);
}

// Makes the table describe text, trying the cheapest way first: the same pointer, the owner's
// reported edits, a comparison with the copy, then a rebuild. On false the table is not ready, and
// callers measure another way or return an end offset.
bool TextWidthCache::preparePrefixes_(std::string_view text)
{
    // Compares the address and size but not the bytes, so the text must stay unchanged while
    // unchangedDepth_ is above zero.
    if (prefixReady_ && unchangedDepth_ > 0 && text.data() == knownText_ && text.size() == prefixSize_)
        return true;
    knownText_ = nullptr;
    const bool tracked = tracked_ != nullptr && text.data() == tracked_->data() && text.size() == tracked_->size();
    const auto known = [&] {
        knownText_ = unchangedDepth_ > 0 ? text.data() : nullptr;
        return true;
    };
    if (prefixReady_ && tracked && prefixTracked_) {
        // The owner tells what changed: nothing to compare.
        if (!edited_ && text.size() == prefixSize_) {
            // The bytes are the same, but the string may have moved its buffer, so the view is
            // taken again.
            current_ = text;
            return known();
        }
        // Reported edits are used when their sizes add up to the text's; otherwise the table is
        // rebuilt.
        const bool edited = edited_ && editSize_ == text.size();
        edited_ = false;
        if (edited && prefixSize_ > 0 && !text.empty() && updatePrefixes_(text, prefixSize_, editHead_, editTail_))
            return known();
    } else if (prefixReady_ && !tracked && !prefixTracked_) {
        if (text == prefixText_)
            return known();
        const std::string_view old = prefixText_;
        const std::size_t shorter = std::min(old.size(), text.size());
        const auto head = static_cast<std::size_t>(
            std::mismatch(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(shorter), text.begin()).first -
            old.begin());
        std::size_t tail = 0;
        // The bound keeps the tail off the head: from "aa" to "aaa" the head takes both bytes and
        // the tail stays 0.
        while (tail < shorter - head && old[old.size() - 1 - tail] == text[text.size() - 1 - tail])
            ++tail;
        if (!old.empty() && !text.empty() && updatePrefixes_(text, old.size(), head, tail))
            return known();
    }
    prefixReady_ = false;
    edited_ = false;
    prefixTracked_ = tracked;
    adopt_(text);
    blocks_.clear();
    prefixBases_.clear();
    for (BlockDetail& d : details_)
        d = BlockDetail{};
    lazy_ = text.size() > kLazyBytes;
    unitsPerByte_ = 0;
    if (text.find('\0') != std::string_view::npos ||
        !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    if (!recutBlocks_(0, 0, 0, text.size()))
        return false;
    if (lazy_) {
        // Every block at the first one's units per byte until it is measured itself.
        if (blockDetail_(0) == nullptr)
            return false;
        // Block 0 starts at byte 0, so its end is its length. 40,960 units over 80 bytes give 512
        // per byte, and a 100-byte block is then put at 51,200.
        unitsPerByte_ = static_cast<double>(blocks_[0].units) / static_cast<double>(std::max<std::size_t>(1, blockEnd_(0)));
        for (std::size_t k = 1; k < blocks_.size(); ++k)
            blocks_[k].units = static_cast<long long>(static_cast<double>(blockEnd_(k) - blocks_[k].start) * unitsPerByte_);
        rebaseFrom_(0);
    }
    prefixReady_ = true;
    knownText_ = unchangedDepth_ > 0 ? text.data() : nullptr;
    return true;
}

// Adds the base of the block to the sum within it. In a long text the base may still include
// estimates of earlier blocks, so the result can change as those are measured.
bool TextWidthCache::prefixUnits_(std::size_t bytes, long long& units)
{
    const std::size_t block = blockAt_(bytes);
    const std::size_t start = blocks_[block].start;
    // A block's start needs no widths from inside it, which saves a layout.
    if (bytes == start) {
        units = prefixBases_[block];
        return true;
    }
    const std::vector<long long>* before = blockDetail_(block);
    if (before == nullptr)
        return false;
    units = prefixBases_[block] + (*before)[std::min(bytes - start, before->size() - 1)];
    return true;
}

int TextWidthCache::prefixWidth(const JxFont& font, std::string_view text, std::size_t bytes)
{
    bytes = std::min(bytes, text.size());
    if (bytes == 0)
        return 0;
    useFont_(font);
    long long units = 0;
    if (!preparePrefixes_(text) || !prefixUnits_(bytes, units))
        return width(font, text.substr(0, bytes));
    // Rounds up to whole pixels and caps at INT_MAX: 1024 units are 1 px, 1025 are 2.
    return static_cast<int>(std::min<long long>((units + PANGO_SCALE - 1) / PANGO_SCALE, INT_MAX));
}

// Finds the first offset whose prefix is at least x pixels wide, moved on to a character start. A
// text narrower than x gives its length, and so does one that cannot be measured.
std::size_t TextWidthCache::prefixEndAt(const JxFont& font, std::string_view text, long long x)
{
    if (x <= 0 || text.empty())
        return 0;
    useFont_(font);
    if (!preparePrefixes_(text))
        return text.size();
    // Rounds as prefixWidth does, so both agree on a pixel: 9217 units reach x = 10, 9216 do not.
    const auto reaches = [x](long long units) { return (units + PANGO_SCALE - 1) / PANGO_SCALE >= x; };
    // The units grow with the offset: the block whose end first reaches x, measured (a
    // long text's estimate moves then, so it is searched again), then the byte in it.
    for (int round = 0; round < 4; ++round) {
        // Entry k + 1 is the end of block k, hence the start at the second entry and the - 1
        // below.
        const auto end = std::find_if(prefixBases_.begin() + 1, prefixBases_.end(), reaches);
        if (end == prefixBases_.end())
            return text.size();
        const std::size_t block = static_cast<std::size_t>(end - prefixBases_.begin()) - 1;
        const bool wasMeasured = blocks_[block].measured;
        const long long oldUnits = blocks_[block].units;
        const std::vector<long long>* before = blockDetail_(block);
        if (before == nullptr)
            return text.size();
        // Measuring may have moved the block's end to the other side of x, so the search is
        // repeated with the corrected bases; the round limit bounds the layouts spent on it.
        if (!wasMeasured && blocks_[block].units != oldUnits && round < 3)
            continue;
        const long long base = prefixBases_[block];
        const auto at = std::find_if(before->begin(), before->end(), [&](long long u) { return reaches(base + u); });
        std::size_t lo = blocks_[block].start + static_cast<std::size_t>(at - before->begin());
        lo = std::min(lo, text.size());
        while (lo < text.size() && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80)
            ++lo;
        return lo;
    }
    return text.size();
}

int TextWidthCache::offsetAt(const JxFont& font, std::string_view text, int x)
{
    if (text.empty())
        return 0;
    useFont_(font);
    if (x <= 0)
        return 0;
    // A long text is not laid out whole for a click: the nearest boundary from the
    // blocks' widths (the character's middle decides).
    if (text.size() > kHitLayoutBytes && preparePrefixes_(text)) {
        const std::size_t b = prefixEndAt(font, text, x);
        const long long target = static_cast<long long>(x) * PANGO_SCALE;
        long long ub = 0, ua = 0;
        if (b == 0 || b >= text.size() || !prefixUnits_(b, ub))
            return static_cast<int>(b);
        const std::size_t a = utf8PrevBoundary(text, b);
        if (!prefixUnits_(a, ua))
            return static_cast<int>(b);
        // With a at 5120 units and b at 10240 the middle is 7680: x = 7 (7168) gives a, x = 8
        // (8192) gives b.
        return static_cast<int>(target <= ua + (ub - ua) / 2 ? a : b);
    }
    if (!prepareHitLayout_(text))
        return layoutTextOffsetAt(font_.drawingHandle(), text, font_.underline(), x);
    const long long target = static_cast<long long>(x) * PANGO_SCALE;
    PangoRectangle logical;
    pango_layout_get_extents(hitLayout_, nullptr, &logical);
    // Also guards the narrowing to int below, as prepareHitLayout_ accepts widths up to 2^30
    // units.
    if (target >= logical.width)
        return static_cast<int>(text.size());
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(hitLayout_, static_cast<int>(target), 0, &index, &trailing);
    if (trailing > 0) {
        PangoRectangle pos;
        // Pango gives a right-to-left grapheme a negative width; the middle test then does not
        // apply and the trailing edge Pango reported stands.
        pango_layout_index_to_pos(hitLayout_, index, &pos);
        // At or left of a grapheme's middle is still its start.
        if (!(pos.width > 0 && target <= pos.x + pos.width / 2)) {
            // trailing counts characters, not bytes: 'e' with a combining acute at index 0 has
            // trailing 2, which leads to byte 3.
            const char* p = text.data() + index;
            for (int k = 0; k < trailing && p < text.data() + text.size(); ++k)
                p = g_utf8_next_char(p);
            index = static_cast<int>(p - text.data());
        }
    }
    return index;
}

} // namespace jx::detail
