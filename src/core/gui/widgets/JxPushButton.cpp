/*
 * Implements a push button whose state changes flow through setters, a virtual hook and a signal.
 * The four property setters share setField, while checked_ has its own path because it depends on
 * checkable_. A mouse press inside sets pressed_, and the release reads that flag to decide
 * whether a click can happen, so pressed_ is what ties the two events together. Painting reads the
 * same fields and hands them to the style as state flags.
 */
#include "core/gui/widgets/JxPushButton.h"

#include "core/gui/style/JxStyle.h"
#include "core/gui/widgets/JxTextControlSize.h"

namespace jx {
namespace {

constexpr const char* kPushButtonStyle = "\n            JxPushButton {\n"
                                         "                background-color: rgb(243, 243, 243);\n"
                                         "                border-color: rgb(173, 173, 173);\n"
                                         "                color: rgb(18, 18, 18);\n"
                                         "                border-radius: 4px;\n"
                                         "                padding: 8px 14px;\n"
                                         "                border-width: 1px;\n"
                                         "                font-size: 14px;\n"
                                         "            }\n"
                                         "            JxPushButton:hover {\n"
                                         "                background-color: rgb(229, 241, 251);\n"
                                         "                border-color: rgb(0, 120, 215);\n"
                                         "            }\n"
                                         "            JxPushButton:pressed {\n"
                                         "                background-color: rgb(204, 228, 247);\n"
                                         "                border-color: rgb(0, 84, 153);\n"
                                         "                color: rgb(18, 18, 18);\n"
                                         "            }\n"
                                         "            JxPushButton:checked {\n"
                                         "                background-color: rgb(214, 231, 248);\n"
                                         "                border-color: rgb(0, 120, 215);\n"
                                         "                color: rgb(18, 18, 18);\n"
                                         "            }\n"
                                         "            JxPushButton:disabled {\n"
                                         "                background-color: rgb(244, 244, 244);\n"
                                         "                border-color: rgb(205, 205, 205);\n"
                                         "                color: rgb(122, 122, 122);\n"
                                         "            }\n        ";

// Shared body of the property setters: an equal value ends the call with no hook and no signal.
// Otherwise the field is stored first, so the hook and the slots already read the new value.
template <class W, class T, class Hook, class Signal>
void setField(W& w, T& field, const T& value, Hook hook, Signal signal)
{
    if (field == value)
        return;
    // The local copy keeps the argument steady for both calls, even if the hook changes the field
    // or the object that value refers to.
    const T copy = value;
    field = copy;
    (w.*hook)(copy);
    (w.*signal)(copy);
}

} // namespace

JxPushButton::JxPushButton(const JxString& text, JxObject* parent) : JxWidget(parent)
{
    registerOwnProperty_("Text", &text_, &JxPushButton::setText);
    registerOwnProperty_("Pressed", &pressed_, &JxPushButton::setPressed);
    registerOwnProperty_("Checkable", &checkable_, &JxPushButton::setCheckable);
    registerOwnProperty_("Alignment", &alignment_, &JxPushButton::setAlignment);
    resize(150, 50);
    // With the default argument the text equals the field's initial value, so setField returns at
    // once. During construction the hook resolves to this class's onTextChanged, not to an
    // override in a derived class.
    setText(text);
    setDefaultStyleSheet(JxString(kPushButtonStyle));
}

void JxPushButton::setText(const JxString& text)
{
    setField(*this, text_, text, &JxPushButton::onTextChanged, &JxPushButton::TextChanged);
}

void JxPushButton::setPressed(const bool& pressed)
{
    setField(*this, pressed_, pressed, &JxPushButton::onPressedChanged, &JxPushButton::PressedChanged);
}

void JxPushButton::setCheckable(const bool& checkable)
{
    setField(*this, checkable_, checkable, &JxPushButton::onCheckableChanged, &JxPushButton::CheckableChanged);
}

void JxPushButton::setAlignment(const JxFlagSet<DrawTextFormat>& alignment)
{
    setField(*this, alignment_, alignment, &JxPushButton::onAlignmentChanged, &JxPushButton::AlignmentChanged);
}

void JxPushButton::setChecked(bool checked)
{
    // A request to check a button that is not checkable becomes false, so setChecked(true) on a
    // plain button finds no change and emits nothing.
    const bool value = checked && checkable_;
    if (value == checked_)
        return;
    checked_ = value;
    toggled(checked_);
    update();
}

void JxPushButton::onTextChanged(const JxString&) { update(); }
void JxPushButton::onAlignmentChanged(const JxFlagSet<DrawTextFormat>&) { update(); }

void JxPushButton::onPressedChanged(const bool&) { update(); }

void JxPushButton::onCheckableChanged(const bool& checkable)
{
    // checkable_ is already false here and CheckableChanged has not yet been emitted, so listeners
    // get toggled(false) first. This keeps the rule that a button that is not checkable is not
    // checked.
    if (!checkable && checked_) {
        checked_ = false;
        toggled(false);
    }
    update();
}

void JxPushButton::TextChanged(const JxString& v) { emitSignal_("TextChanged", &JxPushButton::TextChanged, v); }
void JxPushButton::PressedChanged(const bool& v)
{
    emitSignal_("PressedChanged", &JxPushButton::PressedChanged, v);
}
void JxPushButton::CheckableChanged(const bool& v)
{
    emitSignal_("CheckableChanged", &JxPushButton::CheckableChanged, v);
}
void JxPushButton::AlignmentChanged(const JxFlagSet<DrawTextFormat>& v)
{
    emitSignal_("AlignmentChanged", &JxPushButton::AlignmentChanged, v);
}
void JxPushButton::clicked() { emitSignal_("clicked", &JxPushButton::clicked); }
void JxPushButton::toggled(bool checked) { emitSignal_("toggled", &JxPushButton::toggled, checked); }

bool JxPushButton::inside_(const MouseEvent* event) const noexcept
{
    // The far edges are outside: at width 150, x = 149 hits and x = 150 misses.
    return event->x() >= 0 && event->y() >= 0 && event->x() < width() && event->y() < height();
}

void JxPushButton::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr || !inside_(event))
        return;
    setPressed(true);
    event->accept();
}

void JxPushButton::mouseReleaseEvent(MouseEvent* event)
{
    // Without a pressed state there is nothing to finish, so a release whose press began elsewhere
    // does no click.
    if (event == nullptr || !pressed_)
        return;
    if (inside_(event)) {
        // Slots of clicked run while pressed_ is still true and before the flip below, so
        // isChecked() gives them the state from before this click.
        clicked();
        event->accept();
        if (checkable_) {
            checked_ = !checked_;
            toggled(checked_);
            update();
        }
    }
    // Reached for releases inside and outside alike; outside, it clears the pressed look without a
    // click and leaves the event unaccepted.
    setPressed(false);
}

void JxPushButton::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    int state = paintStateFlags_();
    if (pressed_)
        state |= kStylePressed;
    // Pressed and checked are added as separate flags, so a held toggle can carry both to the
    // style.
    if (checkable_ && checked_)
        state |= kStyleChecked;
    palette().drawControl(JxStyle::kPushButton, {0, 0, width(), height()}, target.painter, *this, state);
}

JxSize JxPushButton::sizeHint() const
{
    auto& self = const_cast<JxPushButton&>(*this);
    return detail::textControlSizeHint(self, text_, 1);
}

} // namespace jx
