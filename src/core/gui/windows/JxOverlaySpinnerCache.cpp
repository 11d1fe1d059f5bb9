/*
 * Keeps rendered spinner frames and caption pixels so that a repaint copies pixels instead of
 * stroking shapes. A phase passes through three stages: draw makes a layer of the shapes alone,
 * keepComposed copies the target once that layer lies over its background, and keepShown has the
 * window system hold the same pixels under a nonzero id. Captions have the last two stages. The
 * order matters: keepComposed needs the slot that draw creates, and keepShown does nothing unless
 * keepComposed has kept the same bounds. The ids belong to shownWindow_, so they are given back
 * before that pointer changes. Surfaces are owned as raw pointers and destroyed by hand.
 */
#include "core/gui/windows/JxOverlaySpinnerCache.h"

#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/windows/JxLoadingOverlayShapes.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jx::detail {

// The vectors hold raw surface pointers and window-system ids, neither of which they would release
// themselves.
JxOverlaySpinnerCache::~JxOverlaySpinnerCache() { clear(); }

// Composed pixels and captions go first, while frames_ still holds the ids to give back; after
// that the layers are the last surfaces left to free.
void JxOverlaySpinnerCache::clear() noexcept
{
    dropComposed();
    dropCaptions();
    for (Frame& f : frames_) {
        if (f.layer != nullptr) {
            cairo_surface_destroy(f.layer);
        }
    }
    frames_.clear();
}

namespace {

// Bounds serve directly as pixel positions in the target, so the matrix must be exactly the
// identity: after a translate by (0, 10), y0 is 10 and the context is refused.
bool spinnerCacheDeviceSpace(cairo_t* cr) noexcept
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0 && m.x0 == 0.0 && m.y0 == 0.0;
}

// True when the context clips to one pixel-aligned box (its extents), so a copy of the
// extents changes nothing outside the clip.
bool spinnerCacheClipIsOneBox(cairo_t* cr) noexcept
{
    // Cairo reports a clip that it cannot express as rectangles through the list's status, and the
    // list has to be destroyed in that case too.
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    bool one = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
    if (one) {
        const cairo_rectangle_t& r = list->rectangles[0];
        // A box starting at 10.5 covers its edge pixels by half, which a plain row copy could not
        // reproduce.
        one = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
              r.height == std::floor(r.height);
    }
    cairo_rectangle_list_destroy(list);
    return one;
}

} // namespace

// Setting the id to 0 makes a second call harmless. shownWindow_ must still be the window that the
// id was made in.
void JxOverlaySpinnerCache::forgetShown_(Frame& frame) noexcept
{
    if (frame.shown != 0) {
        forgetKeptPixels(shownWindow_, frame.shown);
        frame.shown = 0;
    }
}

void JxOverlaySpinnerCache::forgetShown_(Caption& caption) noexcept
{
    if (caption.shown != 0) {
        forgetKeptPixels(shownWindow_, caption.shown);
        caption.shown = 0;
    }
}

// Run before an id for window is stored. Moving from one window to another releases the ids of
// both frames and captions while shownWindow_ still names the old window.
void JxOverlaySpinnerCache::shownIn_(void* window) noexcept
{
    if (window == shownWindow_) {
        return;
    }
    for (Frame& f : frames_) {
        forgetShown_(f);
    }
    for (Caption& c : captions_) {
        forgetShown_(c);
    }
    shownWindow_ = window;
}

// hasComposed also proves that phase is a valid index. The old id is released before the new one
// replaces it, and a result of 0 simply reads as no copy.
void JxOverlaySpinnerCache::keepShown(void* window, void* cairoContext, int phase, const JxRect& bounds)
{
    if (!hasComposed(phase, bounds)) {
        return;
    }
    shownIn_(window);
    Frame& f = frames_[static_cast<std::size_t>(phase)];
    forgetShown_(f);
    f.shown = keepPaintedPixels(window, cairoContext, bounds);
}

// An id means nothing in another window, and composed pixels for other bounds do not match it;
// both cases give 0, which the show methods turn into false.
std::uint32_t JxOverlaySpinnerCache::shownId_(void* window, int phase, const JxRect& bounds) const noexcept
{
    return window == shownWindow_ && hasComposed(phase, bounds) ? frames_[static_cast<std::size_t>(phase)].shown : 0;
}

bool JxOverlaySpinnerCache::showComposed(void* window, int phase, const JxRect& bounds)
{
    const std::uint32_t id = shownId_(window, phase, bounds);
    return id != 0 && showKeptPixels(window, id);
}

bool JxOverlaySpinnerCache::showComposedAfter(void* window, int phase, const JxRect& bounds, int afterMs)
{
    const std::uint32_t id = shownId_(window, phase, bounds);
    return id != 0 && showKeptPixelsAfter(window, id, afterMs);
}

// The layers stay, so after a change of background the next draw with the same shapes still needs
// no strokes.
void JxOverlaySpinnerCache::dropComposed() noexcept
{
    for (Frame& f : frames_) {
        forgetShown_(f);
        if (f.composed != nullptr) {
            cairo_surface_destroy(f.composed);
            f.composed = nullptr;
        }
    }
}

// The range tests come first because they guard the indexing after them. Bounds must be equal, not
// merely contained: a spinner that has moved counts as not kept.
bool JxOverlaySpinnerCache::hasComposed(int phase, const JxRect& bounds) const noexcept
{
    return phase >= 0 && static_cast<std::size_t>(phase) < frames_.size() &&
           frames_[static_cast<std::size_t>(phase)].composed != nullptr &&
           frames_[static_cast<std::size_t>(phase)].composedBounds == bounds;
}

namespace {

// A copy of what the context's target shows in bounds (device coordinates); null when
// the target is no image or Cairo refuses.
cairo_surface_t* keptPixelsOut(cairo_t* cr, const JxRect& bounds)
{
    if (bounds.isEmpty() || !spinnerCacheDeviceSpace(cr)) {
        return nullptr;
    }
    // The group target is the surface that drawing reaches now, which inside a pushed group is the
    // group's own.
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) {
        return nullptr;
    }
    // Taking the target's own format lets keptPixelsIn use row copies later.
    cairo_surface_t* copy =
        cairo_surface_create_similar_image(target, cairo_image_surface_get_format(target), bounds.width, bounds.height);
    // Cairo returns an error surface rather than null, so the status has to be tested and the
    // surface destroyed even on failure.
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_surface_flush(target);
    cairo_t* c = cairo_create(copy);
    // SOURCE replaces the pixels with their alpha as it is, instead of blending them.
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    // The shift puts the corner of bounds at the copy's origin: with bounds.x 100, target column
    // 100 lands in column 0.
    cairo_set_source_surface(c, target, -bounds.x, -bounds.y);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(copy);
    return copy;
}

// The copy back in place, within the clip.
void keptPixelsIn(cairo_t* cr, cairo_surface_t* pixels, const JxRect& bounds)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // The clip is rounded inward, so partly covered pixels are left alone. With bounds from 100 to
    // 150 and a clip from 120 to 200, left is 120 and right 150: 30 columns are copied.
    const int left = std::max(bounds.x, static_cast<int>(std::ceil(x1)));
    const int top = std::max(bounds.y, static_cast<int>(std::ceil(y1)));
    const int right = std::min(bounds.x + bounds.width, static_cast<int>(std::floor(x2)));
    const int bottom = std::min(bounds.y + bounds.height, static_cast<int>(std::floor(y2)));
    if (left >= right || top >= bottom) {
        return;
    }
    // The same pixels into an image of the same format: row copies, not a composite.
    cairo_surface_t* target = cairo_get_group_target(cr);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    // Raw image data knows nothing of the device offset, so it is added by hand: left 120 with an
    // offset of -100 is column 20.
    const int tx = left + static_cast<int>(ox), ty = top + static_cast<int>(oy);
    // Row copies need equal formats, a whole offset, a rectangle inside the image and a clip of
    // one aligned box. When one of these fails, Cairo does the copy below and applies the clip
    // itself.
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(target) == cairo_image_surface_get_format(pixels) && ox == std::floor(ox) &&
        oy == std::floor(oy) && tx >= 0 && ty >= 0 && tx + (right - left) <= cairo_image_surface_get_width(target) &&
        ty + (bottom - top) <= cairo_image_surface_get_height(target) && spinnerCacheClipIsOneBox(cr)) {
        // Pending drawing has to reach the memory before it is written to directly.
        cairo_surface_flush(target);
        unsigned char* to = cairo_image_surface_get_data(target);
        const unsigned char* from = cairo_image_surface_get_data(pixels);
        const int toStride = cairo_image_surface_get_stride(target), fromStride = cairo_image_surface_get_stride(pixels);
        const std::size_t bytes = static_cast<std::size_t>(right - left) * 4;
        for (int row = top; row < bottom; ++row) {
            // The kept pixels start at the corner of bounds: with bounds.y 40 and top 45, copying
            // begins at their row 5.
            std::memcpy(to + static_cast<std::size_t>(ty + row - top) * toStride + static_cast<std::size_t>(tx) * 4,
                        from + static_cast<std::size_t>(row - bounds.y) * fromStride +
                            static_cast<std::size_t>(left - bounds.x) * 4,
                        bytes);
        }
        // Direct writes bypass Cairo, which has to be told of them before it uses the surface
        // again.
        cairo_surface_mark_dirty_rectangle(target, tx, ty, right - left, bottom - top);
        return;
    }
    // Save and restore give the caller back its operator and source.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, pixels, bounds.x, bounds.y);
    cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Upper limit on kept captions; keeping a ninth text drops the one kept longest ago.
constexpr std::size_t kSpinnerCacheCaptions = 8;

} // namespace

// The slot must exist already, since only draw grows frames_. The new copy is made before the old
// one is let go, so a failure leaves the kept pixels as they were.
bool JxOverlaySpinnerCache::keepComposed(void* cairoContext, int phase, const JxRect& bounds)
{
    if (phase < 0 || static_cast<std::size_t>(phase) >= frames_.size()) {
        return false;
    }
    cairo_surface_t* copy = keptPixelsOut(static_cast<cairo_t*>(cairoContext), bounds);
    if (copy == nullptr) {
        return false;
    }
    Frame& f = frames_[static_cast<std::size_t>(phase)];
    forgetShown_(f); // a copy of pixels no longer kept
    if (f.composed != nullptr) {
        cairo_surface_destroy(f.composed);
    }
    f.composed = copy;
    f.composedBounds = bounds;
    return true;
}

bool JxOverlaySpinnerCache::drawComposed(void* cairoContext, int phase, const JxRect& bounds)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    if (!hasComposed(phase, bounds) || !spinnerCacheDeviceSpace(cr)) {
        return false;
    }
    // A clip that leaves nothing to copy still counts as drawn, so the caller does not repaint for
    // it.
    keptPixelsIn(cr, frames_[static_cast<std::size_t>(phase)].composed, bounds);
    return true;
}

bool JxOverlaySpinnerCache::keepCaption(void* cairoContext, const JxString& text, const JxRect& bounds)
{
    cairo_surface_t* copy = keptPixelsOut(static_cast<cairo_t*>(cairoContext), bounds);
    if (copy == nullptr) {
        return false;
    }
    // One entry per text: the same text with other bounds replaces the old entry. The loop must
    // end after the erase, which invalidates the iterator.
    for (auto it = captions_.begin(); it != captions_.end(); ++it) {
        if (it->text == text) {
            forgetShown_(*it);
            cairo_surface_destroy(it->pixels);
            captions_.erase(it);
            break;
        }
    }
    // Checked after the removal above, so renewing one of eight texts pushes out none of the
    // others.
    if (captions_.size() >= kSpinnerCacheCaptions) {
        forgetShown_(captions_.front());
        cairo_surface_destroy(captions_.front().pixels);
        captions_.erase(captions_.begin());
    }
    captions_.push_back({text, bounds, copy});
    return true;
}

bool JxOverlaySpinnerCache::hasCaption(const JxString& text, const JxRect& bounds) const noexcept
{
    for (const Caption& c : captions_) {
        if (c.text == text && c.bounds == bounds) {
            return true;
        }
    }
    return false;
}

// Drawing does not reorder captions_: the entry dropped first is the one kept longest ago, not the
// one drawn longest ago.
bool JxOverlaySpinnerCache::drawCaption(void* cairoContext, const JxString& text, const JxRect& bounds)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    if (!spinnerCacheDeviceSpace(cr)) {
        return false;
    }
    for (const Caption& c : captions_) {
        if (c.text == text && c.bounds == bounds) {
            keptPixelsIn(cr, c.pixels, bounds);
            return true;
        }
    }
    return false;
}

void JxOverlaySpinnerCache::keepShownCaption(void* window, void* cairoContext, const JxString& text,
                                             const JxRect& bounds)
{
    for (Caption& c : captions_) {
        if (c.text == text && c.bounds == bounds) {
            // shownIn_ comes first because it may release this caption's id in the old window;
            // forgetShown_ then handles an id from the same window.
            shownIn_(window);
            forgetShown_(c);
            c.shown = keepPaintedPixels(window, cairoContext, bounds);
            return;
        }
    }
}

bool JxOverlaySpinnerCache::showCaption(void* window, const JxString& text, const JxRect& bounds)
{
    for (const Caption& c : captions_) {
        if (c.text == text && c.bounds == bounds) {
            // keepCaption leaves at most one entry per text, so the first match decides.
            return window == shownWindow_ && c.shown != 0 && showKeptPixels(window, c.shown);
        }
    }
    return false;
}

void JxOverlaySpinnerCache::dropCaptions() noexcept
{
    for (Caption& c : captions_) {
        forgetShown_(c);
        // No null test is needed: keepCaption stores a caption only once its copy has succeeded.
        cairo_surface_destroy(c.pixels);
    }
    captions_.clear();
}

bool JxOverlaySpinnerCache::draw(void* cairoContext, int phase, const JxRect& bounds,
                                 const std::vector<JxOverlayShape>& shapes)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The limit on phase bounds the resize below to 4097 slots.
    if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || m.x0 != 0.0 || m.y0 != 0.0 || phase < 0 ||
        bounds.isEmpty() || phase > 4096) {
        return false;
    }
    // Phases skipped on the way get empty frames: a first draw of phase 5 makes slots 0 to 5, and
    // only slot 5 receives a layer.
    if (frames_.size() <= static_cast<std::size_t>(phase)) {
        frames_.resize(static_cast<std::size_t>(phase) + 1);
    }
    Frame& f = frames_[static_cast<std::size_t>(phase)];
    if (f.layer == nullptr || f.bounds != bounds || f.shapes != shapes) {
        // Cleared before the new layer is made, so a failure leaves null and the next draw tries
        // again.
        if (f.layer != nullptr) {
            cairo_surface_destroy(f.layer);
            f.layer = nullptr;
        }
        // A new image surface starts fully transparent, so only the shapes' own pixels cover
        // anything later.
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bounds.width, bounds.height);
        if (cairo_surface_status(layer) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(layer);
            return false;
        }
        cairo_t* lc = cairo_create(layer);
        // The shapes are in device coordinates; this moves the corner of bounds to the layer's
        // origin.
        cairo_translate(lc, -bounds.x, -bounds.y);
        drawOverlayShapes(lc, shapes);
        cairo_destroy(lc);
        cairo_surface_flush(layer);
        f.shapes = shapes;
        f.bounds = bounds;
        f.layer = layer; // the finished pixels, if any, stay: they are what the window shows
    }
    cairo_save(cr);
    // OVER lets the background show through wherever the layer is transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, f.layer, bounds.x, bounds.y);
    cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

} // namespace jx::detail
