// The console's style texts, written out as its screens set them.
#include "vpn-console/views/ConsoleStyles.h"

#include <cstdio>

namespace jx {

// The window is the darkest of the nested surfaces. Page (10, 22, 30), card (16, 31, 40) and form
// card (20, 37, 46) each get lighter, which is what sets them apart.
const char* const kWindowStyle = "\n"
    "JxMainWindow {\n"
    "    background-color: rgb(8, 18, 24);\n"
    "}\n";

// The border colour shows only once the width is raised above 0.
const char* const kMenuBarStyle = "\n"
    "JxMenuBar {\n"
    "    background-color: rgb(12, 24, 31);\n"
    "    border-color: rgb(33, 52, 61);\n"
    "    border-width: 0px;\n"
    "    color: rgb(221, 229, 231);\n"
    "    font-size: 12px;\n"
    "}\n";

// The one light surface among these dark styles: whatever is placed on the bar must be readable on
// a pale ground.
const char* const kStatusBarStyle = "\n"
    "JxStatusBar {\n"
    "    background-color: rgb(243, 246, 247);\n"
    "    border-color: rgb(214, 221, 224);\n"
    "    border-width: 0px;\n"
    "    border-radius: 0px;\n"
    "}\n";

// Surface, border and both shadow colours equal the page colour, so the tab frame vanishes into
// the page. The paddings are 0 because the pages bring their own margins. The bar's height of 28
// leaves 4 beyond the 24 of a tab.
const char* const kTabWidgetStyle = "\n"
    "JxTabWidget {\n"
    "    background-color: rgba(0, 0, 0, 0);\n"
    "    border-width: 0px;\n"
    "    surface-color: rgb(10, 22, 30);\n"
    "    border-color: rgb(10, 22, 30);\n"
    "    tab-bar-color: rgb(16, 31, 40);\n"
    "    accent-color: rgb(220, 154, 84);\n"
    "    text-color: rgb(229, 235, 237);\n"
    "    muted-text-color: rgb(143, 160, 167);\n"
    "    shadow-color-1: rgb(10, 22, 30);\n"
    "    shadow-color-2: rgb(10, 22, 30);\n"
    "    outer-padding: 0px;\n"
    "    page-padding: 0px;\n"
    "    tab-content-gap: 0px;\n"
    "    corner-radius: 0px;\n"
    "    tab-bar-radius: 0px;\n"
    "    tab-item-radius: 16px;\n"
    "    tab-bar-height: 28px;\n"
    "    bar-padding: 0px;\n"
    "    tab-padding-x: 8px;\n"
    "    tab-spacing: 4px;\n"
    "    tab-item-height: 24px;\n"
    "    min-tab-width: 68px;\n"
    "    indicator-thickness: 2px;\n"
    "    indicator-padding: 10px;\n"
    "    tab-bar-full-bleed: true;\n"
    "    tabs-fill-space: false;\n"
    "}\n";

// Opaque, for widgets that fill an area of the page. Inside a card it would show as a darker
// rectangle; kTransparentStyle is for that place.
const char* const kPageStyle = "\n"
    "JxWidget {\n"
    "    background-color: rgb(10, 22, 30);\n"
    "    border-width: 0px;\n"
    "}\n";

// Alpha 0 lets the colour of the parent show, for boxes that only group other widgets.
const char* const kTransparentStyle = "\n"
    "JxWidget {\n"
    "    background-color: rgba(0, 0, 0, 0);\n"
    "    border-width: 0px;\n"
    "}\n";

const char* const kCardStyle = "\n"
    "JxWidget {\n"
    "    background-color: rgb(16, 31, 40);\n"
    "    border-color: rgb(47, 72, 82);\n"
    "    border-width: 1px;\n"
    "    border-radius: 12px;\n"
    "}\n";

// Same border width and radius as kCardStyle, one step lighter in fill and border.
const char* const kFormCardStyle = "\n"
    "JxWidget {\n"
    "    background-color: rgb(20, 37, 46);\n"
    "    border-color: rgb(52, 81, 92);\n"
    "    border-width: 1px;\n"
    "    border-radius: 12px;\n"
    "}\n";

// Only 2 per channel above the page colour, so the divider under the header is what marks the
// edge.
const char* const kHeaderStyle = "\n"
    "JxWidget {\n"
    "    background-color: rgb(12, 24, 32);\n"
    "    border-width: 0px;\n"
    "}\n";

// The line is the widget's background, drawn by giving the widget a height of 1; a border would
// only take room from it.
const char* const kDividerStyle = "\n"
    "JxWidget {\n"
    "    background-color: rgb(26, 46, 56);\n"
    "    border-width: 0px;\n"
    "}\n";

// Carries the fill and outline of the sign-in button, whose own background is clear. The dark text
// of kSignInButtonStyle is chosen against this colour.
const char* const kAccentBarStyle = "\n"
    "JxWidget {\n"
    "    background-color: rgb(220, 154, 84);\n"
    "    border-color: rgb(194, 134, 70);\n"
    "    border-width: 1px;\n"
    "    border-radius: 10px;\n"
    "}\n";

const char* const kSectionLabelStyle = "\n"
    "JxLabel {\n"
    "    background-color: rgba(0,0,0,0);\n"
    "    border-width: 0px;\n"
    "    color: rgb(220, 154, 84);\n"
    "    font-size: 12px;\n"
    "    font-weight: 600;\n"
    "}\n";

// Clear, because the list sits in a card and its delegate paints the entries.
const char* const kListStyle = "\n"
    "JxListView {\n"
    "    background-color: rgba(0,0,0,0);\n"
    "    border-width: 0px;\n"
    "}\n";

// Uses the same selector as kListStyle but with an opaque fill and a border, since the popup
// floats over other fields.
const char* const kCompleterPopupStyle = "\n"
    "JxListView {\n"
    "    background-color: rgb(16, 31, 40);\n"
    "    border-color: rgb(47, 72, 82);\n"
    "    border-width: 1px;\n"
    "    border-radius: 10px;\n"
    "    color: rgb(224, 231, 233);\n"
    "}\n";

// Darker than the card around it, so the field looks sunken. The second block names only :disabled
// and lowers the contrast of fill, border and text.
const char* const kLineEditStyle = "\n"
    "JxLineEdit {\n"
    "    background-color: rgb(11, 24, 31);\n"
    "    border-color: rgb(47, 72, 82);\n"
    "    border-width: 1px;\n"
    "    border-radius: 9px;\n"
    "    padding: 7px 10px;\n"
    "    color: rgb(224, 231, 233);\n"
    "    font-size: 12px;\n"
    "}\n"
    "JxLineEdit:disabled {\n"
    "    background-color: rgb(17, 28, 35);\n"
    "    border-color: rgb(38, 56, 63);\n"
    "    color: rgb(101, 119, 125);\n"
    "}\n";

// Fill, border, radius and padding repeat kLineEditStyle so that fields side by side in a form
// match; the popup takes the card's colours.
const char* const kComboBoxStyle = "\n"
    "JxComboBox {\n"
    "    background-color: rgb(11, 24, 31);\n"
    "    border-color: rgb(47, 72, 82);\n"
    "    border-width: 1px;\n"
    "    border-radius: 9px;\n"
    "    color: rgb(224, 231, 233);\n"
    "    font-size: 12px;\n"
    "    padding: 7px 10px;\n"
    "    popup-background-color: rgb(16, 31, 40);\n"
    "    popup-border-color: rgb(47, 72, 82);\n"
    "    popup-border-width: 1px;\n"
    "}\n";

// No padding here: the text inset is in kSpinBoxEditStyle, for the edit inside the box.
const char* const kSpinBoxStyle = "\n"
    "JxSpinBox {\n"
    "    background-color: rgb(11, 24, 31);\n"
    "    border-color: rgb(47, 72, 82);\n"
    "    border-width: 1px;\n"
    "    border-radius: 9px;\n"
    "    color: rgb(224, 231, 233);\n"
    "    font-size: 12px;\n"
    "    divider-color: rgb(47, 72, 82);\n"
    "}\n";

// Clear and without a border, or a second frame would appear inside the spin box's own. The
// padding equals that of kLineEditStyle, which lines the texts up.
const char* const kSpinBoxEditStyle = "\n"
    "JxLineEdit {\n"
    "    background-color: rgba(0,0,0,0);\n"
    "    border-width: 0px;\n"
    "    padding: 7px 10px;\n"
    "    color: rgb(224, 231, 233);\n"
    "    font-size: 12px;\n"
    "}\n";

// Checked is the accent fill with a dark mark; unchecked stays close to the card and relies on its
// lighter border to be seen.
const char* const kCheckBoxStyle = "\n"
    "JxCheckBox {\n"
    "    background-color: rgba(0,0,0,0);\n"
    "    border-width: 0px;\n"
    "    color: rgb(216, 225, 228);\n"
    "    font-size: 12px;\n"
    "    font-weight: 600;\n"
    "    background-color-checked: rgb(220, 154, 84);\n"
    "    border-color-checked: rgb(220, 154, 84);\n"
    "    background-color-unchecked: rgb(19, 34, 43);\n"
    "    border-color-unchecked: rgb(61, 87, 95);\n"
    "    indicator-color-checked: rgb(11, 18, 22);\n"
    "}\n";

// Hover is lighter and pressed darker than the base fill of 22, 40, 49. The state blocks list only
// what changes.
const char* const kButtonStyle = "\n"
    "JxPushButton {\n"
    "    background-color: rgb(22, 40, 49);\n"
    "    border-color: rgb(56, 84, 94);\n"
    "    border-width: 1px;\n"
    "    border-radius: 9px;\n"
    "    color: rgb(216, 225, 228);\n"
    "    font-size: 12px;\n"
    "    font-weight: 600;\n"
    "    padding: 6px 12px;\n"
    "}\n"
    "JxPushButton:hover {\n"
    "    background-color: rgb(30, 52, 62);\n"
    "}\n"
    "JxPushButton:pressed {\n"
    "    background-color: rgb(18, 34, 42);\n"
    "}\n"
    "JxPushButton:disabled {\n"
    "    background-color: rgb(16, 26, 33);\n"
    "    color: rgb(103, 116, 121);\n"
    "    border-color: rgb(34, 50, 57);\n"
    "}\n";

// The states are thin veils over whatever lies behind the button. On the accent bar's red of 220,
// hover gives about 220 x 0.9 + 255 x 0.1 = 224 and pressed about 220 x 0.88 = 194.
const char* const kSignInButtonStyle = "\n"
    "JxPushButton {\n"
    "    background-color: rgba(0, 0, 0, 0);\n"
    "    border-width: 0px;\n"
    "    color: rgb(10, 14, 18);\n"
    "    font-size: 13px;\n"
    "    font-weight: 700;\n"
    "    padding: 8px 16px;\n"
    "}\n"
    "JxPushButton:hover {\n"
    "    background-color: rgba(255, 255, 255, 0.10);\n"
    "}\n"
    "JxPushButton:pressed {\n"
    "    background-color: rgba(0, 0, 0, 0.12);\n"
    "}\n"
    "JxPushButton:disabled {\n"
    "    background-color: rgba(0, 0, 0, 0);\n"
    "    color: rgb(100, 112, 118);\n"
    "}\n";

const char* const kSignInDialogStyle = "\n"
    "JxDialog {\n"
    "    background-color: rgb(8, 16, 22);\n"
    "    border-color: rgb(14, 28, 36);\n"
    "    border-width: 1px;\n"
    "    border-radius: 18px;\n"
    "}\n";

// The radius of 24 must equal the window corner radius set in buildConnectingDialog. The fill is
// slightly see-through at 0.96.
const char* const kConnectingDialogStyle = "\n"
    "JxDialog {\n"
    "    background-color: rgba(8, 16, 22, 0.96);\n"
    "    border-color: rgb(26, 46, 56);\n"
    "    border-width: 1px;\n"
    "    border-radius: 24px;\n"
    "}\n";

// A printf format: the placeholders are red, green, blue, then size, in the order
// fillLabelTemplate passes them. A literal percent sign would have to be doubled.
const char* const kCaptionLabelTemplate =
    "JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: rgb(%d, %d, %d); font-size: %dpx; }";
// Differs from the caption template only by the weight of 600.
const char* const kBoldLabelTemplate =
    "JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: rgb(%d, %d, %d); font-size: %dpx; font-weight: 600; }";

namespace {

// Both templates take r, g, b and the size; 256 bytes hold them with any four ints.
JxString fillLabelTemplate(const char* format, int fontSize, int r, int g, int b)
{
    // The longer template has 114 characters besides its placeholders; four 32-bit ints of up to
    // 11 characters bring it to 158, plus the terminator.
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, r, g, b, fontSize);
    // A negative count means formatting failed; the empty text then keeps the undefined buffer
    // from being read.
    return n < 0 ? JxString() : JxString(buffer);
}

} // namespace

JxString makeCaptionLabelStyle(int fontSize, int r, int g, int b)
{
    // Callers give the size first, the template wants it last; the helper does the reordering.
    return fillLabelTemplate(kCaptionLabelTemplate, fontSize, r, g, b);
}

JxString makeBoldLabelStyle(int fontSize, int r, int g, int b)
{
    return fillLabelTemplate(kBoldLabelTemplate, fontSize, r, g, b);
}

// Gives "color: rgb(147, 167, 174); font-size: 11px" inside the caption template.
JxString captionLabelStyle() { return makeCaptionLabelStyle(11, 147, 167, 174); }

JxCodeEditorTheme makeMonitorEditorTheme()
{
    // Starting from the dark theme gives a value to any field not set below.
    JxCodeEditorTheme t = JxCodeEditorTheme::dark();
    t.backgroundColor = {11, 24, 31};
    t.borderColor = {47, 72, 82};
    t.accentColor = {220, 154, 84};
    t.textColor = {223, 231, 233};
    t.disabledTextColor = {115, 126, 130};
    // Gutter and scroll bar track repeat the background colour, so only the numbers and the thumb
    // stand out; change the three together.
    t.gutterBackgroundColor = {11, 24, 31};
    t.lineNumberColor = {124, 141, 147};
    t.currentLineNumberColor = {232, 238, 239};
    t.guideColor = {38, 56, 63};
    t.currentLineColor = {17, 33, 42};
    t.selectionColor = {51, 76, 88};
    t.placeholderColor = {114, 132, 138};
    t.errorColor = {203, 102, 102};
    t.warningColor = {212, 168, 93};
    t.infoColor = {94, 156, 194};
    t.scrollBarTrackColor = {11, 24, 31};
    t.scrollBarThumbColor = {60, 87, 97};
    t.scrollBarThumbActiveColor = {86, 118, 130};
    // The same radius as the card that holds the editor.
    t.borderRadius = 12;
    return t;
}

} // namespace jx
