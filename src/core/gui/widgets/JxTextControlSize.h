// JxTextControlSize.h: the size hint of a one-line text control (label, push button):
// text and line height in the resolved font, plus borders and padding, within the
// style's and the widget's bounds.
#pragma once
#include "core/gui/widgets/JxWidget.h"

namespace jx::detail {

// defaultBorder is the border term when the style declares no border width.
JxSize textControlSizeHint(JxWidget& widget, const JxString& text, int defaultBorder);

} // namespace jx::detail
