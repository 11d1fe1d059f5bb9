/*
 * Builds the console's small widgets by composing a few helpers. The box makers share one template
 * that styles a widget and gives it a layout, while the caption, section and bold labels and the
 * field's caption all come from one label maker that differs only in style text and minimum
 * height. Restyling of widgets that already exist goes through a single compare-then-set function,
 * so repeating it with the same text changes nothing.
 */
#include "vpn-console/views/ConsoleWidgets.h"

#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "vpn-console/views/ConsoleStyles.h"

#include <algorithm>

namespace jx {

namespace {

// The field's control height in every form of the console.
constexpr int kFieldHeight = 34;

// The widget must not be null: the style step tolerates it, but the layout is still installed
// through the pointer.
template <class Layout>
Layout* makeBox(JxWidget* widget, const char* style, int margins, int spacing)
{
    setStyleIfChanged(widget, style);
    auto* layout = new Layout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    widget->setLayout(layout);
    return layout;
}

} // namespace

JxVerticalLayout* makeVerticalBox(JxWidget* widget, const char* style, int margins, int spacing)
{
    return makeBox<JxVerticalLayout>(widget, style, margins, spacing);
}

JxHorizontalLayout* makeHorizontalBox(JxWidget* widget, const char* style, int margins, int spacing)
{
    return makeBox<JxHorizontalLayout>(widget, style, margins, spacing);
}

JxLabel* makeStyledLabel(const JxString& text, const JxString& style, int minHeight, JxWidget* parent)
{
    auto* label = new JxLabel(text, parent);
    label->setStyleSheet(style);
    if (minHeight > 0)
        label->setMinimumSize(0, minHeight);
    return label;
}

// Compares with the widget's own text and skips null, so callers can pass an optional child
// unchecked.
void setStyleIfChanged(JxWidget* widget, const JxString& text)
{
    if (widget != nullptr && widget->styleSheet() != text)
        widget->setStyleSheet(text);
}

JxLabel* makeCaptionLabel(const JxString& text, JxWidget* parent)
{
    return makeStyledLabel(text, captionLabelStyle(), 0, parent);
}

JxLabel* makeSectionLabel(const JxString& text, JxWidget* parent)
{
    JxLabel* label = makeStyledLabel(text, JxString(kSectionLabelStyle), 0, parent);
    label->setMinimumSize(0, 18);
    return label;
}

JxLabel* makeBoldLabel(const JxString& text, int fontSize, JxWidget* parent)
{
    JxLabel* label = makeStyledLabel(text, makeBoldLabelStyle(fontSize, 241, 245, 246), 0, parent);
    // In 64 bits: a size near INT_MAX must not wrap round to a negative height.
    const long long height = static_cast<long long>(fontSize) + 8;
    // Size 14 gives 22, size -20 gives -12 and is held at 0, and 2147483647 gives 2147483655 and
    // is held at 2147483647.
    label->setMinimumSize(0, static_cast<int>(std::clamp<long long>(height, 0, 2147483647)));
    return label;
}

JxWidget* makeLabeledField(const JxString& caption, JxWidget* field, JxWidget* parent)
{
    auto* container = new JxWidget(parent);
    container->setStyleSheet(kTransparentStyle);
    auto* column = new JxVerticalLayout(container);
    column->setContentsMargins(0);
    column->setSpacing(4);
    container->setLayout(column);
    // Added before the field, so the caption takes the upper place in the column.
    column->addWidget(makeStyledLabel(caption, makeCaptionLabelStyle(11, 160, 182, 188), 0, container));
    if (field != nullptr)
        column->addWidget(field, 0, kFieldHeight);
    return container;
}

void styleConsoleSpinBox(JxSpinBox* spinBox)
{
    if (spinBox == nullptr)
        return;
    setStyleIfChanged(spinBox, kSpinBoxStyle);
    // An absent embedded edit is skipped by the null check in setStyleIfChanged.
    setStyleIfChanged(spinBox->lineEdit(), kSpinBoxEditStyle);
}

} // namespace jx
