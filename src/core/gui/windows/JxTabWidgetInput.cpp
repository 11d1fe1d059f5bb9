// JxTabWidget's mouse and wheel handling: select on press, close buttons, dragging tabs
// into a new order, the scroll buttons and wheel scrolling of an overflowing strip. Each
// handler recomputes the geometry before it looks at a point.
#include "core/gui/windows/JxTabWidget.h"

#include <algorithm>
#include <cstdlib>

namespace jx {

// Turns pointer events into changes of the press, drag and hover fields, which the painting then
// reads to pick its fills. A press records a scroll button, a close button or a tab; a move
// measures its distance from that press to begin a drag; a release clears the press fields before
// it reports a close. Selecting and moving tabs can run slots that delete the widget, so the
// handlers take the serial before such a call and touch no member afterwards if the object is
// gone.
void JxTabWidget::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    computeTabLayout_();
    const int x = event->x(), y = event->y();
    if (!bar_.contains(x, y)) {
        return;
    }
    // Scroll buttons are tested before tabs, so a press on one never selects or drags a tab.
    if (overflowing_) {
        for (int which = 0; which < 2; ++which) {
            if (scrollButton_[which].contains(x, y)) {
                scrollPressed_[which] = true;
                scrollBy_(which == 0 ? -scrollStep_() : scrollStep_());
                event->accept();
                update();
                return;
            }
        }
    }
    const int t = hitTab_(x, y);
    if (t < 0) {
        return;
    }
    // Pressing a close button neither selects the tab nor arms a drag; the close itself waits for
    // the release.
    if (tabsClosable_ && closeButtonRect_(t).contains(x, y)) {
        pressedClose_ = t;
        event->accept();
        update();
        return;
    }
    // Arms a drag without starting it. The fields are written before switchTo_, since nothing may
    // be written after it once the widget is gone.
    pressedTab_ = t;
    pressPos_ = {x, y};
    dragIndex_ = t;
    dragging_ = false;
    event->accept();
    if (t != currentIndex_) {
        const std::uint64_t serial = this->serial();
        switchTo_(t);
        if (!JxObject::isAlive(this, serial)) {
            return; // a "currentChanged" slot deleted the tab widget
        }
    }
    update();
}

void JxTabWidget::mouseReleaseEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    computeTabLayout_();
    // Must be read before the fields are cleared; a release that ends no press is left unaccepted.
    const bool anything = pressedTab_ >= 0 || pressedClose_ >= 0 || scrollPressed_[0] || scrollPressed_[1] ||
                          dragIndex_ >= 0 || dragging_;
    pressedTab_ = -1;
    const int close = pressedClose_;
    pressedClose_ = -1;
    scrollPressed_[0] = scrollPressed_[1] = false;
    dragIndex_ = -1;
    dragging_ = false;
    if (!anything) {
        return;
    }
    event->accept();
    update();
    // Letting go outside the button cancels the close. The signal comes last, so no member is
    // touched after its slots have run.
    if (close >= 0 && tabsClosable_ && closeButtonRect_(close).contains(event->x(), event->y())) {
        tabCloseRequested(close);
    }
}

void JxTabWidget::mouseMoveEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    computeTabLayout_();
    const int x = event->x(), y = event->y();
    bool repaint = false;
    auto set = [&repaint](auto& field, auto value) {
        if (field != value) {
            field = value;
            repaint = true;
        }
    };
    // Press fields survive leaving the bar, so a drag carries on when the pointer comes back.
    if (!bar_.contains(x, y)) {
        set(hoveredTab_, -1);
        set(hoveredClose_, -1);
        set(scrollHovered_[0], false);
        set(scrollHovered_[1], false);
        if (repaint) {
            update();
        }
        JxWidget::mouseMoveEvent(event);
        return;
    }
    if (overflowing_) {
        set(scrollHovered_[0], scrollButton_[0].contains(x, y));
        set(scrollHovered_[1], scrollButton_[1].contains(x, y));
        if (scrollHovered_[0] || scrollHovered_[1]) {
            set(hoveredTab_, -1);
            set(hoveredClose_, -1);
            if (repaint) {
                update();
            }
            setCursorShape_(CursorType::Hand);
            event->accept();
            return;
        }
    } else {
        set(scrollHovered_[0], false);
        set(scrollHovered_[1], false);
    }
    const int t = hitTab_(x, y);
    set(hoveredTab_, t);
    set(hoveredClose_, tabsClosable_ && t >= 0 && closeButtonRect_(t).contains(x, y) ? t : -1);

    if (!isEffectivelyEnabled()) {
        resetPress_(); // moves still reach a disabled widget; a press held from before drags nothing
    }
    if (movable_ && dragIndex_ >= 0 && dragIndex_ == pressedTab_) {
        // Widened so that neither the differences nor their sum can overflow. Moving 3 right and 3
        // down gives 6 and starts a drag; 5 straight across does not.
        const long long moved = std::llabs(static_cast<long long>(x) - pressPos_.x) +
                                std::llabs(static_cast<long long>(y) - pressPos_.y);
        if (dragging_ || moved > 5) {
            dragging_ = true;
            if (t >= 0 && t != dragIndex_) {
                const std::uint64_t serial = this->serial();
                moveTab(dragIndex_, t);
                if (!JxObject::isAlive(this, serial)) {
                    return; // a "tabMoved" slot deleted the tab widget
                }
                // The dragged tab now sits at t, so its indices follow it and the next move starts
                // from there.
                dragIndex_ = pressedTab_ = hoveredTab_ = t;
                ensureTabVisible(t);
                repaint = true;
            }
        }
    }
    if (repaint) {
        update();
    }
    // Hit-tested again, because a reorder or scroll above may have put something else under the
    // pointer.
    setCursorShape_(hitTab_(x, y) >= 0 ? CursorType::Hand : CursorType::Arrow);
    event->accept();
}

void JxTabWidget::wheelEvent(WheelEvent* event)
{
    if (event == nullptr) {
        return;
    }
    computeTabLayout_();
    if (!bar_.contains(event->x(), event->y()) || !overflowing_ || maxScrollOffset_ <= 0) {
        return;
    }
    // A delta of 120 gives 40 and 1000 is held at 240; a delta of 2 gives 0, which is accepted
    // without scrolling.
    const int step = std::clamp(event->delta() / 3, -240, 240);
    event->accept();
    if (step == 0) {
        return;
    }
    scrollBy_(-step);
}

// Hover fields are left alone, and repainting is up to the caller.
void JxTabWidget::resetPress_() noexcept
{
    pressedTab_ = pressedClose_ = dragIndex_ = -1;
    dragging_ = false;
    scrollPressed_[0] = scrollPressed_[1] = false;
}

void JxTabWidget::onEnableChanged(const bool& enable)
{
    if (!enable) {
        resetPress_();
    }
    JxWidget::onEnableChanged(enable);
}

void JxTabWidget::onHoverChanged(const bool& hover)
{
    if (!hover) {
        hoveredTab_ = hoveredClose_ = -1;
        scrollHovered_[0] = scrollHovered_[1] = false;
    }
    JxWidget::onHoverChanged(hover);
}

} // namespace jx
