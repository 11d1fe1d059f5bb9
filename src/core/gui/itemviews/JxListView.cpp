/*
 * Stacks a model's top-level rows vertically, scrolls them and paints those in view through a
 * delegate. Setters and model signals mark the cached row offsets stale when heights may have
 * changed, then call relayout_, which settles the scroll bar and asks for a repaint. Painting, hit
 * testing and scrolling share one 64-bit content coordinate that is 0 at the top of row 0; the
 * bar's value says which part is in view. With uniform rows a position is row times height,
 * otherwise it comes from a table of running sums built on demand and searched by bisection.
 */
#include "core/gui/itemviews/JxListView.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/widgets/JxScrollBar.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

constexpr const char* kDefaultSheet = "\n            JxListView {\n"
                                      "                background-color: rgb(255, 255, 255);\n"
                                      "                border-color: rgb(220, 224, 232);\n"
                                      "                border-width: 1px;\n"
                                      "                border-radius: 12px;\n"
                                      "            }\n        ";

// paintEvent falls back on these when the style sheet has no rules or leaves a property out, so
// they repeat the values of kDefaultSheet; change both together.
constexpr JxColor kFrameFill{255, 255, 255};
constexpr JxColor kFrameBorder{220, 224, 232};
constexpr int kFrameRadius = 12;
// The bar works in int, so the 64-bit scroll maximum is cut to this before updateScrollRange_
// narrows it.
constexpr long long kMaxScroll = 1LL << 30;

} // namespace

JxListView::JxListView(JxObject* parent) : JxWidget(parent)
{
    setStyleSheet(JxString(kDefaultSheet));
    setFocusPolicy(FocusPolicyEnum::Strong);
    scrollBar_ = new JxScrollBar(JxScrollBar::kVertical, this);
    scrollBar_->hide();
    // Rows are placed from the bar's value at paint time, so a scroll needs a repaint but no new
    // layout.
    JxObject::connect(scrollBar_, &JxScrollBar::valueChanged, this, [this](int) { update(); });
    delegate_ = new JxStyledItemDelegate(this);
}

// --- Settings -----------------------------------------------------------------------------

void JxListView::setModel(JxAbstractItemModel* model)
{
    // Setting the same model again only measures and lays out anew: the selection stays and no
    // signal is connected twice.
    if (model == model_) {
        invalidateOffsets_();
        relayout_();
        return;
    }
    // Handlers left on the old model would act on the new one; its destroyed handler, for
    // instance, would null model_.
    if (model_ != nullptr)
        JxObject::disconnect(model_, this);
    model_ = model;
    invalidateOffsets_();
    // The view keeps one selection model across model changes, so connections made to it stay in
    // place. model_ is already the new model here, so a slot run by setModel that asks the view
    // sees that one.
    if (selectionModel_ == nullptr)
        selectionModel_ = new JxItemSelectionModel(model_, this);
    else
        selectionModel_->setModel(model_);
    if (model_ != nullptr) {
        JxObject::connect(model_, &JxAbstractItemModel::modelReset, this, [this] { onModelReset_(); });
        // New data may change the delegate's size hints, so every row is measured again, whatever
        // range the signal names.
        JxObject::connect(model_, &JxAbstractItemModel::dataChanged, this,
                          [this](const JxModelIndex&, const JxModelIndex&) {
                              invalidateOffsets_();
                              relayout_();
                          });
        // A model deleted before the view leaves an empty view, not a dangling pointer.
        // No relayout here: the model may go with the view's own ancestors, half
        // destroyed by now; the next resize or setting lays the view out again.
        JxObject::connect(model_, &JxObject::destroyed, this, [this] {
            // model_ goes first because setModel(nullptr) emits: a slot that asks the view must
            // find no model, not one being destroyed.
            model_ = nullptr;
            if (selectionModel_ != nullptr)
                selectionModel_->setModel(nullptr);
            invalidateOffsets_();
        });
    }
    relayout_();
}

// With row 7 selected, a reset to 8 rows keeps row 7 selected, while a reset to 5 rows drops it.
// The selection model is public and may have been given another model, hence the comparison before
// rebinding.
void JxListView::onModelReset_()
{
    // Indexes from before the reset may name deleted items: keep the rows, not the indexes.
    if (selectionModel_ != nullptr && selectionModel_->model() == model_)
        selectionModel_->rebindRows_();
    invalidateOffsets_();
    relayout_();
}

// Callers whose change can affect row heights must call invalidateOffsets_ first, since offsets
// still marked valid are not measured again.
void JxListView::relayout_()
{
    updateScrollRange_();
    update();
}

void JxListView::setItemDelegate(JxStyledItemDelegate* delegate)
{
    if (delegate == delegate_ && delegate != nullptr)
        return;
    // A delegate that already has a parent stays with that parent; only a parentless one is
    // adopted by the view.
    if (delegate != nullptr && delegate->parent() == nullptr)
        delegate->setParent(this);
    delegate_ = delegate != nullptr ? delegate : new JxStyledItemDelegate(this);
    invalidateOffsets_();
    relayout_();
}

void JxListView::setRowHeight(int height)
{
    // Clamped before the comparison, so asking for 5 when the height is already 18 does nothing.
    // The bound also keeps the divisions by rowHeight_ away from zero.
    height = std::max(height, kMinRowHeight);
    if (height == rowHeight_)
        return;
    rowHeight_ = height;
    invalidateOffsets_();
    relayout_();
}

void JxListView::setSpacing(int spacing)
{
    spacing = std::clamp(spacing, 0, 64);
    if (spacing == spacing_)
        return;
    spacing_ = spacing;
    invalidateOffsets_();
    relayout_();
}

void JxListView::setContentPadding(int padding)
{
    padding = std::clamp(padding, 0, 64);
    if (padding == padding_)
        return;
    // The padding narrows the width given to the delegate's size hints, so variable heights must
    // be measured again.
    padding_ = padding;
    invalidateOffsets_();
    relayout_();
}

void JxListView::setUniformRowHeights(bool on)
{
    if (on == uniformRows_)
        return;
    uniformRows_ = on;
    invalidateOffsets_();
    relayout_();
}

void JxListView::setScrollBarPolicy(int policy)
{
    if (policy == scrollBarPolicy_)
        return;
    // The offsets stay valid: rows are measured at the width without the bar, so showing or hiding
    // it changes no height.
    scrollBarPolicy_ = policy;
    relayout_();
}

void JxListView::setGridCellSize(int width, int height) noexcept
{
    gridCellWidth_ = width;
    gridCellHeight_ = height;
}

// Sizes are stored as given and clamped on reading, so gridItemRect_ gets a positive cell whatever
// was set.
int JxListView::gridCellWidth() const noexcept { return std::clamp(gridCellWidth_, 8, 512); }
int JxListView::gridCellHeight() const noexcept { return std::clamp(gridCellHeight_, 8, 512); }

JxRect JxListView::gridItemRect_(const JxRect& viewport, int index, int scrollOffset) const
{
    const long long w = gridCellWidth();
    const long long h = gridCellHeight();
    const long long s = spacing_;
    long long columns = 1;
    if (viewport.width > 0 && w + s > 0)
        columns = std::clamp<long long>((viewport.width + s) / (w + s), 1, 1024);
    const long long x = (index % columns) * (w + s) + viewport.x;
    const long long y = (index / columns) * (h + s) + viewport.y - scrollOffset;
    return {detail::clampToCoordinate(x), detail::clampToCoordinate(y), static_cast<int>(w), static_cast<int>(h)};
}

// --- Geometry -------------------------------------------------------------------------------

JxListView::Geometry JxListView::geometry_() const
{
    // A snapshot: width and scroll depend on the bar, so take a new one after the bar is shown,
    // hidden or moved. Sizes stop at 0 when the padding exceeds the widget.
    Geometry g;
    g.p = padding_;
    g.fullWidth = std::max(0, width() - 2 * padding_);
    g.width = scrollBar_->visible() ? std::max(0, g.fullWidth - kScrollBarWidth) : g.fullWidth;
    g.height = std::max(0, height() - 2 * padding_);
    g.scroll = scrollBar_->value();
    return g;
}

int JxListView::rowCount_() const
{
    if (model_ == nullptr)
        return 0;
    // The upper bound keeps n + 1, used for the offsets, within int.
    return std::clamp(model_->rowCount({}), 0, kMaxRows);
}

long long JxListView::contentHeight()
{
    if (uniformRows_)
        return static_cast<long long>(rowCount_()) * rowHeight_;
    rebuildRowOffsets_();
    return contentHeight_;
}

JxRect JxListView::viewportRect_(detail::ListViewportKey, const JxRect& rect) const
{
    // Must inset exactly as geometry_ does, or areas laid out from it drift off the painted rows.
    // A 300 x 200 rectangle at the origin with padding 6 and the bar shown gives (6, 6, 274, 188).
    JxRect r{rect.x + padding_, rect.y + padding_, std::max(0, rect.width - 2 * padding_),
             std::max(0, rect.height - 2 * padding_)};
    if (scrollBar_->visible())
        r.width = std::max(0, r.width - kScrollBarWidth);
    return r;
}

// offsets_[r] is the top of row r and offsets_[n] the total height, n + 1 entries in rising order.
// With a row height of 34, hints of 20, 5 and 0 become 20, 18 and 34, so the table is 0, 20, 38,
// 72. Without rows it stays empty, which is why readers check its size. Every row's hint is asked
// for, so the cost grows with the row count.
void JxListView::rebuildRowOffsets_()
{
    if (uniformRows_ || offsetsValid_)
        return;
    offsets_.clear();
    contentHeight_ = 0;
    if (model_ == nullptr || delegate_ == nullptr) {
        offsetsValid_ = true;
        return;
    }
    const int n = rowCount_();
    if (n == 0) {
        offsetsValid_ = true;
        return;
    }
    offsets_.reserve(static_cast<std::size_t>(n) + 1);
    offsets_.push_back(0);
    JxItemStyleOption option;
    option.font = font();
    // The full width, without the bar's share: the bar's visibility depends on the total height,
    // so heights that depended on the bar would make the two chase each other.
    option.rect = {0, 0, std::max(0, width() - 2 * padding_), 0};
    option.hasFocus = focus();
    long long sum = 0;
    for (int r = 0; r < n; ++r) {
        int h = delegate_->sizeHint(option, model_->index(r, 0, {})).height;
        // A hint below 1 means the row height; any other is only clamped.
        if (h < 1)
            h = rowHeight_;
        sum += std::clamp(h, kMinRowHeight, kMaxRowHeight);
        offsets_.push_back(sum);
    }
    contentHeight_ = sum;
    offsetsValid_ = true;
}

void JxListView::updateScrollBarVisibility_()
{
    const Geometry g = geometry_();
    bool show = false;
    if (scrollBarPolicy_ == 2)
        show = true;
    else if (scrollBarPolicy_ == 0)
        show = g.height < contentHeight();
    if (show) {
        scrollBar_->show();
        // The bar takes the right-hand strip that geometry_ removes from the row width: in a view
        // 300 wide with padding 6 it starts at 6 + 288 - 14 = 280.
        scrollBar_->move(g.p + g.fullWidth - kScrollBarWidth, g.p);
        scrollBar_->resize(kScrollBarWidth, g.height);
    } else {
        scrollBar_->hide();
        // geometry_ reads the value even from a hidden bar, so a leftover offset would shift the
        // rows with no bar to show it.
        scrollBar_->setValue(0);
    }
}

void JxListView::updateScrollRange_()
{
    updateScrollBarVisibility_();
    const Geometry g = geometry_();
    // The largest value puts the last row's bottom on the viewport's bottom: 100 rows of 34 in a
    // height of 188 give 3400 - 188 = 3212. Content that fits gives 0.
    const long long maximum = std::clamp<long long>(contentHeight() - g.height, 0, kMaxScroll);
    scrollBar_->setRange(0, static_cast<int>(maximum));
    scrollBar_->setPageStep(g.height <= 1 ? 1 : g.height);
}

int JxListView::rowAt(int x, int y)
{
    if (model_ == nullptr)
        return -1;
    const Geometry g = geometry_();
    if (x < g.p || static_cast<long long>(x) > static_cast<long long>(g.p) + g.width || y < g.p ||
        y > std::max(g.p, height() - g.p))
        return -1;
    // The point in content coordinates, not negative because y is at least the padding. With
    // padding 6, scroll 40 and rows of 34, y = 10 gives 44, which is row 1.
    const long long c = static_cast<long long>(g.scroll) + y - g.p;
    const int n = rowCount_();
    if (uniformRows_) {
        if (rowHeight_ < 1)
            return -1;
        const long long r = c / rowHeight_;
        return r < n ? static_cast<int>(r) : -1;
    }
    rebuildRowOffsets_();
    // The row count is read afresh while the offsets may date from another count, so their size is
    // checked before the search runs over n + 1 entries.
    if (n == 0 || c >= contentHeight_ || offsets_.size() < static_cast<std::size_t>(n) + 1)
        return -1;
    // The first offset above c is the bottom of the row sought, so that row is one before it. With
    // offsets 0, 20, 38, 72, c = 20 finds 38 and gives row 1: a shared edge belongs to the lower
    // row.
    const auto it = std::upper_bound(offsets_.begin(), offsets_.begin() + n + 1, c);
    return static_cast<int>(it - offsets_.begin()) - 1;
}

JxModelIndex JxListView::indexAt(int x, int y)
{
    const int row = rowAt(x, y);
    if (row < 0 || model_ == nullptr)
        return {};
    return model_->index(row, 0, {});
}

void JxListView::scrollTo(int row)
{
    if (scrollBar_ == nullptr || model_ == nullptr || row < 0 || row >= rowCount_())
        return;
    const long long v = scrollBar_->value();
    long long top = 0;
    long long bottom = 0;
    if (uniformRows_) {
        top = static_cast<long long>(row) * rowHeight_;
        bottom = top + rowHeight_;
    } else {
        rebuildRowOffsets_();
        if (offsets_.size() < static_cast<std::size_t>(row) + 2)
            return;
        top = offsets_[static_cast<std::size_t>(row)];
        bottom = offsets_[static_cast<std::size_t>(row) + 1];
    }
    const long long h = geometry_().height;
    // A row above the view is brought to its top edge, one below to its bottom edge, and one fully
    // in view moves nothing. From scroll 0 with a height of 188, row 6 of 34 spans 204 to 238, so
    // the value becomes 50.
    if (top < v)
        scrollBar_->setValue(detail::clampToCoordinate(top));
    else if (bottom > v + h)
        scrollBar_->setValue(detail::clampToCoordinate(bottom - h));
}

JxRect JxListView::visualRect(const JxModelIndex& index) const
{
    if (model_ == nullptr || index.model() != model_ || index.row() < 0 || index.column() < 0)
        return {};
    const long long y = static_cast<long long>(padding_) + static_cast<long long>(index.row()) * rowHeight_ -
                        scrollBar_->value();
    return {padding_, detail::clampToCoordinate(y), width() - 2 * padding_, rowHeight_};
}

void JxListView::resizeEvent(ResizeEvent* event)
{
    JxWidget::resizeEvent(event);
    // Size hints may depend on the width, so variable heights are measured again before the range
    // is set.
    invalidateOffsets_();
    updateScrollRange_();
}

// --- Painting ---------------------------------------------------------------------------------

JxItemStyleOption JxListView::rowOption_(int row) const
{
    // Needs a model. The rectangle is left to paintRow, which knows the row's position.
    JxItemStyleOption o;
    o.font = font();
    const JxModelIndex index = model_->index(row, 0, {});
    o.enabled = (model_->flags(index) & JxAbstractItemModel::kFlagEnabled) != 0;
    o.selected = selectionModel_ != nullptr && selectionModel_->isSelected(index);
    o.hovered = row == hoverRow_;
    o.hasFocus = focus();
    return o;
}

void JxListView::paintRows_(JxPainter* painter)
{
    if (model_ == nullptr || delegate_ == nullptr)
        return;
    const Geometry g = geometry_();
    const int n = rowCount_();
    const long long bottom = static_cast<long long>(g.p) + g.height;
    const auto paintRow = [&](int r, long long y, int h) {
        JxItemStyleOption o = rowOption_(r);
        o.rect = {g.p, detail::clampToCoordinate(y), g.width, h};
        delegate_->paint(painter, o, model_->index(r, 0, {}));
    };
    if (uniformRows_) {
        const int rh = rowHeight_;
        long long r = g.scroll / rh;
        // Starts with the row cut by the top edge: scroll 40 with rows of 34 and padding 6 starts
        // at row 1 with y = 0, and the clip hides the 6 pixels above the content.
        for (long long y = g.p - g.scroll % rh; r < n && y <= bottom; ++r, y += rh)
            paintRow(static_cast<int>(r), y, rh);
        return;
    }
    rebuildRowOffsets_();
    if (n == 0 || offsets_.size() < static_cast<std::size_t>(n) + 1 || g.scroll >= contentHeight_)
        return;
    // The same search as in rowAt, so the first row painted is the one a click at the top edge
    // finds.
    const auto it = std::upper_bound(offsets_.begin(), offsets_.begin() + n + 1, static_cast<long long>(g.scroll));
    int r = std::clamp(static_cast<int>(it - offsets_.begin()) - 1, 0, n - 1);
    for (long long y = g.p + offsets_[static_cast<std::size_t>(r)] - g.scroll; r < n && y <= bottom; ++r) {
        long long h = offsets_[static_cast<std::size_t>(r) + 1] - offsets_[static_cast<std::size_t>(r)];
        if (h < 1)
            h = rowHeight_;
        paintRow(r, y, static_cast<int>(h));
        y += h;
    }
}

void JxListView::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    JxPainter* painter = target.painter;
    const JxRect box = rect();
    if (effectiveStyleSheet().rules().empty()) {
        painter->fillRoundedRect(box, kFrameRadius, kFrameFill, kFrameBorder, 1);
    } else {
        const JxResolvedStyle& s = resolvedStyle_(-1);
        bool hasFill = true;
        JxColor fill = kFrameFill;
        // Each property falls back on its own, so a sheet that sets only a radius keeps the
        // default colours. A background that is set but not visible turns the fill off.
        if (s.hasBackground) {
            hasFill = s.backgroundVisible;
            fill = s.background;
        }
        const JxColor border = s.hasBorderColor ? s.borderColor : kFrameBorder;
        int borderWidth = s.hasBorderWidth ? s.borderWidth : 1;
        if (s.borderNone)
            borderWidth = 0;
        const int radius = s.hasRadius ? s.radius : kFrameRadius;
        // Without a fill only the outline is drawn, and drawRect takes no radius.
        if (hasFill)
            painter->fillRoundedRect(box, radius, fill, border, borderWidth);
        else if (borderWidth > 0)
            painter->drawRect(box, border, borderWidth);
    }
    const Geometry g = geometry_();
    if (g.width >= 1 && g.height >= 1) {
        // The first and last rows may reach past the content area; the clip keeps them off the
        // padding and the bar. It is popped before the children are painted because the bar lies
        // outside it.
        painter->pushClip({g.p, g.p, g.width, g.height});
        paintRows_(painter);
        painter->popClip();
    }
    // Children come last, so the scroll bar is drawn over the frame.
    PaintEvent inner(painter, target.area);
    paintChildren_(&inner);
}

// --- Signals ----------------------------------------------------------------------------------

void JxListView::clicked(const JxModelIndex& index) { emitSignal_("clicked", &JxListView::clicked, index); }
// Calling a signal method emits it. The name and member pointer passed must be the method's own,
// as connect takes that same pointer to pick the signal.
void JxListView::activated(const JxModelIndex& index) { emitSignal_("activated", &JxListView::activated, index); }
void JxListView::doubleClicked(const JxModelIndex& index)
{
    emitSignal_("doubleClicked", &JxListView::doubleClicked, index);
}
void JxListView::contextMenuRequested(const JxModelIndex& index, int x, int y)
{
    emitSignal_("contextMenuRequested", &JxListView::contextMenuRequested, index, x, y);
}
void JxListView::dragStarted(const JxModelIndex& index) { emitSignal_("dragStarted", &JxListView::dragStarted, index); }
void JxListView::dragMoved(const JxModelIndex& index, int x, int y)
{
    emitSignal_("dragMoved", &JxListView::dragMoved, index, x, y);
}
void JxListView::dragDropped(const JxModelIndex& from, const JxModelIndex& to)
{
    emitSignal_("dragDropped", &JxListView::dragDropped, from, to);
}

} // namespace jx
