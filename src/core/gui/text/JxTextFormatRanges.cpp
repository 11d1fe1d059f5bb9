/*
 * Stores format ranges as small entries that point into a table of formats, and answers which of
 * them touch a stretch of text. Appending interns the format, switches to wider entries when a
 * value no longer fits, and keeps the facts that queries rely on: whether starts are in order and
 * which ranges are long. A query checks the long ranges one by one and finds the short ones by
 * bisection, directly or through an index built on demand. Any append drops that index, because it
 * would miss the new range.
 */
#include "core/gui/text/JxTextFormatRanges.h"

#include <algorithm>

namespace jx {

std::uint32_t JxTextFormatRangeList::internFormat_(const JxTextCharFormat& format)
{
    // A highlighter most often sets the format it set last.
    if (lastFormat_ < formats_.size() && formats_[lastFormat_] == format)
        return lastFormat_;
    // The bound keeps appending cheap in a block with very many formats. An equal format beyond it
    // is not found and gets a second entry, which costs space but leaves what at() returns equal.
    const std::size_t searched = std::min(formats_.size(), kSearchedFormats);
    for (std::size_t f = 0; f < searched; ++f) {
        if (formats_[f] == format) {
            lastFormat_ = static_cast<std::uint32_t>(f);
            return lastFormat_;
        }
    }
    formats_.push_back(format);
    lastFormat_ = static_cast<std::uint32_t>(formats_.size() - 1);
    return lastFormat_;
}

void JxTextFormatRangeList::widen_()
{
    std::vector<Wide> wide;
    // Room for at least one more, as appendSlow_ adds an entry right after widening.
    wide.reserve(std::max(narrowEntries_.capacity(), narrowEntries_.size() + 1));
    // Splits the packed word: 0x02000005 becomes length 5 and format 2.
    for (const Narrow& n : narrowEntries_)
        wide.push_back({n.start, static_cast<std::int32_t>(n.packed & kLengthMask), n.packed >> kLengthBits});
    wideEntries_.swap(wide);
    std::vector<Narrow>().swap(narrowEntries_);
    wide_ = true;
}

void JxTextFormatRangeList::appendSlow_(std::int32_t start, std::int32_t length, const JxTextCharFormat& format)
{
    const std::uint32_t f = internFormat_(format);
    const std::size_t at = size();
    // Narrow entries hold lengths from 0 to 16,777,215 and format indexes up to 254. A negative
    // length would spill into the format bits, so it needs the wide form too.
    if (!wide_ && (length < 0 || static_cast<std::uint32_t>(length) > kLengthMask || f >= kNarrowFormats))
        widen_();
    // Compared before the new entry goes in, while at - 1 is still the last one. Equal starts
    // count as in order.
    if (at > 0 && start < this->start(at - 1))
        inOrder_ = false;
    if (wide_)
        wideEntries_.push_back({start, length, f});
    else
        narrowEntries_.push_back({start, static_cast<std::uint32_t>(length) | (f << kLengthBits)});
    if (isLong_(length))
        longOnes_.push_back(static_cast<std::int32_t>(at));
    // Drops only this list's hold on the index; a copy that shares it keeps its own.
    index_.reset();
}

void JxTextFormatRangeList::assign(const std::vector<JxTextFormatRange>& ranges)
{
    clear();
    for (const JxTextFormatRange& r : ranges)
        append(r.start, r.length, r.format);
}

std::vector<JxTextFormatRange> JxTextFormatRangeList::toVector() const
{
    std::vector<JxTextFormatRange> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        out.push_back(at(i));
    return out;
}

void JxTextFormatRangeList::clear(std::size_t keptRanges) noexcept
{
    // Swapping with an empty vector frees the buffer, whereas clear() alone would keep its
    // capacity.
    if (std::max(narrowEntries_.capacity(), wideEntries_.capacity()) > keptRanges) {
        std::vector<Narrow>().swap(narrowEntries_);
        std::vector<Wide>().swap(wideEntries_);
        std::vector<std::int32_t>().swap(longOnes_);
    }
    narrowEntries_.clear();
    wideEntries_.clear();
    longOnes_.clear();
    formats_.clear();
    lastFormat_ = 0;
    wide_ = false;
    inOrder_ = true;
    index_.reset();
}

void JxTextFormatRangeList::swap(JxTextFormatRangeList& other) noexcept
{
    std::swap(wide_, other.wide_);
    std::swap(inOrder_, other.inOrder_);
    narrowEntries_.swap(other.narrowEntries_);
    wideEntries_.swap(other.wideEntries_);
    formats_.swap(other.formats_);
    std::swap(lastFormat_, other.lastFormat_);
    longOnes_.swap(other.longOnes_);
    index_.swap(other.index_);
}

void JxTextFormatRangeList::shrinkToFitIfSparse()
{
    const std::size_t held = std::max(narrowEntries_.capacity(), wideEntries_.capacity());
    // With room for 200, 99 ranges lead to shrinking and 100 do not.
    if (held > kIndexedRanges && held / 2 > size()) {
        narrowEntries_.shrink_to_fit();
        wideEntries_.shrink_to_fit();
        longOnes_.shrink_to_fit();
    }
}

std::size_t JxTextFormatRangeList::heldBytes() const noexcept
{
    return narrowEntries_.capacity() * sizeof(Narrow) + wideEntries_.capacity() * sizeof(Wide) +
           formats_.capacity() * sizeof(JxTextCharFormat) + longOnes_.capacity() * sizeof(std::int32_t);
}

// Both ends are half-open: a range at 5 of length 5 does not reach into a stretch starting at 10.
// Empty and negative lengths reach nothing, and the wide sum cannot overflow.
bool JxTextFormatRangeList::reaches_(std::size_t i, int from, int to) const noexcept
{
    const std::int32_t s = start(i);
    const std::int32_t n = length(i);
    return n > 0 && s < to && static_cast<long long>(s) + n > from;
}

void JxTextFormatRangeList::rangesIn(int from, int to, std::vector<JxTextFormatRange>& out) const
{
    const std::size_t count = size();
    if (count < kIndexedRanges) {
        lastRead_ = count;
        for (std::size_t i = 0; i < count; ++i)
            if (reaches_(i, from, to))
                out.push_back(at(i));
        return;
    }
    std::vector<std::int32_t> hits;
    for (const std::int32_t i : longOnes_)
        if (reaches_(static_cast<std::size_t>(i), from, to))
            hits.push_back(i);
    std::size_t read = longOnes_.size();
    // A short range starting before from - kShortRange ends before from.
    const long long earliest = static_cast<long long>(from) - kShortRange;
    const bool sorted = hits.empty();
    if (inOrder_) {
        // Finds the first range whose start is not before earliest; this needs starts that never
        // decrease.
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (start(mid) < earliest)
                lo = mid + 1;
            else
                hi = mid;
        }
        // Long ranges are passed over because the loop above has already collected them; taking
        // them again would list them twice.
        for (std::size_t i = lo; i < count && start(i) < to; ++i, ++read)
            if (!isLong_(length(i)) && reaches_(i, from, to))
                hits.push_back(static_cast<std::int32_t>(i));
    } else {
        // Built inside a const query and kept for later ones. It leaves out empty ranges and the
        // long ones, which longOnes_ covers.
        if (!index_) {
            auto index = std::make_shared<Index>();
            for (std::size_t i = 0; i < count; ++i)
                if (const std::int32_t n = length(i); n > 0 && !isLong_(n))
                    index->shortByStart.emplace_back(start(i), static_cast<std::int32_t>(i));
            std::sort(index->shortByStart.begin(), index->shortByStart.end());
            index_ = std::move(index);
        }
        const auto& byStart = index_->shortByStart;
        auto it = std::lower_bound(byStart.begin(), byStart.end(), earliest,
                                   [](const std::pair<std::int32_t, std::int32_t>& e, long long v) { return e.first < v; });
        for (; it != byStart.end() && it->first < to; ++it, ++read)
            if (reaches_(static_cast<std::size_t>(it->second), from, to))
                hits.push_back(it->second);
    }
    lastRead_ = read;
    // Restores the order of adding, on which painting depends. Sorting is needless only when the
    // ranges were scanned in order and no long one was put in front.
    if (!(inOrder_ && sorted))
        std::sort(hits.begin(), hits.end());
    for (const std::int32_t i : hits)
        out.push_back(at(static_cast<std::size_t>(i)));
}

} // namespace jx
