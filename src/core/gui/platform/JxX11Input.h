// JxX11Input.h: the pure parts of X input: KeySym to virtual-key code, buttons to
// callbacks and wheel amounts, and double-click detection.
//   int vk = jx::detail::virtualKeyFromKeySym(XK_Return);   // 0x0D
// Plain functions and values; any thread.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"

#include <cstdint>

namespace jx::detail {

// X.h defines None; files that include it name the empty button through this.
inline constexpr JxMouseButton kNoButton = JxMouseButton::None;

// The level-0 KeySym's virtual-key code; 0 for keys without one.
int virtualKeyFromKeySym(unsigned long keysym) noexcept;

// X button 1..7: left, middle, right, then the wheel.
struct ButtonMeaning {
    JxMouseButton button = JxMouseButton::None;
    int delta = 0;       // wheel amount; 0 for a real button
    bool horizontal = false;
};
ButtonMeaning meaningOfButton(unsigned int button) noexcept;

// The same button again within 500 ms and a 4 x 4 pixel box makes a double click; a third
// press starts over.
class DoubleClickDetector {
public:
    static constexpr std::uint32_t kIntervalMs = 500;
    static constexpr int kBox = 4;
    // True when this press completes a double click.
    bool press(std::uintptr_t window, JxMouseButton button, int x, int y, std::uint32_t timeMs) noexcept;

private:
    bool armed_ = false;
    std::uintptr_t window_ = 0;
    JxMouseButton button_ = JxMouseButton::None;
    int x_ = 0;
    int y_ = 0;
    std::uint32_t time_ = 0;
};

// Appends the UTF-16 units of UTF-8 text that are posted as characters: below 32 and
// DEL are dropped.
void appendCharacterUnits(const char* utf8, int length, std::u16string& out);

} // namespace jx::detail
