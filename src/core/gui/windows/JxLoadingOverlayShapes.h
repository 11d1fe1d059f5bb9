// JxLoadingOverlayShapes.h: the alpha-blended picture of a loading overlay as a list of
// simple shapes (device coordinates, straight alpha), built from resolved values and
// then drawn with Cairo. Tests read the list; the overlay's paint draws it.
//   std::vector<jx::detail::JxOverlayShape> shapes;
//   jx::detail::overlaySpinnerShapes(square, values, shapes);
// Pure functions; GUI thread only for drawing.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/windows/JxLoadingOverlay.h"

#include <vector>

namespace jx::detail {

struct JxOverlayShape {
    enum Kind {
        Backdrop,      // the whole clip
        RoundedFill,   // x, y, w, h with corner radius r (cut to half the shorter side)
        RoundedStroke, // the same outline, an inset pen of width 1
        Circle,        // centre x, y, radius r
        Line,          // from x, y to w, h, pen width r, round caps
    };
    Kind kind = Backdrop;
    double x = 0, y = 0, w = 0, h = 0, r = 0;
    JxLoadingOverlayColor color;
    friend bool operator==(const JxOverlayShape&, const JxOverlayShape&) = default;
};

// What a spinner frame is drawn from.
struct JxOverlaySpinnerValues {
    JxLoadingOverlayColor spinner, trail, glow;
    int thickness = 6;
    int count = 12;
    int length = 18;
    int sweep = 220;
    int phase = 0; // below count
    enum Style { Segments, Ring, MinimalRing } style = Segments;
};

// The radius a rounded path really uses: at most half the shorter side; 0 or less (or a
// negative request) makes square corners.
double overlayCornerRadius(double width, double height, double requested) noexcept;
// Six shadow layers, the panel and its border.
void overlayPanelShapes(const JxRect& box, int radius, const JxLoadingOverlayColor& panel,
                        const JxLoadingOverlayColor& border, const JxLoadingOverlayColor& shadow,
                        std::vector<JxOverlayShape>& out);
// Glow discs, then segments (glow stroke, stroke, tip dot each) and the centre dot; or
// the ring's discs, steps and head dot.
void overlaySpinnerShapes(const JxRect& square, const JxOverlaySpinnerValues& values,
                          std::vector<JxOverlayShape>& out);
// How far a spinner's shapes reach past its square, antialiasing included: the glow
// discs by the thickness, the segments' glow pens by a pixel more.
constexpr int overlaySpinnerReach(int thickness) noexcept { return thickness + 3; }
// Draws the shapes on a cairo_t* in order; the caller saves and restores its state.
void drawOverlayShapes(void* cairoContext, const std::vector<JxOverlayShape>& shapes);
// The colour with its alpha (clamped to 0..1) times a factor, clamped again.
JxLoadingOverlayColor overlayWithAlpha(const JxLoadingOverlayColor& color, double factor) noexcept;
// Trail and spinner mixed by t in 0..1 (0: trail): channels rounded, alphas mixed.
JxLoadingOverlayColor overlayMix(const JxLoadingOverlayColor& trail, const JxLoadingOverlayColor& spinner,
                                 double t) noexcept;
// Segment intensity at distance k behind the head of n: (1 - k/n)^3 within 0.08..1.
double overlaySegmentIntensity(int k, int n) noexcept;

} // namespace jx::detail
