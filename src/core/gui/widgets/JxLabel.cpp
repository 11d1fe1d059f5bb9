#include "core/gui/widgets/JxLabel.h"

#include "core/gui/style/JxStyle.h"
#include "core/gui/widgets/JxTextControlSize.h"

namespace jx {

JxLabel::JxLabel(const JxString& text, JxObject* parent) : JxWidget(parent)
{
    registerOwnProperty_("Text", &text_, &JxLabel::setText);
    registerOwnProperty_("Alignment", &alignment_, &JxLabel::setAlignment);
    resize(200, 30);
    setFocusPolicy(FocusPolicyEnum::NoFocus);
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

JxSize JxLabel::sizeHint() const
{
    // The resolved style is a cache of the widget's own state.
    auto& self = const_cast<JxLabel&>(*this);
    return detail::textControlSizeHint(self, text_, 0);
}

} // namespace jx
