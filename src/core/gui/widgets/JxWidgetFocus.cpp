// Keyboard focus: one focus widget per native window in a process-wide map, keyed by the
// window (or, for a tree without one, by its farthest widget ancestor).
#include "core/gui/widgets/JxWidget.h"

#include <map>

namespace jx {

namespace {

// Records which widget holds the keyboard for each key and keeps the widgets' own focus_ flags in
// step with that record. Entry and flag are stored apart, so a lookup checks the entry again and
// drops it when the widget is gone, has moved to another key, is disabled or no longer takes
// focus. Entries change before the focus handlers run, because a handler may call setFocus and
// come back into the same map.
template <class Key, class Ref>
std::map<Key, Ref>& focusMapOf()
{
    static std::map<Key, Ref> map; // GUI thread only
    return map;
}

} // namespace

JxWidget::FocusKey JxWidget::focusKey_()
{
    if (nativeWindow_.window != nullptr) {
        return {nativeWindow_.window, nativeWindow_.display, nullptr};
    }
    return {nullptr, nullptr, farthestWidgetAncestor()};
}

JxWidget* JxWidget::lookupFocus_(const FocusKey& key)
{
    auto& map = focusMapOf<FocusKey, Ref>();
    if (key.window == nullptr && key.root == nullptr) {
        return nullptr;
    }
    auto it = map.find(key);
    if (it == map.end()) {
        return nullptr;
    }
    JxWidget* w = it->second.get();
    if (w != nullptr && w->focusKey_() == key && w->enable_ && w->focusPolicy_ != FocusPolicyEnum::NoFocus) {
        return w;
    }
    map.erase(it);
    if (w != nullptr && w->focus_) {
        w->focus_ = false;
        w->onFocusChanged(false);
        w->FocusChanged(false);
    }
    return nullptr;
}

// Scans the whole map instead of looking up focusKey_(), because the widget may have changed
// window or root since its entry was stored under the older key.
void JxWidget::forgetFocus_()
{
    auto& map = focusMapOf<FocusKey, Ref>();
    for (auto it = map.begin(); it != map.end();) {
        it = it->second.widget == this ? map.erase(it) : std::next(it);
    }
}

void JxWidget::reRegisterFocus_()
{
    forgetFocus_();
    if (!focus_) {
        return;
    }
    auto& map = focusMapOf<FocusKey, Ref>();
    const FocusKey key = focusKey_();
    // Must come before the overwrite below: afterwards the lookup would find this widget, and the
    // holder it displaces would not be told.
    JxWidget* holder = lookupFocus_(key);
    map[key] = Ref(this);
    if (holder != nullptr && holder != this && holder->focus_) {
        holder->focus_ = false;
        holder->onFocusChanged(false);
        holder->FocusChanged(false);
    }
}

void JxWidget::setFocus(const bool& focus)
{
    auto& map = focusMapOf<FocusKey, Ref>();
    if (!focus) {
        forgetFocus_();
        if (focus_) {
            focus_ = false;
            onFocusChanged(false);
            FocusChanged(false);
        }
        return;
    }
    if (!enable_ || focusPolicy_ == FocusPolicyEnum::NoFocus) {
        return;
    }
    const FocusKey key = focusKey_();
    auto it = map.find(key);
    if (it != map.end() && it->second.widget != this) {
        JxWidget* old = it->second.get();
        map.erase(it);
        if (old != nullptr && old->focus_) {
            old->focus_ = false;
            old->onFocusChanged(false);
            old->FocusChanged(false);
        }
        // The old widget's handlers may have given the focus elsewhere: that stands.
        it = map.find(key);
        // A handler that focused another live widget wins, so this request ends here and any
        // focus_ flag still set on this widget is cleared too.
        if (it != map.end() && it->second.get() != nullptr && it->second.widget != this) {
            if (focus_) {
                focus_ = false;
                onFocusChanged(false);
                FocusChanged(false);
            }
            return;
        }
    }
    map[key] = Ref(this);
    if (!focus_) {
        focus_ = true;
        onFocusChanged(true);
        FocusChanged(true);
    }
}

JxWidget* JxWidget::focusWidget()
{
    JxWidget* w = lookupFocus_(focusKey_());
    // A widget in a disabled subtree holds no keyboard, like a hidden one.
    if (w != nullptr && w->isEffectivelyVisible() && w->isEffectivelyEnabled() && isWidgetAncestorOf(w)) {
        return w;
    }
    // Reached when the lookup gives no usable widget below this one; the widget's own flag then
    // decides.
    if (focus_ && isEffectivelyVisible() && isEffectivelyEnabled()) {
        return this;
    }
    return nullptr;
}

} // namespace jx
