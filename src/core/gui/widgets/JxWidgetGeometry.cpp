// The geometry half of JxWidget: positions, mapping, size bounds, moves and resizes, and
// the repaint requests they make.
#include "core/gui/widgets/JxWidget.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/widgets/JxAbstractLayout.h"
#include "core/gui/widgets/JxWidgetPerfTrace.h"

#include <algorithm>
#include <climits>

namespace jx {

namespace {

// Stores each widget's position in the client coordinates of its native window and converts to
// parent-relative or global coordinates on demand. Since children hold such positions too, moving
// a widget means shifting its whole subtree. move and resize both end in setGeometry, which
// applies the size limits, stores the result, queues repaints of the old and new areas if the
// widget is visible, and only then sends the events. The resize event reaches resizeEvent, which
// activates the layout.
constexpr int kRepaintMargin = 8;

} // namespace

// Adding in 64 bits means two int operands cannot overflow before the clamp.
int JxWidget::saturatedSum_(long long a, long long b) noexcept
{
    return detail::clampToCoordinate(a + b);
}

// A child's position is the difference of two stored positions: parent x_ 100 and child x_ 130
// give 30. A parentless widget with a native window reports the client area's origin, whereas
// pos() and frameGeometry() prefer the outer window rectangle.
JxRect JxWidget::geometry() const
{
    if (parentWidget_ != nullptr) {
        return {detail::clampToCoordinate(static_cast<long long>(x_) - parentWidget_->x_),
                detail::clampToCoordinate(static_cast<long long>(y_) - parentWidget_->y_), width_, height_};
    }
    if (nativeWindow_.window != nullptr) {
        const JxPoint origin = detail::clientOrigin(nativeWindow_.window);
        return {origin.x, origin.y, width_, height_};
    }
    return {x_, y_, width_, height_};
}

JxPoint JxWidget::pos() const
{
    if (parentWidget_ == nullptr) {
        return globalPos();
    }
    const JxRect g = geometry();
    return {g.x, g.y};
}

// Only a parentless widget with a native window asks the platform, falling back to the client
// origin when the outer rectangle is empty. Others get x_ and y_ as stored.
JxPoint JxWidget::globalPos() const
{
    if (parentWidget_ != nullptr || nativeWindow_.window == nullptr) {
        return {x_, y_};
    }
    const JxRect outer = detail::nativeWindowRect(nativeWindow_.window);
    if (!outer.isEmpty()) {
        return {outer.x, outer.y};
    }
    return detail::clientOrigin(nativeWindow_.window);
}

JxRect JxWidget::frameGeometry() const
{
    if (parentWidget_ != nullptr) {
        return geometry();
    }
    if (nativeWindow_.window != nullptr) {
        const JxRect outer = detail::nativeWindowRect(nativeWindow_.window);
        if (outer.width > 0 && outer.height > 0) {
            return outer;
        }
    }
    const JxPoint p = globalPos();
    return {p.x, p.y, width_, height_};
}

JxPoint JxWidget::mapToGlobal(const JxPoint& point) const
{
    const JxPoint origin = nativeClientOrigin_();
    return {detail::clampToCoordinate(static_cast<long long>(point.x) + x_ + origin.x),
            detail::clampToCoordinate(static_cast<long long>(point.y) + y_ + origin.y)};
}

// Undoes mapToGlobal, except where either of them had to clamp.
JxPoint JxWidget::mapFromGlobal(const JxPoint& point) const
{
    const JxPoint origin = nativeClientOrigin_();
    return {detail::clampToCoordinate(static_cast<long long>(point.x) - x_ - origin.x),
            detail::clampToCoordinate(static_cast<long long>(point.y) - y_ - origin.y)};
}

// A null other means the point is already global; mapTo likewise returns a global point for null.
JxPoint JxWidget::mapFrom(const JxWidget* other, const JxPoint& point) const
{
    return mapFromGlobal(other == nullptr ? point : other->mapToGlobal(point));
}

JxPoint JxWidget::mapTo(const JxWidget* other, const JxPoint& point) const
{
    const JxPoint global = mapToGlobal(point);
    return other == nullptr ? global : other->mapFromGlobal(global);
}

void JxWidget::move(int x, int y)
{
    setGeometry(x, y, width_, height_);
}

void JxWidget::resize(int width, int height)
{
    // setGeometry expects parent-relative coordinates for a child but stored ones for a parentless
    // widget. Passing geometry() for the latter would hand over the client origin on screen and so
    // move the widget.
    const JxRect g = parentWidget_ != nullptr ? geometry() : JxRect{x_, y_, 0, 0};
    setGeometry(g.x, g.y, width, height);
}

JxWidget::StyleBounds JxWidget::styleBounds_()
{
    const JxResolvedStyle& s = resolvedStyle_(-1);
    // 64-bit sums: a large max-width plus padding and borders would wrap an int.
    const long long border = (!s.borderNone && s.borderWidth > 0) ? s.borderWidth : 0;
    // Style limits apply to the content, so padding and both borders are added on top: a minimum
    // width of 100 with padding 8 on each side and a border of 1 becomes 118.
    const long long extraW = static_cast<long long>(s.padding.left) + s.padding.right + 2 * border;
    const long long extraH = static_cast<long long>(s.padding.top) + s.padding.bottom + 2 * border;
    StyleBounds b;
    b.minWidth = detail::clampToSize(s.minWidth + extraW);
    b.minHeight = detail::clampToSize(s.minHeight + extraH);
    // INT_MAX stands for no maximum and has to stay exactly that, without padding added.
    b.maxWidth = s.maxWidth == INT_MAX ? INT_MAX : detail::clampToSize(s.maxWidth + extraW);
    b.maxHeight = s.maxHeight == INT_MAX ? INT_MAX : detail::clampToSize(s.maxHeight + extraH);
    return b;
}

JxSize JxWidget::boundedSizeHint_(long long naturalWidth, long long naturalHeight)
{
    const StyleBounds b = styleBounds_();
    auto fit = [](long long natural, int styleMin, int styleMax, int widgetMin, int widgetMax) {
        const int n = detail::clampToSize(natural);
        // The maximum is applied last, so it wins over a larger minimum. setGeometry resolves the
        // same conflict the other way.
        return std::min(std::min(styleMax, widgetMax), std::max(std::max(widgetMin, styleMin), n));
    };
    return {fit(naturalWidth, b.minWidth, b.maxWidth, minWidth_, maxWidth_),
            fit(naturalHeight, b.minHeight, b.maxHeight, minHeight_, maxHeight_)};
}

void JxWidget::setGeometry(int x, int y, int width, int height)
{
    const int ax = parentWidget_ != nullptr ? saturatedSum_(x, parentWidget_->x_) : x;
    const int ay = parentWidget_ != nullptr ? saturatedSum_(y, parentWidget_->y_) : y;
    const StyleBounds sb = styleBounds_();
    // The minimum is applied last and wins: a request of 150 with minimum 200 and maximum 100 is
    // first cut to 100, then raised to 200.
    const int w = std::max(std::max(minWidth_, sb.minWidth), std::min(width, std::min(sb.maxWidth, maxWidth_)));
    const int h =
        std::max(std::max(minHeight_, sb.minHeight), std::min(height, std::min(sb.maxHeight, maxHeight_)));
    const bool moved = ax != x_ || ay != y_;
    const bool sized = w != width_ || h != height_;
    if (!moved && !sized) {
        return;
    }
    const JxRect old{x_, y_, width_, height_};
    if (moved) {
        // The distance is taken before x_ and y_ are overwritten. Descendants shift before any
        // event goes out, so handlers see a subtree whose parent-relative positions still hold.
        const long long dx = static_cast<long long>(ax) - x_, dy = static_cast<long long>(ay) - y_;
        x_ = ax, y_ = ay;
        shiftDescendants_(dx, dy);
    }
    width_ = w, height_ = h;
    if (isEffectivelyVisible()) {
        // Both areas are needed: the old one to redraw what the widget uncovered, the new one to
        // draw it in its place.
        addGrownRepaint_(old);
        addGrownRepaint_({x_, y_, width_, height_});
    }
    if (moved) {
        const JxRect g = parentWidget_ != nullptr ? geometry() : JxRect{x_, y_, 0, 0};
        MoveEvent e(g.x, g.y);
        (void)detail::sendEvent(this, &e);
        this->moved(g.x, g.y);
    }
    if (sized) {
        {
            // Tells resizeEvent that the repaint is already queued. The guard clears the flag on
            // each way out of the block, including an exception, and before resized() runs.
            resizing_ = true;
            struct Reset {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{resizing_};
            ResizeEvent e(w, h);
            (void)detail::sendEvent(this, &e);
        }
        resized(w, h);
    }
}

// Adjusts stored positions only. Descendants get no MoveEvent here, since they have not moved
// relative to their parents; setAbsolutePosition, in contrast, notifies them.
void JxWidget::shiftDescendants_(long long dx, long long dy)
{
    for (JxWidget* child : childWidgets()) {
        child->x_ = detail::clampToCoordinate(child->x_ + dx);
        child->y_ = detail::clampToCoordinate(child->y_ + dy);
        child->shiftDescendants_(dx, dy);
    }
}

void JxWidget::addGrownRepaint_(const JxRect& r)
{
    if (nativeWindow_.window == nullptr) {
        return;
    }
    // Grows by the margin on all four sides, so the size gains it twice: {10, 10, 50, 20} becomes
    // {2, 2, 66, 36}.
    const JxRect grown{detail::clampToCoordinate(static_cast<long long>(r.x) - kRepaintMargin),
                       detail::clampToCoordinate(static_cast<long long>(r.y) - kRepaintMargin),
                       detail::clampToSize(static_cast<long long>(r.width) + 2 * kRepaintMargin),
                       detail::clampToSize(static_cast<long long>(r.height) + 2 * kRepaintMargin)};
    detail::addPendingRepaint(nativeWindow_.window, grown);
}

// Takes the position in stored coordinates, not relative to the parent, and leaves the size and
// its limits alone. Children follow through recursive calls, each sending its own MoveEvent.
void JxWidget::setAbsolutePosition(int x, int y)
{
    if (x == x_ && y == y_) {
        return;
    }
    const JxRect old{x_, y_, width_, height_};
    const long long dx = static_cast<long long>(x) - x_, dy = static_cast<long long>(y) - y_;
    x_ = x, y_ = y;
    const JxPoint p = parentWidget_ != nullptr ? pos() : globalPos();
    MoveEvent e(p.x, p.y);
    (void)detail::sendEvent(this, &e);
    moved(p.x, p.y);
    if (isEffectivelyVisible() && nativeWindow_.window != nullptr) {
        addGrownRepaint_(old);
        addGrownRepaint_({x_, y_, width_, height_});
        detail::wakeGuiLoop();
    }
    // A copy: a MoveEvent handler may add or remove children.
    const std::vector<JxWidget*> children = childWidgets();
    for (JxWidget* child : children) {
        // The copied pointers may outlive their widgets once handlers have run, so each is checked
        // before use.
        if (JxObject::isAlive(child)) {
            child->setAbsolutePosition(detail::clampToCoordinate(child->x_ + dx),
                                       detail::clampToCoordinate(child->y_ + dy));
        }
    }
}

void JxWidget::setMinimumSize(int width, int height)
{
    minWidth_ = std::max(width, 0);
    minHeight_ = std::max(height, 0);
    // Raising the maximum keeps it from falling below the new minimum: with a maximum of 50, a
    // minimum of 80 makes both 80. This has to precede resize, which reads the limits through
    // setGeometry.
    maxWidth_ = std::max(maxWidth_, minWidth_);
    maxHeight_ = std::max(maxHeight_, minHeight_);
    resize(std::max(width_, minWidth_), std::max(height_, minHeight_));
}

// Only records the limits, with negatives taken as 0. The current size is not touched; the new
// maximum counts from the next setGeometry call or size hint.
void JxWidget::setMaximumSize(int width, int height)
{
    maxWidth_ = std::max(width, 0);
    maxHeight_ = std::max(height, 0);
}

JxSize JxWidget::sizeHint() const
{
    const StyleBounds sb = const_cast<JxWidget*>(this)->styleBounds_(); // fills caches only
    // Without a layout the current size serves as the natural size, so the hint follows the last
    // resize.
    const JxSize base = layout_ != nullptr ? layout_->sizeHint() : JxSize{width_, height_};
    return {std::min(std::min(sb.maxWidth, maxWidth_), std::max(base.width, std::max(minWidth_, sb.minWidth))),
            std::min(std::min(sb.maxHeight, maxHeight_), std::max(base.height, std::max(minHeight_, sb.minHeight)))};
}

JxSize JxWidget::minimumSizeHint() const
{
    const StyleBounds sb = const_cast<JxWidget*>(this)->styleBounds_();
    int w = std::max(minWidth_, sb.minWidth);
    int h = std::max(minHeight_, sb.minHeight);
    if (layout_ != nullptr) {
        const JxSize m = layout_->minimumSize();
        w = std::max(w, m.width);
        h = std::max(h, m.height);
    }
    // The maximum caps even what the layout says it needs.
    return {std::min(w, std::min(sb.maxWidth, maxWidth_)), std::min(h, std::min(sb.maxHeight, maxHeight_))};
}

void JxWidget::resizeEvent(ResizeEvent*)
{
    JxWidgetPerfScope scope("resizeEvent");
    // During setGeometry the old and new areas are already queued, so update() is needed only when
    // the event arrives another way.
    if (!resizing_) {
        update();
    }
    if (layout_ != nullptr) {
        layout_->activate();
    }
}

// --- Repaint requests -----------------------------------------------------------------------

void JxWidget::update()
{
    detail::perfCount("update");
    if (!isEffectivelyVisible()) {
        return;
    }
    invalidateRect();
    detail::wakeGuiLoop();
}

void JxWidget::update(const JxRect& rect)
{
    detail::perfCount("update");
    if (!isEffectivelyVisible() || nativeWindow_.window == nullptr) {
        return;
    }
    // The rectangle is in this widget's coordinates and is cut to its box before being moved into
    // the window's. For a 100 by 50 widget, {80, 40, 40, 40} leaves {80, 40, 20, 10}.
    const JxRect cut = detail::intersectRect(rect, {0, 0, width_, height_});
    if (cut.isEmpty()) {
        return;
    }
    detail::addPendingRepaint(nativeWindow_.window, {detail::clampToCoordinate(static_cast<long long>(x_) + cut.x),
                                                     detail::clampToCoordinate(static_cast<long long>(y_) + cut.y),
                                                     cut.width, cut.height});
    detail::wakeGuiLoop();
}

void JxWidget::scroll(const JxRect& rect, int dy)
{
    detail::perfCount("update");
    if (!isEffectivelyVisible() || nativeWindow_.window == nullptr) {
        return;
    }
    const JxRect cut = detail::intersectRect(rect, {0, 0, width_, height_});
    if (cut.isEmpty() || dy == 0) {
        return;
    }
    // Only pixels that are this widget's own move: cut off by an ancestor, or under a
    // child or a later sibling of any of them, the rectangle repaints instead.
    const JxRect inWindow{x_ + cut.x, y_ + cut.y, cut.width, cut.height};
    const auto covers = [&](JxWidget* w) {
        return JxObject::isAlive(w) && w->isEffectivelyVisible() &&
               !detail::intersectRect(inWindow, {w->x_, w->y_, w->width_, w->height_}).isEmpty();
    };
    bool covered = false;
    for (JxWidget* child : childWidgets()) {
        covered = covered || covers(child);
    }
    for (JxWidget* w = this; !covered && w->parentWidget_ != nullptr; w = w->parentWidget_) {
        const JxWidget* p = w->parentWidget_;
        // If clipping to the parent changes the rectangle, part of it is not visible as this
        // widget's pixels. With a parent of {0, 0, 100, 100}, {90, 0, 20, 10} shrinks to {90, 0,
        // 10, 10} and so counts as covered.
        covered = detail::intersectRect(inWindow, {p->x_, p->y_, p->width_, p->height_}) != inWindow;
        const std::vector<JxWidget*>& siblings = w->parentWidget_->childWidgets();
        auto it = std::find(siblings.begin(), siblings.end(), w);
        // Siblings paint in list order, so only those after w can lie on top of it. The end check
        // avoids stepping past the end when w is not in the list.
        for (it = it == siblings.end() ? it : it + 1; !covered && it != siblings.end(); ++it) {
            covered = covers(*it);
        }
    }
    if (covered) {
        update(cut);
        return;
    }
    detail::addPendingScroll(nativeWindow_.window, {detail::clampToCoordinate(static_cast<long long>(x_) + cut.x),
                                                    detail::clampToCoordinate(static_cast<long long>(y_) + cut.y),
                                                    cut.width, cut.height},
                             dy);
    detail::wakeGuiLoop();
}

// Queues the whole box without checking visibility or waking the GUI loop; update() does both
// around this call.
void JxWidget::invalidateRect()
{
    detail::perfCount("invalidateRect");
    if (nativeWindow_.window != nullptr) {
        detail::addPendingRepaint(nativeWindow_.window, {x_, y_, width_, height_});
    }
}

} // namespace jx
