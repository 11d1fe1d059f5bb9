// JxPushButton.h: a clickable text button that can also act as a toggle.
//   auto* ok = new JxPushButton("Sign In", form);
//   JxObject::connect(ok, &JxPushButton::clicked, form, [form] { form->signIn(); });
// GUI thread only. Any mouse button clicks it: a press inside and a release inside; a
// release outside cancels. Keys do not click it. Disabled, it gets no input at all.
#pragma once
#include "core/gui/widgets/JxWidget.h"
#include "core/types/JxFlagSet.h"

namespace jx {

class JxPushButton : public JxWidget {
    JX_OBJECT(JxPushButton, JxWidget)

public:
    // 150 x 50, the given text, the class default sheet.
    explicit JxPushButton(const JxString& text = JxString("PushButton"), JxObject* parent = nullptr);

    const JxString& text() const noexcept { return text_; }
    bool pressed() const noexcept { return pressed_; }
    bool checkable() const noexcept { return checkable_; }
    JxFlagSet<DrawTextFormat> alignment() const noexcept { return alignment_; }
    bool isChecked() const noexcept { return checked_; }
    void setText(const JxString& text);
    void setPressed(const bool& pressed);
    // Turning it off on a checked button unchecks it ("toggled"(false)).
    void setCheckable(const bool& checkable);
    void setAlignment(const JxFlagSet<DrawTextFormat>& alignment);
    // False unless the button is checkable; a change emits "toggled".
    void setChecked(bool checked);

    virtual void onTextChanged(const JxString& text);
    virtual void onPressedChanged(const bool& pressed);
    virtual void onCheckableChanged(const bool& checkable);
    virtual void onAlignmentChanged(const JxFlagSet<DrawTextFormat>& alignment);

    void TextChanged(const JxString& value);
    void PressedChanged(const bool& value);
    void CheckableChanged(const bool& value);
    void AlignmentChanged(const JxFlagSet<DrawTextFormat>& value);
    void clicked();
    void toggled(bool checked);

    JxSize sizeHint() const override;
    JxSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;

private:
    bool inside_(const MouseEvent* event) const noexcept;

    JxString text_{"PushButton"};
    bool pressed_ = false;
    bool checkable_ = false;
    JxFlagSet<DrawTextFormat> alignment_{37u};
    bool checked_ = false;
};

} // namespace jx
