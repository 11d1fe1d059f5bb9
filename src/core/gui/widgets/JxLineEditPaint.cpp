// JxLineEditPaint.cpp: the line edit's text area, horizontal scroll, hit test, painting
// and size hint.
#include "core/gui/widgets/JxLineEdit.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/paint/JxTextBoundaries.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

constexpr JxPadding kDefaultPadding{6, 10, 6, 10};
constexpr JxColor kUnfocusedSelection{191, 219, 254};
constexpr JxColor kSelectedText{255, 255, 255};
constexpr JxColor kDefaultText{24, 28, 36};
constexpr JxColor kPlaceholderText{160, 160, 160};
constexpr JxColor kLineEditDisabledText{150, 150, 150};
constexpr JxColor kCaret{24, 28, 36};
constexpr int kTextFormat = 36;
// Characters drawn past the area's right edge.
constexpr int kDrawnBeyondEdge = 8;

int channelUp(int c) noexcept { return c >= 250 ? 255 : c + 5; }

JxColor darker(const JxColor& c, int by) noexcept
{
    return {std::max(0, c.r - by), std::max(0, c.g - by), std::max(0, c.b - by)};
}

} // namespace

JxPadding JxLineEdit::textPadding_()
{
    const JxStyleSheet& sheet = effectiveStyleSheet();
    if (sheet.rules().empty())
        return kDefaultPadding;
    const JxPadding& resolved = resolvedStyle_(-1).padding;
    if (hasStyleValue(&sheet, -1, JxString("padding")))
        return resolved;
    JxPadding p = kDefaultPadding;
    if (hasStyleValue(&sheet, -1, JxString("padding-top")))
        p.top = resolved.top;
    if (hasStyleValue(&sheet, -1, JxString("padding-right")))
        p.right = resolved.right;
    if (hasStyleValue(&sheet, -1, JxString("padding-bottom")))
        p.bottom = resolved.bottom;
    if (hasStyleValue(&sheet, -1, JxString("padding-left")))
        p.left = resolved.left;
    return p;
}

JxFont JxLineEdit::textFont_() { return resolvedStyle_(-1).font; }

JxRect JxLineEdit::textArea_()
{
    const JxPadding p = textPadding_();
    const long long fw = frameWidth();
    const int w = detail::clampToCoordinate(std::max<long long>(1, 0LL + width() - p.left - p.right - 2 * fw));
    const int h = detail::clampToCoordinate(std::max<long long>(1, 0LL + height() - p.top - p.bottom - 2 * fw));
    return {detail::clampToCoordinate(fw + p.left), detail::clampToCoordinate(fw + p.top), w, h};
}

std::size_t JxLineEdit::shownOffset_(std::size_t textOffset) const
{
    if (echoMode_ == EchoModeEnum::NoEcho)
        return 0;
    textOffset = std::min(textOffset, text_.size());
    if (echoMode_ == EchoModeEnum::NormalEcho)
        return textOffset;
    return detail::utf8CharacterCount(std::string_view(text_).substr(0, detail::utf8BoundaryAtOrBefore(text_, textOffset)));
}

std::size_t JxLineEdit::textOffsetOfShown_(std::size_t shownOffset) const
{
    if (echoMode_ == EchoModeEnum::NoEcho)
        return text_.size();
    if (echoMode_ == EchoModeEnum::NormalEcho)
        return detail::utf8BoundaryAtOrBefore(text_, shownOffset);
    return detail::utf8OffsetOfCharacter(text_, shownOffset);
}

int JxLineEdit::widthUpTo_(const JxString& text, std::size_t bytes)
{
    return widths_.prefixWidth(textFont_(), text, detail::utf8BoundaryAtOrBefore(text, bytes));
}

// The scroll is found from the text's one prefix table (widths grow with the offset), not
// by stepping a character at a time: a long text costs one measurement.
void JxLineEdit::ensureCursorVisible_(const JxString& shown, int areaWidth)
{
    const long long w = std::max(1, areaWidth);
    scrollOffset_ = std::min(scrollOffset_, shown.size());
    if (shown.empty()) {
        scrollOffset_ = 0;
        return;
    }
    scrollOffset_ = detail::utf8BoundaryAtOrBefore(shown, scrollOffset_);
    const std::size_t c = detail::utf8BoundaryAtOrBefore(shown, std::min(shownOffset_(cursorPos_), shown.size()));
    const long long cx = widthUpTo_(shown, c);
    long long sx = widthUpTo_(shown, scrollOffset_);
    if (cx < sx) {
        scrollOffset_ = c;
        return;
    }
    if (w < cx - sx) {
        // The first offset from which the caret is at most w away.
        scrollOffset_ = std::max(scrollOffset_, widths_.prefixEndAt(textFont_(), shown, cx - w));
        sx = widthUpTo_(shown, scrollOffset_);
    }
    const long long total = widthUpTo_(shown, shown.size());
    if (w >= total) {
        scrollOffset_ = 0;
        return;
    }
    if (total - w < sx) {
        // Blank space would show on the right: bring text back in from the left, to the
        // last offset whose prefix is at most total - w wide.
        const std::size_t over = widths_.prefixEndAt(textFont_(), shown, total - w + 1);
        scrollOffset_ = over == 0 ? 0 : detail::utf8PrevBoundary(shown, over);
        scrollOffset_ = std::min(scrollOffset_, shown.size());
    }
}

std::size_t JxLineEdit::cursorPositionAt_(int x)
{
    if (echoMode_ == EchoModeEnum::NoEcho)
        return text_.size(); // nothing shown to point at
    const JxPadding pad = textPadding_();
    const long long p = 0LL + x - pad.left - frameWidth();
    const detail::TextWidthCache::Unchanged sameText(widths_);
    const std::size_t scroll = detail::utf8BoundaryAtOrBefore(displayText(), scrollOffset_);
    const long long target = widthUpTo_(displayText(), scroll) + std::max(0LL, p);
    const int at = widths_.offsetAt(textFont_(), displayText(), detail::clampToCoordinate(target));
    // The password forms have one '*' per character: the offset of Text's character.
    return textOffsetOfShown_(static_cast<std::size_t>(std::max(0, at)));
}

void JxLineEdit::paintFieldBox_(JxPainter& painter, int state, bool styled)
{
    const int w = width(), h = height();
    const bool enabled = (state & kStyleDisabled) == 0;
    const bool shaped = frameShape() != kNoFrame;

    // 1. The box, from the defaults or the resolved style.
    bool filled = shaped;
    float opacity = shaped ? 1.0f : 0.0f;
    JxColor background{255, 255, 255};
    JxColor border{220, 224, 232};
    int borderWidth = shaped ? 1 : 0;
    int radius = shaped ? 12 : 0;
    if (styled) {
        const JxResolvedStyle& s = resolvedStyle_(-1);
        if (s.hasBackground) {
            filled = s.backgroundAlpha > 0.0f;
            opacity = s.backgroundAlpha;
            background = s.background;
        }
        if (s.hasBorderColor)
            border = s.borderColor;
        if (s.hasBorderWidth)
            borderWidth = s.borderWidth;
        if (s.borderNone)
            borderWidth = 0;
        if (s.hasRadius)
            radius = s.radius;
    }

    // 2. The state's adjustments, unless the sheet declares its own.
    if (enabled && (state & kStyleHover) != 0) {
        const bool dark = detail::isDark(background);
        if (!hasStateStyle(kStyleHover, JxString("border-color")))
            border = dark ? JxColor{85, 85, 85} : JxColor{150, 150, 150};
        if (!hasStateStyle(kStyleHover, JxString("background-color")))
            background = dark ? JxColor{channelUp(background.r), channelUp(background.g), channelUp(background.b)}
                              : JxColor{250, 251, 253};
    }
    if (enabled && (state & kStyleFocus) != 0 && !hasStateStyle(kStyleFocus, JxString("border-color")))
        border = accentColor_;
    if (!enabled) {
        if (detail::isDark(background)) {
            background = darker(background, 15);
            border = darker(border, 15);
        } else {
            background = {245, 245, 245};
            border = {210, 210, 210};
        }
    }

    // 3.
    const JxRect box{0, 0, w, h};
    if (filled && opacity > 0.0f) {
        if (radius > 0)
            painter.fillRoundedRect(box, radius, background, border, borderWidth);
        else
            painter.fillRect(box, background, border, borderWidth);
    } else if (borderWidth > 0) {
        painter.drawRect(box, border, borderWidth);
    }
}

void JxLineEdit::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    // The shown text stays as it is through the paint: compared with the cache's once.
    const detail::TextWidthCache::Unchanged sameText(widths_);
    JxPainter& painter = *target.painter;
    const int state = paintStateFlags_();
    const bool enabled = (state & kStyleDisabled) == 0;

    // 1 to 3. The box.
    const bool styled = !effectiveStyleSheet().rules().empty();
    paintFieldBox_(painter, state, styled);

    // 4. What is shown, and the scroll that keeps the caret in view.
    const JxRect area = textArea_();
    // NoEcho shows an empty display text: the placeholder still waits for an empty Text.
    const bool placeholderShown = displayText().empty() && text_.empty() && !focus() && !placeholder_.empty();
    const JxString& shown = placeholderShown ? placeholder_ : displayText();
    if (displayText().empty())
        scrollOffset_ = 0;
    else
        ensureCursorVisible_(displayText(), area.width);

    // 5.
    JxColor textColor = kDefaultText;
    if (placeholderShown)
        textColor = kPlaceholderText;
    else if (styled && resolvedStyle_(-1).hasTextColor)
        textColor = resolvedStyle_(-1).textColor;
    if (!enabled)
        textColor = kLineEditDisabledText;

    // 6.
    // Only what the area shows is drawn, and a few characters more for a glyph cut by its
    // edge: a long text is not laid out again past the right edge.
    const std::size_t from = detail::utf8BoundaryAtOrBefore(shown, std::min(scrollOffset_, shown.size()));
    const long long scrolled = widthUpTo_(shown, from);
    std::size_t to = widths_.prefixEndAt(textFont_(), shown, scrolled + area.width);
    for (int k = 0; k < kDrawnBeyondEdge && to < shown.size(); ++k)
        to = detail::utf8NextBoundary(shown, to);
    const JxString visible(std::string_view(shown).substr(from, std::max(from, to) - from));

    const JxFont font = textFont_();
    const int pixel = font.pixelSize() > 0 ? font.pixelSize() : font.approxPixelSize();
    const int lineH = std::max(1, std::min(pixel + 4, area.height));
    const int lineY = area.y + std::max(0, (area.height - lineH) / 2);

    // 7, 8. The selection behind the text.
    painter.pushClip(area);
    JxRect selection{0, 0, 0, 0};
    if (!placeholderShown && hasSelection() && !displayText().empty()) {
        const long long a = widthUpTo_(displayText(), shownOffset_(std::min(selectionAnchor_, selectionEnd_)));
        const long long b = widthUpTo_(displayText(), shownOffset_(std::max(selectionAnchor_, selectionEnd_)));
        const long long left = std::max<long long>(area.x, area.x + a - scrolled);
        const long long right = std::min<long long>(0LL + area.x + area.width, area.x + b - scrolled);
        if (left < right) {
            selection = {detail::clampToCoordinate(left), lineY, detail::clampToCoordinate(right - left), lineH};
            const JxColor fill = focus() ? accentColor_ : kUnfocusedSelection;
            painter.fillRect(selection, fill, fill, 0);
        }
    }

    // 9, 10. The text, and the selected part of it again in white.
    if (!visible.empty())
        painter.drawText(area, visible, kTextFormat, textColor, font);
    if (selection.width > 0 && selection.height > 0) {
        painter.pushClip(selection);
        painter.drawText(area, visible, kTextFormat, kSelectedText, font);
        painter.popClip();
    }

    // 11. The caret, also over a selection.
    if (!placeholderShown && focus() && caretVisible_) {
        const long long cx = widthUpTo_(displayText(), shownOffset_(cursorPos_)) - scrolled;
        const int x = area.x + int(std::max<long long>(0, std::min<long long>(area.width, cx)));
        painter.fillRect({x, lineY, 1, lineH}, kCaret, kCaret, 0);
    }

    // 12.
    painter.popClip();
    painter.finish();
}

JxSize JxLineEdit::sizeHint() const
{
    auto& self = const_cast<JxLineEdit&>(*this);
    const JxPadding p = self.textPadding_();
    const long long fw = self.frameWidth();
    const JxString& shown = displayText();
    const JxString& sample = !shown.empty() ? shown : !placeholder_.empty() ? placeholder_ : JxString("M");
    JxFont font = self.textFont_();
    const long long naturalW = 2 * fw + self.widths_.prefixWidth(font, sample, sample.size()) + p.left + p.right;
    const long long naturalH = 0LL + p.top + 2 * fw + font.lineHeight() + p.bottom;
    return self.boundedSizeHint_(naturalW, naturalH);
}

} // namespace jx
