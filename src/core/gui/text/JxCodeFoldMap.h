// JxCodeFoldMap.h: the code editor's fold regions and the map between document lines and
// visual rows while some are folded.
//   detail::CodeFoldMap folds;
//   folds.setRegions(JxCodeEditor::scanFoldRegions(text), lineCount);
//   folds.toggle(0);                       // fold the first region
//   int row = folds.rowOf(12);             // -1 while a fold hides line 12
// Brace regions nest or are apart, so the folded regions that no other folded region holds
// hide runs of lines that never overlap. Those are kept by start line, with the lines they
// hide summed in a tree over the region list: a toggle costs the folds it covers or lays
// open, and a look-up a few binary searches, however long the document. GUI thread only.
// Private to the text library.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace jx {

// A brace-delimited range of lines; startLine < endLine.
struct JxCodeFoldRegion {
    std::int32_t startLine = 0;
    std::int32_t endLine = 0;
    bool folded = false;
    friend bool operator==(const JxCodeFoldRegion&, const JxCodeFoldRegion&) = default;
};

namespace detail {

class CodeFoldMap {
public:
    // The regions (sorted by start line, the outer of a shared start line first, as the
    // brace scan gives them) with their folded flags, over lineCount lines.
    void setRegions(std::vector<JxCodeFoldRegion> regions, int lineCount);
    // The same regions over another line count: a hidden run ends at the last line.
    void setLineCount(int lineCount);
    // Flips regions()[index].folded; false for an index out of range.
    bool toggle(int index);

    const std::vector<JxCodeFoldRegion>& regions() const noexcept { return regions_; }
    // No region folded, or no lines: every line is its own row.
    bool identity() const noexcept { return lines_ <= 0 || folded_.empty(); }
    // The line count the map was made for.
    int lineCount() const noexcept { return lines_; }
    // Lines not hidden.
    int rowCount() const noexcept { return lines_ - static_cast<int>(hidden_); }
    // The row of a line, -1 when a fold hides it or it lies outside [0, lineCount).
    int rowOf(int line) const;
    // The line shown on a row, the row held within [0, rowCount - 1]; 0 without lines.
    int lineAt(int row) const;
    // The folded region hiding the line that no other folded region holds (the one with the
    // smallest start line, the first in list order on a tie), -1 when none hides it.
    int hidingRegion(int line) const;
    // The index of the first region starting on the line, -1 when none does.
    int regionAt(int line) const;
    // The index just past the regions inside regions()[index] (they follow it in the list).
    int endOfInner(int index) const { return innerEnd_[static_cast<std::size_t>(index)]; }
    // The nearest region holding regions()[index], -1 for an outermost one.
    int parentOf(int index) const { return parent_[static_cast<std::size_t>(index)]; }
    // The first region whose start line is at least line (the region count when none is).
    int firstStartingAt(int line) const;

    // Elementary steps (tree nodes, regions and folds visited) since the map was made: a
    // count for tests that bound the work of a toggle.
    std::uint64_t steps() const noexcept { return steps_; }

private:
    // Whether regions_[inner] lies inside regions_[outer]; outer comes first in the list.
    bool holds_(int outer, int inner) const;
    // The lines regions_[index] hides within the line count.
    long long hiddenLines_(int index) const;
    void addHidden_(int index, long long lines);
    // Lines hidden by the outer folds listed before index.
    long long hiddenBefore_(int index) const;
    // Shown lines in [0, line].
    long long shownThrough_(int line) const;
    void fold_(int index);
    void unfold_(int index);
    void addOuter_(int index);
    void rebuild_();

    std::vector<JxCodeFoldRegion> regions_;
    std::vector<int> parent_;
    std::vector<int> innerEnd_;
    int lines_ = 0;
    std::set<int> folded_;
    // The outer folds (folded, held by no other folded region): start line -> region index.
    std::map<int, int> outerFolds_;
    // A Fenwick tree over region indices: the lines each outer fold hides (sums of hidden
    // lines, never more than the line count, which is an int).
    std::vector<std::int32_t> tree_;
    long long hidden_ = 0;
    mutable std::uint64_t steps_ = 0;
};

} // namespace detail
} // namespace jx
