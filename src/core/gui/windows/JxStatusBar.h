// JxStatusBar.h: the strip at the bottom of a main window: one message on the left,
// optionally cleared after a timeout, and permanent widgets packed against the right.
//   auto* bar = new JxStatusBar(window);
//   bar->addPermanentWidget(new JxStatusLight);   bar->showMessage("Saved", 3000);
// GUI thread only; nothing here suspends. Each message replaces the last one and its
// countdown: a timeout above 0 starts a fresh one, 0 or less keeps the message.
#pragma once
#include "core/gui/widgets/JxFrame.h"
#include "core/object/JxPointer.h"
#include "core/runtime/Forward.h"

#include <vector>

namespace jx {

class JxLabel;

class JxStatusBar : public JxFrame {
    JX_OBJECT(JxStatusBar, JxFrame)

public:
    // 520 x 26, no focus, an empty message label.
    explicit JxStatusBar(JxWidget* parent = nullptr);
    ~JxStatusBar() override;

    // Shows the text; stops the running countdown, then starts one of timeoutMs when
    // that is above 0.
    void showMessage(const JxString& text, int timeoutMs = 0);
    // Empties the message (TextChanged only when it held one) and stops the countdown.
    void clearMessage();
    // A parentless widget becomes the bar's child; one with a parent keeps it. Listed
    // again when added again; null does nothing. A listed widget deleted elsewhere is
    // skipped.
    void addPermanentWidget(JxWidget* widget);

    JxString currentMessage() const;
    JxLabel* messageLabel() const noexcept { return label_; }
    JxTimer* messageTimer() const noexcept { return timer_; }
    int margin() const noexcept { return margin_; }
    int spacing() const noexcept { return spacing_; }

protected:
    // A 1-pixel grey line along the top edge, then the children; no background.
    void paintEvent(PaintEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;

private:
    void ensureMessageLabel_();
    void ensureMessageTimer_();
    void layoutItems_();

    JxLabel* label_ = nullptr; // a child
    std::vector<JxPointer<JxWidget>> permanent_;
    JxTimer* timer_ = nullptr; // a child, made with the first timed message
    int margin_ = 4;
    int spacing_ = 6;
};

} // namespace jx
