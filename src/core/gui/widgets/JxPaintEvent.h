// JxPaintEvent.h: the paint event (type 5) a window hands its widget tree, and the
// routine that paints a widget tree into one native paint request.
//   jx::renderWidgetPaintEvent(dialog, integration, event, {xid, display}, w, h, true, true, dialog);
// GUI thread only.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/platform/JxGuiEvents.h"

namespace jx {

class JxPainter;
class JxWidget;
class JxPlatformIntegration;

class PaintEvent : public Event {
public:
    static constexpr int kType = 5;
    // The painter is not owned; the rectangle is in the receiver's coordinates.
    PaintEvent(JxPainter* painter, const JxRect& rect) noexcept : Event(kType), painter_(painter), rect_(rect) {}
    PaintEvent* clone() const override;

    JxPainter* painter() const noexcept { return painter_; }
    const JxRect& rect() const noexcept { return rect_; }

private:
    JxPainter* painter_;
    JxRect rect_;
};

// A native window as the widgets keep it: the X window id and the Display*.
struct JxNativeWindowHandles {
    void* window = nullptr;
    void* display = nullptr;
    friend bool operator==(const JxNativeWindowHandles&, const JxNativeWindowHandles&) = default;
};

// Nothing without an integration, with a side below 1, or without a cairo_t* to paint on
// (on Linux a window id is no drawing context). Otherwise: a painter from the integration
// begun on the completed event; the dirty rectangle cut to the client area (all of it when
// that is empty) as clip; rgb(241, 245, 249) when fillBackground; a PaintEvent to target
// while it lives; the drag indicator over it when paintDragIndicator and the label
// belongs to this window; then popClip, finish,
// flushGdi and present, also when delivery throws.
void renderWidgetPaintEvent(JxWidget* widget, JxPlatformIntegration* integration, const JxPlatformPaintEvent& event,
                            const JxNativeWindowHandles& handles, int width, int height, bool fillBackground,
                            bool paintDragIndicator, JxWidget* target);

} // namespace jx
