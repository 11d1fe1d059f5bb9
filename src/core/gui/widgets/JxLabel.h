// JxLabel.h: one line of text, painted through the widget's control painter.
//   auto* title = new JxLabel("Sign in", parent);
//   title->setAlignment(DrawTextFormat::VCenter | DrawTextFormat::SingleLine | DrawTextFormat::HCenter);
// GUI thread only. Takes no focus and handles no input of its own.
#pragma once
#include "core/gui/paint/JxTextRows.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/types/JxFlagSet.h"

namespace jx {

class JxLabel : public JxWidget {
    JX_OBJECT(JxLabel, JxWidget)

public:
    // 200 x 30, NoFocus, the given text (empty stays empty).
    explicit JxLabel(const JxString& text = JxString("Label"), JxObject* parent = nullptr);

    const JxString& text() const noexcept { return text_; }
    JxFlagSet<DrawTextFormat> alignment() const noexcept { return alignment_; }
    void setText(const JxString& text);
    void setAlignment(const JxFlagSet<DrawTextFormat>& alignment);

    // Both hooks repaint.
    virtual void onTextChanged(const JxString& text);
    virtual void onAlignmentChanged(const JxFlagSet<DrawTextFormat>& alignment);

    void TextChanged(const JxString& value);
    void AlignmentChanged(const JxFlagSet<DrawTextFormat>& value);

    // Text width and line height in the resolved font, plus borders and padding.
    JxSize sizeHint() const override;
    JxSize minimumSizeHint() const override { return sizeHint(); }
    // The rows paintEvent would show of text (its own or another) when the label is
    // `width` wide, laid out as it lays them out: its font, border, padding and
    // alignment. Each row's bottom is the label height that shows it and every row above
    // it whole, the bottom inset included. Rows stop after the first that needs more
    // than limit.
    [[nodiscard]] detail::TextRows textRows(const JxString& text, int width, int limit);

protected:
    void paintEvent(PaintEvent* event) override;

private:
    JxString text_{"Label"};
    JxFlagSet<DrawTextFormat> alignment_{36u};
};

} // namespace jx
