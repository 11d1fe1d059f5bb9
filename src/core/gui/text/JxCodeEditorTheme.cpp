/*
 * Builds the dark preset by overwriting a light one, and formats a colour as text; neither
 * function keeps any state.
 */
#include "core/gui/text/JxCodeEditorTheme.h"

#include <string>

namespace jx {

JxCodeEditorTheme JxCodeEditorTheme::dark()
{
    // Starts from the light defaults, so a field added to the struct but not assigned here would
    // show its light value in the dark theme.
    JxCodeEditorTheme t;
    t.backgroundColor = {30, 30, 30};
    t.borderColor = {45, 45, 48};
    t.accentColor = {0, 122, 204};
    t.textColor = {212, 212, 212};
    t.disabledTextColor = {112, 112, 112};
    t.gutterBackgroundColor = {30, 30, 30};
    t.lineNumberColor = {133, 133, 133};
    t.currentLineNumberColor = {198, 198, 198};
    t.guideColor = {51, 51, 51};
    t.currentLineColor = {42, 45, 46};
    t.selectionColor = {38, 79, 120};
    t.placeholderColor = {106, 115, 125};
    t.errorColor = {244, 71, 71};
    t.warningColor = {220, 180, 90};
    t.infoColor = {79, 154, 255};
    t.scrollBarTrackColor = {30, 30, 30};
    t.scrollBarThumbColor = {78, 78, 78};
    t.scrollBarThumbActiveColor = {110, 110, 110};
    t.borderRadius = 0;
    t.scrollBarThickness = 14;
    return t;
}

JxString colorText(const JxColor& color)
{
    // Channels are printed without padding: {0, 122, 204} gives "rgb(0, 122, 204)".
    return JxString("rgb(" + std::to_string(color.r) + ", " + std::to_string(color.g) + ", " +
                    std::to_string(color.b) + ")");
}

} // namespace jx
