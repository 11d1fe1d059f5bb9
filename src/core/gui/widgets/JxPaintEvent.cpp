#include "core/gui/widgets/JxPaintEvent.h"

#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxDragIndicator.h"
#include "core/gui/widgets/JxWidget.h"

#include <algorithm>

namespace jx {

PaintEvent* PaintEvent::clone() const { return new PaintEvent(*this); }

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
    clip.width = std::min<long long>(static_cast<long long>(clip.x) + clip.width, width) - x;
    clip.height = std::min<long long>(static_cast<long long>(clip.y) + clip.height, height) - y;
    clip.x = x, clip.y = y;
    if (clip.isEmpty()) {
        clip = {0, 0, width, height};
    }
    painter->pushClip(clip);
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
    if (fillBackground) {
        painter->clear({241, 245, 249});
    }
    PaintEvent paint(painter.get(), clip);
    if (target != nullptr) {
        (void)detail::sendEvent(target, &paint);
    }
    // Only the window the label belongs to draws it.
    JxDragIndicator& indicator = JxDragIndicator::instance();
    if (paintDragIndicator && indicator.window().window == complete.nativeWindow) {
        indicator.paint(painter.get());
    }
}

} // namespace jx
