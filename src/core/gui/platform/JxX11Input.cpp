/*
 * Translates X11 keys, buttons and typed text into the virtual-key codes, wheel amounts, double
 * clicks and UTF-16 units used by the GUI. The key, button and text functions keep nothing between
 * calls; the double-click detector remembers the last unpaired press, so presses must reach it in
 * the order they happened. Unknown keys and buttons give an empty meaning, and text that cannot be
 * converted adds nothing.
 */
#include "core/gui/platform/JxX11Input.h"

#include <X11/keysym.h>
#include <cstdlib>
#include <string>

namespace jx::detail {

int virtualKeyFromKeySym(unsigned long ks) noexcept
{
    // Both letter cases share the capital's code: XK_c gives 'A' + 2 = 0x43. Capital and digit
    // KeySyms already equal their ASCII codes, so those pass unchanged.
    if (ks >= XK_a && ks <= XK_z) {
        return static_cast<int>('A' + (ks - XK_a));
    }
    if (ks >= XK_A && ks <= XK_Z) {
        return static_cast<int>(ks);
    }
    if (ks >= XK_0 && ks <= XK_9) {
        return static_cast<int>(ks);
    }
    if (ks >= XK_F1 && ks <= XK_F24) {
        return static_cast<int>(0x70 + (ks - XK_F1));
    }
    // Keypad digits stay distinct from the top row: XK_KP_3 gives 0x63, XK_3 gives 0x33. With Num
    // Lock off the keypad's navigation KeySyms apply, and the switch folds them onto the ordinary
    // navigation keys.
    if (ks >= XK_KP_0 && ks <= XK_KP_9) {
        return static_cast<int>(0x60 + (ks - XK_KP_0));
    }
    switch (ks) {
    case XK_BackSpace: return 0x08;
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_Shift_L: case XK_Shift_R: return 0x10;
    case XK_Control_L: case XK_Control_R: return 0x11;
    case XK_Alt_L: case XK_Alt_R: case XK_ISO_Level3_Shift: return 0x12;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Prior: case XK_KP_Prior: return 0x21;
    case XK_Next: case XK_KP_Next: return 0x22;
    case XK_End: case XK_KP_End: return 0x23;
    case XK_Home: case XK_KP_Home: return 0x24;
    case XK_Left: case XK_KP_Left: return 0x25;
    case XK_Up: case XK_KP_Up: return 0x26;
    case XK_Right: case XK_KP_Right: return 0x27;
    case XK_Down: case XK_KP_Down: return 0x28;
    case XK_Print: return 0x2C;
    case XK_Insert: case XK_KP_Insert: return 0x2D;
    case XK_Delete: case XK_KP_Delete: return 0x2E;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    case XK_semicolon: return 0xBA;
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    default: return 0;
    }
}

ButtonMeaning meaningOfButton(unsigned int button) noexcept
{
    // X reports wheel turns as button presses. A nonzero delta is what tells them from real
    // buttons; an unlisted button, such as 8, has neither button nor delta.
    switch (button) {
    case 1: return {JxMouseButton::Left, 0, false};
    case 2: return {JxMouseButton::Middle, 0, false};
    case 3: return {JxMouseButton::Right, 0, false};
    case 4: return {JxMouseButton::None, 120, false};
    case 5: return {JxMouseButton::None, -120, false};
    // The horizontal wheel goes the other way and carries shift, as on Windows.
    case 6: return {JxMouseButton::None, -120, true};
    case 7: return {JxMouseButton::None, 120, true};
    default: return {};
    }
}

bool DoubleClickDetector::press(std::uintptr_t window, JxMouseButton button, int x, int y,
                                std::uint32_t timeMs) noexcept
{
    // The unsigned difference survives the wrap of the 32-bit server time: from 0xFFFFFF00 to 0x64
    // is 356 ms, still in time. Each axis may move 2 pixels either way.
    bool isDouble = armed_ && window == window_ && button == button_ &&
                    static_cast<std::uint32_t>(timeMs - time_) <= kIntervalMs &&
                    std::abs(x - x_) <= kBox / 2 && std::abs(y - y_) <= kBox / 2;
    if (isDouble) {
        // Disarming keeps a third press from pairing with the second: quick presses in one place
        // give false, true, false.
        armed_ = false;
        return true;
    }
    // A press that does not match becomes the first half of a possible new pair.
    armed_ = true;
    window_ = window, button_ = button, x_ = x, y_ = y, time_ = timeMs;
    return false;
}

void appendCharacterUnits(const char* utf8, int length, std::u16string& out)
{
    std::u16string units;
    try {
        units = JxString(std::string(utf8, static_cast<std::size_t>(length > 0 ? length : 0))).toStdWString();
    } catch (const std::exception&) {
        return;
    }
    for (char16_t u : units) {
        // Both halves of a surrogate pair lie far above 127, so characters outside the basic plane
        // pass whole.
        if (u >= 32 && u != 127) {
            out.push_back(u);
        }
    }
}

} // namespace jx::detail
