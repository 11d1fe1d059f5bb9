// JxResolvedStyle.h: the box style of one widget state, resolved from the effective sheet:
// background, border, radii, text colour, padding, size bounds, font and shadow text.
//   JxResolvedStyle s = jx::detail::resolveBoxStyle(sheet, {"JxPushButton", "JxWidget"},
//                                                    "ok", kStyleHover, JxFont());
//   if (s.hasBackground && s.backgroundVisible) ...
// Plain values; the widget caches one record per state and adds the dirty check.
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/style/JxStyleValues.h"
#include "core/types/JxString.h"

#include <climits>
#include <vector>

namespace jx {

class JxStyleSheet;

struct JxResolvedStyle {
    bool valid = false;
    int state = 0;
    JxFont keyFont;
    JxString keyObjectName;

    bool hasBackground = false;
    JxColor background;
    float backgroundAlpha = 1.0f;
    bool backgroundVisible = true;

    bool hasBorderColor = false;
    JxColor borderColor;
    bool hasBorderWidth = false;
    int borderWidth = 0; // 0..20
    bool borderNone = false;

    bool hasRadius = false;
    int radius = 0; // 0..32, like the four corners
    bool hasTopLeftRadius = false;
    int topLeftRadius = 0;
    bool hasTopRightRadius = false;
    int topRightRadius = 0;
    bool hasBottomRightRadius = false;
    int bottomRightRadius = 0;
    bool hasBottomLeftRadius = false;
    int bottomLeftRadius = 0;

    bool hasTextColor = false;
    JxColor textColor;

    JxPadding padding; // not clamped: negative sides stay
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = INT_MAX;
    int maxHeight = INT_MAX;

    JxFont font;
    bool backgroundStateSpecific = false;
    JxString boxShadow;
};

inline constexpr int kStyleMaxBorderWidth = 20;
inline constexpr int kStyleMaxRadius = 32;

namespace detail {

// Computes a fresh record (valid, keyed by state, font and object name) from the sheet
// for a class chain given most derived first. Never throws on sheet content: unreadable
// colours settle as "not visible" (background), "unset" (text) or black (border).
JxResolvedStyle resolveBoxStyle(const JxStyleSheet& sheet, const std::vector<JxString>& classChain,
                                const JxString& objectName, int state, const JxFont& font);

} // namespace detail
} // namespace jx
