/*
 * Turns one platform paint request into pixels: the dirty area is cut to the window, a platform
 * painter is opened on it, and a paint event goes to a widget. Before painting, the widget tree is
 * searched for a deep child that opaquely covers the whole area; if one exists, it alone gets the
 * event, in its own coordinates. Otherwise the background is cleared on request and the target
 * gets the event. The drag indicator comes last, and a scope guard then finishes and presents the
 * painter.
 */
#include "core/gui/widgets/JxPaintEvent.h"

#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxDragIndicator.h"
#include "core/gui/widgets/JxWidget.h"

#include <algorithm>

namespace jx {

PaintEvent* PaintEvent::clone() const { return new PaintEvent(*this); }

namespace {

// Shared edges count as inside, so a rectangle holds itself. The sums are 64-bit because x + width
// could overflow an int.
bool paintCoverHolds(const JxRect& outer, const JxRect& inner) noexcept
{
    return inner.x >= outer.x && inner.y >= outer.y &&
           static_cast<long long>(inner.x) + inner.width <= static_cast<long long>(outer.x) + outer.width &&
           static_cast<long long>(inner.y) + inner.height <= static_cast<long long>(outer.y) + outer.height;
}

// Down from root through the topmost child over area (root coordinates), as long as that
// child holds all of area: the deepest of them that paints area opaquely itself, whose
// paint alone then gives the area's pixels. Null when none does.
JxWidget* opaqueCoverOf(JxWidget* root, const JxRect& area)
{
    const JxPoint origin = root->absolutePosition();
    JxWidget* cover = nullptr;
    // The root itself is never tested, so null leaves it to the ordinary paint. A child that holds
    // the area without being opaque is still descended into, and an earlier cover stays until a
    // deeper one replaces it. If the topmost child only overlaps part of the area, next stays null
    // and the descent ends.
    for (JxWidget* at = root; at != nullptr;) {
        JxWidget* next = nullptr;
        const std::vector<JxWidget*>& children = at->childWidgets();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            JxWidget* child = *it;
            if (!JxObject::isAlive(child) || !child->isEffectivelyVisible()) {
                continue;
            }
            const JxPoint p = child->absolutePosition();
            const JxRect g{p.x - origin.x, p.y - origin.y, child->width(), child->height()};
            if (!JxRect::intersects(g, area)) {
                continue;
            }
            if (paintCoverHolds(g, area)) {
                next = child;
                if (child->paintsOpaquely({area.x - g.x, area.y - g.y, area.width, area.height})) {
                    cover = child;
                }
            }
            break; // the topmost child there decides
        }
        at = next;
    }
    return cover;
}

} // namespace

void renderWidgetPaintEvent(JxWidget* widget, JxPlatformIntegration* integration, const JxPlatformPaintEvent& event,
                            const JxNativeWindowHandles& handles, int width, int height, bool fillBackground,
                            bool paintDragIndicator, JxWidget* target)
{
    (void)widget;
    if (integration == nullptr || width < 1 || height < 1 || event.nativeContext == nullptr) {
        return;
    }
    const JxPlatformPaintEvent complete =
        completePaintEvent(event, event.nativeContext, handles.window, handles.display, {width, height});
    std::unique_ptr<JxPlatformPainter> painter = integration->createPainter();
    if (!painter) {
        return;
    }
    painter->begin(complete);
    JxRect clip = complete.dirtyRect;
    const int x = std::max(clip.x, 0), y = std::max(clip.y, 0);
    // The right and bottom edges need the old clip.x and clip.y, so those are overwritten last. A
    // dirty x of -5 with width 20 in a window 100 wide gives min(15, 100) - 0 = 15.
    clip.width = std::min<long long>(static_cast<long long>(clip.x) + clip.width, width) - x;
    clip.height = std::min<long long>(static_cast<long long>(clip.y) + clip.height, height) - y;
    clip.x = x, clip.y = y;
    // An empty dirty area, or one wholly outside the window, repaints everything.
    if (clip.isEmpty()) {
        clip = {0, 0, width, height};
    }
    painter->pushClip(clip);
    // Declared after painter, so it runs before the painter is destroyed, on every way out from
    // here.
    struct End {
        JxPlatformPainter* painter;
        ~End()
        {
            painter->popClip();
            painter->finish();
            painter->flushGdi();
            painter->present();
        }
    } end{painter.get()};
    JxWidget* cover = target != nullptr ? opaqueCoverOf(target, clip) : nullptr;
    if (cover != nullptr) {
        // What lies under the cover there would only be painted over.
        const JxPoint at = cover->absolutePosition(), origin = target->absolutePosition();
        const int dx = at.x - origin.x, dy = at.y - origin.y;
        JxOffsetPainter shifted(painter.get(), dx, dy);
        // With the cover at (40, 30) in the target, a clip at (50, 50) becomes (10, 20).
        PaintEvent paint(&shifted, {clip.x - dx, clip.y - dy, clip.width, clip.height});
        (void)detail::sendEvent(cover, &paint);
    } else {
        if (fillBackground) {
            painter->clear({241, 245, 249});
        }
        PaintEvent paint(painter.get(), clip);
        if (target != nullptr) {
            (void)detail::sendEvent(target, &paint);
        }
    }
    // Only the window the label belongs to draws it.
    JxDragIndicator& indicator = JxDragIndicator::instance();
    if (paintDragIndicator && indicator.window().window == complete.nativeWindow) {
        indicator.paint(painter.get());
    }
}

} // namespace jx
