// JxShortcut.h: a keyboard shortcut object, a child of a widget that the input routing
// matches against key presses no widget accepted.
//   auto* save = new JxShortcut(JxShortcut::Character, 's', true, false, false, editor);
//   JxObject::connect(save, &JxShortcut::activated, [] { saveDocument(); });
// GUI thread only.
#pragma once
#include "core/object/JxObject.h"

namespace jx {

class KeyEvent;

// A keyboard shortcut: a child of a widget, matched by the routing against key presses
// that no widget accepted; emits "activated".
class JxShortcut : public JxObject {
    JX_OBJECT(JxShortcut, JxObject)

public:
    enum Kind : int {
        None = 0, Character = 1, Up = 2, Down = 3, Left = 4, Right = 5, Home = 6, End = 7, Return = 8,
        Escape = 9, Backspace = 10, Delete = 11, Space = 12
    };
    explicit JxShortcut(JxObject* parent = nullptr) : JxObject(parent) {}
    JxShortcut(int kind, char character, bool ctrl, bool shift, bool alt, JxObject* parent)
        : JxObject(parent), kind_(kind), character_(character), ctrl_(ctrl), shift_(shift), alt_(alt)
    {
    }

    int kind() const noexcept { return kind_; }
    char character() const noexcept { return character_; }
    bool ctrl() const noexcept { return ctrl_; }
    bool shift() const noexcept { return shift_; }
    bool alt() const noexcept { return alt_; }
    bool isEnabled() const noexcept { return enabled_; }
    void setKey(int kind, char character = 0) noexcept { kind_ = kind, character_ = character; }
    void setModifiers(bool ctrl, bool shift, bool alt) noexcept { ctrl_ = ctrl, shift_ = shift, alt_ = alt; }
    void setEnabled(bool enabled) noexcept { enabled_ = enabled; }
    // Enabled, the modifiers equal, and the key code the kind's; kind 0, unknown kinds,
    // character 0 and key code 0 (character messages) never match.
    bool matches(const KeyEvent& event) const noexcept;

    void activated();

private:
    int kind_ = None;
    char character_ = 0;
    bool ctrl_ = false;
    bool shift_ = false;
    bool alt_ = false;
    bool enabled_ = true;
};

} // namespace jx
