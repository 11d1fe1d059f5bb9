/*
 * Keeps one image surface per window handle and replaces it when the asked size changes. The map
 * holds one reference and acquireBackBuffer returns another, so a caller can go on drawing into a
 * buffer that is replaced or released meanwhile. One mutex guards the map, not the drawing.
 */
#include "core/gui/paint/JxBackBufferCache.h"

#include <cairo.h>

#include <mutex>
#include <unordered_map>

namespace jx::detail {
namespace {

struct Entry {
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
};

struct Cache {
    std::mutex mutex;
    std::unordered_map<void*, Entry> entries;
    // Drops only the cache's own references; a surface still held elsewhere lives on.
    ~Cache()
    {
        for (auto& [window, entry] : entries)
            cairo_surface_destroy(entry.surface);
    }
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

} // namespace

cairo_surface_t* acquireBackBuffer(void* window, int width, int height)
{
    if (!window || width <= 0 || height <= 0)
        return nullptr;
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // A new window gets an empty entry here, and its null surface leads into the creation below.
    Entry& entry = c.entries[window];
    if (!entry.surface || entry.width != width || entry.height != height) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        // Cairo reports failure through an error surface and not through null, and that object is
        // destroyed too. The old buffer is dropped only after this test, so a failure leaves it in
        // the entry.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        if (entry.surface)
            cairo_surface_destroy(entry.surface);
        entry = Entry{surface, width, height};
    }
    // The caller owns this reference and must destroy it.
    return cairo_surface_reference(entry.surface);
}

void adoptBackBuffer(void* window, cairo_surface_t* surface)
{
    if (!window)
        return;
    const int width = surface ? cairo_image_surface_get_width(surface) : 0;
    const int height = surface ? cairo_image_surface_get_height(surface) : 0;
    // Done before the lock is taken: releaseBackBuffer locks the same non-recursive mutex and
    // would block.
    if (width <= 0 || height <= 0) {
        (void)releaseBackBuffer(window);
        return;
    }
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    Entry& entry = c.entries[window];
    // Keeps the reference already held; going on would drop it before taking it again.
    if (entry.surface == surface)
        return;
    if (entry.surface)
        cairo_surface_destroy(entry.surface);
    entry = Entry{cairo_surface_reference(surface), width, height};
}

bool releaseBackBuffer(void* window)
{
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    const auto it = c.entries.find(window);
    if (it == c.entries.end())
        return false;
    cairo_surface_destroy(it->second.surface);
    c.entries.erase(it);
    return true;
}

} // namespace jx::detail
