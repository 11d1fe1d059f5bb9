/*
 * Keeps a text and an alignment and draws them through the style's control painter. A setter that
 * receives a different value stores it, calls the virtual hook, whose base version asks for a
 * repaint, and then emits the signal, so listeners run after the hook. The row query repeats the
 * painter's geometry without painting, which lets a caller learn what height shows which rows.
 */
#include "core/gui/widgets/JxLabel.h"

#include "core/gui/style/JxStyle.h"
#include "core/gui/widgets/JxTextControlSize.h"

#include <algorithm>
#include <climits>

namespace jx {

JxLabel::JxLabel(const JxString& text, JxObject* parent) : JxWidget(parent)
{
    registerOwnProperty_("Text", &text_, &JxLabel::setText);
    registerOwnProperty_("Alignment", &alignment_, &JxLabel::setAlignment);
    resize(200, 30);
    setFocusPolicy(FocusPolicyEnum::NoFocus);
    // text_ already holds "Label", so the default argument compares equal here and neither hook
    // nor signal runs.
    setText(text);
}

void JxLabel::setText(const JxString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    onTextChanged(text_);
    TextChanged(text_);
}

void JxLabel::setAlignment(const JxFlagSet<DrawTextFormat>& alignment)
{
    if (alignment_ == alignment)
        return;
    alignment_ = alignment;
    onAlignmentChanged(alignment_);
    AlignmentChanged(alignment_);
}

void JxLabel::onTextChanged(const JxString&) { update(); }
void JxLabel::onAlignmentChanged(const JxFlagSet<DrawTextFormat>&) { update(); }

void JxLabel::TextChanged(const JxString& v) { emitSignal_("TextChanged", &JxLabel::TextChanged, v); }
void JxLabel::AlignmentChanged(const JxFlagSet<DrawTextFormat>& v)
{
    emitSignal_("AlignmentChanged", &JxLabel::AlignmentChanged, v);
}

void JxLabel::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    palette().drawControl(JxStyle::kLabel, {0, 0, width(), height()}, target.painter, *this,
                          paintStateFlags_());
}

detail::TextRows JxLabel::textRows(const JxString& text, int width, int limit)
{
    // The style and text rectangle paintEvent's drawControl takes, at any height.
    const JxResolvedStyle& s = resolvedStyle_(paintStateFlags_() & kStyleStateBits);
    const JxRect inner = JxStyle::textRect(JxStyle::kLabel, {0, 0, width, INT_MAX / 2}, s);
    // The probe height cancels out: if textRect trims 5 above and 7 below, inner.height is INT_MAX
    // / 2 - 12 and below is 7. A limit of 30 then leaves 18 for the text.
    const long long below = static_cast<long long>(INT_MAX / 2) - inner.y - inner.height; // bottom inset
    const long long room = std::max(0LL, static_cast<long long>(limit) - inner.y - below);
    detail::TextRows rows = detail::drawnTextRows(text, static_cast<int>(alignment_.mask()), s.font, inner.width,
                                                  static_cast<int>(std::min<long long>(room, INT_MAX)));
    // Turns bottoms measured inside the text area into label heights: with those insets, 16
    // becomes 28.
    for (detail::TextRows::Row& row : rows.rows)
        row.bottom = static_cast<int>(std::clamp<long long>(row.bottom + inner.y + below, 0, INT_MAX));
    return rows;
}

JxSize JxLabel::sizeHint() const
{
    // The resolved style is a cache of the widget's own state.
    auto& self = const_cast<JxLabel&>(*this);
    return detail::textControlSizeHint(self, text_, 0);
}

} // namespace jx
