// JxCodeEditorTheme.h: the code editor's colours and sizes, with a light and a dark preset.
//   JxCodeEditorTheme theme = JxCodeEditorTheme::dark();
//   theme.errorColor = {255, 0, 0};
//   editor->setTheme(theme);
// A plain value; any thread, one at a time.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <cstdint>

namespace jx {

struct JxCodeEditorTheme {
    // The light preset.
    JxCodeEditorTheme() = default;
    // Every field overwritten; its radius is 0.
    static JxCodeEditorTheme dark();

    JxColor backgroundColor{255, 255, 255};
    JxColor borderColor{220, 224, 232};
    // Frame border while enabled and focused.
    JxColor accentColor{59, 130, 246};
    JxColor textColor{24, 28, 36};
    JxColor disabledTextColor{150, 150, 150};
    JxColor gutterBackgroundColor{248, 250, 252};
    // Line numbers and the fold placeholder "...".
    JxColor lineNumberColor{120, 128, 140};
    // The current line's number and a hovered fold marker.
    JxColor currentLineNumberColor{55, 65, 81};
    // Gutter separator, fold guides, the line after "...".
    JxColor guideColor{226, 232, 240};
    JxColor currentLineColor{243, 247, 255};
    JxColor selectionColor{219, 234, 254};
    JxColor placeholderColor{160, 160, 160};
    // Diagnostics: severity 3 and above, 2, and 0 or 1.
    JxColor errorColor{220, 38, 38};
    JxColor warningColor{217, 119, 6};
    JxColor infoColor{37, 99, 235};
    JxColor scrollBarTrackColor{236, 236, 236};
    JxColor scrollBarThumbColor{200, 200, 200};
    // The thumb while hovered or pressed.
    JxColor scrollBarThumbActiveColor{170, 170, 170};
    std::int32_t borderRadius = 10;
    std::int32_t scrollBarThickness = 14;

    friend bool operator==(const JxCodeEditorTheme&, const JxCodeEditorTheme&) = default;
};

// "rgb(r, g, b)" in decimal, as style texts write colours.
JxString colorText(const JxColor& color);

} // namespace jx
