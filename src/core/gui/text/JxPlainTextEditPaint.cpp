// The plain text edit's painting: the frame from its style, then only the visible rows.
#include "core/gui/text/JxPlainTextEdit.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

// Draws the edit back to front: frame, selection bands, text, then placeholder and caret. The
// style is resolved in paintFrame_, which hands the text colour on to paintEvent. Painting also
// lays out pending wrapped rows and may move firstVisibleLine_, so the row range is worked out
// only after that. Text and caret are measured on the same shown prefix of a line, which keeps
// bands and caret aligned with the letters.
constexpr JxColor kBackground{255, 255, 255};
constexpr JxColor kBorder{220, 224, 232};
constexpr JxColor kSelection{219, 234, 254};
constexpr JxColor kPlainEditText{24, 28, 36};
constexpr JxColor kPlainEditDisabledText{150, 150, 150};
constexpr JxColor kPlaceholder{160, 160, 160};
constexpr int kTextFlags = 36;
constexpr int kDefaultRadius = 12;

} // namespace

JxColor JxPlainTextEdit::paintFrame_(JxPainter& painter)
{
    const bool enabled = isEffectivelyEnabled();
    bool filled = true;
    JxColor background = kBackground;
    JxColor border = kBorder;
    JxColor textColor = kPlainEditText;
    int radius = kDefaultRadius;
    const int borderWidth = borderWidth_();
    if (!effectiveStyleSheet().selectorMap().empty()) {
        const JxResolvedStyle& style = resolvedStyle_();
        if (style.hasBackground) {
            // A declared background with alpha 0 leaves only the outline to draw.
            filled = style.backgroundAlpha > 0.0f;
            background = style.background;
        }
        if (style.hasBorderColor)
            border = style.borderColor;
        if (style.hasRadius)
            radius = style.radius;
        if (style.hasTextColor)
            textColor = style.textColor;
    }
    // Applied after the style, so focus replaces a styled border colour and being disabled
    // replaces a styled text colour.
    if (enabled && focus())
        border = focusBorderColor_;
    if (!enabled)
        textColor = kPlainEditDisabledText;

    const JxRect frame{0, 0, width(), height()};
    if (filled)
        painter.fillRoundedRect(frame, radius, background, border, borderWidth);
    else
        painter.drawRect(frame, border, borderWidth);
    return textColor;
}

void JxPlainTextEdit::paintEvent(PaintEvent* event)
{
    if (event == nullptr || event->painter() == nullptr || !isEffectivelyVisible())
        return;
    JxPainter& painter = *event->painter();
    const bool enabled = isEffectivelyEnabled();
    const JxColor textColor = paintFrame_(painter);

    // Must come before the rows are counted: laying out estimated rows can change both their
    // number and the first visible line.
    wrapVisibleRows_();
    const JxRect area = textArea_();
    const int lh = lineHeight();
    const int rows = lh < 1 ? 1 : std::max(1, area.height / lh);
    firstVisibleLine_ = std::clamp(firstVisibleLine_, 0, std::max(0, visualLineCount_() - rows));

    painter.pushClip(area);
    void* window = nativeWindow().window;
    const int fallbackPerByte = std::max(1, area.width);
    auto widthOf = [&](const JxString& text, std::uint64_t bytes) {
        const JxFont rowFont = font();
        // Multiplied as long long and capped, since area width times bytes can exceed an int.
        const long long fallback = std::min<long long>(INT_MAX, static_cast<long long>(fallbackPerByte) * text.size());
        return detail::measureTextWidth(window, text, rowFont, static_cast<int>(bytes), static_cast<int>(fallback));
    };

    const int first = firstVisibleLine_;
    // One row more than fits, for the partly visible one at the bottom: an area 180 high with
    // lines of 22 holds 8 rows and paints up to 9.
    const int last = std::min(visualLineCount_(), first + rows + 1);
    for (int i = first; i < last; ++i) {
        const JxRect row{area.x, area.y + (i - first) * lh, area.width, lh};
        // A long line's cut ends past the area: a band running on past it is clipped there.
        const JxString text = shownLineText_(i, area.width);
        const std::uint64_t start = visualLineStart_(i);
        if (hasSelection()) {
            // Cuts the selection to this row's shown bytes. A row at 40 with 35 bytes and a
            // selection from 50 to 100 give 50 to 75, measured at offsets 10 and 35.
            const std::uint64_t s0 = std::max(selectionStart(), start);
            const std::uint64_t s1 = std::min(start + text.size(), selectionStop());
            if (s0 < s1) {
                const int x0 = area.x + widthOf(text, s0 - start);
                const int x1 = area.x + widthOf(text, s1 - start);
                // Either edge may be the left one, and a band without width is skipped.
                if (std::min(x0, x1) < std::max(x0, x1))
                    painter.fillRect({std::min(x0, x1), row.y, std::max(x0, x1) - std::min(x0, x1), lh}, kSelection,
                                     kSelection, 0);
            }
        }
        // Drawn after the band, which would otherwise cover the letters.
        painter.drawText(row, text, kTextFlags, textColor, font());
    }

    if (textStore_.isEmpty() && !placeholderText_.empty() && !focus())
        painter.drawText({area.x, area.y, area.width, lh}, placeholderText_, kTextFlags, kPlaceholder, font());

    if (focus() && cursorVisible_) {
        const VisualPlace place = cursorVisualLine_();
        // The cursor may be scrolled out of view, and only painted rows have a place for it.
        if (place.line >= first && place.line < last) {
            const JxString text = shownLineText_(place.line, area.width);
            // A caret past a long line's cut lies right of the area.
            if (place.column <= text.size() || text.size() == visualLineLength_(place.line)) {
                const int x = area.x + widthOf(text, std::min<std::uint64_t>(text.size(), place.column));
                const int y = area.y + (place.line - first) * lh;
                // Stops 4 pixels short at both ends, so a line of 22 gets a caret 14 high.
                painter.drawLine(x, y + 4, x, y + lh - 4, enabled ? kPlainEditText : kPlainEditDisabledText, 1);
            }
        }
    }
    // Balances the pushClip above; a return added in between would have to pop it as well.
    painter.popClip();
    painter.finish();
}

} // namespace jx
