// The overlay's painting: alpha-blended with Cairo on the painter's context, or, for a
// painter without a usable one, opaque through the painter with colours darkened by
// their alpha. The caption goes through the painter in both cases.
#include "core/gui/windows/JxLoadingOverlay.h"

#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/windows/JxLoadingOverlayShapes.h"
#include "core/gui/windows/JxOverlaySpinnerCache.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace jx {
namespace {

constexpr double kPi = std::numbers::pi;

using Color = JxLoadingOverlayColor;

// The comparison is false for NaN as well as for negatives, so both come out as 0.
float clampAlpha(float a) noexcept { return a > 0.0f ? std::min(a, 1.0f) : 0.0f; }

JxColor rgbOf(const Color& c) noexcept
{
    return {std::clamp(c.red, 0, 255), std::clamp(c.green, 0, 255), std::clamp(c.blue, 0, 255)};
}

// Red, green and blue times a factor in 0..1, rounded.
JxColor scaled(const Color& c, double factor) noexcept
{
    // Factor and channels are both clamped, so any finite input still gives 0..255. A channel of
    // 200 at factor 0.12 becomes 24.
    factor = std::clamp(factor, 0.0, 1.0);
    auto ch = [factor](int v) {
        return std::clamp(static_cast<int>(std::lround(std::clamp(v, 0, 255) * factor)), 0, 255);
    };
    return {ch(c.red), ch(c.green), ch(c.blue)};
}

int roundToInt(double v) noexcept
{
    // The lower bound is written as a subtraction because 2147483648L does not fit where long has
    // 32 bits.
    return static_cast<int>(std::clamp(std::lround(v), -2147483647L - 1L, 2147483647L));
}

} // namespace

// Tries the cheap ways first: a spinner frame or caption already held by spinnerCache_ is copied
// and the method returns. Otherwise it paints what the area calls for and offers the result to the
// cache for later steps. Both early returns leave lastLayout_ and captionNow_ as the last full
// paint set them.
void JxLoadingOverlay::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    // Shown again after its window was hidden: the animation goes on from here.
    startAnimation_();
    JxPainter& painter = *target.painter;
    // Asked before the request counters below start afresh for the next paint.
    const bool onlyStep = onlyStepSinceLastPaint_();
    requestsSeen_ = detail::repaintRequests(nativeWindow().window);
    ownRequests_ = 0;
    const JxRect keptCaption = captionNow_;
    if (!onlyStep && spinnerCache_) {
        // Something under the spinner or the caption may have changed.
        if (JxRect::intersects(target.area, stepSquare_))
            spinnerCache_->dropComposed();
        if (JxRect::intersects(target.area, keptCaption))
            spinnerCache_->dropCaptions();
    }
    // True when the area lies wholly inside the square: {10, 10, 20, 20} within {0, 0, 40, 40}
    // intersects to itself. A larger area cannot be served by the copy alone, since its pixels
    // outside the square would stay unpainted.
    const bool withinStep = !stepSquare_.isEmpty() && detail::intersectRect(target.area, stepSquare_) == target.area;
    if (onlyStep && withinStep && spinnerCache_ && painter.nativeHandle() != nullptr &&
        spinnerCache_->drawComposed(painter.nativeHandle(), phase_, composedSquare_)) {
        return;
    }
    const bool withinCaption = !keptCaption.isEmpty() && detail::intersectRect(target.area, keptCaption) == target.area;
    // The text itself selects the picture, so a caption that alternates between texts finds each
    // one separately. A miss falls through to the full paint.
    if (onlyStep && withinCaption && spinnerCache_ && painter.nativeHandle() != nullptr &&
        spinnerCache_->drawCaption(painter.nativeHandle(), text_, shiftedCaption_(keptCaption))) {
        return;
    }
    const JxLoadingOverlayLayout layout = computeLayout_(); // once per paint
    // A false return comes before anything is drawn, so the fallback does not paint over a
    // half-finished picture.
    if (!paintWithCairo_(painter, layout)) {
        paintWithPainter_(painter, layout);
    }
    // An animation frame repaints the spinner only: the caption's layout is not redone.
    const JxRect caption = captionArea_(layout);
    if (JxRect::intersects(caption, target.area)) {
        paintText_(painter, layout);
    }
    // The square includes the glow around the spinner. Thickness 6 gives a reach of 9, so a 48 x
    // 48 spinner at (100, 100) has its square at (91, 91), 66 wide and high.
    const int reach = detail::overlaySpinnerReach(spinnerThickness());
    const JxRect square{layout.spinner.x - reach, layout.spinner.y - reach, layout.spinner.width + 2 * reach,
                        layout.spinner.height + 2 * reach};
    // Frames kept for the old square show the wrong place or size, so they go as soon as it
    // changes.
    if (square != stepSquare_) {
        stepSquare_ = square;
        stepCount_ = spinnerSegmentCount();
        if (spinnerCache_)
            spinnerCache_->dropComposed();
    }
    // A step's frame finished with all of its square painted: kept, to be copied next time.
    if (animationTicked_ && spinnerCache_ && painter.nativeHandle() != nullptr &&
        detail::intersectRect(square, target.area) == square) {
        // The containment test is the reverse of the earlier one: here the square must lie inside
        // the painted area, or the kept frame would include pixels this paint did not renew. The
        // cache works on the native context, hence the mapping to device coordinates.
        const JxRect device = painter.mapRect(square);
        if (device != composedSquare_) {
            spinnerCache_->dropComposed();
            composedSquare_ = device;
        }
        if (spinnerCache_->keepComposed(painter.nativeHandle(), phase_ % stepCount_, composedSquare_)) {
            spinnerCache_->keepShown(nativeWindow().window, painter.nativeHandle(), phase_ % stepCount_,
                                     composedSquare_);
        }
    }
    // The busy caption's texts likewise, each once painted whole.
    if (animationTicked_ && spinnerCache_ && painter.nativeHandle() != nullptr && layout.hasText &&
        detail::intersectRect(caption, target.area) == caption && !JxRect::intersects(caption, square)) {
        // Each text keeps its own caption's pixels; what the panel and the spinner are
        // must not move under them.
        const JxRect device = painter.mapRect(caption);
        // Reached only when caption and spinner square do not overlap; otherwise a kept caption
        // would carry one spinner step along with it. A caption at (40, 90) that maps to (240,
        // 190) has the shift (200, 100).
        const JxPoint shift{device.x - caption.x, device.y - caption.y};
        // lastLayout_ still describes the previous full paint here, because it is replaced only at
        // the end. The caption's own rectangle is not compared: it may differ from text to text
        // without making the other pictures stale.
        if (!lastLayout_ || lastLayout_->box != layout.box || lastLayout_->spinner != layout.spinner ||
            shift != captionShift_) {
            spinnerCache_->dropCaptions();
            captionShift_ = shift;
        }
        if (spinnerCache_->keepCaption(painter.nativeHandle(), text_, device)) {
            spinnerCache_->keepShownCaption(nativeWindow().window, painter.nativeHandle(), text_, device);
        }
    }
    lastLayout_ = layout;
    captionNow_ = caption;
}

// Collects backdrop, panel and spinner as shapes in device coordinates and draws them in that
// order. True means the Cairo path handled the paint, even if everything was clipped away; false
// means the context was missing or in error and was not touched.
bool JxLoadingOverlay::paintWithCairo_(JxPainter& painter, const JxLoadingOverlayLayout& layout)
{
    auto* cr = static_cast<cairo_t*>(painter.nativeHandle());
    if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        return false;
    }
    const JxRect whole = painter.mapRect({0, 0, width(), height()});
    const JxRect box = painter.mapRect(layout.box);
    const JxRect square = painter.mapRect(layout.spinner);

    cairo_save(cr); // the painter's clip holds inside; its state comes back after
    // Cairo keeps 24.8 fixed point: clip in doubles to what the context can show, and skip
    // shapes outside it, so far-off coordinates never reach a path.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // The drawable region is the overlap of the overlay and the context's clip. If they do not
    // meet, left >= right or top >= bottom and the drawing is skipped.
    const double left = std::max<double>(whole.x, x1), top = std::max<double>(whole.y, y1);
    const double right = std::min(double(whole.x) + whole.width, x2);
    const double bottom = std::min(double(whole.y) + whole.height, y2);
    // The comparisons are strict, so a shape that merely touches the edge counts as outside.
    auto visible = [&](double x, double y, double w, double h) {
        return x < right && left < x + w && y < bottom && top < y + h;
    };
    if (left < right && top < bottom) {
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        cairo_clip(cr);
        std::vector<detail::JxOverlayShape> shapes;
        // Only a starting capacity. A backdrop, 8 panel shapes and a 12-segment spinner with 3 +
        // 36 + 1 shapes make 49.
        shapes.reserve(112);
        if (showBackdrop_) {
            // Backdrop is the default kind and fills the current clip, which was just narrowed to
            // the overlay, so it needs no coordinates.
            detail::JxOverlayShape backdrop;
            backdrop.color = backdropColor_();
            shapes.push_back(backdrop);
        }
        // The margins match the widest shadow layer in overlayPanelShapes: 12 to each side, 24
        // downwards and nothing above. If that layer grows, these must grow too, or a shadow at
        // the clip's edge vanishes.
        if (showPanel_ && visible(box.x - 12.0, box.y, box.width + 24.0, box.height + 24.0)) {
            detail::overlayPanelShapes(box, boxRadius(), panelColor_(), panelBorderColor_(), panelShadowColor_(),
                                       shapes);
        }
        // Marks where the spinner's shapes begin, so they can be split off for the cache below.
        const std::size_t spinnerFrom = shapes.size();
        int spinnerPhase = 0;
        const int t = spinnerThickness();
        // A generous bound used only for the visibility test: 20 for thickness 6, where the cached
        // square uses 9.
        const double reach = 2.0 * t + 8.0; // glow discs and pens past the square
        if (visible(square.x - reach, square.y - reach, square.width + 2 * reach, square.height + 2 * reach)) {
            detail::JxOverlaySpinnerValues v;
            v.spinner = spinnerColor_(), v.trail = spinnerTrailColor_(), v.glow = spinnerGlowColor_();
            v.thickness = t;
            v.count = spinnerSegmentCount(), v.length = spinnerSegmentLength(), v.sweep = spinnerSweepDegrees();
            v.phase = phase_ % v.count;
            const JxString style = resolvedSpinnerStyle();
            // A style name other than "segments" and "ring" is drawn as the minimal ring.
            v.style = style == "segments"   ? detail::JxOverlaySpinnerValues::Segments
                      : style == "ring"     ? detail::JxOverlaySpinnerValues::Ring
                                            : detail::JxOverlaySpinnerValues::MinimalRing;
            detail::overlaySpinnerShapes(square, v, shapes);
            spinnerPhase = v.phase;
        }
        if (spinnerCache_ && animationTicked_ && shapes.size() > spinnerFrom) {
            // Running: each frame's strokes are drawn once, then copied.
            const std::vector<detail::JxOverlayShape> spinner(shapes.begin() + static_cast<std::ptrdiff_t>(spinnerFrom),
                                                              shapes.end());
            // The spinner's shapes were copied out first, as this cuts them from the list.
            // Backdrop and panel must be on the context before the spinner is blended over them.
            shapes.resize(spinnerFrom);
            detail::drawOverlayShapes(cr, shapes);
            const int r = detail::overlaySpinnerReach(t);
            // If the cache cannot supply the frame, the same shapes are stroked directly, so the
            // spinner still appears.
            if (!spinnerCache_->draw(cr, spinnerPhase,
                                     {square.x - r, square.y - r, square.width + 2 * r, square.height + 2 * r}, spinner)) {
                detail::drawOverlayShapes(cr, spinner);
            }
        } else {
            detail::drawOverlayShapes(cr, shapes);
        }
    }
    // Also undoes the pen, operator and antialias settings made by drawOverlayShapes.
    cairo_restore(cr);
    return true;
}

// Repeats the Cairo picture with plain painter calls and fewer layers. The spinner's geometry
// follows the same formulas as overlaySpinnerShapes, so a change to radii, angles or fading
// belongs in both.
void JxLoadingOverlay::paintWithPainter_(JxPainter& painter, const JxLoadingOverlayLayout& layout)
{
    if (showBackdrop_) {
        const JxColor backdrop = premultipliedColor_(backdropColor_());
        painter.fillRect({0, 0, width(), height()}, backdrop, backdrop, 0);
    }
    if (showPanel_) {
        const int radius = boxRadius();
        const JxColor shadow = premultipliedColor_(panelShadowColor_());
        const JxRect b = layout.box;
        // One offset copy, 4 right and 8 down, stands in for the six blended shadow layers. It
        // goes first so that the panel covers all but its edge.
        painter.fillRoundedRect({b.x + 4, b.y + 8, b.width, b.height}, radius, shadow, shadow, 0);
        painter.fillRoundedRect(b, radius, premultipliedColor_(panelColor_()), premultipliedColor_(panelBorderColor_()),
                                1);
    }
    const JxRect sq = layout.spinner;
    const int t = spinnerThickness(), n = spinnerSegmentCount(), phase = phase_ % n;
    const int cx = sq.x + sq.width / 2, cy = sq.y + sq.height / 2;
    const Color spinner = spinnerColor_(), trail = spinnerTrailColor_(), glow = spinnerGlowColor_();
    const JxString style = resolvedSpinnerStyle();
    const int side = std::min(sq.width, sq.height);
    if (style == "segments") {
        const int a = std::max(10, 2 * t + side);
        // A glow alpha of 0.5 gives the factor 0.12. The smaller, brighter disc follows and is
        // painted over the middle of this one.
        const JxColor outer = scaled(glow, std::min(1.0, 0.24 * clampAlpha(glow.alpha)));
        const JxColor inner = scaled(glow, std::min(1.0, 0.38 * clampAlpha(glow.alpha)));
        painter.fillEllipse({cx - a / 2, cy - a / 2, a, a}, outer, outer, 0);
        painter.fillEllipse({cx - a / 3, cy - a / 3, 2 * a / 3, 2 * a / 3}, inner, inner, 0);
        const double ro = side * 0.5 - 2.0;
        // For side 48 and length 18, ro is 22 and ri is 4. The floor of 3 keeps long segments from
        // meeting at the centre.
        const double ri = std::max(ro - std::min(sq.width / 2, spinnerSegmentLength()), 3.0);
        for (int i = 0; i < n; ++i) {
            // Steps behind the head, wrapped round the circle: phase 2, i = 11 and n = 12 give k =
            // 3. Adding n keeps the dividend from going negative, where % would give a negative
            // result.
            const int k = (phase - i + n) % n;
            const double intensity = detail::overlaySegmentIntensity(k, n);
            // Subtracting a quarter turn puts segment 0 at the top; y grows downwards, so the
            // numbering runs clockwise.
            const double angle = 2.0 * kPi * i / n - kPi / 2.0;
            const double ca = std::cos(angle), sa = std::sin(angle);
            painter.drawLine(roundToInt(cx + ri * ca), roundToInt(cy + ri * sa), roundToInt(cx + ro * ca),
                             roundToInt(cy + ro * sa), rgbOf(detail::overlayMix(trail, spinner, intensity)), t);
        }
        const int dot = std::max(6, 2 * t);
        painter.fillEllipse({cx - dot / 2, cy - dot / 2, dot, dot}, rgbOf(spinner), rgbOf(trail), 1);
        return;
    }
    const bool minimal = style == "minimal-ring";
    if (!minimal) {
        const int d = std::max(10, side + 2 * t);
        const JxColor g = scaled(glow, std::min(1.0, 0.18 * clampAlpha(glow.alpha)));
        painter.fillEllipse({cx - d / 2, cy - d / 2, d, d}, g, g, 0);
    }
    const double r = side * 0.5 - std::max(t, 3);
    // The arc is made of short straight lines: 12 segments give 36 steps, about 6.1 degrees each
    // for a sweep of 220.
    const int steps = std::max(18, 3 * n);
    const double sweep = spinnerSweepDegrees() * kPi / 180.0;
    const double head = 2.0 * kPi * phase / n - kPi / 2.0;
    for (int i = 0; i < steps; ++i) {
        // Falls from 1 at the head towards 0 at the tail. Halfway along it is about 0.33 for the
        // ring and 0.22 for the minimal ring, whose tail therefore fades sooner.
        const double u = std::pow(1.0 - double(i) / steps, minimal ? 2.2 : 1.6);
        const double from = head - (double(i) / steps) * sweep, to = head - (double(i + 1) / steps) * sweep;
        // With t = 6 the ring narrows from 7 to 5 and the minimal ring from 5 to 4; the floor of 1
        // keeps thin pens drawable.
        const int w = minimal ? std::max(1, roundToInt((0.18 * u + 0.72) * t))
                              : std::max(1, roundToInt((0.3 * u + 0.82) * t));
        const Color mix = detail::overlayMix(trail, spinner, u);
        painter.drawLine(roundToInt(cx + r * std::cos(from)), roundToInt(cy + r * std::sin(from)),
                         roundToInt(cx + r * std::cos(to)), roundToInt(cy + r * std::sin(to)),
                         premultipliedColor_(mix), w);
    }
    if (!minimal) {
        // Painted last, so the dot covers the blunt start of the arc.
        const int dot = std::max(6, t + 2);
        const int hx = roundToInt(cx + r * std::cos(head)), hy = roundToInt(cy + r * std::sin(head));
        painter.fillEllipse({hx - dot / 2, hy - dot / 2, dot, dot}, rgbOf(spinner), rgbOf(trail), 1);
    }
}

void JxLoadingOverlay::paintText_(JxPainter& painter, const JxLoadingOverlayLayout& layout)
{
    if (!layout.hasText) {
        return;
    }
    const Color c = textColor_();
    // rgbOf drops the alpha, so a translucent text colour is painted at full strength.
    painter.drawText(layout.text, text_.trimmed(), 17, rgbOf(c), font());
}

} // namespace jx
