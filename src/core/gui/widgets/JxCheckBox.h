// JxCheckBox.h: a two- or three-state check box: a square indicator and a text beside it.
//   auto* box = new JxCheckBox(form);
//   box->setText("Errors only");
//   JxObject::connect(box, &JxCheckBox::toggled, form, [form](bool on) { form->filter(on); });
// GUI thread only. Any mouse button toggles it (a press and a release inside); no keys.
// Disabled, it gets no input at all.
#pragma once
#include "core/gui/widgets/JxWidget.h"

namespace jx {

class JxCheckBox : public JxWidget {
    JX_OBJECT(JxCheckBox, JxWidget)

public:
    static constexpr int kUnchecked = 0;
    static constexpr int kPartiallyChecked = 1;
    static constexpr int kChecked = 2;

    explicit JxCheckBox(JxObject* parent = nullptr);

    const JxString& text() const noexcept { return text_; }
    bool pressed() const noexcept { return pressed_; }
    int checkState() const noexcept { return checkState_; }
    bool isChecked() const noexcept { return checkState_ == kChecked; }
    bool isTristate() const noexcept { return tristate_; }
    int indicatorSize() const noexcept { return indicatorSize_; }
    void setText(const JxString& text);
    void setPressed(const bool& pressed);
    // Values outside 0..2 become 0; a change emits "stateChanged", and "toggled" when
    // the checked-ness flips.
    void setCheckState(int state);
    void setChecked(bool checked);
    void setTristate(bool tristate) noexcept { tristate_ = tristate; }
    void setAccentColor(const JxColor& color);
    // Painted clamped to 12..28.
    void setIndicatorSize(int size);

    virtual void onTextChanged(const JxString& text);
    virtual void onPressedChanged(const bool& pressed);

    void TextChanged(const JxString& value);
    void PressedChanged(const bool& value);
    void stateChanged(int state);
    void toggled(bool checked);
    void clicked(bool checked);

    JxSize sizeHint() const override;
    JxSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;

    void applyDefaults_();
    // The click's transition: 0 -> 1 -> 2 -> 0 when tristate, else 2 -> 0, other -> 2.
    void nextCheckState_();

private:
    void storeState_(int state);
    bool inside_(const MouseEvent* event) const noexcept;

    JxString text_{"CheckBox"};
    bool pressed_ = false;
    int checkState_ = kUnchecked;
    bool tristate_ = false;
    JxColor accentColor_{0, 120, 215};
    int indicatorSize_ = 18;
    int indicatorSpacing_ = 10;
};

} // namespace jx
