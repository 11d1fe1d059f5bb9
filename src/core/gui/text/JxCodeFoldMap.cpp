// The fold map: outer folds by start line, their hidden lines summed over the region list.
#include "core/gui/text/JxCodeFoldMap.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace jx::detail {

void CodeFoldMap::setRegions(std::vector<JxCodeFoldRegion> regions, int lineCount)
{
    regions_ = std::move(regions);
    const int n = static_cast<int>(regions_.size());
    parent_.assign(static_cast<std::size_t>(n), -1);
    innerEnd_.assign(static_cast<std::size_t>(n), n);
    // Regions nest or are apart, so the ones holding a region are a stack as the list goes.
    std::vector<int> holders;
    for (int i = 0; i < n; ++i) {
        while (!holders.empty() && !holds_(holders.back(), i)) {
            innerEnd_[static_cast<std::size_t>(holders.back())] = i;
            holders.pop_back();
        }
        parent_[static_cast<std::size_t>(i)] = holders.empty() ? -1 : holders.back();
        holders.push_back(i);
    }
    lines_ = std::max(lineCount, 0);
    rebuild_();
}

void CodeFoldMap::setLineCount(int lineCount)
{
    lineCount = std::max(lineCount, 0);
    if (lineCount == lines_)
        return;
    lines_ = lineCount;
    rebuild_();
}

void CodeFoldMap::rebuild_()
{
    folded_.clear();
    outerFolds_.clear();
    tree_.assign(regions_.size() + 1, 0);
    hidden_ = 0;
    int outer = -1;
    for (int i = 0; i < static_cast<int>(regions_.size()); ++i) {
        if (!regions_[static_cast<std::size_t>(i)].folded)
            continue;
        folded_.insert(folded_.end(), i);
        // Outer folds never overlap and come in list order: only the last can hold this one.
        if (outer >= 0 && holds_(outer, i))
            continue;
        outer = i;
        addOuter_(i);
    }
}

bool CodeFoldMap::toggle(int index)
{
    if (index < 0 || index >= static_cast<int>(regions_.size()))
        return false;
    JxCodeFoldRegion& region = regions_[static_cast<std::size_t>(index)];
    region.folded = !region.folded;
    if (region.folded)
        fold_(index);
    else
        unfold_(index);
    return true;
}

void CodeFoldMap::fold_(int index)
{
    folded_.insert(index);
    const int start = regions_[static_cast<std::size_t>(index)].startLine;
    // Inside a fold already: nothing more is hidden.
    if (auto after = outerFolds_.upper_bound(start); after != outerFolds_.begin()) {
        ++steps_;
        const int holder = std::prev(after)->second;
        if (holder < index && holds_(holder, index))
            return;
    }
    // The outer folds inside this one are held by it now.
    const int end = innerEnd_[static_cast<std::size_t>(index)];
    for (auto at = outerFolds_.lower_bound(start); at != outerFolds_.end() && at->second < end;) {
        ++steps_;
        addHidden_(at->second, -hiddenLines_(at->second));
        at = outerFolds_.erase(at);
    }
    addOuter_(index);
}

void CodeFoldMap::unfold_(int index)
{
    folded_.erase(index);
    const auto at = outerFolds_.find(regions_[static_cast<std::size_t>(index)].startLine);
    ++steps_;
    // Held by another fold: it stays hidden.
    if (at == outerFolds_.end() || at->second != index)
        return;
    outerFolds_.erase(at);
    addHidden_(index, -hiddenLines_(index));
    // The folds inside it that no fold inside it holds come out; their insides stay held.
    const int end = innerEnd_[static_cast<std::size_t>(index)];
    for (auto f = folded_.upper_bound(index); f != folded_.end() && *f < end;) {
        ++steps_;
        const int inner = *f;
        addOuter_(inner);
        f = folded_.lower_bound(innerEnd_[static_cast<std::size_t>(inner)]);
    }
}

void CodeFoldMap::addOuter_(int index)
{
    outerFolds_.emplace(regions_[static_cast<std::size_t>(index)].startLine, index);
    addHidden_(index, hiddenLines_(index));
}

bool CodeFoldMap::holds_(int outer, int inner) const
{
    const JxCodeFoldRegion& o = regions_[static_cast<std::size_t>(outer)];
    const JxCodeFoldRegion& i = regions_[static_cast<std::size_t>(inner)];
    // A region that starts before the outer one's closing line ends by it; one that starts
    // on that line (after its "}") lies beside it.
    return i.startLine == o.startLine || i.startLine < o.endLine;
}

long long CodeFoldMap::hiddenLines_(int index) const
{
    const JxCodeFoldRegion& r = regions_[static_cast<std::size_t>(index)];
    const long long first = static_cast<long long>(r.startLine) + 1;
    const long long last = std::min<long long>(r.endLine, static_cast<long long>(lines_) - 1);
    return std::max(0LL, last - first + 1);
}

void CodeFoldMap::addHidden_(int index, long long lines)
{
    hidden_ += lines;
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < tree_.size(); i += i & (~i + 1)) {
        ++steps_;
        tree_[i] = static_cast<std::int32_t>(tree_[i] + lines);
    }
}

long long CodeFoldMap::hiddenBefore_(int index) const
{
    long long sum = 0;
    for (std::size_t i = static_cast<std::size_t>(std::max(index, 0)); i > 0; i -= i & (~i + 1)) {
        ++steps_;
        sum += tree_[i];
    }
    return sum;
}

int CodeFoldMap::firstStartingAt(int line) const
{
    steps_ += 1;
    const auto at = std::lower_bound(regions_.begin(), regions_.end(), line,
                                     [](const JxCodeFoldRegion& r, int l) { return r.startLine < l; });
    return static_cast<int>(at - regions_.begin());
}

int CodeFoldMap::regionAt(int line) const
{
    if (line < 0)
        return -1;
    const int at = firstStartingAt(line);
    if (at >= static_cast<int>(regions_.size()) || regions_[static_cast<std::size_t>(at)].startLine != line)
        return -1;
    return at;
}

int CodeFoldMap::hidingRegion(int line) const
{
    ++steps_;
    auto at = outerFolds_.lower_bound(line);
    if (at == outerFolds_.begin())
        return -1;
    --at;
    return line <= regions_[static_cast<std::size_t>(at->second)].endLine ? at->second : -1;
}

long long CodeFoldMap::shownThrough_(int line) const
{
    long long hidden = hiddenBefore_(firstStartingAt(line));
    // The fold holding the line counts only its lines up to this one.
    if (const int holder = hidingRegion(line); holder >= 0) {
        const long long last =
            std::min<long long>(regions_[static_cast<std::size_t>(holder)].endLine, static_cast<long long>(lines_) - 1);
        hidden -= std::max(0LL, last - line);
    }
    return static_cast<long long>(line) + 1 - hidden;
}

int CodeFoldMap::rowOf(int line) const
{
    if (line < 0 || line >= lines_)
        return -1;
    if (identity())
        return line;
    if (hidingRegion(line) >= 0)
        return -1;
    return static_cast<int>(line - hiddenBefore_(firstStartingAt(line)));
}

int CodeFoldMap::lineAt(int row) const
{
    if (lines_ <= 0)
        return 0;
    if (identity())
        return std::clamp(row, 0, lines_ - 1);
    row = std::clamp(row, 0, std::max(rowCount() - 1, 0));
    // The first line with row + 1 shown lines up to it is the one shown on the row.
    int low = row;
    int high = lines_ - 1;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (shownThrough_(mid) >= static_cast<long long>(row) + 1)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

} // namespace jx::detail
