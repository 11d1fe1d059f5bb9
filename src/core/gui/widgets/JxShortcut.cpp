/*
 * Decides whether a key event triggers a shortcut by comparing modifiers exactly, then the key
 * with the code derived from kind and character.
 */
#include "core/gui/widgets/JxShortcut.h"

#include "core/gui/platform/JxGuiEvents.h"

namespace jx {

namespace {

// The virtual-key code each kind above Character matches.
constexpr int kKindKeys[] = {0x26, 0x28, 0x25, 0x27, 0x24, 0x23, 0x0D, 0x1B, 0x08, 0x2E, 0x20};

int keyCodeOf(int kind, char character) noexcept
{
    if (kind == JxShortcut::Character) {
        if (character >= 'a' && character <= 'z') {
            // Letters compare as capitals: 's' (0x73) becomes 'S' (0x53).
            return character - 'a' + 'A';
        }
        return static_cast<unsigned char>(character);
    }
    if (kind >= JxShortcut::Up && kind <= JxShortcut::Space) {
        // The table must keep the enum's order: Delete (11) reads index 9, 0x2E.
        return kKindKeys[kind - JxShortcut::Up];
    }
    return 0;
}

} // namespace

bool JxShortcut::matches(const KeyEvent& event) const noexcept
{
    if (!enabled_ || event.key() == 0 || event.ctrl() != ctrl_ || event.shift() != shift_ || event.alt() != alt_) {
        return false;
    }
    const int code = keyCodeOf(kind_, character_);
    return code != 0 && code == event.key();
}

void JxShortcut::activated()
{
    emitSignal_("activated", &JxShortcut::activated);
}

} // namespace jx
