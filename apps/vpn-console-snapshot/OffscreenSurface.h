// OffscreenSurface.h: the process's one off-screen picture: a Cairo RGB24 image surface
// and its cairo_t, kept while consecutive snapshots have the same size.
//   OffscreenSurface& surface = OffscreenSurface::instance();
//   if (surface.ensureSize(440, 530)) paintInto(surface.context());
// GUI thread only. Pixels lie as blue, green, red and an unused byte (little-endian),
// rows stride() bytes apart, top row first.
#pragma once
#include <cstdint>

struct _cairo;
struct _cairo_surface;

namespace jx {

class OffscreenSurface {
public:
    // Made on first use, released at process exit.
    static OffscreenSurface& instance();

    OffscreenSurface() = default;
    ~OffscreenSurface();
    OffscreenSurface(const OffscreenSurface&) = delete;
    OffscreenSurface& operator=(const OffscreenSurface&) = delete;

    // Keeps the surface when it already has this size; otherwise releases it and makes one
    // of width x height. False (and nothing held) for a side that is not positive or a
    // surface Cairo cannot make.
    [[nodiscard]] bool ensureSize(int width, int height);
    // Frees the surface; every member is null or zero again.
    void release() noexcept;

    // The paint target: a request's nativeContext. Null when nothing is held.
    _cairo* context() const noexcept { return context_; }
    // The pixels after cairo_surface_flush; null when nothing is held.
    const std::uint8_t* bits() const noexcept { return bits_; }
    int stride() const noexcept { return stride_; }
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // How many surfaces were made so far: equal counts mean the same surface.
    std::uint64_t creations() const noexcept { return creations_; }

private:
    _cairo_surface* surface_ = nullptr;
    _cairo* context_ = nullptr;
    std::uint8_t* bits_ = nullptr;
    int stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::uint64_t creations_ = 0;
};

} // namespace jx
