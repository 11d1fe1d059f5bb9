// JxToolTip.h: the process-wide tool tip tracker: follows the pointer over a window's
// widgets and arms a 700 ms show timer when it rests on one with a ToolTips text.
//   JxToolTip::instance().trackMouse_(detail::WidgetRouteKey(), root, root->hoveredWidget(), x, y);
//   jx::detail::hideToolTip();   // presses, key presses, the mouse leaving
// GUI thread only. Root, tipped widget and popup are held as JxPointers: a root that
// dies (a message box on the stack) takes its popup along, leaves nothing dangling and
// stops the timer. The popup itself is JxToolTip::Popup (JxToolTipPopup.h).
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/widgets/JxWidgetRouteKey.h"
#include "core/object/JxPointer.h"
#include "core/types/JxString.h"

namespace jx {

class JxTimer;
class JxWidget;

class JxToolTip {
public:
    class Popup;

    static JxToolTip& instance();

    // After each mouse move, with the hovered widget and the position in root coordinates.
    void trackMouse_(detail::WidgetRouteKey, JxWidget* root, JxWidget* hovered, int x, int y);
    // Stops the timer, hides the popup when shown, forgets the widget and the text.
    void hideText();

    JxWidget* root() const noexcept { return root_.data(); }
    JxWidget* widget() const noexcept { return widget_.data(); }
    const JxString& text() const noexcept { return text_; }
    JxPoint position() const noexcept { return position_; }
    int showDelayMs() const noexcept { return showDelayMs_; }
    bool isTimerActive() const noexcept;
    // The popup while it lives; null before the first tip and after its root died.
    Popup* popup() const noexcept;

private:
    friend struct JxToolTipTestAccess;

    JxToolTip() = default;
    // Stops and starts the show timer (made on first need) with the delay: every arming
    // counts anew. Without an application nothing is armed (no loop would run it).
    void armShowTimer_();
    // The timer's tick: needs the tracked root, the widget and a text. Shows the popup
    // 16, 22 pixels off the pointer, kept 6 pixels inside the root.
    void showPopup_();
    // With a tracked root: its hidden popup, made when missing; a popup under another
    // root that still lives is deleted first. Null without a root.
    Popup* ensurePopup_();
    // Ticks that found a root, a widget and a text (for tests).
    int shownCount_() const noexcept { return shown_; }
    void watchRoot_(JxWidget* root);
    void onRootDestroyed_();

    JxPointer<JxWidget> root_;
    JxPointer<JxWidget> widget_;
    JxPointer<JxWidget> popup_;
    JxString text_;
    JxPoint position_;
    // Made once and kept for the process: the tracker outlives every application, and a
    // timer must not be destroyed after the runtime it registered with.
    JxTimer* showTimer_ = nullptr;
    JxWidget* watched_ = nullptr; // the root whose "destroyed" is connected
    int showDelayMs_ = 700;
    int shown_ = 0;
};

namespace detail {
void hideToolTip();
} // namespace detail

} // namespace jx
