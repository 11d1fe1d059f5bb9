#include "vpn-console/views/ConsoleWidgets.h"

#include "core/gui/JxBoxLayout.h"
#include "core/gui/JxLabel.h"
#include "core/gui/JxLineEdit.h"
#include "core/gui/JxSpinBox.h"
#include "vpn-console/views/ConsoleStyles.h"

#include <algorithm>

namespace jx {

namespace {

// The field's control height in every form of the console.
constexpr int kFieldHeight = 34;

JxLabel* makeStyledLabel(const JxString& text, const JxString& style, JxWidget* parent)
{
    auto* label = new JxLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

} // namespace

void setStyleIfChanged(JxWidget* widget, const JxString& text)
{
    if (widget != nullptr && widget->styleSheet() != text)
        widget->setStyleSheet(text);
}

JxLabel* makeCaptionLabel(const JxString& text, JxWidget* parent)
{
    return makeStyledLabel(text, captionLabelStyle(), parent);
}

JxLabel* makeSectionLabel(const JxString& text, JxWidget* parent)
{
    JxLabel* label = makeStyledLabel(text, JxString(kSectionLabelStyle), parent);
    label->setMinimumSize(0, 18);
    return label;
}

JxLabel* makeBoldLabel(const JxString& text, int fontSize, JxWidget* parent)
{
    JxLabel* label = makeStyledLabel(text, makeBoldLabelStyle(fontSize, 241, 245, 246), parent);
    // In 64 bits: a size near INT_MAX must not wrap round to a negative height.
    const long long height = static_cast<long long>(fontSize) + 8;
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
    column->addWidget(makeStyledLabel(caption, makeCaptionLabelStyle(11, 160, 182, 188), container));
    if (field != nullptr)
        column->addWidget(field, 0, kFieldHeight);
    return container;
}

void styleConsoleSpinBox(JxSpinBox* spinBox)
{
    if (spinBox == nullptr)
        return;
    setStyleIfChanged(spinBox, kSpinBoxStyle);
    setStyleIfChanged(spinBox->lineEdit(), kSpinBoxEditStyle);
}

} // namespace jx
