// JxRuntimeHooks.h: the seam through which the runtime plugs into the object library.
//   class RuntimeHooks final : public jx::detail::JxRuntimeHooks { ... };
//   jx::detail::installRuntimeHooks(&theHooks);   // once, by the runtime at program start
// Any thread. The object library never depends on the runtime library: it calls these
// hooks when one is installed and falls back to the application-less paths otherwise.
//
// The installed object must live until the process ends (it is never uninstalled while
// other threads may call it); installing null removes it, for tests only.
#pragma once
#include "core/object/Forward.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace jx::detail {

class JxRuntimeHooks {
public:
    virtual ~JxRuntimeHooks() = default;

    // Thread::current() found no record for the calling thread: when the thread has a
    // current application, make, attach and return its record ("MainThread"); else null.
    // A null answer is cached for the thread until Thread::forgetCachedCurrent() (call
    // it when an application is made on a thread without attaching a record).
    virtual jx::atomic::Thread* adoptCurrentThread() = 0;

    // The process-wide fallback thread with its own application, created on first use.
    virtual jx::atomic::Thread* fallbackThread() = 0;

    // Hands a task to lane 2 of the given application (the one bound to the record with
    // Thread::setApplication_). Called under the record's post lock: it must not post to
    // the same record again. Returns false when the application no longer takes work;
    // the record then keeps the task pending. A task the application refuses (its pool
    // is full) is destroyed: false with the task left empty.
    virtual bool postToApplication(void* application, std::function<void()>& task) = 0;
    // The same for work that must not be lost (deferred deletions, deliveries, object
    // events): a full pool keeps it waiting in its lane instead of refusing it.
    virtual bool postKeptToApplication(void* application, std::function<void()>& task)
    {
        return postToApplication(application, task);
    }

    // Last resort of queued delivery: lane 2 of the calling thread's current
    // application, created when the thread has none.
    virtual void postToCurrentApplication(std::function<void()> task) = 0;

    // The sending path with an application: when the calling thread has a current
    // application, deliver through its notify and store its answer in 'result', then
    // return true. Return false when the thread has no application.
    virtual bool notifyInCurrentApplication(JxObject* receiver, JxEvent* event, bool& result) = 0;

    // postEvent to the calling thread's current application (it takes the event over)
    // and return true; return false, leaving the event with the caller, when the thread
    // has no application.
    virtual bool postEventInCurrentApplication(JxObject* receiver, JxEvent* event, int priority) = 0;

    // The steps of a started thread (Thread::start), called on that thread. The runtime
    // makes the thread's application (it binds itself to the calling thread's attached
    // record and takes the record's pending work; null when none can be made), runs its
    // loop until it quits, and destroys it. Without a runtime a started thread reports
    // "not running" and ends.
    virtual void* createThreadApplication() { return nullptr; }
    virtual void runThreadApplication(void*) {}
    virtual void destroyThreadApplication(void*) noexcept {}
    // Asks the application's loop to end: a quit posted on its lane 0. Called under the
    // record's post lock, so the application is still alive.
    virtual void quitApplication(void*) {}
};

// Installs (or, with null, removes) the runtime's hooks. Tasks that were queued while no
// runtime was installed are handed to the new hooks' postToCurrentApplication.
void installRuntimeHooks(JxRuntimeHooks* hooks);
JxRuntimeHooks* runtimeHooks() noexcept;

// Tasks queued with no thread and no runtime to take them; kept until a runtime exists.
void keepTaskWithoutRuntime(std::function<void()> task);
std::vector<std::function<void()>> takeTasksKeptWithoutRuntime();

} // namespace jx::detail
