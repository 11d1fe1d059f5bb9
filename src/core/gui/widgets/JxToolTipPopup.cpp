/*
 * Draws the tip as a rounded dark box with word-wrapped text, and works out the size that box
 * would like to have. A new text updates only the size hint; the geometry is left to the owner,
 * which has to read the hint after setText and apply it.
 */
#include "core/gui/widgets/JxToolTipPopup.h"

#include "core/gui/paint/JxPainter.h"

#include <algorithm>

namespace jx {

namespace {

constexpr JxColor kFill{15, 23, 42};
constexpr JxColor kBorder{30, 41, 59};
constexpr JxColor kTipText{241, 245, 249};
constexpr int kWordBreak = 16;

JxFont tipFont() { return JxFont(u"Segoe UI", 9, 400); }

} // namespace

JxToolTip::Popup::Popup(JxWidget* parent) : JxWidget(parent)
{
    setFocusPolicy(FocusPolicyEnum::NoFocus);
    setCursor(CursorType::Arrow);
    setStyleSheet("JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }");
    setFont(tipFont());
}

void JxToolTip::Popup::setText(const JxString& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    updateSize_();
    update();
}

void JxToolTip::Popup::setMeasure_(std::function<int(const JxString& line)> measure)
{
    measure_ = std::move(measure);
    if (!text_.empty()) {
        updateSize_();
    }
}

void JxToolTip::Popup::updateSize_()
{
    // An injected measure replaces the native window's, so sizes can be computed without it.
    preferred_ = measure_ ? detail::toolTipPopupSize(text_, measure_)
                          : detail::toolTipPopupSize(nativeWindow().window, text_);
}

void JxToolTip::Popup::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    if (width() < 1 || height() < 1) {
        return;
    }
    JxPainter& painter = *target.painter;
    painter.fillRoundedRect(rect(), 10, kFill, kBorder, 1);
    // The text is inset by 10 pixels at the sides and 6 above and below: a 120 x 32 box leaves 100
    // x 20.
    painter.drawText({10, 6, std::max(0, width() - 20), std::max(0, height() - 12)}, text_, kWordBreak, kTipText,
                     tipFont());
}

} // namespace jx
