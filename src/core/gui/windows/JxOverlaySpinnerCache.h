// JxOverlaySpinnerCache.h: the frames of a running spinner, each drawn once: a spinner
// shows its count of frames over and over, and a frame's strokes cost far more to draw
// than its pixels to copy. A frame is kept with the shapes it was drawn from and used
// again only for the very same shapes.
//   cache.draw(cr, phase, {x, y, w, h}, shapes);   // cr: device coordinates
// GUI thread only.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <cstdint>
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
    // Asks window's system to keep phase's finished pixels too, as the paint under way
    // (cairoContext, its context) leaves them, once keepComposed has kept them here: the
    // next time they are due, showComposed puts them back with no paint at all.
    void keepShown(void* window, void* cairoContext, int phase, const JxRect& bounds);
    // True when window showed phase's pixels kept there for bounds; false when there are
    // none or it cannot now: the caller repaints.
    [[nodiscard]] bool showComposed(void* window, int phase, const JxRect& bounds);
    // The same, afterMs after what window was asked before, timed by its window system;
    // false where it cannot.
    [[nodiscard]] bool showComposedAfter(void* window, int phase, const JxRect& bounds, int afterMs);
    // True when phase's finished pixels are kept for bounds.
    [[nodiscard]] bool hasComposed(int phase, const JxRect& bounds) const noexcept;
    // What lay under the spinner changed: the finished pixels go.
    void dropComposed() noexcept;

    // The same for the caption under the spinner, by its text: a busy caption cycles
    // through a few texts (its dots).
    [[nodiscard]] bool keepCaption(void* cairoContext, const JxString& text, const JxRect& bounds);
    [[nodiscard]] bool drawCaption(void* cairoContext, const JxString& text, const JxRect& bounds);
    [[nodiscard]] bool hasCaption(const JxString& text, const JxRect& bounds) const noexcept;
    // The window system's copy of a kept caption, as keepShown and showComposed do for a
    // frame.
    void keepShownCaption(void* window, void* cairoContext, const JxString& text, const JxRect& bounds);
    [[nodiscard]] bool showCaption(void* window, const JxString& text, const JxRect& bounds);
    void dropCaptions() noexcept;

private:
    struct Frame {
        std::vector<JxOverlayShape> shapes;
        JxRect bounds;
        _cairo_surface* layer = nullptr;
        JxRect composedBounds;
        _cairo_surface* composed = nullptr;
        std::uint32_t shown = 0; // the window system's copy of composed, 0 for none
    };
    void forgetShown_(Frame& frame) noexcept;
    // The window system's copy of phase's frame for bounds in window; 0 for none.
    std::uint32_t shownId_(void* window, int phase, const JxRect& bounds) const noexcept;
    struct Caption {
        JxString text;
        JxRect bounds;
        _cairo_surface* pixels = nullptr;
        std::uint32_t shown = 0;
    };
    void forgetShown_(Caption& caption) noexcept;
    // A copy kept in another window goes: every copy lives in shownWindow_.
    void shownIn_(void* window) noexcept;
    std::vector<Frame> frames_; // by phase
    void* shownWindow_ = nullptr; // the window that keeps the frames' copies
    std::vector<Caption> captions_; // the newest last
};

} // namespace jx::detail
