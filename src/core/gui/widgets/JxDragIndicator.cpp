/*
 * Keeps one drag label and repaints the parts of a window it covers or has left. Showing, moving
 * and hiding change the stored window, text, font and pointer position, then enter rectangles for
 * repainting; the drawing happens later, when paint is called with a painter. Those steps and the
 * painting all get the rectangle from geometry, which works it out afresh from the stored state.
 * State must therefore change in the right order: the old rectangle has to be taken before the
 * values it depends on are replaced.
 */
#include "core/gui/widgets/JxDragIndicator.h"

#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxNativeWindow.h"

#include <algorithm>
#include <climits>

namespace jx {

namespace {
constexpr JxColor kSlate{15, 23, 42};

// An empty rectangle is left out instead of stretching the union to its origin. For a move by 10,
// (18, 18, 100, 26) and (28, 18, 100, 26) give (18, 18, 110, 26).
JxRect unite(const JxRect& a, const JxRect& b)
{
    if (a.isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return a;
    }
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}
} // namespace

JxDragIndicator& JxDragIndicator::instance()
{
    static JxDragIndicator indicator;
    return indicator;
}

void JxDragIndicator::show(const JxNativeWindowHandles& window, const JxString& text, const JxFont& font, int x,
                           int y, bool showIcon, bool dropAllowed)
{
    if (window.window == nullptr) {
        return;
    }
    // Runs while the old window, text and font are still stored, since the rectangle to erase is
    // computed from them.
    if (visible_) {
        hide();
    }
    window_ = window;
    if (&text != &text_) {
        text_ = text;
    }
    if (&font != &font_) {
        font_ = font; // attributes only: the handle is rebuilt
    }
    x_ = x, y_ = y;
    showIcon_ = showIcon;
    dropAllowed_ = dropAllowed;
    visible_ = true;
    invalidate(geometry(x_, y_));
}

void JxDragIndicator::hide()
{
    if (!visible_) {
        return;
    }
    if (window_.window != nullptr) {
        // Must come before the resets below: geometry needs the text and the window to find the
        // area the label covered.
        invalidate(geometry(x_, y_));
    }
    visible_ = false;
    text_ = JxString();
    dropAllowed_ = true;
    window_ = {};
}

void JxDragIndicator::invalidate(const JxRect& rect)
{
    if (window_.window == nullptr) {
        return;
    }
    detail::invalidateWindowRect(window_.window, rect);
    detail::wakeGuiLoop();
}

void JxDragIndicator::moveTo(int x, int y)
{
    if (!visible_) {
        return;
    }
    // Saved before the position changes; afterwards the old place could no longer be computed and
    // the label would leave a trail.
    const JxRect before = geometry(x_, y_);
    x_ = x, y_ = y;
    invalidate(unite(before, geometry(x_, y_)));
}

JxRect JxDragIndicator::geometry(int x, int y)
{
    // The client size is read on each call, so the label stays inside a window that was resized
    // during the drag.
    const JxRect client = detail::clientRect(window_.window);
    return detail::dragLabelRect(textWidth_(text_), showIcon_, x, y, client.width, client.height);
}

// Measures with the stored font in the stored window, so both must be set first. The length passed
// on is in bytes, and a negative result counts as 0.
int JxDragIndicator::textWidth_(const JxString& text)
{
    if (window_.window == nullptr || text.empty()) {
        return 0;
    }
    const int bytes = static_cast<int>(text.size());
    const int width = detail::measureTextWidth(window_.window, text, font_, bytes, 7 * bytes);
    return std::max(width, 0);
}

void JxDragIndicator::paint(JxPainter* painter)
{
    if (!visible_ || painter == nullptr) {
        return;
    }
    const JxRect box = geometry(x_, y_);
    if (box.isEmpty()) {
        return;
    }
    const JxColor status = dropAllowed_ ? detail::kDrawnBlue : detail::kDrawnRed;
    painter->fillRoundedRect(box, 10, detail::kDrawnWhite, status, 1);
    // The 44 is 10 left of the text, 8 between text and circle, 16 for the circle and 10 at the
    // right; without the icon 10 remain on both sides. dragLabelRect adds the same 44 or 20, so
    // the two must change together.
    const JxRect textRect{box.x + 10, box.y, box.width - (showIcon_ ? 44 : 20), box.height};
    if (!text_.empty() && textRect.width > 0) {
        painter->drawText(textRect, text_, 36, kSlate, font_);
    }
    if (!showIcon_) {
        return;
    }
    const JxRect circle{box.x + box.width - 26, box.y + (box.height - 16) / 2, 16, 16};
    painter->fillEllipse(circle, status, status, 0);
    const int cx = circle.x + 8, cy = circle.y + 8;
    if (dropAllowed_) {
        painter->drawLine(cx - 4, cy, cx + 4, cy, detail::kDrawnWhite, 2);
        painter->drawLine(cx, cy - 4, cx, cy + 4, detail::kDrawnWhite, 2);
    } else {
        painter->drawLine(circle.x + 4, circle.y + 12, circle.x + 12, circle.y + 4, detail::kDrawnWhite, 2);
    }
}

namespace detail {

// With text width 100, the icon, pointer (390, 10) and a 400 by 300 client area, the width is 144
// and the start is (408, 28); x is then pulled back to 400 - 144 = 256, giving (256, 28, 144, 26).
JxRect dragLabelRect(int textWidth, bool showIcon, int x, int y, int clientWidth, int clientHeight) noexcept
{
    const long long wanted = std::max<long long>(static_cast<long long>(textWidth) + (showIcon ? 44 : 20), 30);
    int maximum = 360;
    if (clientWidth > 0) {
        maximum = std::min(360, std::max(clientWidth - 16, 1));
    }
    // The offsets are added in 64 bits and clamped, as a pointer position near the int limit would
    // overflow.
    JxRect r{static_cast<int>(std::clamp<long long>(static_cast<long long>(x) + 18, INT_MIN, INT_MAX)),
             static_cast<int>(std::clamp<long long>(static_cast<long long>(y) + 18, INT_MIN, INT_MAX)),
             static_cast<int>(std::max<long long>(std::min<long long>(wanted, maximum), 1)), 26};
    if (clientWidth > 0 && clientHeight > 0) {
        // Size is cut before position, so the client size minus the label size is at least 0 and
        // the label cannot start left of or above the window.
        r.width = std::max(1, std::min(r.width, clientWidth));
        r.height = std::max(1, std::min(r.height, clientHeight));
        r.x = std::min(std::max(r.x, 0), clientWidth - r.width);
        r.y = std::min(std::max(r.y, 0), clientHeight - r.height);
    }
    return r;
}

} // namespace detail

} // namespace jx
