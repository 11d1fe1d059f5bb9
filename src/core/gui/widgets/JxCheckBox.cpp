/*
 * Keeps a check state of 0 to 2, changes it on a completed click or by call, and paints the
 * indicator with its text. A press inside sets pressed_; the release clears it and, if still
 * inside, moves to the next state. Clicks and setCheckState meet in storeState_, which emits the
 * state signals and asks for a repaint. paintEvent starts from built-in colours, lets the style
 * sheet replace them, and applies the disabled or hover look last.
 */
#include "core/gui/widgets/JxCheckBox.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxPainter.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace jx {
namespace {

// Names none of the checked and unchecked indicator properties that paintEvent looks up, so this
// sheet leaves those colours at paintEvent's starting values.
constexpr const char* kCheckBoxStyle = "\n            JxCheckBox {\n"
                                       "                background-color: rgba(0,0,0,0);\n"
                                       "                border-width: 0px;\n"
                                       "                color: rgb(30, 30, 30);\n"
                                       "                font-size: 14px;\n"
                                       "            }\n        ";
constexpr int kMaxExtent = 1000000;

int indicatorExtent(int size) noexcept { return std::clamp(size, 12, 28); }

// Works on the unclamped size, yet agrees with the clamped extent: 3 is 12 / 4 and 7 is 28 / 4.
// The default 18 gives 4.
int indicatorRadius(int size) noexcept
{
    if (size < 12)
        return 3;
    if (size > 28)
        return 7;
    return size / 4;
}

// A plain declaration of the sheet's selector map, under "JxCheckBox" and then "JxWidget".
void readSheetColor(const JxStyleSheet& sheet, const char* property, JxColor& color)
{
    // The first selector with a value decides. If that value cannot be parsed, the search still
    // ends here and "JxWidget" is not tried.
    for (const char* selector : {"JxCheckBox", "JxWidget"}) {
        const JxString value = sheet.property(JxString(selector), JxString(property));
        if (value.empty())
            continue;
        try {
            color = sheet.parseColor(value);
        } catch (const std::exception&) {
            // An unreadable colour keeps the default.
        }
        return;
    }
}

} // namespace

JxCheckBox::JxCheckBox(JxObject* parent) : JxWidget(parent)
{
    registerOwnProperty_("Text", &text_, &JxCheckBox::setText);
    registerOwnProperty_("Pressed", &pressed_, &JxCheckBox::setPressed);
    applyDefaults_();
}

void JxCheckBox::applyDefaults_()
{
    resize(200, 28);
    setCursor(CursorType::Hand);
    setFocusPolicy(FocusPolicyEnum::Strong);
    setFont(JxFont(u"Segoe UI", 10, 500));
    setStyleSheet(JxString(kCheckBoxStyle));
}

void JxCheckBox::setText(const JxString& text)
{
    // An equal text emits nothing, which also ends the echo when two boxes set each other's text.
    // Otherwise the value is stored first, so the hook and the slots read the new text.
    if (text_ == text)
        return;
    text_ = text;
    onTextChanged(text_);
    TextChanged(text_);
}

void JxCheckBox::setPressed(const bool& pressed)
{
    if (pressed_ == pressed)
        return;
    pressed_ = pressed;
    onPressedChanged(pressed_);
    PressedChanged(pressed_);
}

// The range is settled before the comparison, so 7 on an unchecked box becomes 0 and emits
// nothing. tristate_ is not consulted: a two-state box can be set to partially checked from code.
void JxCheckBox::setCheckState(int state)
{
    if (state < kUnchecked || state > kChecked)
        state = kUnchecked;
    if (state != checkState_)
        storeState_(state);
}

void JxCheckBox::setChecked(bool checked) { setCheckState(checked ? kChecked : kUnchecked); }

void JxCheckBox::nextCheckState_()
{
    int next;
    if (tristate_)
        next = (checkState_ + 1) % 3;
    else
        next = checkState_ == kChecked ? kUnchecked : kChecked;
    // The next state differs from the current one in both modes, so no comparison is needed before
    // storing.
    storeState_(next);
}

void JxCheckBox::storeState_(int state)
{
    // Read before the overwrite, to tell a flip from a mere state change: 0 to 1 emits
    // stateChanged alone, while 1 to 2 and 2 to 0 emit toggled after it.
    const bool wasChecked = checkState_ == kChecked;
    checkState_ = state;
    stateChanged(state);
    if (wasChecked != (state == kChecked))
        toggled(state == kChecked);
    update();
}

void JxCheckBox::setAccentColor(const JxColor& color)
{
    accentColor_ = color;
    update();
}

void JxCheckBox::setIndicatorSize(int size)
{
    indicatorSize_ = size;
    update();
}

void JxCheckBox::onTextChanged(const JxString&) { update(); }
void JxCheckBox::onPressedChanged(const bool&) { update(); }

void JxCheckBox::TextChanged(const JxString& v) { emitSignal_("TextChanged", &JxCheckBox::TextChanged, v); }
void JxCheckBox::PressedChanged(const bool& v) { emitSignal_("PressedChanged", &JxCheckBox::PressedChanged, v); }
void JxCheckBox::stateChanged(int state) { emitSignal_("stateChanged", &JxCheckBox::stateChanged, state); }
void JxCheckBox::toggled(bool checked) { emitSignal_("toggled", &JxCheckBox::toggled, checked); }
void JxCheckBox::clicked(bool checked) { emitSignal_("clicked", &JxCheckBox::clicked, checked); }

bool JxCheckBox::inside_(const MouseEvent* event) const noexcept
{
    // The right and bottom edges are outside: in a width of 200, x = 199 is in and x = 200 is out.
    return event->x() >= 0 && event->y() >= 0 && event->x() < width() && event->y() < height();
}

void JxCheckBox::mousePressEvent(MouseEvent* event)
{
    if (event != nullptr && inside_(event)) {
        setPressed(true);
        event->accept();
        return;
    }
    JxWidget::mousePressEvent(event);
}

// A click on an unchecked two-state box emits PressedChanged(false), stateChanged(2),
// toggled(true) and clicked(true), in that order. A release outside clears the pressed look, keeps
// the state and goes on to the base class.
void JxCheckBox::mouseReleaseEvent(MouseEvent* event)
{
    if (event != nullptr && pressed_) {
        setPressed(false);
        if (inside_(event)) {
            nextCheckState_();
            clicked(isChecked());
            event->accept();
            return;
        }
    }
    JxWidget::mouseReleaseEvent(event);
}

void JxCheckBox::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    JxPainter& painter = *target.painter;
    const int c = indicatorExtent(indicatorSize_);
    const int radius = indicatorRadius(indicatorSize_);
    // Centred vertically: an 18 pixel box in a height of 28 starts at y = 5. With spacing 10 the
    // text then starts at x = 28, and its width stops at 0 in a narrow widget.
    const JxRect box{0, (height() - c) / 2, c, c};
    const JxRect textRect{c + indicatorSpacing_, 0,
                          int(std::clamp<long long>(static_cast<long long>(width()) - indicatorSpacing_ - c, 0,
                                                    kMaxExtent)),
                          height()};

    JxColor background{255, 255, 255};
    JxColor border{160, 160, 160};
    JxColor textColor{30, 30, 30};
    JxColor accent = accentColor_;
    // A negative red marks the colour as not set; the outline below then falls back to border.
    JxColor checkedBorder{-1, -1, -1};
    JxColor tick{255, 255, 255};
    const JxStyleSheet& sheet = effectiveStyleSheet();
    if (!sheet.rules().empty()) {
        readSheetColor(sheet, "background-color-unchecked", background);
        readSheetColor(sheet, "border-color-unchecked", border);
        readSheetColor(sheet, "color", textColor);
        // The ticked look the sheet names wins over the accent property.
        readSheetColor(sheet, "background-color-checked", accent);
        readSheetColor(sheet, "border-color-checked", checkedBorder);
        readSheetColor(sheet, "indicator-color-checked", tick);
    }
    const int state = paintStateFlags_();
    // Comes after the sheet, so the disabled greys replace the sheet's colours. The background's
    // darkness picks the dark or the light set; accent and tick stay as they are.
    if ((state & kStyleDisabled) != 0) {
        if (detail::isDark(background)) {
            background = {50, 50, 50};
            border = {55, 55, 55};
        } else {
            background = {245, 245, 245};
            border = {190, 190, 190};
        }
        textColor = {150, 150, 150};
    } else if ((state & kStyleHover) != 0) {
        border = detail::isDark(border) ? JxColor{100, 100, 100} : JxColor{120, 120, 120};
    }

    // A disabled box keeps the grey outline even when checked, instead of taking the sheet's
    // checked border.
    const bool ticked = checkState_ == kChecked && (state & kStyleDisabled) == 0;
    painter.fillRoundedRect(box, radius, background, ticked && checkedBorder.r >= 0 ? checkedBorder : border, 1);
    const int x = box.x, y = box.y;
    if (checkState_ == kChecked) {
        const int inner = std::clamp(c - 4, 0, kMaxExtent);
        painter.fillRoundedRect({x + 2, y + 2, inner, inner}, std::clamp(radius - 1, 1, 8), accent, accent, 0);
        // The two strokes meet at this point. For c = 18 the tick runs from (4, 9) to (8, 14) to
        // (14, 4), measured from the box corner.
        const int midX = x + c / 2 - 1, midY = y + c - c / 4;
        painter.drawLine(x + c / 4, y + c / 2, midX, midY, tick, 2);
        painter.drawLine(midX, midY, x + c - c / 4, y + c / 4, tick, 2);
    } else if (checkState_ == kPartiallyChecked) {
        // A centred bar 3 pixels high: for c = 18 it starts at (3, 7) and is 12 wide.
        painter.fillRoundedRect({x + c / 5, y + (c - 3) / 2, c - 2 * (c / 5), 3}, 1, accent, accent, 0);
    }
    if (!text_.empty())
        painter.drawText(textRect, text_, 36, textColor, font());
}

JxSize JxCheckBox::sizeHint() const
{
    auto& self = const_cast<JxCheckBox&>(*this);
    JxFont font = self.resolvedStyle_(-1).font;
    const int c = indicatorExtent(indicatorSize_);
    // An empty text is measured as "CheckBox", so the hint does not shrink to the bare indicator
    // although paintEvent then draws no text.
    const JxString& sample = text_.empty() ? JxString("CheckBox") : text_;
    const long long naturalW = static_cast<long long>(indicatorSpacing_) + font.textWidth(sample) + c;
    const long long naturalH = std::max(c, font.lineHeight());
    return self.boundedSizeHint_(naturalW, naturalH);
}

} // namespace jx
