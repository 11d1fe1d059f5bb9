// JxListView.h: the top-level rows of an item model as a vertical list with a current
// row, a selection, its own vertical scroll bar and a delegate that paints each row.
//   auto* view = new JxListView(window);   view->setModel(&names);
//   JxObject::connect(view, &JxListView::activated, window, [](const JxModelIndex& i) { ... });
// GUI thread only; nothing here suspends. Column 0 only: every index it makes is
// model->index(row, 0, {}). Rows are uniform (the row height) or as tall as the delegate
// asks (18..10000 each). Heights add up in 64 bits; the scroll range stops at 2^30.
// After the model's "modelReset" the current, anchor and selected indexes are rebound
// to the same rows, and those past the new row count dropped. Disabled, it gets no input.
#pragma once
#include "core/gui/itemviews/JxModelIndex.h"
#include "core/gui/itemviews/JxStyledItemDelegate.h"
#include "core/gui/widgets/JxWidget.h"

#include <vector>

namespace jx {

class JxAbstractItemModel;
class JxItemSelectionModel;
class JxListView;
class JxScrollBar;
struct JxListViewTestAccess;
// The console's card geometry, which lays its hit areas on the painted cards.
JxRect vpnCardItemRect(const JxListView& view, int row);

namespace detail {
// The key of JxListView::viewportRect_: the view, the console's card geometry (which
// must place a card exactly where the view paints it) and the tests make one.
class ListViewportKey {
    friend class jx::JxListView;
    friend JxRect jx::vpnCardItemRect(const JxListView& view, int row);
    friend struct jx::JxListViewTestAccess;
    ListViewportKey() = default;
};
} // namespace detail

class JxListView : public JxWidget {
    JX_OBJECT(JxListView, JxWidget)

public:
    static constexpr int kScrollBarWidth = 14;
    static constexpr int kMaxRows = 1 << 30;
    static constexpr int kMinRowHeight = 18;
    static constexpr int kMaxRowHeight = 10000;

    explicit JxListView(JxObject* parent = nullptr);

    // Not owned. The first model creates the selection model; a later one resets it.
    void setModel(JxAbstractItemModel* model);
    JxAbstractItemModel* model() const noexcept { return model_; }
    JxItemSelectionModel* selectionModel() const noexcept { return selectionModel_; }
    // Null restores a default delegate; one without a parent becomes a child.
    void setItemDelegate(JxStyledItemDelegate* delegate);
    JxStyledItemDelegate* itemDelegate() const noexcept { return delegate_; }
    JxScrollBar* verticalScrollBar() const noexcept { return scrollBar_; }

    // At least 18.
    void setRowHeight(int height);
    int rowHeight() const noexcept { return rowHeight_; }
    // 0..64 each.
    void setSpacing(int spacing);
    int spacing() const noexcept { return spacing_; }
    void setContentPadding(int padding);
    int contentPadding() const noexcept { return padding_; }
    void setUniformRowHeights(bool on);
    bool uniformRowHeights() const noexcept { return uniformRows_; }
    // 0 when needed, 1 never, 2 always.
    void setScrollBarPolicy(int policy);
    int scrollBarPolicy() const noexcept { return scrollBarPolicy_; }
    int hoverRow() const noexcept { return hoverRow_; }
    // The rows' total height (64 bits: N x R may pass int).
    long long contentHeight();

    // The row under a point of the view, or -1 (the far content edges count as inside).
    int rowAt(int x, int y);
    JxModelIndex indexAt(int x, int y);
    // Scrolls the least that shows the whole row.
    void scrollTo(int row);
    // The uniform-row rectangle of an index of this view's model; (0, 0, 0, 0) otherwise.
    JxRect visualRect(const JxModelIndex& index) const;
    // The content rectangle of a widget rectangle: inset by the padding, less the bar.
    JxRect viewportRect_(detail::ListViewportKey, const JxRect& rect) const;

    // Icon-grid cells: 72 x 72 by default, used as 8..512.
    void setGridCellSize(int width, int height) noexcept;
    int gridCellWidth() const noexcept;
    int gridCellHeight() const noexcept;

    void clicked(const JxModelIndex& index);
    void activated(const JxModelIndex& index);
    void doubleClicked(const JxModelIndex& index);
    void contextMenuRequested(const JxModelIndex& index, int x, int y);
    // Declared for drag and drop; nothing here emits them.
    void dragStarted(const JxModelIndex& index);
    void dragMoved(const JxModelIndex& index, int x, int y);
    void dragDropped(const JxModelIndex& from, const JxModelIndex& to);

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    void mouseDoubleClickEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;
    void wheelEvent(WheelEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;

private:
    // A test reads the row offsets of variable heights; the struct is defined by the tests.
    friend struct JxListViewTestAccess;
    // Cell of item `index` in a grid over the viewport: 1..1024 columns.
    JxRect gridItemRect_(const JxRect& viewport, int index, int scrollOffset) const;
    // The model's top-level rows, 0..2^30.
    int rowCount_() const;
    void updateScrollRange_();
    void rebuildRowOffsets_();
    const std::vector<long long>& rowOffsets_() const noexcept { return offsets_; }

    struct Geometry {
        int p = 0;       // padding
        int fullWidth = 0;
        int width = 0;   // content width, less the bar when shown
        int height = 0;  // viewport height
        int scroll = 0;  // the bar's value
    };
    Geometry geometry_() const;
    void invalidateOffsets_() noexcept { offsetsValid_ = false; }
    void relayout_();
    void updateScrollBarVisibility_();
    void onModelReset_();
    void paintRows_(JxPainter* painter);
    JxItemStyleOption rowOption_(int row) const;
    // The current index moves to `to` with a Shift range from the anchor; ctrl keeps the
    // selection that was there.
    void selectRange_(const JxModelIndex& anchorFallback, const JxModelIndex& to, bool ctrl);
    bool handleMoveKey_(KeyEvent* event, int target);
    void selectAll_();

    JxAbstractItemModel* model_ = nullptr;
    JxItemSelectionModel* selectionModel_ = nullptr;
    JxStyledItemDelegate* delegate_ = nullptr;
    JxScrollBar* scrollBar_ = nullptr;
    int scrollBarPolicy_ = 0;
    int spacing_ = 6;
    int padding_ = 6;
    int rowHeight_ = 34;
    bool uniformRows_ = true;
    bool offsetsValid_ = false;
    std::vector<long long> offsets_;
    long long contentHeight_ = 0;
    int hoverRow_ = -1;
    int gridCellWidth_ = 72;
    int gridCellHeight_ = 72;
};

} // namespace jx
