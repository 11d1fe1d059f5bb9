// JxStyleWidget.cpp: the control record filled from a widget, then the common painting.
#include "core/gui/style/JxStyle.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/types/JxTypeName.h"

namespace jx {
namespace {


// A registered property of exactly type T, read in place (no copy through JxAny).
template <class T>
const T* ownProperty(const JxWidget& widget, std::string_view name)
{
    if (widget.propertyTypeName(name) != JxString(detail::typeName<T>()))
        return nullptr;
    return static_cast<const T*>(widget.propertyAddress(name));
}

std::optional<JxString> textProperty(const JxWidget& widget, std::string_view name)
{
    if (const JxString* text = ownProperty<JxString>(widget, name))
        return *text;
    return std::nullopt;
}

} // namespace

void JxStyle::drawControl(int kind, const JxRect& rect, JxPainter* painter, JxWidget& widget, int stateFlags) const
{
    if (painter == nullptr)
        return;
    JxStyleControl control;
    control.style = widget.resolvedStyle_(stateFlags & kStyleStateBits);
    control.sheet = &widget.effectiveStyleSheet();
    control.text = textProperty(widget, "Text");
    control.displayText = textProperty(widget, "DisplayText");
    control.placeholder = textProperty(widget, "Placeholder");
    if (const auto* a = ownProperty<JxFlagSet<DrawTextFormat>>(widget, "Alignment"))
        control.alignment = int(a->mask());
    else if (const int* n = ownProperty<int>(widget, "Alignment"))
        control.alignment = *n;
    drawControl(kind, rect, painter, &control, stateFlags);
}

} // namespace jx
