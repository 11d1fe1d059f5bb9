// JxSpinBox.cpp: the spin box's value, its text entry and commit, layout and painting,
// and its arrow buttons.
#include "core/gui/widgets/JxSpinBox.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/widgets/JxLineEdit.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace jx {
namespace {

// A plain declaration under the selector "JxSpinBox" of the sheet; unset or unreadable
// keeps the default (opacity 1).
JxColor sheetColor(const JxStyleSheet& sheet, const char* key, JxColor fallback, float* alpha = nullptr)
{
    // Set before any return, so a caller that falls back to the default colour also gets full
    // opacity.
    if (alpha != nullptr)
        *alpha = 1.0f;
    const JxString text = sheet.property(JxString("JxSpinBox"), JxString(key));
    if (text.empty())
        return fallback;
    try {
        float a = 1.0f;
        const JxColor c = sheet.parseColor(text, &a);
        // Written after parseColor has succeeded, so a failed parse cannot leave a partial opacity
        // behind.
        if (alpha != nullptr)
            *alpha = a;
        return c;
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

namespace detail {

// Accepts one optional sign followed by decimal digits up to the end of the text. value is written
// on success alone, so a caller's number survives a false result.
bool parseSpinBoxNumber(const JxString& text, int& value) noexcept
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    // Rejects an empty text, a lone sign and a second sign such as "--5" before the conversion
    // starts.
    if (first == last || *first < '0' || *first > '9')
        return false;
    // Base 10 always: a leading 0 is not octal. Read as a magnitude so that INT_MIN fits.
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(first, last, magnitude, 10);
    // Digits too many for 64 bits report an error, and trailing characters as in "12a" leave end
    // short of last; both fail.
    if (error != std::errc() || end != last)
        return false;
    // The negative side reaches one further: "-2147483648" is accepted and "2147483648" is not.
    const unsigned long long limit = negative ? 2147483648ULL : 2147483647ULL;
    if (magnitude > limit)
        return false;
    // The sign is applied in 64 bits because the magnitude 2147483648 does not fit an int.
    value = negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

} // namespace detail

// --- The spin box ---------------------------------------------------------------------------

JxSpinBox::JxSpinBox(JxObject* parent) : JxFrame(parent)
{
    // Runs before the children exist; the constructor fills in the text and lays the children out
    // itself at its end.
    initDefaults_();
    lineEdit_ = new JxLineEdit(this);
    lineEdit_->setFrameShape(kNoFrame);
    upButton_ = new ArrowButton(ArrowButton::kUp, this);
    downButton_ = new ArrowButton(ArrowButton::kDown, this);
    JxObject::connect(upButton_, &ArrowButton::clicked, [this] { stepUp(); });
    JxObject::connect(downButton_, &ArrowButton::clicked, [this] { stepDown(); });
    // Typing filters the characters but does not change the value. The flag skips text that the
    // spin box writes itself, which would otherwise come back through this handler.
    JxObject::connect(lineEdit_, &JxLineEdit::TextChanged, [this](const JxString& text) {
        if (!updatingText_)
            sanitizeText_(text);
    });
    // Losing focus is what commits typed text to the value.
    JxObject::connect(lineEdit_, &JxWidget::FocusChanged, [this](const bool& focused) {
        if (!focused)
            applyEditedText_();
    });
    updateText_();
    layoutChildren_();
}

void JxSpinBox::initDefaults_()
{
    resize(160, 34);
    setCursor(CursorType::IBeam);
    setFocusPolicy(FocusPolicyEnum::NoFocus);
    setFrameShape(kBox);
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    setFont(font);
}

void JxSpinBox::setValue(int value)
{
    const int v = value < minimum_ ? minimum_ : std::min(value, maximum_);
    if (v == value_) {
        // The text is rewritten even without a change of value. With a maximum of 99 and the value
        // at 99, a typed 500 clamps back to 99, and the field must show that again.
        updateText_();
        return;
    }
    value_ = v;
    // The text is refreshed before the signal, so slots find field and value in agreement.
    updateText_();
    valueChanged(value_);
    update();
}

void JxSpinBox::setRange(int a, int b)
{
    minimum_ = std::min(a, b);
    maximum_ = std::max(a, b);
    // A value still inside the new range is kept, with no signal; otherwise it moves to the nearer
    // end through setValue, which emits valueChanged.
    if (value_ >= minimum_ && value_ <= maximum_) {
        updateText_();
        return;
    }
    setValue(value_ < minimum_ ? minimum_ : maximum_);
}

void JxSpinBox::stepBy_(int delta)
{
    // In 64 bits: a step at INT_MAX (or INT_MIN) clamps instead of wrapping.
    const long long target = static_cast<long long>(value_) + delta;
    setValue(static_cast<int>(std::clamp<long long>(target, INT_MIN, INT_MAX)));
    // setValue has just replaced the text, so a focused field gets its whole content selected
    // again after each step.
    if (lineEdit_ != nullptr && lineEdit_->focus())
        selectWholeText_();
}

void JxSpinBox::stepUp() { stepBy_(1); }
void JxSpinBox::stepDown() { stepBy_(-1); }

void JxSpinBox::valueChanged(int value) { emitSignal_("valueChanged", &JxSpinBox::valueChanged, value); }

void JxSpinBox::selectWholeText_()
{
    if (lineEdit_ != nullptr)
        lineEdit_->selectAllCaretAtStart_();
}

void JxSpinBox::updateText_()
{
    if (lineEdit_ == nullptr)
        return;
    // The flag covers just the duration of setText, when TextChanged would otherwise lead into
    // sanitizeText_.
    updatingText_ = true;
    lineEdit_->setText(JxString::number(value_));
    updatingText_ = false;
}

// Keeps digits, plus one leading sign when the range reaches below zero. With minimum 0, "-1a2"
// becomes "12"; with minimum -10, "-1-2" becomes "-12".
void JxSpinBox::sanitizeText_(const JxString& text)
{
    JxString copy;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            copy.push_back(c);
        else if (minimum_ < 0 && copy.empty() && (c == '+' || c == '-'))
            copy.push_back(c);
    }
    // Text that is already in order is left untouched, so ordinary typing does not reset the
    // field.
    if (copy == text || lineEdit_ == nullptr)
        return;
    updatingText_ = true;
    lineEdit_->setText(copy);
    updatingText_ = false;
}

void JxSpinBox::applyEditedText_()
{
    if (lineEdit_ == nullptr)
        return;
    const JxString text = lineEdit_->text().trimmed();
    int parsed = 0;
    // Text that is no number, or one outside int, is dropped and the current value shown again. A
    // readable number outside the range goes on to setValue, which clamps it.
    if (text.empty() || text == "-" || text == "+" || !detail::parseSpinBoxNumber(text, parsed)) {
        updateText_();
        return;
    }
    setValue(parsed);
}

// A style without a border gives 0, an explicit width is used but not below 0, and an unset one
// counts as 1. Layout, size hint and painting all use this result and so agree on the inner area.
int JxSpinBox::borderWidth_()
{
    const JxResolvedStyle& s = resolvedStyle_(-1);
    if (s.borderNone)
        return 0;
    return s.hasBorderWidth ? std::max(0, s.borderWidth) : 1;
}

void JxSpinBox::layoutChildren_()
{
    if (lineEdit_ == nullptr || upButton_ == nullptr || downButton_ == nullptr)
        return;
    const int bw = borderWidth_();
    const int c = buttonWidth_;
    const int iw = std::max(width() - 2 * bw, 0);
    const int ih = std::max(height() - 2 * bw, 0);
    // With an odd inner height the down button takes the spare pixel: 33 splits into 16 and 17.
    const int half = ih / 2;
    // For a 160 wide box with border 1 and buttons of, say, 24, the inner width is 158 and the
    // buttons start at 1 + 134 = 135.
    const int bx = bw + std::max(iw - c, 0);
    lineEdit_->move(bw, bw);
    lineEdit_->resize(std::max(iw - c + 1, 0), ih); // one pixel into the arrow column
    upButton_->move(bx, bw);
    upButton_->resize(c, half);
    downButton_->move(bx, bw + half);
    downButton_->resize(c, ih - half);
}

void JxSpinBox::resizeEvent(ResizeEvent* event)
{
    // The base class handles the new size first, then the children are fitted to it.
    JxFrame::resizeEvent(event);
    layoutChildren_();
}

JxSize JxSpinBox::sizeHint() const
{
    // borderWidth_ and styleBounds_ are called on a non-const object, although the hint itself
    // sets no field here.
    auto& self = const_cast<JxSpinBox&>(*this);
    const long long bw = self.borderWidth_();
    const JxSize hint = lineEdit_ != nullptr ? lineEdit_->sizeHint() : JxSize{56, 28};
    // The leading 0LL makes the whole sum 64 bits wide, so large hints cannot overflow before the
    // cut below.
    const long long w = 0LL + buttonWidth_ + hint.width + 2 * bw;
    const long long h = 0LL + hint.height + 2 * bw;
    const StyleBounds b = self.styleBounds_();
    const JxSize minimum = minimumSize(), maximum = maximumSize();
    auto fit = [](long long natural, int low, int high) {
        // The lower bound is applied before the upper one, so the maximum wins a conflict: natural
        // 80 with minimum 120 and maximum 100 gives 100.
        const long long raised = std::max<long long>(natural, low);
        return int(std::clamp<long long>(std::min<long long>(raised, high), 0, INT_MAX));
    };
    return {fit(w, std::max(minimum.width, b.minWidth), std::min(maximum.width, b.maxWidth)),
            fit(h, std::max(minimum.height, b.minHeight), std::min(maximum.height, b.maxHeight))};
}

void JxSpinBox::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    JxPainter& painter = *target.painter;
    const int state = paintStateFlags_();
    const bool enabled = (state & kStyleDisabled) == 0;
    const JxResolvedStyle& s = resolvedStyle_(-1);
    bool filled = true;
    JxColor background{255, 255, 255};
    if (s.hasBackground) {
        // A background that is fully transparent or marked invisible leaves just the outline to
        // draw.
        filled = s.backgroundAlpha > 0.0f && s.backgroundVisible;
        background = s.background;
    }
    JxColor border = s.hasBorderColor ? s.borderColor : JxColor{220, 224, 232};
    const int bw = borderWidth_();
    const int radius = s.hasRadius ? s.radius : 12;

    if (enabled && (state & kStyleHover) != 0) {
        // Judged from the colour before the hover change, so the background and the border choose
        // the same variant.
        const bool dark = detail::isDark(background);
        // A hover colour from the sheet takes precedence; the built-in shift applies where the
        // sheet has none. On dark backgrounds it adds 5 per channel, capped at 255.
        if (!hasStateStyle(kStyleHover, JxString("background-color")))
            background = dark ? JxColor{std::min(255, background.r + 5), std::min(255, background.g + 5),
                                        std::min(255, background.b + 5)}
                              : JxColor{250, 251, 253};
        if (!hasStateStyle(kStyleHover, JxString("border-color")))
            border = dark ? JxColor{85, 85, 85} : JxColor{150, 150, 150};
    }
    // Comes after the hover step, so the accent colour replaces the hover border while the line
    // edit has focus, unless the sheet sets a focus border.
    if (enabled && lineEdit_ != nullptr && lineEdit_->focus() &&
        !hasStateStyle(kStyleFocus, JxString("border-color")))
        border = accentColor_;

    const JxRect box{0, 0, width(), height()};
    if (filled)
        painter.fillRoundedRect(box, radius, background, border, bw);
    else
        painter.drawRect(box, border, bw);

    const JxColor divider = sheetColor(effectiveStyleSheet(), "divider-color", {226, 232, 240});
    const int iw = std::max(width() - 2 * bw, 0);
    const int ih = std::max(height() - 2 * bw, 0);
    const int x = bw + std::max(iw - buttonWidth_, 0), y = bw;
    // The divider stops 3 pixels short of both ends. Below an inner height of 4 the lower end
    // would lie above the top: height 2 gives y - 1, so the end is held at y.
    if (ih < 4)
        painter.drawLine(x, y + 3, x, y, divider, 1);
    else
        painter.drawLine(x, y + 3, x, y + ih - 3, divider, 1);
    // Separates the two buttons at the same half height that layoutChildren_ uses, and is left out
    // when the inner height is 8 or less.
    if (ih > 8)
        painter.drawLine(x + 1, y + ih / 2, std::max(x + 1, iw + bw - std::max(bw, 1)), y + ih / 2, divider, 1);

    // The original event serves the children if it already carries the prepared painter and area.
    // Otherwise they get a local event with those, which lives until paintChildren_ returns.
    if (target.painter == event->painter() && target.area == event->rect()) {
        paintChildren_(event);
    } else {
        PaintEvent inner(target.painter, target.area);
        paintChildren_(&inner);
    }
    // Comes last because the children draw with the same painter.
    painter.finish();
}

// --- The arrow buttons ----------------------------------------------------------------------

JxSpinBox::ArrowButton::ArrowButton(int direction, JxSpinBox* spinBox)
    : JxWidget(spinBox), direction_(direction), spinBox_(spinBox)
{
    registerOwnProperty_("Pressed", &pressed_, &ArrowButton::setPressed);
    setCursor(CursorType::Hand);
    setFocusPolicy(FocusPolicyEnum::NoFocus);
}

void JxSpinBox::ArrowButton::setPressed(const bool& pressed)
{
    // An unchanged state ends here, so neither a repaint nor PressedChanged follows from setting
    // the same state twice.
    if (pressed_ == pressed)
        return;
    pressed_ = pressed;
    onPressedChanged(pressed_);
    PressedChanged(pressed_);
}

void JxSpinBox::ArrowButton::onPressedChanged(const bool&) { update(); }

void JxSpinBox::ArrowButton::PressedChanged(const bool& v)
{
    emitSignal_("PressedChanged", &ArrowButton::PressedChanged, v);
}

void JxSpinBox::ArrowButton::clicked() { emitSignal_("clicked", &ArrowButton::clicked); }

bool JxSpinBox::ArrowButton::inside_(const MouseEvent* event) const noexcept
{
    // Coordinates are the button's own, and the right and bottom edges count as outside.
    return event->x() >= 0 && event->y() >= 0 && event->x() < width() && event->y() < height();
}

void JxSpinBox::ArrowButton::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr || !isEffectivelyEnabled() || !inside_(event)) {
        JxWidget::mousePressEvent(event);
        return;
    }
    // The button has no focus policy of its own, so pressing it puts the focus in the line edit
    // and selects the number. The step that follows then finds the field focused and selects the
    // new text too.
    if (spinBox_ != nullptr && spinBox_->lineEdit_ != nullptr) {
        spinBox_->lineEdit_->setFocus(true);
        spinBox_->selectWholeText_();
    }
    setPressed(true);
    event->accept();
}

void JxSpinBox::ArrowButton::mouseReleaseEvent(MouseEvent* event)
{
    if (event == nullptr || !pressed_) {
        JxWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before clicked, so the slots that step the value run with the button already
    // released.
    setPressed(false);
    // The step comes from the release, once per click. A release outside, or on a button disabled
    // meanwhile, ends the press without a step.
    if (isEffectivelyEnabled() && inside_(event)) {
        clicked();
        event->accept();
        return;
    }
    JxWidget::mouseReleaseEvent(event);
}

void JxSpinBox::ArrowButton::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    JxPainter& painter = *target.painter;
    const int w = width(), h = height();
    JxStyleSheet none;
    // Arrow colours come from the spin box's sheet, not the button's own. Without a spin box an
    // empty sheet leaves the defaults in place.
    const JxStyleSheet& sheet = spinBox_ != nullptr ? spinBox_->effectiveStyleSheet() : none;
    const bool enabled = enable();
    float alpha = 1.0f;
    JxColor arrow = sheetColor(sheet, "arrow-color", {71, 85, 105});
    JxColor fill;
    bool fillBack = false;
    // Disabled wins over pressed, and pressed over hover. A disabled or idle button gets no fill
    // behind its arrow.
    if (!enabled) {
        arrow = sheetColor(sheet, "arrow-disabled-color", {148, 163, 184});
    } else if (pressed_) {
        arrow = sheetColor(sheet, "arrow-pressed-color", {30, 41, 59});
        fill = sheetColor(sheet, "arrow-pressed-background-color", {226, 232, 240}, &alpha);
        // An unset fill key keeps opacity 1 and paints the default colour; a fully transparent
        // colour in the sheet turns the fill off.
        fillBack = alpha > 0.0f;
    } else if (hover()) {
        arrow = sheetColor(sheet, "arrow-hover-color", {51, 65, 85});
        fill = sheetColor(sheet, "arrow-hover-background-color", {241, 245, 249}, &alpha);
        fillBack = alpha > 0.0f;
    }
    if (fillBack) {
        JxRect r{0, 0, w, h};
        int corner = 0;
        if (spinBox_ != nullptr) {
            const int bw = spinBox_->borderWidth_();
            const JxResolvedStyle& s = spinBox_->resolvedStyle_(-1);
            const int base = s.hasRadius ? s.radius : 12;
            if (direction_ == kUp) {
                // Starts at x = 1 to spare the divider column and stays clear of the border. A
                // button of 24 x 16 with border 1 gives 22 x 14 at (1, 1).
                r = {1, bw, std::max(w - bw - 1, 0), std::max(h - bw - 1, 0)};
                // The inner curve is the outer radius less the border: 12 - 1 = 11. A radius set
                // for this one corner goes before the general one.
                corner = std::max((s.hasTopRightRadius ? s.topRightRadius : base) - bw, 0);
            } else {
                r = {1, 1, std::max(w - bw - 1, 0), std::max(h - 1 - bw, 0)};
                corner = std::max((s.hasBottomRightRadius ? s.bottomRightRadius : base) - bw, 0);
            }
        }
        if (r.width > 0 && r.height > 0) {
            if (corner == 0) {
                painter.fillRect(r, fill, fill, 0);
            } else {
                // One rounded corner: a rounded box, squared off on the other three.
                corner = std::min(corner, std::min(r.width, r.height) / 2);
                // The corner was cut to half the shorter side so that opposite curves cannot
                // overlap: 11 in a 22 x 14 area becomes 7.
                painter.fillRoundedRect(r, corner, fill, fill, 0);
                const int right = r.x + r.width - corner, bottom = r.y + r.height - corner;
                painter.fillRect({r.x, r.y, corner, corner}, fill, fill, 0);
                painter.fillRect({r.x, bottom, corner, corner}, fill, fill, 0);
                // The up button keeps its top right corner round and the down button its bottom
                // right, following the frame's outline.
                if (direction_ == kUp)
                    painter.fillRect({right, bottom, corner, corner}, fill, fill, 0);
                else
                    painter.fillRect({right, r.y, corner, corner}, fill, fill, 0);
            }
        }
    }
    // The arm length is a quarter of the shorter side, at least 4. For 24 x 16 it is 4 about the
    // centre (12, 8), so the up arrow runs (8, 10), (12, 4), (16, 10).
    const int s = std::max(std::min(w, h) / 4, 4), cx = w / 2, cy = h / 2;
    if (direction_ == kUp) {
        painter.drawLine(cx - s, cy + s / 2, cx, cy - s, arrow, 2);
        painter.drawLine(cx, cy - s, cx + s, cy + s / 2, arrow, 2);
    } else {
        painter.drawLine(cx - s, cy - s / 2, cx, cy + s, arrow, 2);
        painter.drawLine(cx, cy + s, cx + s, cy - s / 2, arrow, 2);
    }
}

} // namespace jx
