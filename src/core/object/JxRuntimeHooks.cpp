/*
 * Keeps the process-wide hooks pointer and a mutex-guarded list of tasks that arrived before any
 * hooks did; installing hooks publishes the pointer first and then hands them the list.
 */
#include "core/object/JxRuntimeHooks.h"

#include "core/object/JxThreadRecord.h"

#include <atomic>
#include <mutex>

namespace jx::detail {

namespace {

std::atomic<JxRuntimeHooks*> installedHooks{nullptr};

struct KeptTasks {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
};

// Never destroyed: tasks may be kept from static destructors and foreign threads.
KeptTasks& keptTasks()
{
    static KeptTasks* k = new KeptTasks;
    return *k;
}

} // namespace

void installRuntimeHooks(JxRuntimeHooks* hooks)
{
    installedHooks.store(hooks, std::memory_order_release);
    jx::atomic::Thread::forgetCachedCurrent(); // adoption may answer differently now
    if (hooks == nullptr)
        return;
    // The list is emptied under its mutex but posted after that is released, so a hook may keep
    // further tasks without deadlocking.
    for (auto& task : takeTasksKeptWithoutRuntime())
        hooks->postToCurrentApplication(std::move(task));
}

JxRuntimeHooks* runtimeHooks() noexcept
{
    return installedHooks.load(std::memory_order_acquire);
}

void keepTaskWithoutRuntime(std::function<void()> task)
{
    if (!task)
        return;
    auto& k = keptTasks();
    std::lock_guard<std::mutex> guard(k.mutex);
    k.tasks.push_back(std::move(task));
}

std::vector<std::function<void()>> takeTasksKeptWithoutRuntime()
{
    auto& k = keptTasks();
    std::lock_guard<std::mutex> guard(k.mutex);
    std::vector<std::function<void()>> tasks;
    // The swap leaves the shared list empty, so two callers never receive the same task.
    tasks.swap(k.tasks);
    return tasks;
}

} // namespace jx::detail
