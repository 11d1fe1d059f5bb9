// JxAction.h: the command behind a menu entry: a text, the flags Enabled, Checkable,
// Checked and Separator, an optional icon and an optional submenu.
//   auto* wrap = menu->addAction("Word wrap");   wrap->setCheckable(true);
//   JxObject::connect(wrap, &JxAction::triggered, [](bool on) { setWrap(on); });
// GUI thread only. Every property change emits "changed" (from the property's hook) and
// then the property's own signal; an equal value emits nothing.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/object/JxObject.h"
#include "core/object/JxPointer.h"
#include "core/types/JxString.h"

namespace jx {

class JxMenu;

class JxAction : public JxObject {
    JX_OBJECT(JxAction, JxObject)

public:
    explicit JxAction(const JxString& text = JxString(), JxObject* parent = nullptr);

    const JxString& text() const noexcept { return text_; }
    bool isEnabled() const noexcept { return enabled_; }
    bool isCheckable() const noexcept { return checkable_; }
    bool isChecked() const noexcept { return checked_; }
    bool isSeparator() const noexcept { return separator_; }
    void setText(const JxString& text);
    void setEnabled(const bool& enabled);
    void setCheckable(const bool& checkable);
    void setChecked(const bool& checked);
    void setSeparator(const bool& separator);

    // Drawn 16 x 16 in menus when it has a size and pixels (32-bit, rows top-down).
    const JxImage& icon() const noexcept { return icon_; }
    void setIcon(const JxImage& icon);
    // The menu this entry opens; not owned, null once it dies.
    JxMenu* menu() const noexcept { return menu_.data(); }
    void setMenu(JxMenu* menu);

    // Nothing when disabled. A checkable action toggles Checked first (its hook and
    // signal), then "triggered" carries the current Checked (false when not checkable).
    // A slot may delete the action.
    void trigger();

    virtual void onTextChanged(const JxString& text);
    virtual void onEnabledChanged(const bool& enabled);
    virtual void onCheckableChanged(const bool& checkable);
    virtual void onCheckedChanged(const bool& checked);
    virtual void onSeparatorChanged(const bool& separator);

    void changed();
    void triggered(bool checked);
    void TextChanged(const JxString& value);
    void EnabledChanged(const bool& value);
    void CheckableChanged(const bool& value);
    void CheckedChanged(const bool& value);
    void SeparatorChanged(const bool& value);

private:
    template <class T>
    void registerProperty_(const char* name, T* field, void (JxAction::*setter)(const T&));

    JxString text_;
    bool enabled_ = true;
    bool checkable_ = false;
    bool checked_ = false;
    bool separator_ = false;
    JxImage icon_;
    JxPointer<JxMenu> menu_;
};

} // namespace jx
