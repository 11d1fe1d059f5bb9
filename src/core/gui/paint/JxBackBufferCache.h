// JxBackBufferCache.h: the process-wide cache of per-window back buffers (RGB24 image
// surfaces) that double-buffered paint passes draw into.
//   cairo_surface_t* buffer = jx::detail::acquireBackBuffer(window, 640, 480);
//   jx::detail::releaseBackBuffer(window);   // when the window is destroyed
// Any thread: every lookup runs under the cache's mutex.
#pragma once

struct _cairo_surface;

namespace jx::detail {

// The window's buffer of exactly width x height, reused when it has that size, else made
// anew (a new buffer starts black). Returns a new reference, or null for a null window or
// a side <= 0. The buffer keeps its pixels between passes.
_cairo_surface* acquireBackBuffer(void* window, int width, int height);

// Makes an RGB24 image surface the window's buffer (a new reference is taken): a window
// that keeps its own pixels lends them, so what acquireBackBuffer gives at that size is
// what the window shows. Null or a surface of no size frees the entry.
void adoptBackBuffer(void* window, _cairo_surface* surface);

// Frees the window's buffer; X reuses window ids, so a destroyed window must not leave
// its buffer to the next one. True when there was one.
bool releaseBackBuffer(void* window);

} // namespace jx::detail
