/*
 * Draws one paint pass at a time with Cairo. begin picks the target: a window's cached back
 * buffer, or the given context itself for an image or when no buffer can be had. Drawing goes to
 * that context, and present copies the dirty part of a buffer to the window and drops all that
 * belongs to the pass. A stack of whole-pixel boxes mirrors Cairo's own clip, its bottom entry
 * being the extents found at begin.
 */
#include "core/gui/paint/JxCairoPainter.h"

#include "core/gui/paint/JxBackBufferCache.h"
#include "core/gui/paint/JxCairoColor.h"
#include "core/gui/paint/JxGuiDetail.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace jx {
namespace {

// A premultiplied ARGB32 copy of the straight B, G, R, A pixels of the source rectangle
// [x, x + w) x [y, y + h) only, so that filtering at its edges never reads its neighbours;
// null when Cairo refuses.
cairo_surface_t* premultipliedCopy(const JxImage& image, int x, int y, int w, int h)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::uint8_t* in = image.constBits();
    for (int row = 0; row < h; ++row) {
        // Rows are found by Cairo's stride, which may be wider than w * 4.
        auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(row) * stride);
        const std::uint8_t* src = in + (static_cast<std::size_t>(y + row) * image.width + x) * 4;
        for (int col = 0; col < w; ++col, src += 4) {
            const unsigned a = src[3];
            // Adding 127 rounds to the nearest value: 255 at alpha 128 gives 32767 / 255 = 128.
            auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
            // Cairo's ARGB32 is one native-endian word with alpha on top, so shifts give the right
            // layout on either byte order.
            dst[col] = (a << 24) | (pre(src[2]) << 16) | (pre(src[1]) << 8) | pre(src[0]);
        }
    }
    // Tells Cairo that the pixels were written behind its back.
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace

JxCairoPainter::~JxCairoPainter()
{
    // A pass still open is shown before it is torn down. The text objects freed after it outlive
    // single passes, as endPass_ leaves them alone.
    present();
    if (layout_)
        g_object_unref(layout_);
    if (textDescription_)
        pango_font_description_free(textDescription_);
}

void JxCairoPainter::begin(const JxPlatformPaintEvent& event)
{
    // Ends a pass still open, so the members start out cleared. If the new target is then refused,
    // the painter stays without a context and drawing calls such as clear and drawImage return at
    // once.
    present();
    auto* target = static_cast<cairo_t*>(event.nativeContext);
    if (!target || cairo_status(target) != CAIRO_STATUS_SUCCESS)
        return;
    const JxRect& d = event.dirtyRect;
    client_ = event.clientSize;
    if (client_.width <= 0) client_.width = std::max(0, d.width);
    if (client_.height <= 0) client_.height = std::max(0, d.height);
    // Right and bottom are summed in 64 bits and then clamped, so a far-off rectangle cannot
    // overflow an int.
    dirty_ = detail::WinRect{d.x, d.y, detail::clampToCoordinate(static_cast<long long>(d.x) + std::max(0, d.width)),
                             detail::clampToCoordinate(static_cast<long long>(d.y) + std::max(0, d.height))};
    finished_ = false;
    presented_ = false;
    window_ = event.nativeWindow;

    const bool imageTarget = cairo_surface_get_type(cairo_get_target(target)) == CAIRO_SURFACE_TYPE_IMAGE;
    // A null from the cache leaves the buffer unset, and the pass falls back to drawing directly.
    if (!imageTarget && client_.width > 0 && client_.height > 0 && window_)
        buffer_ = detail::acquireBackBuffer(window_, client_.width, client_.height);
    if (!buffer_) {
        // Direct: an off-screen image is the target itself.
        cr_ = cairo_reference(target);
        // Undone in endPass_, so the caller's context gets back its clip, source and antialiasing.
        cairo_save(cr_);
    } else {
        cr_ = cairo_create(buffer_);
        // Kept only for the copy at the end; nothing is drawn to the window before that.
        windowCr_ = cairo_reference(target);
        doubleBuffered_ = true;
    }
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    // Rounded outwards, so a clip from 0.5 to 9.5 becomes 0 to 10 and no partly covered pixel is
    // lost.
    const detail::ClipBox extents{static_cast<long long>(std::floor(x1)), static_cast<long long>(std::floor(y1)),
                                  static_cast<long long>(std::ceil(x2)), static_cast<long long>(std::ceil(y2))};
    clips_.assign(1, extents);
    // An empty dirty rectangle means everything: the client area with a buffer, else the extents
    // of the clip.
    if (dirty_.right <= dirty_.left || dirty_.bottom <= dirty_.top) {
        dirty_ = doubleBuffered_ ? detail::WinRect{0, 0, client_.width, client_.height}
                                 : detail::WinRect{detail::clampToCoordinate(extents.left), detail::clampToCoordinate(extents.top),
                                                   detail::clampToCoordinate(extents.right), detail::clampToCoordinate(extents.bottom)};
    }
}

// Outside a pass there is no entry, and the empty box makes whatever is cut to it empty as well.
const detail::ClipBox& JxCairoPainter::clip_() const noexcept
{
    static constexpr detail::ClipBox kNothing{};
    return clips_.empty() ? kNothing : clips_.back();
}

void JxCairoPainter::fillBox_(const detail::ClipBox& box, const JxColor& color)
{
    if (box.isEmpty())
        return;
    // Edges on whole pixels need no smoothing. The box is filled as given, without being cut to
    // the clip stack here.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    detail::setSourceColor(cr_, color);
    cairo_rectangle(cr_, static_cast<double>(box.left), static_cast<double>(box.top),
                    static_cast<double>(box.right - box.left), static_cast<double>(box.bottom - box.top));
    cairo_fill(cr_);
}

void JxCairoPainter::copyToWindow_()
{
    // Copies once per pass at most: after a copy made by flushGdi, present finds the flag set and
    // only ends the pass.
    if (!doubleBuffered_ || presented_ || !cr_ || !windowCr_)
        return;
    if (dirty_.right <= dirty_.left || dirty_.bottom <= dirty_.top)
        dirty_ = detail::WinRect{0, 0, client_.width, client_.height};
    // Cut to the client area: with a client width of 640, a dirty span of 600 to 700 copies 600 to
    // 640.
    const int left = std::max(0, dirty_.left), top = std::max(0, dirty_.top);
    const int right = std::min(client_.width, dirty_.right), bottom = std::min(client_.height, dirty_.bottom);
    if (left < right && top < bottom) {
        cairo_surface_flush(buffer_);
        cairo_save(windowCr_);
        cairo_rectangle(windowCr_, left, top, right - left, bottom - top);
        cairo_clip(windowCr_);
        // Replaces the window's pixels instead of blending over them. The buffer's origin lies on
        // the window's, so both use the same coordinates, and the clip keeps the paint within the
        // dirty part.
        cairo_set_operator(windowCr_, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(windowCr_, buffer_, 0, 0);
        cairo_paint(windowCr_);
        cairo_restore(windowCr_);
        cairo_surface_flush(cairo_get_target(windowCr_));
    }
    presented_ = true;
}

// The copy must come first, since endPass_ drops the buffer and the window context it needs.
// Without an open pass both steps find nothing to do, so a repeated call has no effect.
void JxCairoPainter::present()
{
    finished_ = true;
    copyToWindow_();
    endPass_();
}

void JxCairoPainter::flushGdi()
{
    // Before finish or present the buffer may be half drawn, so only the drawing context's surface
    // is flushed.
    if (finished_)
        copyToWindow_();
    if (cr_)
        cairo_surface_flush(cairo_get_target(cr_));
}

void JxCairoPainter::endPass_() noexcept
{
    if (cr_) {
        // Clips never popped are undone first and the save from begin last, the reverse of the
        // order in which they were taken.
        for (; clipDepth_ > 0; --clipDepth_)
            cairo_restore(cr_);
        if (!doubleBuffered_)
            cairo_restore(cr_); // the save taken at begin
        cairo_surface_flush(cairo_get_target(cr_));
        cairo_destroy(cr_);
    }
    if (windowCr_)
        cairo_destroy(windowCr_);
    // Gives up only this painter's reference; the cache's own keeps the pixels for the next pass.
    if (buffer_)
        cairo_surface_destroy(buffer_);
    cr_ = nullptr;
    windowCr_ = nullptr;
    buffer_ = nullptr;
    window_ = nullptr;
    clipDepth_ = 0;
    clips_.clear();
    doubleBuffered_ = false;
    presented_ = false;
    client_ = JxSize{};
    dirty_ = detail::WinRect{};
}

void JxCairoPainter::finish()
{
    // Ends nothing: it only lets flushGdi copy the buffer, and the pass stays open until present.
    finished_ = true;
}

void* JxCairoPainter::nativeHandle()
{
    // Borrowed and null outside a pass. With a back buffer this is the buffer's context, not the
    // window's.
    return cr_;
}

void JxCairoPainter::clear(const JxColor& color)
{
    if (!cr_)
        return;
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    detail::setSourceColor(cr_, color);
    cairo_paint(cr_); // the clip extents
}

void JxCairoPainter::pushClip(const JxRect& rect)
{
    if (!cr_)
        return;
    // Saved before clipping, so that the restore in popClip brings the wider clip back. Cairo's
    // saves, the depth and the stack grow together, the stack holding one entry more for the
    // extents.
    cairo_save(cr_);
    ++clipDepth_;
    // Cut to the current clip, so nesting can only narrow: 0 to 100 followed by 50 to 150 leaves
    // 50 to 100. A rectangle that misses gives an empty box, and nothing is drawn until the pop.
    const detail::ClipBox box = clip_().cut(detail::ClipBox::of(rect.x, rect.y, rect.width, rect.height));
    clips_.push_back(box);
    cairo_rectangle(cr_, static_cast<double>(box.left), static_cast<double>(box.top),
                    static_cast<double>(box.right - box.left), static_cast<double>(box.bottom - box.top));
    cairo_clip(cr_);
}

void JxCairoPainter::popClip()
{
    // A pop without a push is ignored; it would otherwise undo the save from begin and remove the
    // extents.
    if (!cr_ || clipDepth_ <= 0)
        return;
    cairo_restore(cr_);
    --clipDepth_;
    clips_.pop_back();
}

void JxCairoPainter::drawImage(const JxRect& target, const JxImage& image, const JxRect* source)
{
    if (!cr_ || target.isEmpty() || image.width <= 0 || image.height <= 0 || image.format != 1)
        return;
    // The bytes must cover every row; a short image would be read past its end.
    const std::uint64_t needed = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 4;
    if (image.bytes.size() < needed)
        return;
    long long x = 0, y = 0, w = image.width, h = image.height;
    if (source) {
        if (source->isEmpty())
            return;
        x = source->x, y = source->y, w = source->width, h = source->height;
        // A source from -10 with width 50 becomes 0 with width 40. One wholly outside the image
        // ends with a width or height of 0 or less and draws nothing.
        if (x < 0) { w += x; x = 0; }
        if (y < 0) { h += y; y = 0; }
        w = std::min<long long>(w, image.width - x);
        h = std::min<long long>(h, image.height - y);
        if (w <= 0 || h <= 0)
            return;
    }
    // Limits only the area filled. The scale below still uses the full target, so a partly clipped
    // image keeps its place and size.
    const detail::ClipBox box = clip_().cut(detail::ClipBox::of(target.x, target.y, target.width, target.height));
    if (box.isEmpty())
        return;
    cairo_surface_t* pixels = premultipliedCopy(image, static_cast<int>(x), static_cast<int>(y),
                                                static_cast<int>(w), static_cast<int>(h));
    if (!pixels)
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pixels);
    cairo_matrix_t matrix;
    // The matrix leads from target to image coordinates. With the target at 100, 200 wide, and 50
    // source pixels, the scale is 0.25 and x = 300 maps to (300 - 100) * 0.25 = 50.
    cairo_matrix_init_scale(&matrix, static_cast<double>(w) / target.width, static_cast<double>(h) / target.height);
    cairo_matrix_translate(&matrix, -static_cast<double>(target.x), -static_cast<double>(target.y));
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
    // Past its edges the copy repeats its own border pixels, never a neighbour's.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_set_source(cr_, pattern);
    cairo_rectangle(cr_, static_cast<double>(box.left), static_cast<double>(box.top),
                    static_cast<double>(box.right - box.left), static_cast<double>(box.bottom - box.top));
    cairo_fill(cr_);
    // The context and the pattern hold references of their own, so these calls give up only the
    // ones taken here.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(pixels);
}

} // namespace jx
