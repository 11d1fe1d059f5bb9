/*
 * Draws one list row and says how large it wants to be. Both methods read the role 0 text through
 * the index's own model and count the same inset on each side, so the hinted width leaves room for
 * the text that paint draws. Only measuring keeps state between calls, the last font and its line
 * height.
 */
#include "core/gui/itemviews/JxStyledItemDelegate.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/paint/JxPainter.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

constexpr int kTextInset = 12;
constexpr int kRadius = 10;
constexpr int kFormat = 36; // single line, vertically centred, left

JxString indexText(const JxModelIndex& index)
{
    return index.model() != nullptr ? detail::anyText(index.model()->data(index, 0)) : JxString();
}

} // namespace

void JxStyledItemDelegate::paint(JxPainter* painter, const JxItemStyleOption& option, const JxModelIndex& index)
{
    if (painter == nullptr || !index.isValid())
        return;
    // The background goes first so that the text lands on it; a row in neither state gets no fill.
    if (option.selected)
        painter->fillRoundedRect(option.rect, kRadius, kSelectedFill, kSelectedFill, 0);
    else if (option.hovered)
        painter->fillRoundedRect(option.rect, kRadius, kHoveredFill, kHoveredFill, 0);
    const JxString text = indexText(index);
    // A rectangle 20 wide would leave 20 - 24 = -4, so the width stops at 0.
    const JxRect textRect{option.rect.x + kTextInset, option.rect.y, std::max(option.rect.width - 2 * kTextInset, 0),
                          option.rect.height};
    painter->drawText(textRect, text, kFormat, option.selected ? kSelectedText : kText, option.font);
}

JxSize JxStyledItemDelegate::sizeHint(const JxItemStyleOption& option, const JxModelIndex& index)
{
    if (!index.isValid())
        return {0, 0};
    const JxString text = indexText(index);
    // The -1 forces the first measurement even when the option's font equals the default one.
    if (measureLineHeight_ < 0 || !(measureFont_ == option.font)) {
        measureFont_ = option.font;
        measureLineHeight_ = measureFont_.lineHeight();
    }
    // Added in 64 bits, as a huge text width plus 24 could overflow an int. For the height, a line
    // of 14 gives 28 and one of 20 gives 32.
    const long long width = static_cast<long long>(measureFont_.textWidth(text)) + 2 * kTextInset;
    return {static_cast<int>(std::min<long long>(width, INT_MAX)), std::max(measureLineHeight_ + 12, 28)};
}

} // namespace jx
