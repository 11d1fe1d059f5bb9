/*
 * Converts widget enumerations to and from text through two constant tables for each: one gives
 * the spelling written for a value, the other the spellings accepted when reading. A value without
 * a name is written as a decimal number, and text that matches no spelling is tried as a number
 * before the caller's fallback applies.
 */
#include "core/types/JxWidgetEnums.h"

#include <string_view>

namespace jx {

namespace {

struct Name {
    int value;
    std::string_view written;
};

// The key is lower-cased before the comparison, so read must be lower case or it can never match.
struct Reading {
    std::string_view read;
    int value;
};

template <size_t N>
JxString toText(const Name (&names)[N], int value)
{
    for (const Name& n : names)
        if (n.value == value)
            return JxString(n.written);
    return JxString::number(value, 10);
}

template <size_t N>
int fromText(const Reading (&readings)[N], const JxString& text, int fallback)
{
    const JxString key = text.trimmed().toLower();
    for (const Reading& r : readings)
        if (r.read == std::string_view(key))
            return r.value;
    bool ok = false;
    const int number = key.toInt(&ok); // logs its own failure
    // A number is not limited to the named values: "42" is read as 42, and toText writes it as
    // "42" again.
    return ok ? number : fallback;
}

constexpr Name cursorNames[] = {{0, "Arrow"}, {1, "Hand"}, {2, "IBeam"}, {3, "Cross"}, {4, "Wait"}, {5, "SizeAll"},
                                {6, "SizeNS"}, {7, "SizeWE"}, {8, "SizeNWSE"}, {9, "SizeNESW"}, {10, "Default"}};
// Several spellings may share a value, while cursorNames alone decides what is written: "i-beam"
// is read as 2 and comes back as "IBeam".
constexpr Reading cursorReadings[] = {{"arrow", 0}, {"hand", 1}, {"ibeam", 2}, {"i-beam", 2}, {"cross", 3},
                                      {"wait", 4}, {"sizeall", 5}, {"sizens", 6}, {"sizewe", 7},
                                      {"sizenwse", 8}, {"sizenesw", 9}, {"default", 10}};
constexpr Name echoNames[] = {{0, "NormalEcho"}, {1, "NoEcho"}, {2, "PasswordEcho"}, {3, "PasswordEchoOnEdit"}};
constexpr Reading echoReadings[] = {{"normalecho", 0}, {"noecho", 1}, {"passwordecho", 2}, {"passwordechoonedit", 3}};
constexpr Name focusNames[] = {{0, "Accept"}, {1, "Strong"}, {2, "NoFocus"}};
constexpr Reading focusReadings[] = {{"accept", 0}, {"strong", 1}, {"nofocus", 2}, {"no_focus", 2}, {"no-focus", 2}};

} // namespace

JxString cursorTypeToString(const CursorType& value)
{
    return toText(cursorNames, static_cast<int>(value));
}

CursorType cursorTypeFromString(const JxString& text)
{
    return static_cast<CursorType>(fromText(cursorReadings, text, 10));
}

JxString echoModeToString(const EchoModeEnum& value)
{
    return toText(echoNames, static_cast<int>(value));
}

EchoModeEnum echoModeFromString(const JxString& text)
{
    return static_cast<EchoModeEnum>(fromText(echoReadings, text, 0));
}

JxString focusPolicyToString(const FocusPolicyEnum& value)
{
    return toText(focusNames, static_cast<int>(value));
}

FocusPolicyEnum focusPolicyFromString(const JxString& text)
{
    return static_cast<FocusPolicyEnum>(fromText(focusReadings, text, 0));
}

} // namespace jx
