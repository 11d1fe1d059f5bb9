// JxSpinBox.h: the integer entry: a framed box with a line edit for typing and two arrow
// buttons that step the value by one. The value stays inside [minimum, maximum]; typed
// text keeps digits (and one leading sign when negatives are allowed) and is committed,
// read in base 10, when the line edit loses the focus.
//   auto* port = new JxSpinBox(form);
//   port->setRange(0, 65535);
//   JxObject::connect(port, &JxSpinBox::valueChanged, form, [](int v) { ... });
// GUI thread only. Disabled, neither its line edit nor its arrows take input.
#pragma once
#include "core/gui/widgets/JxFrame.h"

namespace jx {

class JxLineEdit;

class JxSpinBox : public JxFrame {
    JX_OBJECT(JxSpinBox, JxFrame)

public:
    // One of the two buttons at the box's right edge: direction 0 steps up, 1 down. A
    // press inside and a release inside is one "clicked"; no auto-repeat.
    class ArrowButton : public JxWidget {
        JX_OBJECT(ArrowButton, JxWidget)

    public:
        static constexpr int kUp = 0;
        static constexpr int kDown = 1;

        ArrowButton(int direction, JxSpinBox* spinBox);

        bool pressed() const noexcept { return pressed_; }
        int direction() const noexcept { return direction_; }
        void setPressed(const bool& pressed);
        virtual void onPressedChanged(const bool& pressed);
        void PressedChanged(const bool& value);
        void clicked();

    protected:
        void paintEvent(PaintEvent* event) override;
        void mousePressEvent(MouseEvent* event) override;
        void mouseReleaseEvent(MouseEvent* event) override;

    private:
        bool inside_(const MouseEvent* event) const noexcept;

        bool pressed_ = false;
        int direction_ = kUp;
        JxSpinBox* spinBox_ = nullptr;
    };

    // 160 x 34, range 0..99, value 0 shown as "0".
    explicit JxSpinBox(JxObject* parent = nullptr);

    int value() const noexcept { return value_; }
    int minimum() const noexcept { return minimum_; }
    int maximum() const noexcept { return maximum_; }
    // Clamped into the range; a change emits "valueChanged" and repaints. The text always
    // shows the value afterwards.
    void setValue(int value);
    // The bounds in either order; a value outside moves to the nearer bound.
    void setRange(int a, int b);
    // Store one bound only; setValue then applies it.
    void setMinimum(int minimum) noexcept { minimum_ = minimum; }
    void setMaximum(int maximum) noexcept { maximum_ = maximum; }
    // value +/- 1 within the range (no overflow at the int bounds); a focused line edit
    // then has its whole text selected.
    void stepUp();
    void stepDown();

    void valueChanged(int value);

    JxLineEdit* lineEdit() const noexcept { return lineEdit_; }
    ArrowButton* upButton() const noexcept { return upButton_; }
    ArrowButton* downButton() const noexcept { return downButton_; }
    int buttonWidth() const noexcept { return buttonWidth_; }

    JxSize sizeHint() const override;
    JxSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(PaintEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;

private:
    void initDefaults_();
    void stepBy_(int delta);
    void updateText_();
    void sanitizeText_(const JxString& text);
    void applyEditedText_();
    void layoutChildren_();
    void selectWholeText_();
    int borderWidth_();

    JxLineEdit* lineEdit_ = nullptr;
    ArrowButton* upButton_ = nullptr;
    ArrowButton* downButton_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 99;
    int value_ = 0;
    int buttonWidth_ = 28;
    bool updatingText_ = false;
    JxColor accentColor_{59, 130, 246};
};

namespace detail {
// A committed spin-box text: an optional '+' or '-' then base-10 digits, nothing else;
// false for anything else and beyond int.
[[nodiscard]] bool parseSpinBoxNumber(const JxString& text, int& value) noexcept;
} // namespace detail

} // namespace jx
