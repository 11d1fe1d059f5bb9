// JxX11KeptPixels.h: finished pieces of one X window's pixels kept on the server, each in
// a pixmap of its own, and put back on the window with one CopyArea: an animation that
// shows the same frames over and over sends each once. A piece is asked for during a
// paint and taken from the window's kept image as the paint ends.
//   kept.keep(id, {20, 20, 200, 200});   // in the paint
//   kept.take(image);                    // as it ends
//   DirtyRect shown = kept.show(id);     // later, in place of a repaint
// GUI thread only.
#pragma once
#include "core/gui/platform/JxRepaintScheduler.h"

#include <cstdint>
#include <vector>

struct _XDisplay;
struct _XGC;

namespace jx::detail {

class JxX11WindowImage;

class JxX11KeptPixels {
public:
    // Bounds of what one window keeps on the server.
    static constexpr std::size_t kMaxPieces = 64;
    static constexpr std::int64_t kMaxPixels = std::int64_t{4} << 20;

    JxX11KeptPixels(_XDisplay* display, unsigned long window, int depth) noexcept;
    // Frees every pixmap.
    ~JxX11KeptPixels();
    JxX11KeptPixels(const JxX11KeptPixels&) = delete;
    JxX11KeptPixels& operator=(const JxX11KeptPixels&) = delete;

    // Keeps rect under id once take runs; false past the bounds.
    [[nodiscard]] bool keep(std::uint32_t id, const DirtyRect& rect);
    // Fills the pieces asked for since the last take from the image's pixels; a piece
    // the image cannot give goes.
    void take(JxX11WindowImage& image);
    // Copies the piece onto the window: its rectangle, empty when id is unknown or not
    // yet taken.
    DirtyRect show(std::uint32_t id);
    // The same, but the server first waits until timeCounter (a SYNC counter counting
    // milliseconds) has moved on by afterMs from its value as it comes to the request.
    DirtyRect showAfter(std::uint32_t id, unsigned long timeCounter, int afterMs);
    void forget(std::uint32_t id) noexcept;
    std::size_t size() const noexcept { return pieces_.size(); }

private:
    struct Piece {
        std::uint32_t id = 0;
        unsigned long pixmap = 0;
        DirtyRect rect;
        bool taken = false;
    };
    void free_(const Piece& piece) noexcept;

    _XDisplay* dpy_;
    unsigned long window_;
    int depth_;
    _XGC* gc_ = nullptr; // no GraphicsExpose or NoExpose: a copy from a pixmap loses nothing
    std::vector<Piece> pieces_;
    std::int64_t pixels_ = 0;
};

} // namespace jx::detail
