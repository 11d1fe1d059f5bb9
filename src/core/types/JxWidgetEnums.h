// JxWidgetEnums.h: the widget enumerations that JxAny carries (cursor shapes, line-edit
// echo modes, focus policies, text-drawing format bits) and their text forms.
//   JxString text = cursorTypeToString(CursorType::IBeam);    // "IBeam"
//   CursorType c = cursorTypeFromString(" i-beam ");           // CursorType::IBeam
// Pure functions; any thread. Texts are read trimmed and lower-cased; a decimal number is
// accepted in place of a name.
#pragma once
#include "core/types/JxFlagSet.h"
#include "core/types/JxString.h"

#include <cstdint>

namespace jx {

enum class CursorType : int {
    Arrow = 0, Hand = 1, IBeam = 2, Cross = 3, Wait = 4, SizeAll = 5,
    SizeNS = 6, SizeWE = 7, SizeNWSE = 8, SizeNESW = 9, Default = 10
};
enum class EchoModeEnum : int { NormalEcho = 0, NoEcho = 1, PasswordEcho = 2, PasswordEchoOnEdit = 3 };
enum class FocusPolicyEnum : int { Accept = 0, Strong = 1, NoFocus = 2 };

// Text-drawing format bits; the values are the painter's own (left and top are 0).
enum class DrawTextFormat : unsigned int {
    Left = 0, Top = 0, HCenter = 1, Right = 2, VCenter = 4, Bottom = 8,
    WordBreak = 16, SingleLine = 32, ExpandTabs = 64, NoClip = 256, NoPrefix = 2048, EndEllipsis = 0x8000
};
constexpr JxFlagSet<DrawTextFormat> operator|(DrawTextFormat a, DrawTextFormat b) noexcept
{
    return JxFlagSet<DrawTextFormat>(a) | JxFlagSet<DrawTextFormat>(b);
}
// Window and directory-entry flags; only their 32-bit flag sets travel through JxAny.
enum class WindowFlag : unsigned int { None = 0 };
enum class EntryType : unsigned int { None = 0 };

JxString cursorTypeToString(const CursorType& value);
CursorType cursorTypeFromString(const JxString& text); // unknown: Default
JxString echoModeToString(const EchoModeEnum& value);
EchoModeEnum echoModeFromString(const JxString& text); // unknown: NormalEcho
JxString focusPolicyToString(const FocusPolicyEnum& value);
FocusPolicyEnum focusPolicyFromString(const JxString& text); // unknown: Accept

} // namespace jx
