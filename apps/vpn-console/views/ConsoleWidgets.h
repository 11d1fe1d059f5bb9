// ConsoleWidgets.h: the small pieces every console screen is made of: styled boxes,
// caption, section and bold labels, a captioned field, and the console's spin box look.
//   card->layout()->addWidget(makeSectionLabel("VPN CATALOG", card));
//   grid->addWidget(makeLabeledField("Protocol", protocolComboBox, grid->parentWidget()), 0, 0);
// GUI thread only. Each new widget is a child of the parent given (none when null).
#pragma once
#include "core/types/JxString.h"

namespace jx {

class JxHorizontalLayout;
class JxLabel;
class JxSpinBox;
class JxVerticalLayout;
class JxWidget;

// Gives the widget the style (only when it differs) and installs a new box layout of the
// margins and spacing, which it returns.
JxVerticalLayout* makeVerticalBox(JxWidget* widget, const char* style, int margins, int spacing);
JxHorizontalLayout* makeHorizontalBox(JxWidget* widget, const char* style, int margins, int spacing);
// A label with the style text, of the minimum height when that is positive.
JxLabel* makeStyledLabel(const JxString& text, const JxString& style, int minHeight, JxWidget* parent);

// A label with the caption style (grey, 11 px).
JxLabel* makeCaptionLabel(const JxString& text, JxWidget* parent);
// A label with the section label style (amber, 12 px, weight 600), minimum height 18.
JxLabel* makeSectionLabel(const JxString& text, JxWidget* parent);
// A near-white bold label of the size, minimum height fontSize + 8 (0 when that is not
// positive).
JxLabel* makeBoldLabel(const JxString& text, int fontSize, JxWidget* parent);
// A see-through container holding a light grey caption over the field (34 high); the
// field moves into it. A null field leaves the caption alone.
JxWidget* makeLabeledField(const JxString& caption, JxWidget* field, JxWidget* parent);
// The spin box style on the box and the spin box edit style on its embedded edit (each
// only when it differs). Null does nothing.
void styleConsoleSpinBox(JxSpinBox* spinBox);

// Sets the widget's own style text only when it differs (no restyle, no signal).
void setStyleIfChanged(JxWidget* widget, const JxString& text);

} // namespace jx
