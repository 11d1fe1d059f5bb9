// JxWidgetTestAccess.h: the widget library's inner hooks for its tests: the native input
// entry points, the event handlers, the grabber and the style caches of a widget, and
// the helpers of the combo box, line edit, scroll bar, tool tip and grid layout.
//   JxWidgetTestAccess::onNativeMousePress(*root, 10, 10, JxMouseButton::Left, false, false, false);
//   JxWidgetTestAccess::paintEvent(edit, &event);
// GUI thread only.
#pragma once
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxGridLayout.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxScrollBar.h"
#include "core/gui/widgets/JxToolTip.h"
#include "core/gui/widgets/JxToolTipPopup.h"
#include "core/gui/widgets/JxWidget.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace jx {

// Holds no state and adds no checks: each method passes its arguments to the widget's own member
// and returns the result, so a test sees the widget's real behaviour. TestWindow sends its window
// callbacks through the same entry points.
struct JxWidgetTestAccess {
    // --- Native input, as a window owner hands it to its root --------------------------
    static bool onNativeMousePress(JxWidget& w, int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt)
    {
        // The position passes through unchanged. TestWindow gives window coordinates, which match
        // the root's because it keeps the root at (0, 0).
        return w.onNativeMousePress_(x, y, button, ctrl, shift, alt);
    }
    static bool onNativeMouseRelease(JxWidget& w, int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt)
    {
        return w.onNativeMouseRelease_(x, y, button, ctrl, shift, alt);
    }
    // A test that wants a double click has to send it here itself; these wrappers remember no
    // earlier press and do not combine two of them.
    static bool onNativeMouseDoubleClick(JxWidget& w, int x, int y, JxMouseButton button, bool ctrl, bool shift,
                                         bool alt)
    {
        return w.onNativeMouseDoubleClick_(x, y, button, ctrl, shift, alt);
    }
    // Unlike press and release, it carries no button, so a drag is tested by a press first and
    // moves after it.
    static bool onNativeMouseMove(JxWidget& w, int x, int y, bool ctrl, bool shift, bool alt)
    {
        return w.onNativeMouseMove_(x, y, ctrl, shift, alt);
    }
    static void onNativeMouseLeave(JxWidget& w) { w.onNativeMouseLeave_(); }
    static bool onNativeWheel(JxWidget& w, int x, int y, int delta, bool ctrl, bool shift, bool alt)
    {
        return w.onNativeWheel_(x, y, delta, ctrl, shift, alt);
    }
    // pressed is an argument of its own and is not implied by the method's name; TestWindow copies
    // it from the platform's key event. character is 16 bits wide, so TestWindow casts to that.
    static bool onNativeKeyPress(JxWidget& w, int key, bool ctrl, bool shift, bool alt, std::uint16_t character,
                                 bool pressed)
    {
        return w.onNativeKeyPress_(key, ctrl, shift, alt, character, pressed);
    }
    static bool onNativeKeyRelease(JxWidget& w, int key, bool ctrl, bool shift, bool alt)
    {
        return w.onNativeKeyRelease_(key, ctrl, shift, alt);
    }
    // Starts from an event the test has built, in place of the loose native values the calls above
    // take.
    static bool dispatchMouseEvent(JxWidget& w, MouseEvent* event) { return w.dispatchMouseEvent_(event); }
    static JxWidget* mouseGrabber(JxWidget& w) { return w.mouseGrabber_(); }

    // --- Event handlers, called straight ----------------------------------------------
    static void paintEvent(JxWidget& w, PaintEvent* event) { w.paintEvent(event); }
    // The handlers below get the caller's own event by pointer, so it can live on the stack and be
    // inspected afterwards. The test calls them directly, without the native entry points, and
    // must fill in the event itself.
    static void mousePressEvent(JxWidget& w, MouseEvent* event) { w.mousePressEvent(event); }
    static void mouseReleaseEvent(JxWidget& w, MouseEvent* event) { w.mouseReleaseEvent(event); }
    static void mouseDoubleClickEvent(JxWidget& w, MouseEvent* event) { w.mouseDoubleClickEvent(event); }
    static void mouseMoveEvent(JxWidget& w, MouseEvent* event) { w.mouseMoveEvent(event); }
    static void keyPressEvent(JxWidget& w, KeyEvent* event) { w.keyPressEvent(event); }
    static void keyReleaseEvent(JxWidget& w, KeyEvent* event) { w.keyReleaseEvent(event); }
    static void wheelEvent(JxWidget& w, WheelEvent* event) { w.wheelEvent(event); }
    static void resizeEvent(JxWidget& w, ResizeEvent* event) { w.resizeEvent(event); }
    // TestWindow calls this when the platform asks to close, then reads isAccepted from the same
    // event for its answer.
    static void closeEvent(JxWidget& w, CloseEvent* event) { w.closeEvent(event); }

    // --- Style and layout ---------------------------------------------------------------
    static const std::vector<JxString>& styleClassChain(JxWidget& w) { return w.styleClassChain_(); }
    static int styleStateMask(const JxWidget& w) { return w.styleStateMask_(); }
    // The default state of -1 is handed on as it is, and the widget decides what it stands for.
    // The result is a reference, so copy it if it must outlast a later style change.
    static const JxResolvedStyle& resolvedStyle(JxWidget& w, int state = -1) { return w.resolvedStyle_(state); }
    static JxWidget::StyleBounds styleBounds(JxWidget& w) { return w.styleBounds_(); }
    // Works on the class, not on an instance, so owner is passed as a pointer.
    static void adoptLayoutWidget(JxWidget* owner, JxObject* object) { JxWidget::adoptLayoutWidget_(owner, object); }
};

struct JxComboBoxTestAccess {
    static void postToComboBox(JxComboBox* box, std::function<void(JxComboBox*)> action)
    {
        // The action is moved on, not run by this wrapper. Whatever it captures by reference must
        // live until it has run.
        JxComboBox::postToComboBox_(box, std::move(action));
    }
};

struct JxLineEditTestAccess {
    static JxRect textArea(JxLineEdit& edit) { return edit.textArea_(); }
    // x goes in unchanged and an unsigned position comes back; use textArea for the bounds of the
    // text when choosing x.
    static std::size_t cursorPositionAt(JxLineEdit& edit, int x) { return edit.cursorPositionAt_(x); }
    // This and the byte count below are read-only, so a test can read them before and after a step
    // and compare: 3 and then 3 again means the step added none.
    static std::size_t textLayoutsMade(const JxLineEdit& edit) { return edit.textLayoutsMade_(); }
    static std::size_t textBytesMeasured(const JxLineEdit& edit) { return edit.textBytesMeasured_(); }
};

struct JxScrollBarTestAccess {
    // The rectangle comes from the caller, so the geometry can be checked for sizes other than the
    // bar's own.
    static JxRect trackRect(JxScrollBar& bar, const JxRect& rect) { return bar.trackRect_(rect); }
    // Takes a length along the track, not a rectangle, so a test can try single lengths without
    // building one.
    static int thumbLength(JxScrollBar& bar, int trackLength) { return bar.thumbLength_(trackLength); }
    static JxRect thumbRect(JxScrollBar& bar, const JxRect& rect) { return bar.thumbRect_(rect); }
};

struct JxToolTipTestAccess {
    static void armShowTimer(JxToolTip& tip) { tip.armShowTimer_(); }
    static void showPopup(JxToolTip& tip) { tip.showPopup_(); }
    // Gives the popup that setMeasure below needs, so a test can install its measure before
    // calling showPopup.
    static JxToolTip::Popup* ensurePopup(JxToolTip& tip) { return tip.ensurePopup_(); }
    static int shownCount(const JxToolTip& tip) { return tip.shownCount_(); }
    static void trackMouse(JxToolTip& tip, JxWidget* root, JxWidget* hovered, int x, int y)
    {
        // trackMouse_ wants a WidgetRouteKey as its first argument; it is made here so that tests
        // need not supply one.
        tip.trackMouse_(detail::WidgetRouteKey(), root, hovered, x, y);
    }
    static void setMeasure(JxToolTip::Popup& popup, std::function<int(const JxString& line)> measure)
    {
        // The function takes one line and returns an int, so a test can give fixed measures that
        // do not depend on the installed fonts.
        popup.setMeasure_(std::move(measure));
    }
};

// Reaches the axis calculation through a static member, so a test needs only plain vectors and no
// layout or widgets.
struct JxGridLayoutTestAccess {
    static void distributeAxis(std::vector<int>& sizes, long long available, const std::vector<int>& stretch,
                               const std::vector<std::uint8_t>& occupied, const std::vector<std::uint8_t>& expanding)
    {
        // sizes is passed by non-const reference and can be changed in place, so start each case
        // from a fresh vector. The other vectors are read only.
        JxGridLayout::distributeAxis_(sizes, available, stretch, occupied, expanding);
    }
};

} // namespace jx
