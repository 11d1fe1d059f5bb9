// JxX11WindowImage.h: the kept client image of one X window. Cairo draws into it as an
// RGB24 image that lives across frames, and only the damaged rectangles go to the
// server: through an MIT-SHM segment when the server shares memory with us, else as
// PutImage requests. The image is made again only when the window grows past it.
//   JxX11WindowImage image(display, window);
//   if (cairo_surface_t* pixels = image.surface(width, height)) { draw; image.send(0, 0, 40, 20); }
//   // before the loop sleeps: if (image.awaitsServer()) { XSync(display, False); image.serverCaughtUp(); }
// GUI thread only.
#pragma once
#include <cstdint>
#include <memory>

struct _XDisplay;
struct _cairo_surface;

namespace jx::detail {

class JxX11WindowImage {
public:
    JxX11WindowImage(_XDisplay* display, unsigned long window) noexcept;
    // Frees the image, the segment and the graphics context.
    ~JxX11WindowImage();
    JxX11WindowImage(const JxX11WindowImage&) = delete;
    JxX11WindowImage& operator=(const JxX11WindowImage&) = delete;

    // A surface of exactly width x height over the kept pixels, owned by the image and
    // good until the next call; it is the same surface while the size stays. Waits until
    // the server has read the previous frame's rectangles out of a shared segment (a
    // round trip, unless the server was known to have caught up since). Null
    // when the window's visual is no 24-bit true colour in Cairo's RGB24 order: the
    // caller then paints some other way.
    [[nodiscard]] _cairo_surface* surface(int width, int height);
    // Sends [left, right) x [top, bottom), cut to the surface; false when nothing went.
    bool send(int left, int top, int right, int bottom);
    // Puts [left, right) x [top, bottom) of the current surface at the top-left corner
    // of drawable (a pixmap of the window's depth); false when that is not all inside it.
    bool sendTo(unsigned long drawable, int left, int top, int right, int bottom);
    // Moves the pixels of [left, right) x [top, bottom) down by dy (up when negative):
    // the kept ones now, the window's (CopyArea) with the frame's first send or
    // sendMove, so that the server shows the move and the new rows together. What the
    // window could not copy (it was covered) comes back as GraphicsExpose. For the
    // current surface only.
    void scroll(int left, int top, int right, int bottom, int dy);
    void sendMove();
    // Rectangles went from the shared segment that the server is not known to have read
    // yet: the owner syncs with the server before the loop sleeps, once for all of its
    // windows, then tells each image (serverCaughtUp). No completion event is asked for:
    // its arrival would cost the loop a turn of its own.
    bool awaitsServer() const noexcept;
    void serverCaughtUp() noexcept;
    // Through a shared segment (else through the connection).
    bool shared() const noexcept;
    // A surface is made: there are pixels kept to move.
    bool keepsPixels() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace jx::detail
