// JxOverlaySpinnerCache.h: the frames of a running spinner, each drawn once: a spinner
// shows its count of frames over and over, and a frame's strokes cost far more to draw
// than its pixels to copy. A frame is kept with the shapes it was drawn from and used
// again only for the very same shapes.
//   cache.draw(cr, phase, {x, y, w, h}, shapes);   // cr: device coordinates
// GUI thread only.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <vector>

struct _cairo_surface;

namespace jx::detail {

struct JxOverlayShape;

class JxOverlaySpinnerCache {
public:
    JxOverlaySpinnerCache() = default;
    ~JxOverlaySpinnerCache();
    JxOverlaySpinnerCache(const JxOverlaySpinnerCache&) = delete;
    JxOverlaySpinnerCache& operator=(const JxOverlaySpinnerCache&) = delete;

    // Draws the shapes (all inside bounds) over what cairoContext holds, from the frame
    // kept for phase, drawn first when there is none for these shapes. False when the
    // context is not in plain device coordinates or no frame can be made: the caller
    // draws the shapes itself.
    [[nodiscard]] bool draw(void* cairoContext, int phase, const JxRect& bounds,
                            const std::vector<JxOverlayShape>& shapes);
    // Frees every frame.
    void clear() noexcept;

    // The finished pixels of a frame (the spinner over whatever was under it), taken from
    // cairoContext's target once the frame is drawn there, so that the frame can be shown
    // again with one copy while nothing under it changes. bounds in device coordinates.
    [[nodiscard]] bool keepComposed(void* cairoContext, int phase, const JxRect& bounds);
    // Copies the kept pixels of phase in place; false when there are none for bounds.
    [[nodiscard]] bool drawComposed(void* cairoContext, int phase, const JxRect& bounds);
    // True when phase's finished pixels are kept for bounds.
    [[nodiscard]] bool hasComposed(int phase, const JxRect& bounds) const noexcept;
    // What lay under the spinner changed: the finished pixels go.
    void dropComposed() noexcept;

    // The same for the caption under the spinner, by its text: a busy caption cycles
    // through a few texts (its dots).
    [[nodiscard]] bool keepCaption(void* cairoContext, const JxString& text, const JxRect& bounds);
    [[nodiscard]] bool drawCaption(void* cairoContext, const JxString& text, const JxRect& bounds);
    [[nodiscard]] bool hasCaption(const JxString& text, const JxRect& bounds) const noexcept;
    void dropCaptions() noexcept;

private:
    struct Frame {
        std::vector<JxOverlayShape> shapes;
        JxRect bounds;
        _cairo_surface* layer = nullptr;
        JxRect composedBounds;
        _cairo_surface* composed = nullptr;
    };
    struct Caption {
        JxString text;
        JxRect bounds;
        _cairo_surface* pixels = nullptr;
    };
    std::vector<Frame> frames_; // by phase
    std::vector<Caption> captions_; // the newest last
};

} // namespace jx::detail
