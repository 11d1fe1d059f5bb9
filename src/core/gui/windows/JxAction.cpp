/*
 * Holds an action's text, flags, icon and menu, and tells listeners when they change. The property
 * setters share one helper, which stores the value, calls a hook that emits the general "changed",
 * and then emits the property's own signal. The constructor registers the same setters by name, so
 * a change made through a property takes the same path. Triggering flips a checkable action
 * through its setter before "triggered" goes out.
 */
#include "core/gui/windows/JxAction.h"

#include "core/gui/windows/JxMenu.h"
#include "core/types/JxTypeName.h"

namespace jx {

namespace {

// Store, hook, signal: the hook's "changed" always comes before the property's signal.
template <class T, class Hook, class Signal>
void setField(JxAction& action, T& field, const T& value, Hook hook, Signal signal)
{
    // An equal value ends here, so a slot that sets the same value again does not start an endless
    // loop.
    if (field == value) {
        return;
    }
    // value may refer to storage that a slot changes, so the hook and the signal both get this
    // copy.
    const T copy = value;
    field = copy;
    (action.*hook)(copy);
    (action.*signal)(copy);
}

} // namespace

// Values pass as untyped pointers: the one given to the setter must point to a T, and the getter
// returns the address of the member itself, not of a copy.
template <class T>
void JxAction::registerProperty_(const char* name, T* field, void (JxAction::*setter)(const T&))
{
    registerProperty(
        JxString(name), [this, setter](void* value) { (this->*setter)(*static_cast<const T*>(value)); },
        [field] { return static_cast<void*>(field); }, JxString(detail::typeName<T>()), staticClassName());
}

JxAction::JxAction(const JxString& text, JxObject* parent) : JxObject(parent)
{
    registerProperty_("Text", &text_, &JxAction::setText);
    registerProperty_("Enabled", &enabled_, &JxAction::setEnabled);
    registerProperty_("Checkable", &checkable_, &JxAction::setCheckable);
    registerProperty_("Checked", &checked_, &JxAction::setChecked);
    registerProperty_("Separator", &separator_, &JxAction::setSeparator);
    setText(text);
}

void JxAction::setText(const JxString& text)
{
    setField(*this, text_, text, &JxAction::onTextChanged, &JxAction::TextChanged);
}

void JxAction::setEnabled(const bool& enabled)
{
    setField(*this, enabled_, enabled, &JxAction::onEnabledChanged, &JxAction::EnabledChanged);
}

void JxAction::setCheckable(const bool& checkable)
{
    setField(*this, checkable_, checkable, &JxAction::onCheckableChanged, &JxAction::CheckableChanged);
}

void JxAction::setChecked(const bool& checked)
{
    setField(*this, checked_, checked, &JxAction::onCheckedChanged, &JxAction::CheckedChanged);
}

void JxAction::setSeparator(const bool& separator)
{
    setField(*this, separator_, separator, &JxAction::onSeparatorChanged, &JxAction::SeparatorChanged);
}

void JxAction::setIcon(const JxImage& icon)
{
    // Has no equality test, so setting the same icon again emits "changed" again.
    icon_ = icon;
    changed();
}

void JxAction::setMenu(JxMenu* menu)
{
    if (menu == menu_.data()) {
        return;
    }
    menu_ = menu;
    changed();
}

void JxAction::trigger()
{
    // A disabled action neither flips its check mark nor emits "triggered".
    if (!enabled_) {
        return;
    }
    if (checkable_) {
        const JxPointer<JxAction> self(this);
        setChecked(!checked_);
        if (self.isNull()) {
            return; // a "changed" or "CheckedChanged" slot deleted it
        }
    }
    // Read after the flip, so slots get the new state: a checkable action that was off sends true.
    triggered(checked_);
}

// Each hook ends in "changed", so a single connection is enough to follow all five properties.
void JxAction::onTextChanged(const JxString&) { changed(); }
void JxAction::onEnabledChanged(const bool&) { changed(); }
void JxAction::onCheckableChanged(const bool&) { changed(); }
void JxAction::onCheckedChanged(const bool&) { changed(); }
void JxAction::onSeparatorChanged(const bool&) { changed(); }

void JxAction::changed() { emitSignal_("changed", &JxAction::changed); }
void JxAction::triggered(bool checked) { emitSignal_("triggered", &JxAction::triggered, checked); }
void JxAction::TextChanged(const JxString& v) { emitSignal_("TextChanged", &JxAction::TextChanged, v); }
void JxAction::EnabledChanged(const bool& v) { emitSignal_("EnabledChanged", &JxAction::EnabledChanged, v); }
void JxAction::CheckableChanged(const bool& v) { emitSignal_("CheckableChanged", &JxAction::CheckableChanged, v); }
void JxAction::CheckedChanged(const bool& v) { emitSignal_("CheckedChanged", &JxAction::CheckedChanged, v); }
void JxAction::SeparatorChanged(const bool& v) { emitSignal_("SeparatorChanged", &JxAction::SeparatorChanged, v); }

} // namespace jx
