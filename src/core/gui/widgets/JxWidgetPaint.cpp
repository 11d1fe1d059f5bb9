// The paint traversal of JxWidget: the box from the resolved style, then the children in
// child order, each through an offset painter in its own coordinates.
#include "core/gui/widgets/JxWidget.h"

#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/widgets/JxWidgetPerfTrace.h"

#include <algorithm>
#include <optional>

namespace jx {

namespace {

// Paints a widget's box and then its children, passing each child a PaintEvent whose painter and
// rectangle are already in that child's coordinates. preparePaint_ settles the painter and area
// first, paintEvent draws background and border, and paintChildren_ hands over to paintChild_,
// whose event starts the same steps one level down. Children come after the box and in child
// order, so later ones end up on top.
constexpr JxColor kTopLevelFill{249, 249, 249};
constexpr JxColor kWhite{255, 255, 255};
constexpr JxColor kBlack{0, 0, 0};

bool within(const JxRect& inner, int width, int height) noexcept
{
    return inner.x >= 0 && inner.y >= 0 && static_cast<long long>(inner.x) + inner.width <= width &&
           static_cast<long long>(inner.y) + inner.height <= height;
}

} // namespace

// Returns false when there is nothing to paint. Otherwise target may own the shifted painter that
// its painter pointer refers to, so it must stay alive and in place while painting goes on.
bool JxWidget::preparePaint_(PaintEvent* event, PaintTarget& target)
{
    if (event == nullptr || event->painter() == nullptr || !isEffectivelyVisible()) {
        return false;
    }
    target.painter = event->painter();
    target.area = event->rect();
    // An area that fits inside the widget's own box is taken as already in its coordinates; this
    // is what paintChild_ sends.
    if (parentWidget_ != nullptr && !within(target.area, width_, height_)) {
        // A rectangle in the parent's coordinates: the part over this widget, moved into
        // ours. One that misses the widget paints nothing of it.
        const JxRect g = geometry();
        const JxRect cut = detail::intersectRect(target.area, g);
        if (cut.isEmpty()) {
            return false;
        }
        // For a 100 by 50 widget at (30, 40) and an area of {0, 0, 200, 200}, the cut is {30, 40,
        // 100, 50}, the area becomes {0, 0, 100, 50} and the painter shifts by (30, 40).
        target.area = {cut.x - g.x, cut.y - g.y, cut.width, cut.height};
        target.shifted.emplace(target.painter, g.x, g.y);
        target.painter = &*target.shifted;
    }
    return true;
}

void JxWidget::paintEvent(PaintEvent* event)
{
    JxWidgetPerfScope scope("paintEvent");
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    JxPainter* painter = target.painter;
    const JxRect area = target.area;

    const JxResolvedStyle& s = resolvedStyle_(-1);
    std::optional<JxColor> fill;
    // A style background that is present but not visible leaves fill empty, and it also keeps a
    // parentless widget from getting the default fill.
    if (s.hasBackground) {
        if (s.backgroundVisible) {
            fill = s.background;
        }
    } else if (parentWidget_ == nullptr) {
        fill = kTopLevelFill;
    }
    const JxColor borderColor = s.hasBorderColor ? s.borderColor : kBlack;
    const int borderWidth = s.borderNone ? 0 : s.borderWidth;
    const int base = s.hasRadius ? s.radius : 0;
    // A corner's own radius overrides the common one even when it is 0: radius 6 with a top left
    // radius of 0 gives 0, 6, 6, 6.
    const int tl = s.hasTopLeftRadius ? s.topLeftRadius : base;
    const int tr = s.hasTopRightRadius ? s.topRightRadius : base;
    const int br = s.hasBottomRightRadius ? s.bottomRightRadius : base;
    const int bl = s.hasBottomLeftRadius ? s.bottomLeftRadius : base;
    if (fill || borderWidth > 0) {
        const JxRect box{0, 0, width_, height_};
        // White is used only when there is a border but no fill.
        const JxColor color = fill.value_or(kWhite);
        if (tl > 0 || tr > 0 || br > 0 || bl > 0) {
            painter->fillRoundedRectCorners(box, tl, tr, br, bl, color, borderColor, borderWidth);
        } else {
            painter->fillRect(box, color, borderColor, borderWidth);
        }
    }

    PaintEvent inner(painter, area);
    paintChildren_(&inner);
}

void JxWidget::paintChildren_(PaintEvent* event)
{
    if (event == nullptr || event->painter() == nullptr) {
        return;
    }
    // A copy: a child's paint handler may change the tree.
    const std::vector<JxWidget*> children = childWidgets();
    for (JxWidget* child : children) {
        if (!JxObject::isAlive(child) || !child->isEffectivelyVisible()) {
            continue;
        }
        // Both positions are stored in window coordinates, so their difference is the child's
        // place in this widget.
        const JxRect g{child->x_ - x_, child->y_ - y_, child->width_, child->height_};
        if (JxRect::intersects(g, event->rect())) {
            paintChild_(event, child);
        }
    }
}

void JxWidget::paintChild_(PaintEvent* event, JxWidget* child)
{
    if (event == nullptr || child == nullptr || event->painter() == nullptr || !JxObject::isAlive(child)) {
        return;
    }
    const JxRect g{child->x_ - x_, child->y_ - y_, child->width_, child->height_};
    const JxRect area = detail::intersectRect(event->rect(), g);
    if (area.isEmpty()) {
        return;
    }
    JxOffsetPainter painter(event->painter(), g.x, g.y);
    // With g at (30, 40), sized 100 by 100, and an event area of {0, 0, 50, 60}, the overlap is
    // {30, 40, 20, 20} and the child receives {0, 0, 20, 20}.
    PaintEvent e(&painter, {area.x - g.x, area.y - g.y, area.width, area.height});
    (void)detail::sendEvent(child, &e);
}

bool JxWidget::paintsOpaquely(const JxRect&) { return false; }

// The flags are independent bits, so a widget can be hovered and focused at once.
int JxWidget::paintStateFlags_() const noexcept
{
    int state = 0;
    if (hover_)
        state |= kStyleHover;
    if (!enable_)
        state |= kStyleDisabled;
    if (focus_)
        state |= kStyleFocus;
    return state;
}

} // namespace jx
