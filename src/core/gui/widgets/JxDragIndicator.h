// JxDragIndicator.h: the process-wide label that follows the pointer while a list view
// drags: its rectangle, its painting, and showing, moving and hiding it in one window.
//   JxDragIndicator::instance().show({xid, display}, "3 items", font, x, y, true, true);
//   JxDragIndicator::instance().moveTo(x2, y2);   // repaints the old and the new rectangle
// GUI thread only; lives from first use to process exit.
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/gui/widgets/JxPaintEvent.h"

namespace jx {

class JxDragIndicator {
public:
    static JxDragIndicator& instance();

    // Nothing for a null window. A visible label is hidden first (its old rectangle
    // repaints), then the label is stored, shown and its rectangle repaints; the GUI loop
    // is woken.
    void show(const JxNativeWindowHandles& window, const JxString& text, const JxFont& font, int x, int y,
              bool showIcon, bool dropAllowed);
    // When visible: its rectangle repaints; then invisible, no text, drop allowed, detached.
    void hide();
    // Enters rect in the window's update region and wakes the loop; nothing detached.
    void invalidate(const JxRect& rect);
    // When visible: the union of the old and the new rectangle repaints.
    void moveTo(int x, int y);

    // The label for a pointer at (x, y) in the window's client coordinates.
    JxRect geometry(int x, int y);
    // The rounded label, its text and the plus or slash icon; nothing when hidden.
    void paint(JxPainter* painter);

    bool isVisible() const noexcept { return visible_; }
    const JxNativeWindowHandles& window() const noexcept { return window_; }
    const JxString& text() const noexcept { return text_; }
    JxPoint position() const noexcept { return {x_, y_}; }
    bool showIcon() const noexcept { return showIcon_; }
    bool dropAllowed() const noexcept { return dropAllowed_; }

private:
    int textWidth_(const JxString& text);
    JxDragIndicator() = default;

    JxNativeWindowHandles window_;
    JxString text_;
    JxFont font_;
    int x_ = 0;
    int y_ = 0;
    bool showIcon_ = true;
    bool dropAllowed_ = true;
    bool visible_ = false;
};

namespace detail {
// The label's rectangle from its text width: width + 44 with the icon (+ 20 without), at
// least 30, at most 360 and the client width - 16; 26 high at (x + 18, y + 18); with a
// known client area cut to it and kept inside.
JxRect dragLabelRect(int textWidth, bool showIcon, int x, int y, int clientWidth, int clientHeight) noexcept;
} // namespace detail

} // namespace jx
