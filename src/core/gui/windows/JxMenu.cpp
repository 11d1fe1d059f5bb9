/*
 * Keeps a list of actions and shows it as a popup list on an overlay covering the topmost widget
 * above the menu. ensurePopup_ builds these parts on demand: a root menu makes the overlay, while
 * a submenu borrows it and adds its own list. openSubmenu_ links the open menus into a chain,
 * which activateItem_ closes from the root before it triggers the action. Slots may delete the
 * menu, so popup, hide and activateItem_ check guarded pointers after running them. For a menu
 * opened from a bar, pointer moves feed a one-shot timer that closes the chain.
 */
#include "core/gui/windows/JxMenu.h"

#include "core/gui/windows/JxAction.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <climits>

namespace jx {

JxMenu::JxMenu(JxObject* parent) : JxObject(parent) {}

JxMenu::~JxMenu()
{
    // The lists hold the menu by a guarded pointer; this only keeps dead rows off the
    // host. A root's overlay takes its submenus' lists along. A parent that is dying
    // deletes them itself (they may be its children next in line).
    PopupList* list = list_.data();
    // A submenu's overlay_ points at the overlay of its root, so only the menu that made it may
    // delete it.
    PopupOverlay* overlay = ownsOverlay_ ? overlay_.data() : nullptr;
    // Both pointers are cleared before the deletes, so nothing that runs during them finds a
    // half-dead part through this menu.
    list_.clear();
    overlay_.clear();
    if (list != nullptr && JxObject::isAlive(list->parent())) {
        delete list;
    }
    if (overlay != nullptr && JxObject::isAlive(overlay->parent())) {
        delete overlay;
    }
}

JxAction* JxMenu::addAction(const JxString& text)
{
    auto* action = new JxAction(text, this);
    appendAction_(action);
    return action;
}

JxAction* JxMenu::addAction(const JxString& text, std::function<void()> callback)
{
    JxAction* action = addAction(text);
    // Calling an empty std::function throws, so an empty callback is not connected at all.
    if (callback) {
        JxObject::connect(action, &JxAction::triggered, this, [callback = std::move(callback)](bool) { callback(); });
    }
    return action;
}

void JxMenu::appendAction_(JxAction* action)
{
    if (action == nullptr) {
        return;
    }
    // An action that already has a parent keeps it; its owner may then delete it first, which the
    // guarded pointer in actions_ allows for.
    if (action->parent() == nullptr) {
        action->setParent(this);
    }
    actions_.emplace_back(action);
    JxObject::connect(action, &JxAction::changed, this, [this] { onActionChanged_(); });
    // A deleted action must also refresh an open list, or its row would stay painted.
    JxObject::connect(action, &JxObject::destroyed, this, [this] { onActionChanged_(); });
    onActionChanged_();
}

std::vector<JxAction*> JxMenu::actions()
{
    std::vector<JxAction*> out;
    for (const JxPointer<JxAction>& a : liveActions_()) {
        out.push_back(a.data());
    }
    return out;
}

const std::vector<JxPointer<JxAction>>& JxMenu::liveActions_()
{
    // Dead entries are dropped on reading, so row indices count live actions only and can shift
    // after a deletion. The returned reference is to actions_ itself, so do not append while
    // walking it.
    std::erase_if(actions_, [](const JxPointer<JxAction>& a) { return a.isNull(); });
    return actions_;
}

void JxMenu::onActionChanged_()
{
    // Before the first popup there is no list to refresh; popup measures it again anyway.
    if (PopupList* list = list_.data()) {
        list->updateSizeHint_();
        list->update();
    }
}

// --- Popup --------------------------------------------------------------------------------

JxMenu* JxMenu::rootMenu_()
{
    // The climb stops at the first parent that is not a menu, or at null, so a menu owned by a
    // menu bar is a root.
    JxMenu* menu = this;
    while (auto* up = dynamic_cast<JxMenu*>(menu->parent())) {
        menu = up;
    }
    return menu;
}

void JxMenu::ensurePopup_()
{
    // If any of the three guarded pointers went null since the last popup, the missing parts are
    // made again below.
    if (host_ && overlay_ && list_) {
        return;
    }
    JxMenu* root = rootMenu_();
    if (root != this) {
        // The root must be ready first, because its host and overlay are copied here; with no host
        // they stay null and no list is made.
        root->ensurePopup_();
        host_ = root->host_.data();
        overlay_ = root->overlay_.data();
        ownsOverlay_ = false;
        if (PopupOverlay* overlay = overlay_.data(); overlay != nullptr && !list_) {
            list_ = new PopupList(this, overlay);
            list_->setVisible(false);
        }
        return;
    }
    JxWidget* host = nullptr;
    // There is no early exit on purpose: each widget found replaces the last, so the topmost one
    // wins. For a menu in a bar in a window, the window is the host, not the bar.
    for (JxObject* o = parent(); o != nullptr; o = o->parent()) {
        if (auto* w = dynamic_cast<JxWidget*>(o)) {
            host = w;
        }
    }
    if (host == nullptr) {
        return;
    }
    host_ = host;
    if (!overlay_) {
        auto* overlay = new PopupOverlay(this, host, host);
        overlay->setVisible(false);
        overlay->setGeometry(0, 0, host->width(), host->height());
        overlay_ = overlay;
        ownsOverlay_ = true;
    }
    if (!list_) {
        list_ = new PopupList(this, overlay_.data());
        list_->setVisible(false);
    }
    // This point is reached again when an overlay or list has to be rebuilt; the flag stops a
    // second connection to the host.
    if (!hostResizeConnected_) {
        hostResizeConnected_ = true;
        JxObject::connect(host, &JxWidget::resized, this, [this](int w, int h) { onHostResized_(w, h); });
    }
}

void JxMenu::onHostResized_(int width, int height)
{
    PopupOverlay* overlay = overlay_.data();
    if (overlay == nullptr) {
        return;
    }
    overlay->setGeometry(0, 0, overlay->width(), overlay->height());
    const JxPoint at = overlay->pos();
    overlay->setGeometry(at.x, at.y, width, height);
}

void JxMenu::popup(int x, int y)
{
    ensurePopup_();
    JxWidget* host = host_.data();
    PopupOverlay* overlay = overlay_.data();
    PopupList* list = list_.data();
    if (host == nullptr || overlay == nullptr || list == nullptr) {
        return;
    }
    // Slots of aboutToShow may add actions, so the signal comes before the list is measured. They
    // may also delete the menu or its parts, hence the guards checked next.
    const JxPointer<JxMenu> self(this);
    aboutToShow();
    if (self.isNull() || list_.isNull() || overlay_.isNull() || host_.isNull()) {
        return;
    }
    overlay->setGeometry(0, 0, host->width(), host->height());
    list->updateSizeHint_();
    const JxSize size = list->sizeHint();
    // The left edge is capped so that the list ends 2 pixels inside the host. With a host 800 wide
    // and a list 220 wide the cap is 578, so x = 700 becomes 578 and x = 0 becomes 2. In a host
    // narrower than the list the cap is 0, and the right side is cut off. The height is treated
    // the same way.
    const long long px =
        x <= 1 ? 2 : std::min<long long>(x, std::max<long long>(0, static_cast<long long>(host->width()) - size.width - 2));
    const long long py = y <= 1 ? 2
                                : std::min<long long>(
                                      y, std::max<long long>(0, static_cast<long long>(host->height()) - size.height - 2));
    list->setGeometry(static_cast<int>(px), static_cast<int>(py), size.width, size.height);
    overlay->show();
    list->show();
    overlay->update();
    list->update();
    // The focus stays where it was; Escape reaches the overlay all the same.
    host->setKeyPopup_(detail::WidgetRouteKey{}, overlay);
}

void JxMenu::hide()
{
    // The link is cleared before the submenu hides, so a slot that runs during its aboutToHide no
    // longer finds it as open here.
    if (JxMenu* sub = openSubmenu_.data()) {
        openSubmenu_.clear();
        openSubmenuIndex_ = -1;
        sub->hide();
    }
    openSubmenu_.clear();
    openSubmenuIndex_ = -1;
    if (closeTimer_ != nullptr && closeTimer_->isActive()) {
        closeTimer_->stop();
    }
    // The bar's settings last for one opening only, so setOpenFromBar_ has to be called again
    // before each popup from a bar.
    openFromBar_ = false;
    anchor_ = {};
    // aboutToHide is emitted while the list is still visible, and not at all when it is already
    // hidden, so repeated calls stay silent.
    if (PopupList* list = list_.data(); list != nullptr && list->visible()) {
        const JxPointer<JxMenu> self(this);
        aboutToHide();
        if (self.isNull()) {
            return;
        }
        if (PopupList* still = list_.data()) {
            still->setVisible(false);
        }
    }
    // A submenu leaves the shared overlay up, since the menus above it in the chain still need it.
    if (PopupOverlay* overlay = overlay_.data(); ownsOverlay_ && overlay != nullptr && overlay->visible()) {
        overlay->setVisible(false);
    }
}

void JxMenu::hideRoot_() { rootMenu_()->hide(); }

bool JxMenu::isVisible() const
{
    const PopupList* list = list_.data();
    return list != nullptr && list->visible();
}

bool JxMenu::isCloseTimerActive_() const noexcept { return closeTimer_ != nullptr && closeTimer_->isActive(); }

void JxMenu::setOpenFromBar_(const JxRect& anchor)
{
    openFromBar_ = true;
    anchor_ = anchor;
}

// --- Entries and submenus --------------------------------------------------------------------

void JxMenu::activateItem_(JxAction* action)
{
    // An action that carries a submenu is not triggered; its row opens the submenu through
    // openSubmenuAt_.
    if (action == nullptr || !action->isEnabled() || action->isSeparator() || action->menu() != nullptr) {
        return;
    }
    const JxPointer<JxMenu> self(this);
    const JxPointer<JxAction> guarded(action);
    // The popup closes before the action runs, so a slot that opens a dialog does not do so under
    // a visible menu. Slots of aboutToHide may delete the menu or the action, which is why both
    // are guarded.
    hideRoot_();
    if (JxAction* a = guarded.data()) {
        a->trigger();
    }
    // The action's own slots may have deleted either one, so the menu's signal needs both alive.
    if (self && guarded) {
        triggered(guarded.data());
    }
}

void JxMenu::openSubmenuAt_(int index, const JxRect& rowRect)
{
    const auto& entries = liveActions_();
    JxAction* action = index >= 0 && index < static_cast<int>(entries.size())
                           ? entries[static_cast<std::size_t>(index)].data()
                           : nullptr;
    JxMenu* sub = action != nullptr && action->isEnabled() && !action->isSeparator() ? action->menu() : nullptr;
    // Any row without a usable submenu, index -1 included, closes the one that is open. A menu set
    // as its own submenu is refused, as it would make the chain loop.
    if (sub == nullptr || sub == this) {
        if (JxMenu* open = openSubmenu_.data()) {
            openSubmenu_.clear();
            openSubmenuIndex_ = -1;
            open->hide();
        }
        return;
    }
    // Re-entering the row of the open submenu skips the close, so it does not hide and reappear;
    // it is only placed again below.
    if (sub != openSubmenu_.data()) {
        if (JxMenu* open = openSubmenu_.data()) {
            openSubmenu_.clear();
            openSubmenuIndex_ = -1;
            open->hide();
        }
        openSubmenu_ = sub;
        openSubmenuIndex_ = index;
    }
    sub->ensurePopup_();
    PopupList* own = list_.data();
    PopupList* subList = sub->list();
    if (own == nullptr || subList == nullptr) {
        return;
    }
    // popup measures again after aboutToShow, but the width is needed here to choose a side.
    subList->updateSizeHint_();
    const JxRect frame = own->frameGeometry();
    const int sw = subList->sizeHint().width;
    long long x = static_cast<long long>(frame.x) + frame.width + 4;
    // The submenu flips to the left only if it does not fit on the right and does fit on the left.
    // With a 220-wide list at x = 300, a 220-wide submenu and a 600-wide host, x starts at 524,
    // the cap is 378, and 300 - 226 = 74 is not negative, so x becomes 76. When neither side fits,
    // x stays on the right and popup pulls it in.
    if (JxWidget* host = host_.data();
        host != nullptr && std::max<long long>(0, static_cast<long long>(host->width()) - sw - 2) < x &&
        static_cast<long long>(frame.x) - sw - 6 >= 0) {
        x = static_cast<long long>(frame.x) - sw - 4;
    }
    // rowRect is relative to the list, so the list's own top is added: a row at 32 in a list at 50
    // gives 82.
    const long long y = static_cast<long long>(frame.y) + rowRect.y;
    sub->popup(static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX)),
               static_cast<int>(std::clamp<long long>(y, INT_MIN, INT_MAX)));
}

// --- Where the pointer is -------------------------------------------------------------------

bool JxMenu::chainContains_(int x, int y)
{
    // The walk goes downwards only, so a caller who wants the whole chain starts at the root, as
    // rootChainContains_ does.
    for (JxMenu* menu = this; menu != nullptr; menu = menu->openSubmenu_.data()) {
        PopupList* list = menu->list_.data();
        if (list != nullptr && list->isEffectivelyVisible() && list->frameGeometry().containsInclusive(x, y)) {
            return true;
        }
        // A menu linked to itself would keep this loop going forever.
        if (menu->openSubmenu_.data() == menu) {
            break;
        }
    }
    return false;
}

bool JxMenu::nearSubmenuChain_(int x, int y)
{
    if (openSubmenu_.isNull()) {
        return false;
    }
    JxRect box;
    bool any = false;
    // Widens box to the smallest rectangle around all lists so far, so the gaps and corners
    // between them count as near too. This lets the pointer cut across on its way to a submenu.
    const auto grow = [&](const JxRect& r) {
        if (!any) {
            box = r;
            any = true;
            return;
        }
        const int left = std::min(box.x, r.x), top = std::min(box.y, r.y);
        const int right = std::max(box.x + box.width, r.x + r.width);
        const int bottom = std::max(box.y + box.height, r.y + r.height);
        box = {left, top, right - left, bottom - top};
    };
    if (PopupList* own = list_.data()) {
        grow(own->frameGeometry());
    }
    for (JxMenu* sub = openSubmenu_.data(); sub != nullptr && sub != this; sub = sub->openSubmenu_.data()) {
        if (PopupList* l = sub->list(); l != nullptr && l->isEffectivelyVisible()) {
            grow(l->frameGeometry());
        }
    }
    // Lists at {100, 50, 220, 120} and {324, 78, 220, 64} join to {100, 50, 444, 120}, which grows
    // to {92, 42, 460, 136}.
    return any && JxRect{box.x - 8, box.y - 8, box.width + 16, box.height + 16}.containsInclusive(x, y);
}

bool JxMenu::inAnchor_(int x, int y) const noexcept { return anchor_.containsInclusive(x, y); }

void JxMenu::trackHostMouse_(int x, int y)
{
    // Recorded even for menus not opened from a bar; onCloseTimer_ judges by this position, not by
    // a fresh query.
    lastPointer_ = {x, y};
    if (!openFromBar_) {
        return;
    }
    if (rootChainContains_(x, y) || inAnchor_(x, y)) {
        if (closeTimer_ != nullptr && closeTimer_->isActive()) {
            closeTimer_->stop();
        }
        return;
    }
    scheduleAutoClose_();
}

void JxMenu::scheduleAutoClose_()
{
    if (!openFromBar_) {
        return;
    }
    if (closeTimer_ == nullptr) {
        closeTimer_ = new JxTimer(180, this);
        closeTimer_->setSingleShot(true);
        JxObject::connect(closeTimer_, &JxTimer::timeout, this, [this] { onCloseTimer_(); });
    }
    // A fired single shot is inactive again, so the next move off the menu after a check
    // that kept it open schedules a new one.
    if (!closeTimer_->isActive()) {
        // A running countdown is not restarted: if the pointer leaves at 0 ms and moves again
        // outside at 100 ms, the check still comes at 180 ms.
        closeTimer_->start();
    }
}

void JxMenu::onCloseTimer_()
{
    // hide clears this flag, so a timeout that arrives after the menu closed does nothing.
    if (!openFromBar_) {
        return;
    }
    JxMenu* root = rootMenu_();
    // Tested again from the root, because a list of the chain may have appeared or gone under a
    // pointer that has not moved since.
    if (root->chainContains_(lastPointer_.x, lastPointer_.y) || inAnchor_(lastPointer_.x, lastPointer_.y)) {
        return;
    }
    root->hide();
}

// --- Signals --------------------------------------------------------------------------------

void JxMenu::aboutToShow() { emitSignal_("aboutToShow", &JxMenu::aboutToShow); }
void JxMenu::aboutToHide() { emitSignal_("aboutToHide", &JxMenu::aboutToHide); }
void JxMenu::triggered(JxAction* action) { emitSignal_("triggered", &JxMenu::triggered, action); }

} // namespace jx
