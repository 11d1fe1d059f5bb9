/*
 * Paints a round lamp as four stacked rounded rectangles: a dark bezel, then ring, core and an
 * off-centre highlight, coloured from a table row picked by the state. A new state only needs a
 * repaint, while a new diameter also changes the widget's minimum size. Painting measures the
 * widget's actual width and height rather than the diameter, so a widget stretched by its
 * surroundings shows a larger lamp.
 */
#include "core/gui/widgets/JxStatusLight.h"

#include "core/gui/paint/JxPainter.h"

#include <algorithm>

namespace jx {
namespace {

constexpr const char* kStatusLightStyle = "\n            JxStatusLight {\n"
                                          "                background-color: rgba(0, 0, 0, 0);\n"
                                          "                border-width: 0px;\n"
                                          "            }\n        ";

struct LampColors {
    JxColor ring, core, highlight;
};

constexpr LampColors kLamps[] = {
    {{38, 52, 60}, {83, 99, 109}, {157, 170, 178}},
    {{45, 95, 78}, {74, 165, 132}, {149, 214, 191}},
    {{104, 77, 43}, {214, 154, 88}, {242, 203, 146}},
    {{101, 52, 52}, {196, 93, 93}, {233, 167, 167}},
};

// The state is the row index, so the rows of kLamps must stay in the order kOff, kGreen, kAmber,
// kRed; 7 or -1 falls back to row 0.
const LampColors& lamp(int state) noexcept { return kLamps[state >= 0 && state <= 3 ? state : 0]; }

} // namespace

JxStatusLight::JxStatusLight(JxObject* parent) : JxWidget(parent) { applyDefaults_(); }

void JxStatusLight::applyDefaults_()
{
    setFocusPolicy(FocusPolicyEnum::NoFocus);
    setCursor(CursorType::Arrow);
    fitToDiameter_();
    setStyleSheet(JxString(kStatusLightStyle));
}

void JxStatusLight::fitToDiameter_()
{
    const int extent = std::max(0, diameter_ + 4);
    setMinimumSize(extent, extent); // raises a smaller maximum and grows the widget
}

void JxStatusLight::setState(int state)
{
    if (state != lightState_) {
        lightState_ = state;
        update();
    }
}

void JxStatusLight::setDiameter(int diameter)
{
    diameter = std::clamp(diameter, 10, 48);
    if (diameter == diameter_)
        return;
    diameter_ = diameter;
    fitToDiameter_();
    update();
}

JxColor JxStatusLight::coreColor(int state) noexcept { return lamp(state).core; }

void JxStatusLight::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    JxPainter& painter = *target.painter;
    const LampColors& colors = lamp(lightState_);
    // At the default diameter of 12 the widget is at least 16 x 16; at that size s is 14 and the
    // bezel starts at 1, 1. The ring is then 10 wide, the core 6 and the highlight 4 x 3.
    const int s = std::max(8, std::min(width(), height()) - 2);
    const int x0 = (width() - s) / 2, y0 = (height() - s) / 2;
    painter.fillRoundedRect({x0, y0, s, s}, s / 2, {14, 22, 28}, {25, 36, 44}, 1);
    const int r2 = std::max(4, s - 4);
    painter.fillRoundedRect({x0 + 2, y0 + 2, r2, r2}, std::max(2, r2 / 2), colors.ring, colors.ring, 0);
    const int r3 = std::max(2, s - 8);
    painter.fillRoundedRect({x0 + 4, y0 + 4, r3, r3}, std::max(1, r3 / 2), colors.core, colors.core, 0);
    const int hw = std::max(3, s / 3), hh = std::max(2, s / 4);
    painter.fillRoundedRect({x0 + s / 4, y0 + s / 5, hw, hh}, std::max(1, hh / 2), colors.highlight, colors.highlight,
                            0);
}

} // namespace jx
