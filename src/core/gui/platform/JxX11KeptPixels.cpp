/*
 * Manages a window's kept pixels in two stages: a request first only reserves its area, then the
 * end of the paint fills a pixmap for it. Showing works only after that second stage. The piece
 * list and the running pixel total must change together, since the total decides whether another
 * piece fits.
 */
#include "core/gui/platform/JxX11KeptPixels.h"

#include "core/gui/platform/JxX11WindowImage.h"

#include <X11/Xlib.h>
#include <X11/extensions/sync.h>
#include <algorithm>

namespace jx::detail {

JxX11KeptPixels::JxX11KeptPixels(Display* display, unsigned long window, int depth) noexcept
    : dpy_(display), window_(window), depth_(depth)
{
    XGCValues values{};
    // Otherwise each copy from a pixmap would put a NoExpose event in the queue.
    values.graphics_exposures = False;
    gc_ = XCreateGC(dpy_, window_, GCGraphicsExposures, &values);
}

JxX11KeptPixels::~JxX11KeptPixels()
{
    for (const Piece& p : pieces_) {
        free_(p);
    }
    if (gc_ != nullptr) {
        XFreeGC(dpy_, gc_);
    }
}

void JxX11KeptPixels::free_(const Piece& piece) noexcept
{
    if (piece.pixmap != 0) {
        XFreePixmap(dpy_, piece.pixmap);
    }
}

bool JxX11KeptPixels::keep(std::uint32_t id, const DirtyRect& rect)
{
    // Widened before multiplying so a large area cannot overflow. The total counts pieces not yet
    // filled too: two of 1920 x 1080 make 4147200 pixels, within the limit of 4194304, and a third
    // is refused.
    const std::int64_t area = static_cast<std::int64_t>(rect.right - rect.left) * (rect.bottom - rect.top);
    if (id == 0 || rect.left >= rect.right || rect.top >= rect.bottom || pieces_.size() >= kMaxPieces ||
        pixels_ + area > kMaxPixels) {
        return false;
    }
    pieces_.push_back({id, 0, rect, false});
    pixels_ += area;
    return true;
}

// Pieces filled earlier are skipped, so they keep the pixels of their own paint whatever the image
// holds now.
void JxX11KeptPixels::take(JxX11WindowImage& image)
{
    for (auto it = pieces_.begin(); it != pieces_.end();) {
        if (it->taken) {
            ++it;
            continue;
        }
        const DirtyRect& r = it->rect;
        it->pixmap = XCreatePixmap(dpy_, window_, static_cast<unsigned>(r.right - r.left),
                                   static_cast<unsigned>(r.bottom - r.top), static_cast<unsigned>(depth_));
        if (it->pixmap != 0 && image.sendTo(it->pixmap, r.left, r.top, r.right, r.bottom)) {
            it->taken = true;
            ++it;
            continue;
        }
        free_(*it);
        // Gives the reserved area back before the erase, because r refers into the piece being
        // erased.
        pixels_ -= static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
        it = pieces_.erase(it);
    }
}

DirtyRect JxX11KeptPixels::show(std::uint32_t id)
{
    return showAfter(id, 0, 0);
}

DirtyRect JxX11KeptPixels::showAfter(std::uint32_t id, unsigned long timeCounter, int afterMs)
{
    const auto it = std::find_if(pieces_.begin(), pieces_.end(), [id](const Piece& p) { return p.id == id; });
    // An empty rectangle tells the caller that nothing was copied.
    if (it == pieces_.end() || !it->taken || gc_ == nullptr) {
        return {};
    }
    if (afterMs > 0 && timeCounter != 0) {
        // Relative to the counter's value when the server comes to the Await, so frames
        // handed over together keep their spacing; the threshold is never reached, so the
        // wait sends no CounterNotify that would wake us.
        XSyncWaitCondition wait{};
        wait.trigger.counter = timeCounter;
        wait.trigger.value_type = XSyncRelative;
        XSyncIntToValue(&wait.trigger.wait_value, afterMs);
        wait.trigger.test_type = XSyncPositiveComparison;
        XSyncMaxValue(&wait.event_threshold);
        // Does not block here: the server holds back this connection's following requests, the
        // copy below included.
        XSyncAwait(dpy_, &wait, 1);
    }
    const DirtyRect& r = it->rect;
    // The pixmap holds just the piece, so the source starts at 0, 0: a piece at {20, 20, 200, 200}
    // copies 180 x 180 pixels to 20, 20.
    XCopyArea(dpy_, it->pixmap, window_, gc_, 0, 0, static_cast<unsigned>(r.right - r.left),
              static_cast<unsigned>(r.bottom - r.top), r.left, r.top);
    return r;
}

// Also drops a piece that is still waiting to be filled; an unknown id changes nothing. A copy
// requested earlier still completes, as the server handles requests in order.
void JxX11KeptPixels::forget(std::uint32_t id) noexcept
{
    const auto it = std::find_if(pieces_.begin(), pieces_.end(), [id](const Piece& p) { return p.id == id; });
    if (it != pieces_.end()) {
        free_(*it);
        pixels_ -= static_cast<std::int64_t>(it->rect.right - it->rect.left) * (it->rect.bottom - it->rect.top);
        pieces_.erase(it);
    }
}

} // namespace jx::detail
