/*
 * Keeps a window's pixels in client memory, where cairo draws them, and sends rectangles of them
 * to the server, through shared memory when it can be attached and over the connection otherwise.
 * A frame starts with surface(), which waits until the server has read the previous one, makes
 * room and returns the view to draw on. scroll() may shift kept pixels, and send() repeats that
 * shift in the window before it sends its rectangle. inFlight ties the steps together: sending
 * from the segment sets it, and a round trip or serverCaughtUp() clears it.
 */
#include "core/gui/platform/JxX11WindowImage.h"

#include "core/os/SysvSegment.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <algorithm>
#include <bit>
#include <cairo.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace jx::detail {

namespace {

// An attach the server refuses (a remote display) is reported here, not to the
// program's handler, while we wait for its answer.
bool attachRefused = false;
// Xlib's default handler would end the program on this error. Xlib ignores the value returned.
int noteAttachRefused(Display*, XErrorEvent*)
{
    attachRefused = true;
    return 0;
}

// Cairo's RGB24 is a native-endian 0x00RRGGBB word: what a 24-bit true colour visual
// with 32-bit pixels holds when the server's byte order is ours.
bool rgb24Visual(Display* dpy)
{
    const int screen = DefaultScreen(dpy);
    const Visual* visual = DefaultVisual(dpy, screen);
    const int ours = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    // Any mismatch makes the whole class decline: a 16-bit screen, for one, fails the depth test,
    // and surface() then returns null.
    return DefaultDepth(dpy, screen) == 24 && visual->c_class == TrueColor && visual->red_mask == 0xff0000 &&
           visual->green_mask == 0xff00 && visual->blue_mask == 0xff && ImageByteOrder(dpy) == ours;
}

} // namespace

// The view points into the image's pixels, and those lie in the segment or in calloc memory, so
// they are taken down in that order.
struct JxX11WindowImage::Impl {
    Impl(Display* display, Window id) noexcept : dpy(display), window(id) {}

    Display* dpy;
    Window window;
    GC gc = nullptr;
    // Once false it stays false: the visual does not fit, or no image could be made.
    bool usable = false;
    // Says only that the extension is there. The attach can still be refused, and then a plain
    // image is used.
    bool shm = false;
    XImage* image = nullptr; // the kept pixels, imageWidth x imageHeight
    // May exceed width and height below: the view covers the top left part, and the rest is room
    // to grow.
    int imageWidth = 0;
    int imageHeight = 0;
    std::unique_ptr<os::SysvSegment> segment;
    XShmSegmentInfo info{};
    cairo_surface_t* view = nullptr; // width x height over the image's pixels
    int width = 0;
    int height = 0;
    bool inFlight = false; // rectangles sent from the segment, not yet known read
    // The move scroll made in the kept pixels, for the window at the frame's sending.
    struct Move {
        int x = 0, from = 0, width = 0, rows = 0, to = 0;
        bool pending = false;
    } move;

    // Finishing first cuts the surface off from the pixels, even if someone else still holds a
    // reference to it.
    void dropView()
    {
        if (view != nullptr) {
            cairo_surface_finish(view);
            cairo_surface_destroy(view);
            view = nullptr;
        }
    }

    void dropImage()
    {
        move = {};
        dropView();
        if (image == nullptr) {
            return;
        }
        if (segment) {
            XShmDetach(dpy, &info);
            XSync(dpy, False); // the server lets go before the memory does
            segment.reset();
        } else {
            std::free(image->data);
        }
        // XDestroyImage would free the pixels too, but they are already gone, and a segment is not
        // heap memory.
        image->data = nullptr;
        XDestroyImage(image);
        image = nullptr;
        imageWidth = imageHeight = 0;
        inFlight = false;
    }

    // On failure the members that decide the mode, image and segment, are untouched, so
    // makePlain() can follow.
    bool makeShared(int w, int h)
    {
        const int screen = DefaultScreen(dpy);
        info = XShmSegmentInfo{};
        XImage* made = XShmCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, nullptr, &info,
                                       static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (made == nullptr) {
            return false;
        }
        auto seg = os::SysvSegment::create(static_cast<std::size_t>(made->bytes_per_line) * h);
        if (!seg) {
            XDestroyImage(made);
            return false;
        }
        info.shmid = seg->id();
        info.shmaddr = made->data = static_cast<char*>(seg->data());
        info.readOnly = False;
        attachRefused = false;
        XErrorHandler previous = XSetErrorHandler(noteAttachRefused);
        const Bool sent = XShmAttach(dpy, &info);
        // Brings the server's answer in while our handler is still set. Without it a refusal would
        // reach the program's own handler later.
        XSync(dpy, False);
        XSetErrorHandler(previous);
        if (!sent || attachRefused) {
            // Keeps XDestroyImage from freeing the segment's memory, which seg still owns.
            made->data = nullptr;
            XDestroyImage(made);
            return false;
        }
        seg->release(); // attached on both sides: it goes with the last detach
        segment = std::move(seg);
        image = made;
        return true;
    }

    // The pixels start as zero, which is black. The stride is cairo's: 100 pixels wide gives 400
    // bytes a row. dropImage() frees the memory.
    bool makePlain(int w, int h)
    {
        const int screen = DefaultScreen(dpy);
        const std::size_t stride = static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w));
        char* data = static_cast<char*>(std::calloc(stride * static_cast<std::size_t>(h), 1));
        if (data == nullptr) {
            return false;
        }
        image = XCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, 0, data, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 32, static_cast<int>(stride));
        if (image == nullptr) {
            std::free(data);
            return false;
        }
        return true;
    }

    // The old image goes first, so its pixels are lost and the next frame has to be drawn in full.
    // When both kinds fail, no image is left.
    bool grow(int w, int h)
    {
        dropImage();
        if ((shm && makeShared(w, h)) || makePlain(w, h)) {
            imageWidth = w, imageHeight = h;
            return true;
        }
        return false;
    }
};

JxX11WindowImage::JxX11WindowImage(Display* display, unsigned long window) noexcept
    : impl_(std::make_unique<Impl>(display, window))
{
    Impl& m = *impl_;
    m.usable = rgb24Visual(display);
    m.shm = m.usable && XShmQueryExtension(display);
    if (m.usable) {
        m.gc = XCreateGC(display, window, 0, nullptr);
        m.usable = m.gc != nullptr;
    }
}

// Still talks to the server, so the display must be open.
JxX11WindowImage::~JxX11WindowImage()
{
    impl_->dropImage();
    if (impl_->gc != nullptr) {
        XFreeGC(impl_->dpy, impl_->gc);
    }
}

// The surface stays ours: the caller must not destroy it, and it lasts until another size is asked
// for or this object goes.
cairo_surface_t* JxX11WindowImage::surface(int width, int height)
{
    Impl& m = *impl_;
    if (!m.usable || width <= 0 || height <= 0) {
        return nullptr;
    }
    if (m.inFlight) {
        // The server reads the segment when it runs the request: drawing before that
        // would show half of the next frame.
        XSync(m.dpy, False);
        m.inFlight = false;
    }
    // Both sides get a quarter more even if only one is short: 800 x 600 asked for 801 x 600
    // becomes 1000 x 750. If that much cannot be had, the exact size is tried.
    if (width > m.imageWidth || height > m.imageHeight) {
        // Some room to grow, so that a window dragged larger does not remake it each step.
        const int w = m.imageWidth == 0 ? width : std::max(width, m.imageWidth + m.imageWidth / 4);
        const int h = m.imageHeight == 0 ? height : std::max(height, m.imageHeight + m.imageHeight / 4);
        if (!m.grow(w, h) && !m.grow(width, height)) {
            m.usable = false;
            return nullptr;
        }
    }
    if (m.view == nullptr || m.width != width || m.height != height) {
        m.dropView();
        m.view = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m.image->data),
                                                     CAIRO_FORMAT_RGB24, width, height, m.image->bytes_per_line);
        // Cairo reports failure by a surface in an error state, not by null.
        if (cairo_surface_status(m.view) != CAIRO_STATUS_SUCCESS) {
            m.dropView();
            return nullptr;
        }
        m.width = width, m.height = height;
    }
    return m.view;
}

// Right and bottom are exclusive, and the rectangle is cut to the view: -5 to 40 sends 0 to 40.
// False means that nothing was sent, and a recorded move then waits for the next send.
bool JxX11WindowImage::send(int left, int top, int right, int bottom)
{
    Impl& m = *impl_;
    if (m.view == nullptr) {
        return false;
    }
    left = std::clamp(left, 0, m.width), right = std::clamp(right, 0, m.width);
    top = std::clamp(top, 0, m.height), bottom = std::clamp(bottom, 0, m.height);
    if (left >= right || top >= bottom) {
        return false;
    }
    cairo_surface_flush(m.view);
    // Must come before the rectangle: the copy moves what the window shows now, and would
    // otherwise shift the new pixels as well.
    sendMove();
    const auto w = static_cast<unsigned>(right - left), h = static_cast<unsigned>(bottom - top);
    if (m.segment) {
        // The False asks for no completion event, so only a later round trip can tell that the
        // segment has been read.
        XShmPutImage(m.dpy, m.window, m.gc, m.image, left, top, left, top, w, h, False);
        m.inFlight = true;
    } else {
        XPutImage(m.dpy, m.window, m.gc, m.image, left, top, left, top, w, h);
    }
    return true;
}

// Puts the rectangle at the drawable's origin. One that sticks out is refused, not cut, since
// cutting would shift the picture. The drawable must have the window's root and depth, because it
// shares the GC. A recorded move is left for the window's own send().
bool JxX11WindowImage::sendTo(unsigned long drawable, int left, int top, int right, int bottom)
{
    Impl& m = *impl_;
    if (m.view == nullptr || drawable == 0 || left < 0 || top < 0 || right > m.width || bottom > m.height ||
        left >= right || top >= bottom) {
        return false;
    }
    cairo_surface_flush(m.view);
    const auto w = static_cast<unsigned>(right - left), h = static_cast<unsigned>(bottom - top);
    if (m.segment) {
        XShmPutImage(m.dpy, drawable, m.gc, m.image, left, top, 0, 0, w, h, False);
        m.inFlight = true;
    } else {
        XPutImage(m.dpy, drawable, m.gc, m.image, left, top, 0, 0, w, h);
    }
    return true;
}

// Negative dy moves the pixels up. For rows 0 to 100 and dy -10, rows 10 to 99 land on 0 to 89,
// and the caller draws 90 to 99. Call surface() first in the frame: this writes without waiting
// for the server.
void JxX11WindowImage::scroll(int left, int top, int right, int bottom, int dy)
{
    Impl& m = *impl_;
    if (m.view == nullptr) {
        return;
    }
    left = std::clamp(left, 0, m.width), right = std::clamp(right, 0, m.width);
    top = std::clamp(top, 0, m.height), bottom = std::clamp(bottom, 0, m.height);
    // A shift by the full height or more leaves no row to keep, so nothing is moved.
    const int rows = bottom - top - std::abs(dy);
    if (left >= right || rows <= 0 || dy == 0) {
        return;
    }
    cairo_surface_flush(m.view);
    const int from = dy < 0 ? top - dy : top;
    const int to = from + dy;
    const auto stride = static_cast<std::ptrdiff_t>(m.image->bytes_per_line);
    const auto bytes = static_cast<std::size_t>(right - left) * 4;
    char* base = m.image->data + static_cast<std::ptrdiff_t>(left) * 4;
    // Rows in the order that reads each before it is written.
    for (int i = 0; i < rows; ++i) {
        // Moving up starts at the first row, moving down at the last.
        const int k = dy < 0 ? i : rows - 1 - i;
        std::memmove(base + (to + k) * stride, base + (from + k) * stride, bytes);
    }
    // The rows changed behind cairo's back, so it is told before it draws again.
    cairo_surface_mark_dirty_rectangle(m.view, left, to, right - left, rows);
    // One move is held, so a send has to come between two scrolls.
    m.move = {left, from, right - left, rows, to, true};
}

// The GC keeps its default graphics exposures, so the copy also yields GraphicsExpose or NoExpose
// events.
void JxX11WindowImage::sendMove()
{
    Impl& m = *impl_;
    if (m.move.pending) {
        XCopyArea(m.dpy, m.window, m.window, m.gc, m.move.x, m.move.from, static_cast<unsigned>(m.move.width),
                  static_cast<unsigned>(m.move.rows), m.move.x, m.move.to);
        m.move = {};
    }
}

bool JxX11WindowImage::awaitsServer() const noexcept { return impl_->inFlight; }

// To be called only after a reply or event that proves the server got past the last send.
// Otherwise the next drawing could show in the frame still being read.
void JxX11WindowImage::serverCaughtUp() noexcept { impl_->inFlight = false; }

// False as well before the first image is made.
bool JxX11WindowImage::shared() const noexcept { return impl_->segment != nullptr; }

bool JxX11WindowImage::keepsPixels() const noexcept { return impl_->view != nullptr; }

} // namespace jx::detail
