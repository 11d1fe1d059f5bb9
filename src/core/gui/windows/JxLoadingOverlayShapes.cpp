/*
 * Turns the panel and spinner of a loading overlay into a flat list of blended shapes, then draws
 * such a list with Cairo. The builders only append to the caller's list and need no drawing
 * context, so their results can be compared as data. List order is painting order: shadows come
 * before the panel, glows before the strokes they surround. The colour helpers clamp what they
 * return, and the drawing step alone touches the context, whose pen settings it leaves changed.
 */
#include "core/gui/windows/JxLoadingOverlayShapes.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace jx::detail {
namespace {

constexpr double kPi = std::numbers::pi;

float clampAlpha(double a) noexcept { return a > 0.0 ? static_cast<float>(std::min(a, 1.0)) : 0.0f; }

void add(std::vector<JxOverlayShape>& out, JxOverlayShape::Kind kind, double x, double y, double w, double h,
         double r, const JxLoadingOverlayColor& color)
{
    JxOverlayShape s;
    s.kind = kind, s.x = x, s.y = y, s.w = w, s.h = h, s.r = r, s.color = color;
    out.push_back(s);
}

void circle(std::vector<JxOverlayShape>& out, double cx, double cy, double r, const JxLoadingOverlayColor& c)
{
    add(out, JxOverlayShape::Circle, cx, cy, 0, 0, r, c);
}

// Three discs of diameter D, D - (T + 4), ... at the centre; alpha (per x i + base) x glow.
void glowDiscs(std::vector<JxOverlayShape>& out, int cx, int cy, const JxRect& sq, const JxOverlaySpinnerValues& v,
               double base, double per)
{
    // A 48-pixel square with thickness 6 gives diameters 60, 50 and 40. With base 0.08 and per
    // 0.05 their factors are 0.08, 0.13 and 0.18, and the overlap brightens the centre further.
    int d = std::max(12, std::min(sq.width, sq.height) + 2 * v.thickness);
    for (int i = 0; i < 3; ++i) {
        // Small squares with thick pens run out of diameter: side 4 and thickness 10 give 24, 10
        // and -4, and the last is skipped.
        if (d > 0) {
            // The disc's box starts at (cx - D / 2, cy - D / 2), integer halves.
            const double left = cx - d / 2, top = cy - d / 2;
            // For an odd diameter the integer half moves the centre by half a pixel: 61 puts it at
            // cx + 0.5.
            circle(out, left + d / 2.0, top + d / 2.0, d / 2.0, overlayWithAlpha(v.glow, per * i + base));
        }
        d -= v.thickness + 4;
    }
}

// alphaByte: the overlay's own conversion of the colour's alpha.
void setSource(cairo_t* cr, const JxLoadingOverlayColor& c, int alphaByte)
{
    cairo_set_source_rgba(cr, std::clamp(c.red, 0, 255) / 255.0, std::clamp(c.green, 0, 255) / 255.0,
                          std::clamp(c.blue, 0, 255) / 255.0, alphaByte / 255.0);
}

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double requested)
{
    w = std::max(w, 0.0), h = std::max(h, 0.0);
    const double r = overlayCornerRadius(w, h, requested);
    cairo_new_path(cr);
    if (r <= 0.0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Each cairo_arc first draws a line from the current point to its own start, which supplies
    // the straight edges. The arcs must therefore stay in this order, clockwise from the top left
    // corner.
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_arc(cr, x + w - r, y + r, r, 1.5 * kPi, 2.0 * kPi);
    cairo_arc(cr, x + w - r, y + h - r, r, 0.0, 0.5 * kPi);
    cairo_arc(cr, x + r, y + h - r, r, 0.5 * kPi, kPi);
    cairo_close_path(cr);
}

} // namespace

JxLoadingOverlayColor overlayWithAlpha(const JxLoadingOverlayColor& color, double factor) noexcept
{
    JxLoadingOverlayColor out = color;
    out.alpha = clampAlpha(static_cast<double>(clampAlpha(color.alpha)) * factor);
    return out;
}

JxLoadingOverlayColor overlayMix(const JxLoadingOverlayColor& trail, const JxLoadingOverlayColor& spinner,
                                 double t) noexcept
{
    t = std::clamp(t, 0.0, 1.0);
    auto channel = [t](int a, int b) {
        return std::clamp(static_cast<int>(std::lround(a * (1.0 - t) + b * t)), 0, 255);
    };
    JxLoadingOverlayColor out{channel(trail.red, spinner.red), channel(trail.green, spinner.green),
                              channel(trail.blue, spinner.blue), 0.0f};
    // Colour and alpha are mixed independently, as fits straight alpha: a transparent trail still
    // tints the mix with its channels.
    out.alpha = clampAlpha(clampAlpha(trail.alpha) * (1.0 - t) + clampAlpha(spinner.alpha) * t);
    return out;
}

double overlaySegmentIntensity(int k, int n) noexcept
{
    if (n <= 0) {
        return 1.0;
    }
    const double f = 1.0 - static_cast<double>(k) / n;
    // The floor keeps the far segments visible. For n = 12, k = 6 gives 0.125, while k = 7 would
    // give about 0.072 and is raised to 0.08, as are those behind it.
    return std::clamp(f * f * f, 0.08, 1.0);
}

double overlayCornerRadius(double width, double height, double requested) noexcept
{
    if (requested < 0.0) {
        return 0.0;
    }
    // A request of 20 on a 100 x 30 box is cut to 15, so opposite corners cannot overlap.
    const double r = std::min(std::min(std::max(width, 0.0), std::max(height, 0.0)) / 2.0, requested);
    return r > 0.0 ? r : 0.0;
}

void overlayPanelShapes(const JxRect& box, int radius, const JxLoadingOverlayColor& panel,
                        const JxLoadingOverlayColor& border, const JxLoadingOverlayColor& shadow,
                        std::vector<JxOverlayShape>& out)
{
    const double x = box.x, y = box.y, w = box.width, h = box.height;
    for (int k = 0; k <= 5; ++k) {
        // From k = 0 to 5 the spread shrinks from 24 to 4 and the alpha factor from 0.28 to 0.13.
        // The largest layer is drawn first, and the layers add up towards the box. paintWithCairo_
        // tests visibility with the largest spread.
        const int spread = 24 - 4 * k, weight = 6 - k;
        // The top edge stays; each layer grows sideways and downwards.
        add(out, JxOverlayShape::RoundedFill, x - spread / 2, y, std::max(0.0, w + spread), std::max(0.0, h + spread),
            static_cast<double>(radius) + spread / 2, overlayWithAlpha(shadow, weight * 0.03 + 0.1));
    }
    add(out, JxOverlayShape::RoundedFill, x, y, w, h, radius, panel);
    add(out, JxOverlayShape::RoundedStroke, x, y, w, h, radius, border);
}

void overlaySpinnerShapes(const JxRect& sq, const JxOverlaySpinnerValues& v, std::vector<JxOverlayShape>& out)
{
    const int cx = sq.x + sq.width / 2, cy = sq.y + sq.height / 2;
    // At least 1, because n is a divisor in the phase and angle calculations below.
    const int t = v.thickness, n = std::max(1, v.count);
    const int side = std::min(sq.width, sq.height);
    // Brings a phase outside the range back into 0..n-1, negative ones too: -1 with n = 12 becomes
    // 11.
    const int phase = ((v.phase % n) + n) % n;
    if (v.style == JxOverlaySpinnerValues::Segments) {
        const double ro = side * 0.5 - 2.0;
        const double ri = std::max(ro - std::min(sq.width / 2, v.length), 3.0);
        // The glow line ends a little beyond the segment. For side 48 and thickness 6 it ends at
        // 24.7, and its 11-wide round pen reaches 30.2 from the centre, 6.2 past the square and
        // within overlaySpinnerReach's 9.
        const double rg = ro + std::max(0.45 * t, 2.0);
        glowDiscs(out, cx, cy, sq, v, 0.08, 0.05);
        const int rd = std::max(2, t / 2 + 1);
        for (int a = 0; a < n; ++a) {
            const double intensity = overlaySegmentIntensity((phase - a + n) % n, n);
            const double angle = 2.0 * kPi * a / n - kPi / 2.0;
            const double ca = std::cos(angle), sa = std::sin(angle);
            const JxLoadingOverlayColor mix = overlayMix(v.trail, v.spinner, intensity);
            // Glow, stroke and tip go in segment by segment, so where neighbours overlap near the
            // centre, a later glow tints the earlier stroke.
            add(out, JxOverlayShape::Line, cx + ri * ca, cy + ri * sa, cx + rg * ca, cy + rg * sa, t + 5.0,
                overlayWithAlpha(v.glow, 0.38 * intensity + 0.12));
            add(out, JxOverlayShape::Line, cx + ri * ca, cy + ri * sa, cx + ro * ca, cy + ro * sa, t, mix);
            circle(out, cx + ro * ca, cy + ro * sa, rd, overlayWithAlpha(mix, 0.52 * intensity + 0.12));
        }
        // Added last to cover the inner ends of the segments where they crowd together.
        circle(out, cx, cy, std::max(3, t), overlayWithAlpha(v.spinner, 0.95));
        return;
    }
    const bool minimal = v.style == JxOverlaySpinnerValues::MinimalRing;
    // Pulls the arc inwards to leave room for the pen: side 48 and thickness 6 give 18, and the
    // 7-wide head stroke reaches only 21.5 of the available 24.
    const double r = side * 0.5 - std::max(t, 3);
    const int steps = std::max(18, 3 * n);
    const double sweep = v.sweep * kPi / 180.0;
    const double head = 2.0 * kPi * phase / n - kPi / 2.0;
    if (!minimal) {
        glowDiscs(out, cx, cy, sq, v, 0.05, 0.03);
    }
    // Runs from the head backwards; each piece starts where the previous one ended, and the round
    // caps close the joints.
    for (int i = 0; i < steps; ++i) {
        const double u = std::pow(1.0 - static_cast<double>(i) / steps, minimal ? 2.2 : 1.6);
        const double from = head - (static_cast<double>(i) / steps) * sweep;
        const double to = head - (static_cast<double>(i + 1) / steps) * sweep;
        const double width = minimal ? std::max(1.0, std::round((0.18 * u + 0.72) * t))
                                     : std::max(1.0, std::round((0.3 * u + 0.82) * t));
        add(out, JxOverlayShape::Line, cx + r * std::cos(from), cy + r * std::sin(from), cx + r * std::cos(to),
            cy + r * std::sin(to), width, overlayMix(v.trail, v.spinner, u));
    }
    if (!minimal) {
        circle(out, cx + r * std::cos(head), cy + r * std::sin(head), std::max(3, t / 2 + 1),
               overlayWithAlpha(v.spinner, 0.95));
    }
}

// Overwrites the context's source, antialiasing, operator, pen settings and current path.
void drawOverlayShapes(void* cairoContext, const std::vector<JxOverlayShape>& shapes)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    if (cr == nullptr) {
        return;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const JxOverlayShape& s : shapes) {
        // A backdrop is let through even at alpha 0, where painting with OVER changes nothing.
        if (s.color.alpha <= 0.0f && s.kind != JxOverlayShape::Backdrop) {
            continue; // invisible
        }
        setSource(cr, s.color, JxLoadingOverlay::alphaByte_(s.color.alpha));
        switch (s.kind) {
        case JxOverlayShape::Backdrop:
            cairo_paint(cr);
            break;
        case JxOverlayShape::RoundedFill:
            roundedPath(cr, s.x, s.y, s.w, s.h, s.r);
            cairo_fill(cr);
            break;
        case JxOverlayShape::RoundedStroke: {
            // An inset pen of width 1: the outline half a pixel inside the box.
            const double r = overlayCornerRadius(s.w, s.h, s.r);
            // A stroke is centred on its path, so for a box starting at x = 10 the path at 10.5
            // covers exactly the pixel from 10 to 11. Taking half a pixel off the radius keeps the
            // curve parallel to the panel's edge, and a negative request is passed on to give
            // square corners.
            roundedPath(cr, s.x + 0.5, s.y + 0.5, s.w - 1.0, s.h - 1.0, s.r < 0.0 ? -1.0 : std::max(0.0, r - 0.5));
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
            break;
        }
        case JxOverlayShape::Circle:
            if (s.r > 0.0) {
                // Without a fresh path, cairo_arc would join the circle to any point left over
                // from earlier.
                cairo_new_path(cr);
                cairo_arc(cr, s.x, s.y, s.r, 0.0, 2.0 * kPi);
                cairo_fill(cr);
            }
            break;
        case JxOverlayShape::Line:
            cairo_new_path(cr);
            cairo_move_to(cr, s.x, s.y);
            cairo_line_to(cr, s.w, s.h);
            cairo_set_line_width(cr, s.r);
            cairo_stroke(cr);
            break;
        }
    }
}

} // namespace jx::detail
