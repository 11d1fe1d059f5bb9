// ConsoleStyles.h: the console's dark look in one place: every style text its screens
// set, the two one-line label templates and the monitor log's editor theme.
//   card->setStyleSheet(kCardStyle);
//   label->setStyleSheet(makeCaptionLabelStyle(12, 214, 224, 227));
// Any thread. The texts are fixed: each multi-line one is a line break, then per rule the
// selector and " {", one declaration a line (four spaces in, ending in ";") and "}".
#pragma once
#include "core/gui/text/JxCodeEditorTheme.h"
#include "core/types/JxString.h"

namespace jx {

// Window, bars and tabs.
extern const char* const kWindowStyle;
extern const char* const kMenuBarStyle;
extern const char* const kStatusBarStyle;
extern const char* const kTabWidgetStyle;

// Surfaces: pages, cards, bars and dividers (all for JxWidget).
extern const char* const kPageStyle;
extern const char* const kTransparentStyle;
extern const char* const kCardStyle;
extern const char* const kFormCardStyle;
extern const char* const kHeaderStyle;
extern const char* const kDividerStyle;
extern const char* const kAccentBarStyle;

// Labels and lists.
extern const char* const kSectionLabelStyle;
extern const char* const kListStyle;
extern const char* const kCompleterPopupStyle;

// Controls.
extern const char* const kLineEditStyle; // with its :disabled rule
extern const char* const kComboBoxStyle;
extern const char* const kSpinBoxStyle;
extern const char* const kSpinBoxEditStyle;
extern const char* const kCheckBoxStyle;
extern const char* const kButtonStyle;       // with :hover, :pressed and :disabled
extern const char* const kSignInButtonStyle; // likewise; see-through over the accent bar

// Dialogs.
extern const char* const kSignInDialogStyle;
extern const char* const kConnectingDialogStyle;

// The one-line label templates: colour r, g, b, then the font size in px.
extern const char* const kCaptionLabelTemplate;
extern const char* const kBoldLabelTemplate;

// The caption template filled with r, g, b and the font size.
JxString makeCaptionLabelStyle(int fontSize, int r, int g, int b);
// The bold template (weight 600) filled the same way.
JxString makeBoldLabelStyle(int fontSize, int r, int g, int b);
// The caption style used throughout: rgb(147, 167, 174) at 11 px.
JxString captionLabelStyle();

// The monitor log's look: the dark preset with every colour and the corner radius of the
// console's own; the scroll bar keeps the preset's thickness.
JxCodeEditorTheme makeMonitorEditorTheme();

} // namespace jx
