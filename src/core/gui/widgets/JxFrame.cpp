// JxFrame.cpp: the frame's settings, its frame width and its box painting.
#include "core/gui/widgets/JxFrame.h"

#include "core/gui/paint/JxPainter.h"

#include <algorithm>

namespace jx {
namespace {

constexpr const char* kFrameStyle = "\n            JxFrame {\n"
                                    "                background-color: rgb(255, 255, 255);\n"
                                    "                border-color: rgb(220, 224, 232);\n"
                                    "                border-width: 1px;\n"
                                    "                border-radius: 12px;\n"
                                    "            }\n        ";
constexpr int kMaxLineWidth = 20;
constexpr int kDefaultRadius = 10;

// The box's look: the frame's defaults, then what the resolved style declares.
struct FrameBoxLook {
    bool filled = true;
    JxColor background{255, 255, 255};
    float opacity = 1.0f;
    JxColor border{220, 224, 232};
    int borderWidth = 1;
    int corner[4] = {kDefaultRadius, kDefaultRadius, kDefaultRadius, kDefaultRadius}; // tl, tr, br, bl
};

// Layers the look from weakest to strongest, so the order of the tests matters. A null style keeps
// the defaults and the line width, with at least 1 for the border.
FrameBoxLook frameBoxLook(const JxResolvedStyle* style, int lineWidth)
{
    FrameBoxLook look;
    look.borderWidth = std::max(1, lineWidth);
    if (style == nullptr) {
        return look;
    }
    const JxResolvedStyle& s = *style;
    if (s.hasBackground) {
        // A fully transparent background turns the fill off, which later makes paintBox_ draw just
        // an outline.
        look.filled = s.backgroundAlpha > 0.0f;
        if (look.filled) {
            look.background = s.background;
        }
        look.opacity = s.backgroundAlpha;
    }
    if (s.hasBorderColor) {
        look.border = s.borderColor;
    }
    if (s.hasBorderWidth) {
        look.borderWidth = s.borderWidth;
    }
    // Tested after the width so that a border declared as none wins over a declared width.
    if (s.borderNone) {
        look.borderWidth = 0;
    }
    // The common radius goes in first and single corners overwrite it: radius 0 with a top left
    // radius of 8 gives {8, 0, 0, 0}.
    if (s.hasRadius) {
        std::fill(std::begin(look.corner), std::end(look.corner), s.radius);
    }
    const bool has[4] = {s.hasTopLeftRadius, s.hasTopRightRadius, s.hasBottomRightRadius, s.hasBottomLeftRadius};
    const int value[4] = {s.topLeftRadius, s.topRightRadius, s.bottomRightRadius, s.bottomLeftRadius};
    for (int i = 0; i < 4; ++i) {
        if (has[i]) {
            look.corner[i] = value[i];
        }
    }
    return look;
}

} // namespace

JxFrame::JxFrame(JxObject* parent) : JxWidget(parent) { applyDefaultFrameStyle_(); }

// The four settings go through their setters, so they are clamped and repainted like later
// changes. Calling this again replaces the own sheet and drops earlier settings.
void JxFrame::applyDefaultFrameStyle_()
{
    setStyleSheet(JxString(kFrameStyle));
    setFrameShape(kNoFrame);
    setFrameShadow(0);
    setLineWidth(1);
    setMidLineWidth(0);
}

void JxFrame::setFrameShape(int shape)
{
    if (frameShape_ != shape) {
        frameShape_ = shape;
        update();
    }
}

void JxFrame::setFrameShadow(int shadow)
{
    if (frameShadow_ != shadow) {
        frameShadow_ = shadow;
        update();
    }
}

void JxFrame::setLineWidth(int width)
{
    // There is no test for an equal value here, so each call repaints.
    lineWidth_ = std::clamp(width, 0, kMaxLineWidth);
    update();
}

void JxFrame::setMidLineWidth(int width)
{
    midLineWidth_ = std::clamp(width, 0, kMaxLineWidth);
    update();
}

// Reads the frame's own shape, not paintedFrameShape_, so a subclass that boxes itself without a
// shape still gets 0. Without sheet rules, line widths 2 and 3 give 5, and 0 and 0 give 1.
int JxFrame::frameWidth()
{
    if (frameShape_ == kNoFrame) {
        return 0;
    }
    if (!effectiveStyleSheet().rules().empty()) {
        const JxResolvedStyle& s = resolvedStyle_(-1);
        if (s.borderNone) {
            return 0;
        }
        return s.hasBorderWidth ? std::max(0, s.borderWidth) : 1;
    }
    return std::max(1, lineWidth_ + midLineWidth_);
}

// The box is painted before the children so that they lie on top of it. When preparePaint_ returns
// false, neither is painted.
void JxFrame::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    const bool styled = !effectiveStyleSheet().rules().empty();
    const int shape = paintedFrameShape_();
    // A null style tells frameBoxLook to use the built-in defaults with the line width.
    paintBox_(*target.painter, styled ? &resolvedStyle_(-1) : nullptr, shape);
    if (shape == kHLine || shape == kVLine) {
        return;
    }
    // The event is passed on as it is when the target has the same painter and area; otherwise the
    // children need one that carries the target's values.
    if (target.painter == event->painter() && target.area == event->rect()) {
        paintChildren_(event);
    } else {
        PaintEvent inner(target.painter, target.area);
        paintChildren_(&inner);
    }
}

// The painter's rounded fill takes a single radius, so a box with different corners is built from
// several calls: a rounded fill, squares over the corners that are 0, then the straight edges
// again.
void JxFrame::paintBox_(JxPainter& painter, const JxResolvedStyle* style, int shape)
{
    const int w = width(), h = height();
    const FrameBoxLook look = frameBoxLook(style, lineWidth_);
    const bool filled = look.filled;
    const JxColor background = look.background;
    const float opacity = look.opacity;
    const JxColor border = look.border;
    const int borderWidth = look.borderWidth;
    const int (&corner)[4] = look.corner;

    if (shape == kNoFrame) {
        return;
    }
    if (shape == kHLine) {
        // A separating line is at least 1 thick, even when the style sets the border to none.
        painter.drawLine(0, h / 2, w, h / 2, border, std::max(1, borderWidth));
        return;
    }
    if (shape == kVLine) {
        painter.drawLine(w / 2, 0, w / 2, h, border, std::max(1, borderWidth));
        return;
    }

    const JxRect box{0, 0, w, h};
    if (!filled || opacity <= 0.0f) {
        // With nothing to fill, the outline goes through drawRect, which takes no radius, so the
        // corners are not rounded here.
        if (borderWidth >= 1) {
            painter.drawRect(box, border, borderWidth);
        }
        return;
    }
    if (corner[0] == corner[1] && corner[1] == corner[2] && corner[2] == corner[3]) {
        painter.fillRoundedRect(box, corner[0], background, border, borderWidth);
        return;
    }
    // The largest corner becomes the one radius used. For {8, 0, 0, 0} on a 100 by 40 box r is 8,
    // three corners are squared off, and the top edge is redrawn from 8 to 100.
    int r = *std::max_element(std::begin(corner), std::end(corner));
    if (r <= 0) {
        painter.fillRect(box, background, border, borderWidth);
        return;
    }
    // Caps the radius at half the shorter side: on a box 10 high a radius of 8 becomes 5. A box
    // too small for any radius is filled as a plain rectangle.
    const int half = std::max(0, std::min(w, h) / 2);
    if (r > half) {
        if (half == 0) {
            painter.fillRect(box, background, border, borderWidth);
            return;
        }
        r = half;
    }
    // Two different radii above 0 cannot be drawn with one call, so {8, 4, 0, 0} is left with all
    // four corners at 8.
    const bool mixed = std::any_of(std::begin(corner), std::end(corner), [r](int c) { return c != 0 && c != r; });
    painter.fillRoundedRect(box, r, background, border, borderWidth);
    if (mixed) {
        return;
    }
    // Square off the corners that are 0, then redraw the straight edges over the seams.
    const JxRect squares[4] = {{0, 0, r, r}, {w - r, 0, r, r}, {w - r, h - r, r, r}, {0, h - r, r, r}};
    for (int i = 0; i < 4; ++i) {
        if (corner[i] == 0) {
            painter.fillRect(squares[i], background, background, 0);
        }
    }
    if (borderWidth < 1) {
        return;
    }
    // An edge starts r in from a rounded corner and right at a squared one, so it does not cross
    // the curve.
    auto inset = [r, &corner](int i) { return corner[i] != 0 ? r : 0; };
    auto edge = [&](int x1, int y1, int x2, int y2) {
        // Skips an edge with no straight part left, as on a side of 40 between two corners of
        // radius 20.
        if (x2 > x1 || y2 > y1) {
            painter.drawLine(x1, y1, x2, y2, border, borderWidth);
        }
    };
    edge(inset(0), 0, w - inset(1), 0);         // top
    edge(inset(3), h, w - inset(2), h);         // bottom
    edge(0, inset(0), 0, h - inset(3));         // left
    edge(w, inset(1), w, h - inset(2));         // right
}

} // namespace jx
