// JxItemSelectionModel.h: the current index, the anchor of Shift ranges and the selected
// indexes of one view over one model.
//   JxItemSelectionModel sel(model);
//   sel.setCurrentIndex(model->index(2, 0, {}), true, true);   // row 2 current and selected
// GUI thread only. It knows no geometry and never reads the indexes it holds; its view
// rebinds them after the model's "modelReset" (rebindRows_). A view's ranges of top-level
// rows (Shift, Ctrl+A) are kept as row ranges, listed as indexes only when asked for.
#pragma once
#include "core/gui/itemviews/JxModelIndex.h"
#include "core/object/JxObject.h"

#include <vector>

namespace jx {

class JxItemSelectionModel : public JxObject {
    JX_OBJECT(JxItemSelectionModel, JxObject)

public:
    explicit JxItemSelectionModel(JxAbstractItemModel* model = nullptr, JxObject* parent = nullptr);

    JxAbstractItemModel* model() const noexcept { return model_; }
    const JxModelIndex& currentIndex() const noexcept { return current_; }
    const JxModelIndex& anchorIndex() const noexcept { return anchor_; }
    // A copy, in the order of addition (row order for rows selected as ranges).
    std::vector<JxModelIndex> selectedIndexes() const { return selection(); }
    const std::vector<JxModelIndex>& selection() const;
    // A search in the selection kept in index order: logarithmic in its size.
    bool isSelected(const JxModelIndex& index) const;

    // Nothing when index is current and either select is false or index is the only
    // selected one. Else index becomes current ("currentChanged"); select replaces the
    // selection with index (when valid; "selectionChanged" after); setAnchor moves the anchor.
    void setCurrentIndex(const JxModelIndex& index, bool select, bool setAnchor);
    // Makes index current, emitting "currentChanged" only when it differs; the selection
    // and the anchor stay.
    void moveCurrentIndex(const JxModelIndex& index);
    // Adds (on) or removes one valid index; "selectionChanged" when that changed anything.
    void select(const JxModelIndex& index, bool on);
    // The selection becomes the list; "selectionChanged" always. The current index stays.
    void select(const std::vector<JxModelIndex>& indexes);
    // The list as it is (no checks); "selectionChanged" always.
    void setSelectedIndexes(const std::vector<JxModelIndex>& indexes);
    void setSelectedIndexes(std::vector<JxModelIndex>&& indexes);
    void setAnchorIndex(const JxModelIndex& index) noexcept { anchor_ = index; }
    // Current and anchor invalid, selection empty; "currentChanged" when the current index
    // was valid, then "selectionChanged" when the selection was not empty.
    void clear();
    // Another model: clear, then "modelChanged".
    void setModel(JxAbstractItemModel* model);

    void currentChanged(const JxModelIndex& current, const JxModelIndex& previous);
    void selectionChanged();
    void modelChanged();

private:
    // The view rebinds after its model's reset; a test rebinds at chosen row counts (the
    // struct is defined by the tests).
    friend class JxListView;
    friend struct JxItemSelectionModelTestAccess;
    // After a reset of the model: every held index of a row still below the row count
    // becomes model->index(row, 0), the others are dropped. Signals only what was dropped:
    // "currentChanged" when the current index went, "selectionChanged" when a selected one did.
    void rebindRows_();
    // Steps 1 to 4 of clear.
    void clearEmitting_();
    // The selection changed: the ordered copy is built again when next asked for.
    void selectionReplaced_() noexcept { lookupValid_ = false; }
    // The selection in index order: the selection itself when it is in order already (a
    // range is), else an ordered copy.
    const std::vector<JxModelIndex>& lookup_() const;

    JxAbstractItemModel* model_ = nullptr;
    JxModelIndex current_;
    JxModelIndex anchor_;
    std::vector<JxModelIndex> selection_;
    mutable std::vector<JxModelIndex> ordered_;
    mutable bool lookupValid_ = false;
    mutable bool selectionOrdered_ = false;

    // Rows first..last of the model's top level (column 0): the selection becomes them,
    // or (add) gains them; "selectionChanged" always.
    void selectRows_(int first, int last, bool add);
    std::size_t selectedCount_() const noexcept;
    std::size_t rowRangeCount_() const noexcept { return rowMode_ ? rows_.size() : 0; }
    // Whether index is the model's own index of a top-level row.
    bool isTopRow_(const JxModelIndex& index) const;
    // Into row ranges (when every index is a top-level row) or out of them, in place.
    bool toRowMode_();
    void toListMode_();
    // The ranges dropped: the caller replaces the selection.
    void leaveRowMode_() noexcept;
    const std::vector<JxModelIndex>& listedRows_() const;
    void rowsChanged_() noexcept { listedValid_ = false; }

    struct RowRange {
        int first;
        int last;
    };
    // In row mode the selection is rows_: ordered, disjoint and apart by at least a row.
    bool rowMode_ = false;
    std::vector<RowRange> rows_;
    mutable std::vector<JxModelIndex> listed_;
    mutable bool listedValid_ = false;
};

} // namespace jx
