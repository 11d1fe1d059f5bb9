/*
 * Tracks which widget's tip applies under the pointer and shows it in a popup once a single-shot
 * timer fires. Each mouse move enters through trackMouse_, which either just notes the new
 * position or drops the old tip and arms the timer; the tick then runs showPopup_. The root's
 * destroyed signal leads to onRootDestroyed_, which resets the tracking state.
 */
#include "core/gui/widgets/JxToolTip.h"

#include "core/gui/widgets/JxToolTipPopup.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>

namespace jx {

JxToolTip& JxToolTip::instance()
{
    static JxToolTip tracker;
    return tracker;
}

bool JxToolTip::isTimerActive() const noexcept
{
    return showTimer_ != nullptr && showTimer_->isActive();
}

JxToolTip::Popup* JxToolTip::popup() const noexcept
{
    return static_cast<Popup*>(popup_.data());
}

void JxToolTip::trackMouse_(detail::WidgetRouteKey, JxWidget* root, JxWidget* hovered, int x, int y)
{
    if (root == nullptr || !JxObject::isAlive(root)) {
        hideText();
        return;
    }
    JxWidget* w = hovered;
    if (w == nullptr || !JxObject::isAlive(w) || !w->isEffectivelyVisible()) {
        w = root->childAt(x, y);
        if (w == nullptr) {
            w = root;
        }
    }
    // A widget without a tip takes that of its nearest visible ancestor that has one. The climb
    // ends at the root, whose own tip still counts.
    for (; w != nullptr; w = w->parentWidget()) {
        if (w->isEffectivelyVisible() && !w->toolTips().empty()) {
            break;
        }
        if (w == root) {
            w = nullptr;
            break;
        }
    }
    if (w == nullptr) {
        hideText();
        return;
    }
    // Moving within the same tip neither restarts the delay nor moves a shown popup; the tick uses
    // the last position stored here.
    if (w == widget_.data() && w->toolTips() == text_ && root == root_.data()) {
        position_ = {x, y};
        return;
    }
    hideText();
    // Must run before root_ changes, because watchRoot_ compares the old root_ with watched_ to
    // find the connection to remove.
    watchRoot_(root);
    root_ = root;
    widget_ = w;
    text_ = w->toolTips();
    position_ = {x, y};
    armShowTimer_();
}

void JxToolTip::hideText()
{
    if (showTimer_ != nullptr) {
        showTimer_->stop();
    }
    if (JxWidget* popup = popup_.data(); popup != nullptr && popup->visible()) {
        popup->setVisible(false);
    }
    // root_ is kept so that watchRoot_ can recognise the same root later. With widget_ empty, the
    // next move over the same widget arms the timer again.
    widget_.clear();
    text_.clear();
}

void JxToolTip::armShowTimer_()
{
    if (JxCoreApplication::instance() == nullptr) {
        return;
    }
    if (showTimer_ == nullptr) {
        showTimer_ = new JxTimer(nullptr);
        showTimer_->setSingleShot(true);
        JxObject::connect(showTimer_, &JxTimer::timeout, [] { JxToolTip::instance().showPopup_(); });
    }
    showTimer_->stop();
    showTimer_->start(showDelayMs_);
}

void JxToolTip::showPopup_()
{
    JxWidget* root = root_.data();
    if (root == nullptr) {
        onRootDestroyed_();
        return;
    }
    if (widget_.isNull() || text_.empty()) {
        return;
    }
    ++shown_;
    Popup* popup = ensurePopup_();
    if (popup == nullptr) {
        return;
    }
    // The text goes in first, since setText is what refreshes the size hint read next.
    popup->setText(text_);
    const JxSize size = popup->sizeHint();
    const int w = std::max(0, size.width);
    const int h = std::max(0, size.height);
    // In a root 800 wide, a popup 120 wide may start at 674 at most, so a pointer at x 700 gives
    // 674 instead of 716. A popup too large for the root starts at 6 and runs over the far edge.
    const long long right = std::max<long long>(static_cast<long long>(root->width()) - w - 6, 6);
    const long long bottom = std::max<long long>(static_cast<long long>(root->height()) - h - 6, 6);
    const long long x = std::max<long long>(std::min<long long>(right, position_.x + 16LL), 6);
    const long long y = std::max<long long>(std::min<long long>(bottom, position_.y + 22LL), 6);
    popup->setGeometry(static_cast<int>(x), static_cast<int>(y), w, h);
    popup->show();
    popup->update();
}

JxToolTip::Popup* JxToolTip::ensurePopup_()
{
    JxWidget* root = root_.data();
    Popup* popup = this->popup();
    if (popup != nullptr && popup->parentWidget() == root && root != nullptr) {
        return popup;
    }
    // The guarded pointer reads null once its root (and with it the popup) has died, so
    // only a popup that still lives under another root is deleted here.
    popup_.clear();
    delete popup;
    if (root == nullptr) {
        return nullptr;
    }
    popup = new Popup(root);
    popup->setVisible(false);
    popup_ = popup;
    return popup;
}

void JxToolTip::watchRoot_(JxWidget* root)
{
    if (root == watched_ && root == root_.data()) {
        return;
    }
    // watched_ is a plain pointer and may outlive its object; only its match with the guarded
    // root_ shows that it can still be used. Left connected, the old root's death would wipe the
    // tracking of the new one.
    if (watched_ != nullptr && showTimer_ != nullptr && watched_ == root_.data()) {
        JxObject::disconnect(watched_, showTimer_);
    }
    watched_ = root;
    if (showTimer_ == nullptr && JxCoreApplication::instance() != nullptr) {
        armShowTimer_(); // makes the timer, which the connection below is bound to
        showTimer_->stop();
    }
    if (showTimer_ != nullptr) {
        JxObject::connect(root, &JxObject::destroyed, showTimer_, [] { JxToolTip::instance().onRootDestroyed_(); });
    }
}

void JxToolTip::onRootDestroyed_()
{
    if (showTimer_ != nullptr) {
        showTimer_->stop();
    }
    watched_ = nullptr;
    root_.clear();
    widget_.clear();
    // The popup is only let go here, not deleted, because it is the root's child and dies with it.
    popup_.clear();
    text_.clear();
}

namespace detail {

void hideToolTip()
{
    JxToolTip::instance().hideText();
}

} // namespace detail

} // namespace jx
