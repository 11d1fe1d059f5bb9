// Input routing: the entry points a window owner calls on its root, the mouse grab, the
// hover chain, bubbling to ancestors, and the shortcuts that take unaccepted keys.
// Input aimed at a widget that is not effectively enabled is consumed unseen.
#include "core/gui/widgets/JxWidget.h"

#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/widgets/JxShortcut.h"
#include "core/gui/widgets/JxToolTip.h"

namespace jx {

namespace {

// Maps buttons 1 to 3 to bits 0 to 2, so button 3 gives 1u << 2 = 4. Any other value gives 0,
// which neither takes nor releases the grab.
std::uint32_t buttonBit(JxMouseButton button) noexcept
{
    const int b = static_cast<int>(button);
    return b >= 1 && b <= 3 ? 1u << (b - 1) : 0u;
}

// Half-open on both axes: with a width of 10, x = 9 is inside and x = 10 is not, so an empty
// rectangle contains no point.
bool inside(int x, int y, int width, int height) noexcept
{
    return x >= 0 && x < width && y >= 0 && y < height;
}

} // namespace

// --- Entry points -------------------------------------------------------------------------

void JxWidget::connectNativeInput(JxPlatformWindowCallbacks& c)
{
    // The callbacks hold a bare this, so they must not be called once this widget is gone.
    c.mousePress = [this](const JxMouseEvent& e) {
        (void)onNativeMousePress_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
    };
    c.mouseRelease = [this](const JxMouseEvent& e) {
        (void)onNativeMouseRelease_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
    };
    c.mouseDoubleClick = [this](const JxMouseEvent& e) {
        (void)onNativeMouseDoubleClick_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
    };
    c.mouseMove = [this](const JxMouseEvent& e) { (void)onNativeMouseMove_(e.x, e.y, e.ctrl, e.shift, e.alt); };
    c.mouseLeave = [this] { onNativeMouseLeave_(); };
    c.wheel = [this](const JxMouseEvent& e) { (void)onNativeWheel_(e.x, e.y, e.delta, e.ctrl, e.shift, e.alt); };
    c.keyPress = [this](const JxKeyEvent& e) {
        (void)onNativeKeyPress_(e.key, e.ctrl, e.shift, e.alt, static_cast<std::uint16_t>(e.character), e.pressed);
    };
    c.keyRelease = [this](const JxKeyEvent& e) { (void)onNativeKeyRelease_(e.key, e.ctrl, e.shift, e.alt); };
}

bool JxWidget::onNativeMousePress_(int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt)
{
    detail::hideToolTip();
    MouseEvent e(Event::MouseButtonPress, x, y, button, ctrl, shift, alt);
    const JxPoint g = mapToGlobal({x, y});
    e.setGlobalPos(g.x, g.y);
    return dispatchMouseEvent_(&e);
}

bool JxWidget::onNativeMouseRelease_(int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt)
{
    MouseEvent e(Event::MouseButtonRelease, x, y, button, ctrl, shift, alt);
    const JxPoint g = mapToGlobal({x, y});
    e.setGlobalPos(g.x, g.y);
    return dispatchMouseEvent_(&e);
}

bool JxWidget::onNativeMouseDoubleClick_(int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt)
{
    MouseEvent e(Event::MouseButtonDblClick, x, y, button, ctrl, shift, alt);
    const JxPoint g = mapToGlobal({x, y});
    e.setGlobalPos(g.x, g.y);
    return dispatchMouseEvent_(&e);
}

bool JxWidget::onNativeMouseMove_(int x, int y, bool ctrl, bool shift, bool alt)
{
    MouseEvent e(Event::MouseMove, x, y, JxMouseButton::None, ctrl, shift, alt);
    const JxPoint g = mapToGlobal({x, y});
    e.setGlobalPos(g.x, g.y);
    // A handler may delete this widget during dispatch. The serial is taken first so that the
    // check below can tell before any member is touched.
    const std::uint64_t serial = this->serial();
    const bool accepted = dispatchMouseEvent_(&e);
    if (!JxObject::isAlive(this, serial)) {
        return accepted;
    }
    // Nobody accepted the move, so the cursor goes back to the arrow and a shape set earlier does
    // not linger.
    if (!accepted && nativeWindow_.window != nullptr) {
        detail::setNativeCursor(nativeWindow_.window, CursorType::Arrow);
    }
    // Comes after the dispatch because hoveredWidget() reads the hover chain which that dispatch
    // has just updated.
    JxToolTip::instance().trackMouse_(detail::WidgetRouteKey(), this, hoveredWidget(), x, y);
    return accepted;
}

void JxWidget::onNativeMouseLeave_()
{
    clearHover_();
    detail::hideToolTip();
}

bool JxWidget::onNativeWheel_(int x, int y, int delta, bool ctrl, bool shift, bool alt)
{
    WheelEvent e(x, y, delta, ctrl, shift, alt);
    const JxPoint g = mapToGlobal({x, y});
    e.setGlobalPos(g.x, g.y);
    if (!isEffectivelyVisible()) {
        return false;
    }
    // The wheel goes to the widget under the point, whatever the mouse grab and the focus are.
    JxWidget* target = childAt(x, y);
    if (target == nullptr) {
        target = this;
    }
    if (!target->isEffectivelyEnabled()) {
        return true; // consumed: a disabled widget and its ancestors see nothing
    }
    return deliverWheelEvent_(this, target, &e);
}

// Offers the key to the open popup, then to the focus widget and its ancestors, then to the
// shortcuts; each stage runs only if the ones before left the key unaccepted. When this widget is
// not effectively visible, only the shortcuts are tried.
bool JxWidget::onNativeKeyPress_(int key, bool ctrl, bool shift, bool alt, std::uint16_t character, bool pressed)
{
    detail::hideToolTip();
    KeyEvent e(key, ctrl, shift, alt, character, pressed, Event::KeyPress);
    const std::uint64_t serial = this->serial();
    bool accepted = false;
    if (isEffectivelyVisible()) {
        // An open menu takes its keys (Escape) wherever the focus is, a focused line edit
        // (which accepts every key) included.
        if (JxWidget* popup = keyPopup_.get(); popup != nullptr && popup->isEffectivelyVisible()) {
            // The popup gets a copy, so whatever it does to the event leaves e untouched for the
            // focus widget.
            KeyEvent copy(e);
            copy.setInDispatch(false);
            (void)detail::sendEvent(popup, &copy);
            // If the popup's handler deleted this widget, the key counts as consumed, since no
            // member may be read any more.
            if (copy.isAccepted() || !JxObject::isAlive(this, serial)) {
                return true;
            }
        }
        JxWidget* target = focusWidget();
        if (target == nullptr) {
            target = this;
        }
        if (!target->isEffectivelyEnabled()) {
            return true; // consumed, shortcuts included
        }
        accepted = deliverKeyEvent_(this, target, &e);
    }
    if (!accepted && JxObject::isAlive(this, serial)) {
        dispatchShortcuts_(this, &e);
        // e is a local, so it can still be read if the shortcut's slot deleted this widget.
        accepted = e.isAccepted();
    }
    return accepted;
}

// A release skips the popup and the shortcuts. It goes to the widget that has the focus now, which
// need not be the one that got the press.
bool JxWidget::onNativeKeyRelease_(int key, bool ctrl, bool shift, bool alt)
{
    KeyEvent e(key, ctrl, shift, alt, 0, false, Event::KeyRelease);
    if (!isEffectivelyVisible()) {
        return false;
    }
    JxWidget* target = focusWidget();
    if (target == nullptr) {
        target = this;
    }
    if (!target->isEffectivelyEnabled()) {
        return true;
    }
    return deliverKeyEvent_(this, target, &e);
}

// --- Mouse dispatch -------------------------------------------------------------------------

JxWidget* JxWidget::mouseGrabber_()
{
    return topLevelWidget()->grabber_.get();
}

// Picks one target, moves the focus on a press, delivers with bubbling and then updates the grab.
// A move prefers the grabber and then the hovered widget, a release prefers the grabber, and a
// press does so only while another button is held. Whatever is left is hit-tested, with this
// widget as the last resort. The grab fields used here are this widget's own, while
// mouseGrabber_() reads the top-level widget's, so the two agree only when this is the top-level
// widget.
bool JxWidget::dispatchMouseEvent_(MouseEvent* event)
{
    if (event == nullptr || !isEffectivelyVisible()) {
        return false;
    }
    const int type = event->type();
    const std::uint64_t serial = this->serial();
    JxWidget* candidate = nullptr;
    if (type == Event::MouseMove) {
        // Hover changes run hooks and signals that may delete this widget, hence the check right
        // after.
        candidate = updateHoverChain_(event->pos());
        if (!JxObject::isAlive(this, serial)) {
            return false;
        }
    }
    // The grab holds only while its widget lives in this tree, shown and enabled.
    JxWidget* grabber = grabber_.get();
    if (grabber != nullptr &&
        (!isWidgetAncestorOf(grabber) || !grabber->isEffectivelyVisible() || !grabber->isEffectivelyEnabled())) {
        grabber = nullptr;
    }
    // Without a valid grabber the held-button bits mean nothing, so both are cleared together. The
    // next press then starts a new grab from a hit test.
    if (grabber == nullptr) {
        grabber_ = Ref();
        pressedButtons_ = 0;
    }

    JxWidget* target = nullptr;
    switch (type) {
    case Event::MouseButtonPress:
        // With button 1 held by widget A, a press of button 2 over widget B still goes to A.
        target = pressedButtons_ != 0 ? grabber : nullptr;
        break;
    case Event::MouseMove:
        target = grabber != nullptr ? grabber : candidate;
        break;
    case Event::MouseButtonRelease:
        target = grabber;
        break;
    default:
        break;
    }
    if (target == nullptr) {
        target = childAt(event->x(), event->y());
    }
    if (target == nullptr) {
        target = this;
    }

    const std::uint32_t bit = buttonBit(event->button());
    // Buttons 1 and 2 held make pressedButtons_ 3. Releasing button 1 leaves 2 and the grab stays;
    // releasing button 2 leaves 0 and ends it.
    auto released = [&] {
        if (type == Event::MouseButtonRelease && bit != 0) {
            pressedButtons_ &= ~bit;
            if (pressedButtons_ == 0) {
                grabber_ = Ref();
            }
        }
    };
    // Moves are not stopped by this test: over a disabled target they still go on to delivery.
    if (type != Event::MouseMove && !target->isEffectivelyEnabled()) {
        released();
        return true; // consumed: no handler, no grab, no focus move
    }
    if (type == Event::MouseButtonPress && target->focusPolicy_ != FocusPolicyEnum::NoFocus) {
        // The focus moves before the press is delivered, and its handlers may delete the target.
        // The press then goes to this widget instead, as held no longer yields the target.
        const Ref held(target);
        target->setFocus(true);
        if (!JxObject::isAlive(this, serial)) {
            return false;
        }
        if (held.get() == nullptr) {
            target = this;
        }
    }
    JxWidget* accepting = nullptr;
    const bool accepted = deliverMouseEvent_(this, target, event, &accepting);
    if (!JxObject::isAlive(this, serial)) {
        return accepted;
    }
    // Only an accepted press of buttons 1 to 3 takes the grab; a double click does not. The grab
    // goes to the widget that accepted, which may be an ancestor of the target, provided its
    // handler did not delete it.
    if (type == Event::MouseButtonPress && accepted && bit != 0 && accepting != nullptr &&
        JxObject::isAlive(accepting)) {
        grabber_ = Ref(accepting);
        pressedButtons_ |= bit;
    }
    // Comes after delivery, so mouseGrabber_() still names the grabber while its release handler
    // runs.
    released();
    return accepted;
}

// Sends the event to target and then to parent after parent, up to and including root, until one
// accepts. The event's position is in root's coordinates; each widget gets a fresh copy in its
// own. On success accepting receives the widget that took the event, otherwise it is left as it
// was.
template <class E>
static bool bubble(JxWidget* root, JxWidget* target, E* event, JxWidget** accepting)
{
    if (root == nullptr || event == nullptr) {
        return false;
    }
    if (target == nullptr) {
        target = root;
    }
    const JxPoint rootAbs = root->absolutePosition();
    // With root at absolute (100, 50), an event at (30, 20) gives (130, 70), and a widget at
    // absolute (120, 60) then sees (10, 10). The sums are made in long long so that they cannot
    // overflow int.
    const long long px = static_cast<long long>(event->x()) + rootAbs.x;
    const long long py = static_cast<long long>(event->y()) + rootAbs.y;
    const JxPoint global = root->mapToGlobal({event->x(), event->y()});
    const std::uint64_t rootSerial = root->serial();
    JxWidget* w = target;
    while (w != nullptr) {
        // The parent and its serial are read before sending, because the handler may delete w.
        // Afterwards w is only compared or stored, never dereferenced.
        JxWidget* parent = w->parentWidget();
        const std::uint64_t parentSerial = parent != nullptr ? parent->serial() : 0;
        E copy(*event);
        const JxPoint abs = w->absolutePosition();
        copy.setPos(static_cast<int>(px - abs.x), static_cast<int>(py - abs.y));
        copy.setGlobalPos(global.x, global.y);
        copy.setInDispatch(false);
        (void)detail::sendEvent(w, &copy);
        // The handler marked only the copy, so the result is carried over to the caller's event.
        if (copy.isAccepted()) {
            event->accept();
            if (accepting != nullptr) {
                *accepting = w;
            }
            return true;
        }
        // The walk ends at root, or as soon as root or the next parent has died. The serial keeps
        // a new widget at the same address from passing for the old one.
        if (w == root || !JxObject::isAlive(root, rootSerial) || parent == nullptr ||
            !JxObject::isAlive(parent, parentSerial)) {
            break;
        }
        w = parent;
    }
    return false;
}

bool JxWidget::deliverMouseEvent_(JxWidget* root, JxWidget* target, MouseEvent* event, JxWidget** accepting)
{
    return bubble(root, target, event, accepting);
}

bool JxWidget::deliverWheelEvent_(JxWidget* root, JxWidget* target, WheelEvent* event)
{
    return bubble<WheelEvent>(root, target, event, nullptr);
}

// The same walk as bubble(), with the same checks for deleted widgets, but without positions to
// translate.
bool JxWidget::deliverKeyEvent_(JxWidget* root, JxWidget* target, KeyEvent* event)
{
    if (root == nullptr || event == nullptr) {
        return false;
    }
    const std::uint64_t rootSerial = root->serial();
    for (JxWidget* w = target != nullptr ? target : root; w != nullptr;) {
        JxWidget* parent = w->parentWidget();
        const std::uint64_t parentSerial = parent != nullptr ? parent->serial() : 0;
        KeyEvent copy(*event);
        copy.setInDispatch(false);
        (void)detail::sendEvent(w, &copy);
        if (copy.isAccepted()) {
            event->accept();
            return true;
        }
        if (w == root || !JxObject::isAlive(root, rootSerial) || parent == nullptr ||
            !JxObject::isAlive(parent, parentSerial)) {
            break;
        }
        w = parent;
    }
    return false;
}

// Climbs from the focus widget to root and activates the first match among each widget's direct
// children, so the shortcut nearest the focus wins. With no focus widget only root's own shortcuts
// are tried.
void JxWidget::dispatchShortcuts_(JxWidget* root, KeyEvent* event)
{
    if (root == nullptr || event == nullptr || event->isAccepted()) {
        return;
    }
    JxWidget* start = root->focusWidget();
    for (JxWidget* w = start != nullptr ? start : root; w != nullptr; w = w->parentWidget()) {
        // A disabled subtree's shortcuts stay quiet.
        if (w->isEffectivelyEnabled()) {
            for (JxObject* child : w->children()) {
                auto* shortcut = dynamic_cast<JxShortcut*>(child);
                if (shortcut != nullptr && shortcut->matches(*event)) {
                    // Accepts first and returns right after activated(), because the slot may
                    // delete widgets or change the list being walked.
                    event->accept();
                    shortcut->activated();
                    return;
                }
            }
        }
        if (w == root) {
            break;
        }
    }
}

// --- Hit tests and hover ------------------------------------------------------------------

JxWidget* JxWidget::childAt(int x, int y, const JxWidget* excluded)
{
    // Goes from the last child to the first, so of two overlapping siblings the later one wins.
    // The result is the deepest widget hit, and null when no child is hit; this widget itself is
    // never returned.
    const std::vector<JxWidget*>& children = childWidgets();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        JxWidget* child = *it;
        if (child == excluded || !child->isEffectivelyVisible()) {
            continue;
        }
        // Parent and child positions are measured from the same origin, so their difference is the
        // child's offset. With x_ 100 here and 130 in the child, x = 45 becomes cx = 15.
        const long long cx = static_cast<long long>(x) - (static_cast<long long>(child->x_) - x_);
        const long long cy = static_cast<long long>(y) - (static_cast<long long>(child->y_) - y_);
        if (cx >= 0 && cx < child->width_ && cy >= 0 && cy < child->height_) {
            // The search goes down only inside a child that was hit, so a grandchild sticking out
            // of its parent is not found there.
            JxWidget* deeper = child->childAt(static_cast<int>(cx), static_cast<int>(cy), excluded);
            return deeper != nullptr ? deeper : child;
        }
    }
    return nullptr;
}

// Rebuilds the path from the top-level widget to the deepest visible one under point, given in the
// top-level's coordinates, and changes hover only where the path differs from the stored one.
// Returns the deepest widget, or null when the point is outside or a hook deleted that widget.
JxWidget* JxWidget::updateHoverChain_(const JxPoint& point)
{
    JxWidget* root = topLevelWidget();
    std::vector<Ref>& chain = root->hoverScratch_;
    chain.clear();
    if (root->isEffectivelyVisible() && inside(point.x, point.y, root->width_, root->height_)) {
        JxWidget* w = root;
        long long px = point.x, py = point.y;
        for (;;) {
            chain.emplace_back(w);
            JxWidget* next = nullptr;
            const std::vector<JxWidget*>& children = w->childWidgets();
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                JxWidget* c = *it;
                const long long cx = px - (static_cast<long long>(c->x_) - w->x_);
                const long long cy = py - (static_cast<long long>(c->y_) - w->y_);
                if (c->isEffectivelyVisible() && cx >= 0 && cx < c->width_ && cy >= 0 && cy < c->height_) {
                    next = c, px = cx, py = cy;
                    break;
                }
            }
            if (next == nullptr) {
                break;
            }
            w = next;
        }
    }
    // Length of the shared start of both paths. Stored root, A, B against new root, A, C gives 2,
    // so B loses the hover, then C gains it, and root and A are left alone.
    std::size_t common = 0;
    const std::vector<Ref>& stored = root->hoverChain_;
    while (common < stored.size() && common < chain.size() && stored[common].widget == chain[common].widget &&
           stored[common].serial == chain[common].serial) {
        ++common;
    }
    if (common == stored.size() && common == chain.size()) {
        // The same live widgets as before: nothing changes hands.
        return chain.empty() ? nullptr : chain.back().widget;
    }
    // Copies: the hover hooks and signals below may move the mouse again.
    std::vector<Ref> old = std::move(root->hoverChain_);
    root->hoverChain_ = chain;
    const std::vector<Ref> next = chain;
    // Leaves from the deepest widget up. The test comes before the decrement, so the unsigned
    // index stops at common without wrapping, even when common is 0.
    for (std::size_t i = old.size(); i-- > common;) {
        if (JxWidget* w = old[i].get(); w != nullptr && w->hover_) {
            w->setHover(false);
        }
    }
    for (std::size_t i = common; i < next.size(); ++i) {
        // The flag is tested just before each change, since a nested move from an earlier hook may
        // have settled it already.
        if (JxWidget* w = next[i].get(); w != nullptr && !w->hover_) {
            w->setHover(true);
        }
    }
    return next.empty() ? nullptr : next.back().get();
}

// Searches from the deep end, so if the deepest widget has died its nearest live ancestor in the
// chain is returned.
JxWidget* JxWidget::hoveredWidget()
{
    const std::vector<Ref>& chain = topLevelWidget()->hoverChain_;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (JxWidget* w = it->get()) {
            return w;
        }
    }
    return nullptr;
}

void JxWidget::clearHover_()
{
    if (topLevelWidget() == this) {
        // The chain is taken out before any hook runs, so a nested mouse move starts from an empty
        // chain and not from a half-cleared one.
        std::vector<Ref> chain = std::move(hoverChain_);
        hoverChain_.clear();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (JxWidget* w = it->get(); w != nullptr && w->hover_) {
                w->setHover(false);
            }
        }
    }
    // The chain holds a single path; this sweep also resets widgets outside it. For a widget that
    // is not top-level it is the whole job.
    clearHoverInSubtree_();
}

void JxWidget::clearHoverInSubtree_()
{
    setHover(false);
    // Works on a copy, since setHover can run code that adds or removes children; each pointer is
    // checked before use because that code may also delete them.
    const std::vector<JxWidget*> children = childWidgets();
    for (JxWidget* child : children) {
        if (JxObject::isAlive(child)) {
            child->clearHoverInSubtree_();
        }
    }
}

} // namespace jx
