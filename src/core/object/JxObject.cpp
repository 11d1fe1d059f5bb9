#include "core/object/JxObject.h"

#include "core/object/JxEvent.h"
#include "core/object/JxLiveObjects.h"
#include "core/object/JxPointer.h"
#include "core/object/JxProperties.h"
#include "core/object/JxThreadRecord.h"

#include <algorithm>

namespace jx {

JxObject::JxObject(JxObject* parent) : serial_(detail::liveObjects().newSerial())
{
    // Whole before it is visible: a thread that finds the object in the registry reads
    // its serial and its thread (one without a thread takes Auto deliveries at once, on
    // any thread), so both are set first and registering publishes them.
    atomic::Thread* t = atomic::Thread::current();
    if (t == nullptr)
        t = atomic::Thread::fallback();
    if (t != nullptr && atomic::Thread::isAlive(t)) {
        t->addObject_(this);
        affinity_ = t;
    }
    try {
        detail::liveObjects().add(this, serial_);
    } catch (...) {
        leaveThread_();
        throw;
    }
    // Registered before the parent is set, so the parent's handlers and filters see a
    // live object; a failure here would leave a registered half-object, so undo both.
    try {
        if (parent != nullptr)
            setParent(parent);
    } catch (...) {
        detail::liveObjects().remove(this);
        leaveThread_();
        throw;
    }
}

JxObject::~JxObject()
{
    // 1. Not alive from here on: deliveries, filters and guarded accesses skip us.
    detail::liveObjects().remove(this);
    dying_ = true;
    // 2. Connections made to us leave their senders.
    disconnectIncoming_();
    // 3. Children, first added first; each one's subtree goes before the next sibling.
    std::vector<JxObject*> children;
    children.swap(children_);
    for (JxObject* child : children) {
        if (child->parent_ == this)
            child->parent_ = nullptr;
        delete child;
    }
    // 4. Leave the parent.
    if (parent_ != nullptr) {
        JxObject* former = parent_;
        parent_ = nullptr;
        former->removeChild(this);
    }
    // 5. Leave the thread.
    leaveThread_();
    // 6. Guarded pointers read null before anyone hears "destroyed".
    if (guarded_.load(std::memory_order_seq_cst))
        detail::JxPointerControl::release_(this);
    destroyed();
    // 7. Drop our own connections.
    disconnectOutgoing_(detail::DisconnectOutgoingKey());
}

void JxObject::leaveThread_() noexcept
{
    // A record that is gone is not touched.
    if (affinity_ != nullptr) {
        if (atomic::Thread::isAlive(affinity_))
            affinity_->removeObject_(this);
        affinity_ = nullptr;
    }
}

void JxObject::onObjectNameChanged(const JxString&) {}

bool JxObject::eventFilter(JxObject*, JxEvent*)
{
    return false;
}

void JxObject::childEvent(JxChildEvent* event)
{
    if (event == nullptr)
        return;
    if (event->type() == JxEvent::ChildAdded)
        onChildAdded(event->child());
    else if (event->type() == JxEvent::ChildRemoved)
        onChildRemoved(event->child());
}

JxString JxObject::staticClassName()
{
    return detail::cachedClassName<JxObject>();
}

JxString JxObject::className() const
{
    return staticClassName();
}

std::vector<JxString> JxObject::classHierarchy() const
{
    return {staticClassName()};
}

void JxObject::addChild(JxObject* child)
{
    children_.push_back(child);
    childAdded(child);
    JxChildEvent event(JxEvent::ChildAdded, child);
    detail::sendEvent(this, &event);
}

void JxObject::removeChild(JxObject* child)
{
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    childRemoved(child);
    JxChildEvent event(JxEvent::ChildRemoved, child);
    detail::sendEvent(this, &event);
}

void JxObject::onChildAdded(JxObject*) {}

void JxObject::onChildRemoved(JxObject*) {}

void JxObject::onParentChanged(JxObject*) {}

void JxObject::setParent(JxObject* parent)
{
    if (parent_ != nullptr)
        parent_->removeChild(this);
    parent_ = parent;
    if (parent_ != nullptr)
        parent_->addChild(this);
    onParentChanged(parent);
}

bool JxObject::isAncestorOf(const JxObject* object) const noexcept
{
    for (const JxObject* o = object; o != nullptr; o = o->parent_) {
        if (o == this)
            return true;
    }
    return false;
}

void JxObject::setObjectName(const JxString& name)
{
    if (name == objectName_)
        return;
    objectName_ = name;
    onObjectNameChanged(objectName_);
    ObjectNameChanged(JxString(objectName_));
}

bool JxObject::isAlive(const JxObject* object) noexcept
{
    return object != nullptr && detail::liveObjects().contains(object);
}

bool JxObject::isAlive(const JxObject* object, std::uint64_t serial) noexcept
{
    return object != nullptr && detail::liveObjects().contains(object, serial);
}

atomic::Thread* JxObject::thread() const noexcept
{
    return affinity_ != nullptr && atomic::Thread::isAlive(affinity_) ? affinity_ : nullptr;
}

void JxObject::childAdded(JxObject* child)
{
    emitSignal_("childAdded", &JxObject::childAdded, child);
}

void JxObject::childRemoved(JxObject* child)
{
    emitSignal_("childRemoved", &JxObject::childRemoved, child);
}

void JxObject::destroyed()
{
    emitSignal_("destroyed", &JxObject::destroyed);
}

void JxObject::ObjectNameChanged(const JxString& name)
{
    emitSignal_("ObjectNameChanged", &JxObject::ObjectNameChanged, name);
}

} // namespace jx
