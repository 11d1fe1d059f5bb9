// The shapes of JxCairoPainter: whole-pixel fills, rings and straight lines without
// antialiasing; antialiased rounded boxes, ellipses, slanted lines and polygons.
#include "core/gui/paint/JxCairoPainter.h"

#include "core/gui/paint/JxCairoColor.h"
#include "core/gui/paint/JxCairoPath.h"

#include <algorithm>
#include <cmath>

namespace jx {
namespace {

// The angles handed to cairo_arc are in radians, so 2 * kPi is one full turn.
constexpr double kPi = 3.14159265358979323846;

// A pen of width n spans n pixels around its one-pixel line: offsets [-(n / 2), n - 1 - n / 2].
int penBefore(int n) noexcept { return n / 2; }
// The two sides add up to n - 1, as the ring pixel itself is the remaining one: a pen of 4 puts 2
// pixels before it and 1 after.
int penAfter(int n) noexcept { return n - 1 - n / 2; }

detail::ClipBox boxOf(const JxRect& r) noexcept
{
    return detail::ClipBox::of(r.x, r.y, r.width, r.height);
}

// Appends to the current path instead of starting a new one, which lets ring_ put the outer box
// and its hole into one fill.
void addRectangle(cairo_t* cr, const detail::ClipBox& b)
{
    cairo_rectangle(cr, static_cast<double>(b.left), static_cast<double>(b.top),
                    static_cast<double>(b.right - b.left), static_cast<double>(b.bottom - b.top));
}

// Traces a unit circle under a scaled matrix. Both sizes must be above 0, as a zero scale puts the
// cairo_t into a lasting error state; the callers check this first.
void ellipsePath(cairo_t* cr, double x, double y, double w, double h)
{
    cairo_save(cr);
    cairo_translate(cr, x + w / 2.0, y + h / 2.0);
    cairo_scale(cr, w / 2.0, h / 2.0);
    cairo_new_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
    cairo_close_path(cr);
    // The path is not part of the saved state and survives the restore, while the scale goes: a
    // later stroke would otherwise use a pen stretched by w / 2 and h / 2.
    cairo_restore(cr);
}

// Keeps the whole pen inside rect: at 20 wide with a pen of 4 the path is 16 wide and starts 2 in,
// so its stroke reaches from 0 to 20. Antialiasing is left to the caller.
void strokeInsetEllipse(cairo_t* cr, const JxRect& rect, const JxColor& color, int width)
{
    const double half = width / 2.0;
    const double w = rect.width - width, h = rect.height - width;
    detail::setSourceColor(cr, color);
    if (w <= 0 || h <= 0) {
        // The pen is as wide as the ellipse: the ring is the whole ellipse.
        ellipsePath(cr, rect.x, rect.y, rect.width, rect.height);
        cairo_fill(cr);
        return;
    }
    ellipsePath(cr, rect.x + half, rect.y + half, w, h);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

} // namespace

void JxCairoPainter::fillRect(const JxRect& rect, const JxColor& fill, const JxColor& border,
                              int borderWidth)
{
    if (!cr_ || rect.isEmpty())
        return;
    // The fill goes first because the ring overlaps it: a pen of 1 covers the outermost pixels of
    // the fill, and a pen of 3 also reaches one pixel outside rect.
    fillBox_(clip_().cut(boxOf(rect)), fill);
    if (borderWidth > 0)
        ring_(rect, borderWidth, border);
}

void JxCairoPainter::ring_(const JxRect& rect, int pen, const JxColor& color)
{
    // The outer ring [x, x + w) x [y, y + h) widened by the pen around it, in 64 bits. Cut
    // to the clip, outer minus inner is still the ring's visible part.
    const long long p = pen;
    // For x = 0, width = 10 and a pen of 3 this spans [-1, 11) and the hole below is [2, 8), so
    // the left band is pixels -1 to 1 and the right band 8 to 10.
    const detail::ClipBox outer{static_cast<long long>(rect.x) - penBefore(pen),
                                static_cast<long long>(rect.y) - penBefore(pen),
                                static_cast<long long>(rect.x) + rect.width + penAfter(pen),
                                static_cast<long long>(rect.y) + rect.height + penAfter(pen)};
    const detail::ClipBox shown = clip_().cut(outer);
    if (shown.isEmpty())
        return;
    // The mode stays set on cr_ after this call, so the antialiased shapes below set theirs again
    // before drawing.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    detail::setSourceColor(cr_, color);
    addRectangle(cr_, shown);
    // A ring no wider than two pens has no inside: with an outer width of 6 and a pen of 3 nothing
    // is left between the bands, so the box is filled whole.
    if (outer.right - outer.left > 2 * p && outer.bottom - outer.top > 2 * p) {
        const detail::ClipBox hole = clip_().cut(
            detail::ClipBox{outer.left + p, outer.top + p, outer.right - p, outer.bottom - p});
        if (!hole.isEmpty()) {
            // Both boxes run the same way round, so the winding rule would fill the hole too;
            // even-odd leaves it out. With the clip wholly inside the hole the two boxes are equal
            // and nothing is painted.
            addRectangle(cr_, hole);
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        }
    }
    cairo_fill(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void JxCairoPainter::drawRect(const JxRect& rect, const JxColor& color, int width)
{
    if (!cr_ || rect.isEmpty())
        return;
    ring_(rect, std::max(1, width), color);
}

void JxCairoPainter::drawDashedRect(const JxRect& rect, const JxColor& color, int width, int dash,
                                    int gap)
{
    (void)dash, (void)gap;
    if (!cr_ || rect.isEmpty())
        return;
    const int pen = std::max(1, width);
    // The pen reaches at most pen / 2 pixels outside rect, so growing by the full pen does not
    // skip a visible dash.
    if (!boxOf(rect).grown(pen).meets(clip_()))
        return;
    // The fixed pattern: dashes three pen widths long, gaps one, along the one-pixel ring.
    const double pattern[2] = {3.0 * pen, 1.0 * pen};
    // The dash must not outlive this call: the other strokes here do not reset it and would come
    // out dashed.
    cairo_save(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    detail::setSourceColor(cr_, color);
    cairo_set_line_width(cr_, pen);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_set_dash(cr_, pattern, 2, 0.0);
    // Comes to 0.5 for an odd pen and 0 for an even one, which puts the stroke's edges on pixel
    // borders: a pen of 2 gives 0.5 - 1 + 0.5 = 0 and covers pixels -1 and 0, as ring_ does.
    const double shift = 0.5 - penBefore(pen) + (pen - 1) / 2.0;
    cairo_rectangle(cr_, rect.x + shift, rect.y + shift, rect.width - 1.0, rect.height - 1.0);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void JxCairoPainter::drawLine(int x1, int y1, int x2, int y2, const JxColor& color, int width)
{
    if (!cr_)
        return;
    const int pen = std::max(1, width);
    if (x1 == x2 || y1 == y2) {
        if (x1 == x2 && y1 == y2)
            return; // GDI draws nothing for a line of no length
        long long left, top, w, h;
        if (y1 == y2) {
            // The end pixel x2 is dropped in both directions: 2 to 5 covers 2, 3, 4, while 5 to 2
            // starts at 3 and covers 3, 4, 5.
            left = x1 < x2 ? x1 : x2 + 1LL;
            w = std::abs(static_cast<long long>(x2) - x1);
            top = static_cast<long long>(y1) - penBefore(pen);
            h = pen;
        } else {
            top = y1 < y2 ? y1 : y2 + 1LL;
            h = std::abs(static_cast<long long>(y2) - y1);
            left = static_cast<long long>(x1) - penBefore(pen);
            w = pen;
        }
        fillBox_(clip_().cut(detail::ClipBox::of(left, top, w, h)), color);
        return;
    }
    // Cut to the clip widened past the pen and its round caps: the visible pixels stay.
    double ax = x1, ay = y1, bx = x2, by = y2;
    if (!detail::clipSegment(clip_().grown(2LL + pen), ax, ay, bx, by))
        return;
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    detail::setSourceColor(cr_, color);
    cairo_set_line_width(cr_, pen);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr_, ax, ay);
    cairo_line_to(cr_, bx, by);
    cairo_stroke(cr_);
}

void JxCairoPainter::roundedPath_(double x, double y, double w, double h, const double r[4])
{
    detail::roundedBoxPath(cr_, x, y, w, h, r);
}

void JxCairoPainter::strokeRoundedInset_(const JxRect& rect, const double radii[4],
                                         const JxColor& color, int width, bool roundCaps)
{
    const double half = width / 2.0;
    const double w = rect.width - width, h = rect.height - width;
    detail::setSourceColor(cr_, color);
    if (w <= 0 || h <= 0) {
        roundedPath_(rect.x, rect.y, rect.width, rect.height, radii);
        cairo_fill(cr_);
        return;
    }
    // Taking half the pen off each radius keeps the outer edge on the box's own curve: radius 8
    // with a pen of 4 strokes a radius of 6, which reaches out to 8. A radius below half the pen
    // becomes a corner point.
    const double inset[4] = {std::max(0.0, radii[0] - half), std::max(0.0, radii[1] - half),
                             std::max(0.0, radii[2] - half), std::max(0.0, radii[3] - half)};
    roundedPath_(rect.x + half, rect.y + half, w, h, inset);
    cairo_set_line_width(cr_, width);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr_);
}

void JxCairoPainter::fillRoundedRect(const JxRect& rect, int radius, const JxColor& fill,
                                     const JxColor& border, int borderWidth)
{
    // Without a radius the border changes place as well: ring_ centres it on the edge pixels,
    // while the rounded border lies wholly inside rect.
    if (radius <= 0) {
        fillRect(rect, fill, border, borderWidth);
        return;
    }
    if (!cr_ || rect.isEmpty() || !boxOf(rect).meets(clip_()))
        return;
    // The half is a whole number: a 15 x 9 box allows at most 4, so a radius of 20 becomes 4.
    const double r = std::min(radius, std::max(0, std::min(rect.width, rect.height) / 2));
    const double radii[4] = {r, r, r, r};
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    detail::setSourceColor(cr_, fill);
    roundedPath_(rect.x, rect.y, rect.width, rect.height, radii);
    cairo_fill(cr_);
    if (borderWidth > 0)
        strokeRoundedInset_(rect, radii, border, borderWidth, true);
}

void JxCairoPainter::fillRoundedRectCorners(const JxRect& rect, int tl, int tr, int br, int bl,
                                            const JxColor& fill, const JxColor& border,
                                            int borderWidth)
{
    if (tl == tr && tr == br && br == bl) {
        fillRoundedRect(rect, tl, fill, border, borderWidth);
        return;
    }
    if (tl <= 0 && tr <= 0 && br <= 0 && bl <= 0) {
        fillRect(rect, fill, border, borderWidth);
        return;
    }
    if (!cr_ || rect.isEmpty() || !boxOf(rect).meets(clip_()))
        return;
    double radii[4];
    detail::clampCornerRadii(rect, tl, tr, br, bl, radii);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    detail::setSourceColor(cr_, fill);
    roundedPath_(rect.x, rect.y, rect.width, rect.height, radii);
    cairo_fill(cr_);
    if (borderWidth > 0)
        strokeRoundedInset_(rect, radii, border, borderWidth, false);
}

void JxCairoPainter::fillEllipse(const JxRect& rect, const JxColor& fill, const JxColor& border,
                                 int borderWidth)
{
    if (!cr_ || rect.isEmpty() || !boxOf(rect).meets(clip_()))
        return;
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    detail::setSourceColor(cr_, fill);
    ellipsePath(cr_, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr_);
    if (borderWidth > 0)
        strokeInsetEllipse(cr_, rect, border, borderWidth);
}

void JxCairoPainter::drawEllipse(const JxRect& rect, const JxColor& color, int width)
{
    if (!cr_ || rect.isEmpty() || !boxOf(rect).meets(clip_()))
        return;
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    strokeInsetEllipse(cr_, rect, color, std::max(1, width));
}

void JxCairoPainter::fillPolygon(const JxPoint* points, int count, const JxColor& fill,
                                 const JxColor& border, int borderWidth)
{
    if (!cr_ || !points || count < 3)
        return;
    long long left = points[0].x, top = points[0].y, right = left, bottom = top;
    for (int i = 1; i < count; ++i) {
        left = std::min<long long>(left, points[i].x), right = std::max<long long>(right, points[i].x);
        top = std::min<long long>(top, points[i].y), bottom = std::max<long long>(bottom, points[i].y);
    }
    const long long pen = std::max(0, borderWidth);
    // Unlike the ellipse's, this border is centred on the outline and sticks out by half its
    // width, so the box is grown before the test.
    if (!detail::ClipBox{left, top, right + 1, bottom + 1}.grown(pen + 1).meets(clip_()))
        return;
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    cairo_new_path(cr_);
    cairo_move_to(cr_, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i)
        cairo_line_to(cr_, points[i].x, points[i].y);
    cairo_close_path(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD); // GDI+'s "alternate"
    detail::setSourceColor(cr_, fill);
    if (borderWidth > 0) {
        // Keeps the path for the border stroke; a plain fill would clear it.
        cairo_fill_preserve(cr_);
        detail::setSourceColor(cr_, border);
        cairo_set_line_width(cr_, borderWidth);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr_);
    } else {
        cairo_fill(cr_);
    }
    // The rounded boxes and ellipses fill without choosing a rule, so winding is put back for
    // them.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

} // namespace jx
