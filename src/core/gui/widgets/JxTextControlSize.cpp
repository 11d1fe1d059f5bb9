/*
 * Adds up a text control's natural size and leaves the limiting to the widget's boundedSizeHint_.
 */
#include "core/gui/widgets/JxTextControlSize.h"

#include "core/gui/paint/JxGuiDetail.h"

#include <algorithm>
#include <climits>

namespace jx::detail {
JxSize textControlSizeHint(JxWidget& widget, const JxString& text, int defaultBorder)
{
    const JxResolvedStyle& s = widget.resolvedStyle_(-1);
    JxFont font = s.font;
    long long border = defaultBorder;
    // Without style rules the caller's default border stands. With rules, "none" wins over a
    // declared width, and a negative width counts as 0.
    if (!widget.effectiveStyleSheet().rules().empty()) {
        if (s.borderNone)
            border = 0;
        else if (s.hasBorderWidth)
            border = std::max(0, s.borderWidth);
    }
    // Summed in 64 bits so that large paddings cannot overflow int.
    const long long naturalW = static_cast<long long>(font.textWidth(text)) + 2 * border + s.padding.left +
                               s.padding.right;
    const long long naturalH = static_cast<long long>(font.lineHeight()) + 2 * border + s.padding.top +
                               s.padding.bottom;
    return widget.boundedSizeHint_(naturalW, naturalH);
}

} // namespace jx::detail
