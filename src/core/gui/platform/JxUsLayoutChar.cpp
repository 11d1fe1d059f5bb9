/*
 * Maps a key code and the shift and caps lock states to one character, trying space, digits,
 * letters and then a punctuation table. The ranges do not overlap, so the order of the tests does
 * not affect the result.
 */
#include "core/gui/platform/JxUsLayoutChar.h"

namespace jx::detail {

namespace {

struct PunctuationKey {
    int key;
    char plain;
    char shifted;
};

constexpr PunctuationKey kPunctuation[] = {
    {186, ';', ':'},  {187, '=', '+'}, {188, ',', '<'}, {189, '-', '_'},  {190, '.', '>'},  {191, '/', '?'},
    {192, '`', '~'},  {219, '[', '{'}, {220, '\\', '|'}, {221, ']', '}'}, {222, '\'', '"'},
};

// Indexed by digit, starting at 0: shift with '2' picks index 2, '@'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

} // namespace

bool usLayoutChar(int key, bool shift, bool capsLock, std::uint16_t& character) noexcept
{
    if (key == 32) {
        character = ' ';
        return true;
    }
    if (key >= '0' && key <= '9') {
        character = static_cast<unsigned char>(shift ? kShiftedDigits[key - '0'] : key);
        return true;
    }
    if (key >= 'A' && key <= 'Z') {
        // Caps lock with shift gives 65 - 65 + 97 = 97, 'a'.
        character = static_cast<std::uint16_t>(shift != capsLock ? key : key - 'A' + 'a');
        return true;
    }
    for (const PunctuationKey& p : kPunctuation) {
        if (p.key == key) {
            character = static_cast<unsigned char>(shift ? p.shifted : p.plain);
            return true;
        }
    }
    return false;
}

} // namespace jx::detail
