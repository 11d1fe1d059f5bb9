#include "core/object/JxPointer.h"

#include "core/object/JxObject.h"

#include <mutex>
#include <unordered_map>

namespace jx::detail {

namespace {

struct Controls {
    std::mutex mutex;
    std::unordered_map<const JxObject*, std::shared_ptr<JxPointerControl>> byObject;
};

// Never destroyed: objects are destroyed in static destructors and on framework threads
// until the process ends, and each guarded one comes here.
Controls& controls()
{
    static Controls* c = new Controls;
    return *c;
}

} // namespace

std::shared_ptr<JxPointerControl> JxPointerControl::acquire(JxObject* o)
{
    if (o == nullptr)
        return {};
    // Mark first, then test liveness: a destructor that finds the mark unset ran its
    // first step before our test, so the test fails and no control is left behind.
    o->guarded_.store(true, std::memory_order_seq_cst);
    auto& c = controls();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (!JxObject::isAlive(o))
        return {};
    auto& slot = c.byObject[o];
    if (!slot)
        slot = std::make_shared<JxPointerControl>(o);
    return slot;
}

void JxPointerControl::release_(JxObject* o) noexcept
{
    auto& c = controls();
    std::shared_ptr<JxPointerControl> control;
    {
        std::lock_guard<std::mutex> guard(c.mutex);
        auto it = c.byObject.find(o);
        if (it == c.byObject.end())
            return;
        control = std::move(it->second);
        c.byObject.erase(it);
        control->object.store(nullptr, std::memory_order_release);
    }
}

} // namespace jx::detail
