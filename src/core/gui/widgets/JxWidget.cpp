/*
 * Keeps each widget's cached links, flags and native window handles in step with the object tree,
 * and turns state changes into hooks, events and signals. Most property setters go through
 * setProperty_, which stores the value, calls a virtual hook and then emits the change signal; the
 * hooks repaint, drop focus or send Show and Hide. Visibility and the list of child widgets are
 * caches: tree changes only mark them stale, and the next reader rebuilds them. Positions are held
 * in native-window coordinates, so a new parent means a new position as well as new handles.
 */
#include "core/gui/widgets/JxWidget.h"

#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/style/JxStyle.h"
#include "core/gui/widgets/JxAbstractLayout.h"
#include "core/gui/widgets/JxWidgetPerfTrace.h"
#include "core/types/JxTypeName.h"

namespace jx {

// --- The interface's neutral style getters ---------------------------------------------

bool JxWidgetInterface::styleBackground(int, JxColor&, float&, bool&) { return false; }
bool JxWidgetInterface::styleBorder(int, JxColor&, int&, int&) { return false; }
void JxWidgetInterface::styleCornerRadii(int, int&, int&, int&, int&) {}
JxColor JxWidgetInterface::styleTextColor(int, const JxColor& fallback) { return fallback; }
JxPadding JxWidgetInterface::stylePadding(int) { return {}; }
// Unlike the other neutral getters this one has a real answer: with no style declared, the
// widget's own font applies.
JxFont JxWidgetInterface::styleFont(int) { return font(); }
JxString JxWidgetInterface::styleBoxShadow(int) { return {}; }
bool JxWidgetInterface::hasStateStyle(int, const JxString&) { return false; }

JxSize JxWidgetInterface::size() const
{
    const JxRect r = frameGeometry();
    return {r.width, r.height};
}

JxRect JxWidgetInterface::rect() const
{
    // Cuts negative sizes to 0, so a frame of -5 by 20 gives a rectangle of 0 by 20.
    const JxSize s = size();
    return {0, 0, std::max(s.width, 0), std::max(s.height, 0)};
}

// --- Construction -------------------------------------------------------------------------

JxWidget* JxWidget::Ref::get() const noexcept
{
    // The address alone is not enough, because a new object may be allocated where a dead one was;
    // the serial tells the two apart.
    return widget != nullptr && JxObject::isAlive(widget, serial) ? widget : nullptr;
}

template <class T>
void JxWidget::registerProperty_(const char* name, T* field, void (JxWidget::*setter)(const T&))
{
    // The value travels as an untyped pointer, so a caller setting by name must pass the address
    // of a T; the registered type name says which. A set runs the setter, hook and signal
    // included, while the getter hands out the field's own address.
    registerProperty(
        JxString(name), [this, setter](void* value) { (this->*setter)(*static_cast<const T*>(value)); },
        [field] { return static_cast<void*>(field); }, JxString(detail::typeName<T>()), staticClassName());
}

template <class T, class Hook, class Signal>
void JxWidget::setProperty_(T& field, const T& value, Hook hook, Signal signal)
{
    // Setting an equal value does nothing at all, which also ends the loop when two widgets mirror
    // a property to each other through their signals.
    if (field == value) {
        return;
    }
    const T copy = value; // value may be a reference into something the hook changes
    // Stored before the hook runs, so that whatever the hook calls already reads the new value.
    // The signal then carries the copy, even if the hook has set the field again.
    field = copy;
    (this->*hook)(copy);
    (this->*signal)(copy);
}

JxWidget::JxWidget(JxObject* parent) : JxWidgetInterface(parent), palette_(std::make_unique<JxStyle>())
{
    registerProperty_("FocusPolicy", &focusPolicy_, &JxWidget::setFocusPolicy);
    registerProperty_("ToolTips", &toolTips_, &JxWidget::setToolTips);
    registerProperty_("Enable", &enable_, &JxWidget::setEnable);
    registerProperty_("Focus", &focus_, &JxWidget::setFocus);
    registerProperty_("Hover", &hover_, &JxWidget::setHover);
    registerProperty_("Visible", &visible_, &JxWidget::setVisible);
    registerProperty_("Cursor", &cursor_, &JxWidget::setCursor);
    registerProperty_("StyleSheet", &styleSheet_, &JxWidget::setStyleSheet);
    // Inside the constructor the virtual hook resolves to this class's version, so a subclass's
    // onCursorChanged does not see this change.
    setCursor(CursorType::Arrow);
    if (parent != nullptr) {
        markStyleStale_();
        // The parent links are set here because a virtual call made while the base part is being
        // constructed cannot reach this class's onParentChanged. A parent that is no widget leaves
        // parentWidget_ null.
        if (auto* p = dynamic_cast<JxWidget*>(parent)) {
            parentWidget_ = p;
            nativeWindow_ = p->nativeWindow_;
            // Starts the child at its parent's corner: under a parent at (30, 40) in the window it
            // also gets (30, 40), which is (0, 0) relative to the parent.
            setAbsolutePosition(p->x_, p->y_);
        }
    }
}

JxWidget::~JxWidget()
{
    // Must come while the widget is still whole: the focus map names widgets by pointer and would
    // otherwise keep an entry for a dead one.
    forgetFocus_();
    focus_ = false;
    layout_ = nullptr; // deleted with the other children
}

// --- Tree ------------------------------------------------------------------------------------

void JxWidget::addChild(JxObject* child)
{
    JxObject::addChild(child);
    childWidgetsStale_ = true;
}

void JxWidget::removeChild(JxObject* child)
{
    JxObject::removeChild(child);
    childWidgetsStale_ = true;
    // Compared as plain object pointers, without a downcast of child: an object in the middle of
    // its destruction may no longer be recognisable as a layout.
    if (child != nullptr && child == static_cast<JxObject*>(layout_)) {
        // Taken by another widget or deleted: no longer ours to activate.
        layout_ = nullptr;
    }
}

void JxWidget::onParentChanged(JxObject* newParent)
{
    JxObject::onParentChanged(newParent);
    markStyleStale_();
    parentWidget_ = dynamic_cast<JxWidget*>(newParent);
    markVisibilityStale_();
    if (parentWidget_ != nullptr) {
        setNativeWindow(parentWidget_->nativeWindow_);
        // The coordinates held so far count as an offset within the new parent: a parentless
        // widget at (10, 20) put into a parent at (100, 50) lands at (110, 70).
        setAbsolutePosition(saturatedSum_(parentWidget_->x_, x_), saturatedSum_(parentWidget_->y_, y_));
    }
    // Needed even when the window handles stay equal: without a native window the focus key is the
    // farthest widget ancestor, which a new parent can change.
    if (focus_) {
        reRegisterFocus_();
    }
}

// The returned reference is the cache itself, so a later rebuild changes the list under a caller
// still looping over it. Code that runs handlers while looping takes a copy, as
// notifyDescendantsVisibility_ does.
const std::vector<JxWidget*>& JxWidget::rebuildChildWidgets_()
{
    childWidgets_.clear();
    for (JxObject* child : children()) {
        if (auto* w = dynamic_cast<JxWidget*>(child)) {
            childWidgets_.push_back(w);
        }
    }
    childWidgetsStale_ = false;
    return childWidgets_;
}

JxWidget* JxWidget::nearestWidgetAncestor_(const JxObject* object) noexcept
{
    // Starts above the object itself and passes over plain objects, so a widget whose direct
    // parent is no widget still finds the one it sits in.
    for (JxObject* p = object->parent(); p != nullptr; p = p->parent()) {
        if (auto* w = dynamic_cast<JxWidget*>(p)) {
            return w;
        }
    }
    return nullptr;
}

bool JxWidget::computeVisibility_()
{
    JxWidget* ancestor = parentWidget_ != nullptr ? parentWidget_ : nearestWidgetAncestor_(this);
    // Asking the ancestor fills its cache too, so one query refreshes the stale part of the chain
    // above. A widget with no ancestor depends on its own flag alone.
    effectivelyVisible_ = visible_ && (ancestor == nullptr || ancestor->isEffectivelyVisible());
    visibilityStale_ = false;
    return effectivelyVisible_;
}

bool JxWidget::isEffectivelyEnabled() const noexcept
{
    // Walked afresh on each call, with no cache, so a change of Enable needs no marking of
    // descendants.
    for (const JxWidget* w = this; w != nullptr;
         w = w->parentWidget_ != nullptr ? w->parentWidget_ : nearestWidgetAncestor_(w)) {
        if (!w->enable_) {
            return false;
        }
    }
    return true;
}

void JxWidget::markVisibilityStale_()
{
    visibilityStale_ = true;
    for (JxObject* child : children()) {
        if (auto* w = dynamic_cast<JxWidget*>(child)) {
            w->markVisibilityStale_();
        }
    }
}

JxWidget* JxWidget::topLevelWidget()
{
    JxWidget* w = this;
    // Stops where the handles change: a widget with a native window of its own is a root even
    // though it has a parent.
    while (w->parentWidget_ != nullptr && w->parentWidget_->nativeWindow_ == w->nativeWindow_) {
        w = w->parentWidget_;
    }
    return w;
}

JxWidget* JxWidget::farthestWidgetAncestor()
{
    JxWidget* w = this;
    while (w->parentWidget_ != nullptr) {
        w = w->parentWidget_;
    }
    return w;
}

bool JxWidget::isWidgetAncestorOf(const JxWidget* w) const noexcept
{
    // The walk begins at w itself, so a widget counts as its own ancestor; a null w gives false.
    for (; w != nullptr; w = w->parentWidget_) {
        if (w == this) {
            return true;
        }
    }
    return false;
}

void JxWidget::setNativeWindow(const JxNativeWindowHandles& window)
{
    // Compared before the handles are overwritten; the focus is registered again only after the
    // store, because its key is made from the new handles.
    const bool changed = !(nativeWindow_ == window);
    nativeWindow_ = window;
    if (changed && focus_) {
        reRegisterFocus_();
    }
    for (JxWidget* child : childWidgets()) {
        child->setNativeWindow(window);
    }
}

JxPoint JxWidget::nativeClientOrigin_() const
{
    return nativeWindow_.window == nullptr ? JxPoint{} : detail::clientOrigin(nativeWindow_.window);
}

void JxWidget::restoreWindow_(detail::WindowRestoreKey)
{
    // Only the root of a native window owns it; on X a restore is a map and activation.
    if (nativeWindow_.window != nullptr && topLevelWidget() == this) {
        (void)detail::activateNativeWindow(nativeWindow_.window);
    }
}

// --- Events ----------------------------------------------------------------------------------

namespace {

template <class E>
E* as(JxEvent* event) noexcept
{
    // Checks the real class and not just the type number; an event whose class does not fit its
    // type yields null, and event() reports it as unhandled.
    return dynamic_cast<E*>(event);
}

} // namespace

bool JxWidget::event(JxEvent* e)
{
    if (e == nullptr) {
        return false;
    }
    switch (e->type()) {
    case JxEvent::DeferredDelete:
    case JxEvent::ChildAdded:
    case JxEvent::ChildRemoved:
        return JxObject::event(e);
    case Event::Paint:
        if (auto* p = as<PaintEvent>(e)) {
            paintEvent(p);
            e->accept();
            return true;
        }
        return false;
    case Event::Resize:
        if (auto* r = as<ResizeEvent>(e)) {
            resizeEvent(r);
            e->accept();
            return true;
        }
        return false;
    case Event::Move:
        if (auto* m = as<MoveEvent>(e)) {
            moveEvent(m);
            e->accept();
            return true;
        }
        return false;
    case Event::KeyPress:
    case Event::KeyRelease:
        if (auto* k = as<KeyEvent>(e)) {
            // Key, mouse and wheel events are not accepted here, unlike paint, resize and move.
            // The handler decides, and true means only that the event reached one.
            e->type() == Event::KeyPress ? keyPressEvent(k) : keyReleaseEvent(k);
            return true;
        }
        return false;
    case Event::MouseButtonPress:
    case Event::MouseButtonDblClick:
    case Event::MouseMove:
    case Event::MouseButtonRelease:
        if (auto* m = as<MouseEvent>(e)) {
            switch (e->type()) {
            case Event::MouseButtonPress: mousePressEvent(m); break;
            case Event::MouseButtonDblClick: mouseDoubleClickEvent(m); break;
            case Event::MouseMove: mouseMoveEvent(m); break;
            // The outer case labels admit four mouse types, so the default can only be a release.
            default: mouseReleaseEvent(m); break;
            }
            return true;
        }
        return false;
    case Event::Wheel:
        if (auto* w = as<WheelEvent>(e)) {
            wheelEvent(w);
            return true;
        }
        return false;
    case Event::Show:
        showEvent(static_cast<Event*>(e));
        e->accept();
        return true;
    case Event::Hide: {
        // The grab and the pressed buttons are kept on the root, so hiding a widget must clear
        // them there, but only if the grabber lies in the hidden subtree or the root itself is
        // hidden. Otherwise a drag elsewhere in the window would be cut short.
        JxWidget* root = topLevelWidget();
        JxWidget* grabber = root->grabber_.get();
        if (root == this || (grabber != nullptr && isWidgetAncestorOf(grabber))) {
            root->grabber_ = Ref();
            root->pressedButtons_ = 0;
        }
        // Done before hideEvent, so the handler runs after the hover has been given up.
        clearHover_();
        hideEvent(static_cast<Event*>(e));
        e->accept();
        return true;
    }
    default:
        return false;
    }
}

// The empty input handlers leave the event's accepted state as it came, so a subclass has to
// accept what it consumes.
void JxWidget::mousePressEvent(MouseEvent*) {}
void JxWidget::mouseReleaseEvent(MouseEvent*) {}
void JxWidget::mouseDoubleClickEvent(MouseEvent*) {}
void JxWidget::keyPressEvent(KeyEvent*) {}
void JxWidget::keyReleaseEvent(KeyEvent*) {}
void JxWidget::wheelEvent(WheelEvent*) {}
void JxWidget::moveEvent(MoveEvent*) {}
void JxWidget::closeEvent(CloseEvent*) {}
void JxWidget::showEvent(Event*) {}
void JxWidget::hideEvent(Event*) {}

void JxWidget::mouseMoveEvent(MouseEvent* event)
{
    if (event == nullptr || !event->isInDispatch() || !isEffectivelyVisible()) {
        return;
    }
    // The far edges are outside: a widget 100 wide is hovered for x from 0 to 99. Repeated moves
    // inside it cost nothing more, since setHover ignores an equal value.
    setHover(event->x() >= 0 && event->x() < width_ && event->y() >= 0 && event->y() < height_);
    // An event already accepted has had its cursor chosen, so this widget must not replace it.
    // hover_ is read again because the hook or a signal handler may have changed it.
    if (!event->isAccepted() && hover_) {
        applyCursor_();
        event->accept();
    }
}

// --- Properties ------------------------------------------------------------------------------

void JxWidget::setFocusPolicy(const FocusPolicyEnum& policy)
{
    setProperty_(focusPolicy_, policy, &JxWidget::onFocusPolicyChanged, &JxWidget::FocusPolicyChanged);
}

void JxWidget::setToolTips(const JxString& text)
{
    setProperty_(toolTips_, text, &JxWidget::onToolTipsChanged, &JxWidget::ToolTipsChanged);
}

void JxWidget::setEnable(const bool& enable)
{
    setProperty_(enable_, enable, &JxWidget::onEnableChanged, &JxWidget::EnableChanged);
}

void JxWidget::setHover(const bool& hover)
{
    setProperty_(hover_, hover, &JxWidget::onHoverChanged, &JxWidget::HoverChanged);
}

void JxWidget::setVisible(const bool& visible)
{
    setProperty_(visible_, visible, &JxWidget::onVisibleChanged, &JxWidget::VisibleChanged);
}

void JxWidget::setCursor(const CursorType& cursor)
{
    setProperty_(cursor_, cursor, &JxWidget::onCursorChanged, &JxWidget::CursorChanged);
}

void JxWidget::setStyleSheet(const JxString& text)
{
    setProperty_(styleSheet_, text, &JxWidget::onStyleSheetChanged, &JxWidget::StyleSheetChanged);
}

void JxWidget::show() { setVisible(true); }
void JxWidget::hide() { setVisible(false); }

void JxWidget::setFont(const JxFont& font)
{
    if (font_ == font) {
        return;
    }
    font_ = font; // copies the attributes; the handle is made again when needed
    onFontChanged(font_);
    // Listeners get a temporary copy, so one that calls setFont does not alter the value the
    // others receive.
    FontChanged(JxFont(font_));
}

JxFont JxWidget::font() const { return font_; }

void JxWidget::onFocusPolicyChanged(const FocusPolicyEnum& policy)
{
    // A widget that refuses focus may not keep it. This runs in the hook, so the focus is given up
    // before FocusPolicyChanged is emitted.
    if (policy == FocusPolicyEnum::NoFocus && focus_) {
        setFocus(false);
    }
    update();
}

void JxWidget::onToolTipsChanged(const JxString&) {}

void JxWidget::onEnableChanged(const bool& enable)
{
    if (!enable && focus_) {
        setFocus(false);
    }
    update();
}

void JxWidget::onFocusChanged(const bool&) { update(); }
void JxWidget::onHoverChanged(const bool&) { update(); }

void JxWidget::onVisibleChanged(const bool& visible)
{
    // Comes first, because the steps below ask for effective visibility and would otherwise get
    // the answer from before the change.
    markVisibilityStale_();
    if (!visible) {
        releaseFocusInSubtree_();
    }
    invalidateRect();
    // A Show or Hide handler may set Visible again. That nested change is stored, repainted and
    // signalled, but sends no second event, which keeps the two from calling each other without
    // end.
    if (showHideGuard_) {
        return;
    }
    showHideGuard_ = true;
    // Clears the flag on every way out, an exception from a handler included; left set, it would
    // silence all later Show and Hide events.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{showHideGuard_};
    Event e(visible ? Event::Show : Event::Hide);
    (void)detail::sendEvent(this, &e);
    // The descendants' effective visibility flips with this widget's only when the
    // widgets above it are shown.
    JxWidget* above = parentWidget_ != nullptr ? parentWidget_ : nearestWidgetAncestor_(this);
    if (above == nullptr || above->isEffectivelyVisible()) {
        notifyDescendantsVisibility_(visible);
    }
}

void JxWidget::notifyDescendantsVisibility_(bool visible)
{
    const std::vector<JxWidget*> children = childWidgets(); // a handler may change the list
    for (JxWidget* child : children) {
        const Ref held(child);
        if (held.get() == nullptr || held.get()->parentWidget_ != this || !child->visible_) {
            continue; // a hidden child's subtree stays hidden
        }
        // A parent is told before its own children, and each level applies the same test, so the
        // walk ends at any widget whose own Visible is off.
        child->effectiveVisibilityChanged_(visible);
        // The call above may have deleted the child, so it is checked again before going deeper.
        if (held.get() != nullptr) {
            child->notifyDescendantsVisibility_(visible);
        }
    }
}

void JxWidget::effectiveVisibilityChanged_(bool) {}

void JxWidget::releaseFocusInSubtree_()
{
    // Applied to the whole subtree, since the focused widget may be any descendant of the one
    // being hidden.
    setFocus(false);
    for (JxWidget* child : childWidgets()) {
        child->releaseFocusInSubtree_();
    }
}

void JxWidget::onCursorChanged(const CursorType&) { applyCursor_(); }

void JxWidget::applyCursor_()
{
    // Without a native window the cursor is only stored; a later accepted mouse move applies it.
    if (nativeWindow_.window != nullptr) {
        detail::setNativeCursor(nativeWindow_.window, cursor_);
    }
}

void JxWidget::onFontChanged(const JxFont&)
{
    // Only this widget's resolved style is marked; the composed sheet and the children's styles do
    // not depend on this font and stay as they are.
    styleStale_ = true;
    update();
}

// --- Signals -----------------------------------------------------------------------------------

void JxWidget::FocusPolicyChanged(const FocusPolicyEnum& v)
{
    // A signal passes on its own name and address, so renaming one means changing both together
    // with the method.
    emitSignal_("FocusPolicyChanged", &JxWidget::FocusPolicyChanged, v);
}
void JxWidget::ToolTipsChanged(const JxString& v) { emitSignal_("ToolTipsChanged", &JxWidget::ToolTipsChanged, v); }
void JxWidget::EnableChanged(const bool& v) { emitSignal_("EnableChanged", &JxWidget::EnableChanged, v); }
void JxWidget::FocusChanged(const bool& v) { emitSignal_("FocusChanged", &JxWidget::FocusChanged, v); }
void JxWidget::HoverChanged(const bool& v) { emitSignal_("HoverChanged", &JxWidget::HoverChanged, v); }
void JxWidget::VisibleChanged(const bool& v) { emitSignal_("VisibleChanged", &JxWidget::VisibleChanged, v); }
void JxWidget::CursorChanged(const CursorType& v) { emitSignal_("CursorChanged", &JxWidget::CursorChanged, v); }
void JxWidget::FontChanged(const JxFont& v) { emitSignal_("FontChanged", &JxWidget::FontChanged, v); }
void JxWidget::StyleSheetChanged(const JxString& v)
{
    emitSignal_("StyleSheetChanged", &JxWidget::StyleSheetChanged, v);
}
void JxWidget::moved(int x, int y) { emitSignal_("moved", &JxWidget::moved, x, y); }
void JxWidget::resized(int width, int height) { emitSignal_("resized", &JxWidget::resized, width, height); }

} // namespace jx
