// ObjectTestSupport.h: test objects with signals, a loop thread and stand-in runtime
// hooks, so that queued and blocking delivery can be tested without the runtime.
#pragma once
#include "ObjectTestAccess.h"
#include "core/object/JxObject.h"
#include "core/object/JxRuntimeHooks.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/Thread.h"
#include "support/JxTestTime.h"
#include "support/JxThreadRecordScope.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jxtest {

// Each signal is an ordinary member function that emits under its own member pointer. Together
// they cover no argument, an argument by value and arguments by const reference.
class Sender : public jx::JxObject {
    JX_OBJECT(Sender, JxObject)
public:
    using JxObject::JxObject;
    void ping() { emitSignal_("ping", &Sender::ping); }
    void valueChanged(int v) { emitSignal_("valueChanged", &Sender::valueChanged, v); }
    void flagged(const bool& b) { emitSignal_("flagged", &Sender::flagged, b); }
    void textChanged(const jx::JxString& t) { emitSignal_("textChanged", &Sender::textChanged, t); }
};

// The vector has no lock, so a test that delivers from another thread must wait for the delivery
// before it reads values.
class Receiver : public jx::JxObject {
    JX_OBJECT(Receiver, JxObject)
public:
    using JxObject::JxObject;
    void onValue(int v) { values.push_back(v); }
    std::vector<int> values;
};

// A thread with its own record whose "application" is a plain task queue.
class LoopThread {
public:
    explicit LoopThread(std::string name = "Loop") : record_(std::move(name))
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            jx::test::JxThreadRecordScope attached(record_);
            // Tasks posted before the binding come back here and enter the queue before run()
            // starts, so they are not lost.
            for (auto& t : jx::atomic::ThreadTestAccess::setApplication(record_, this))
                push(std::move(t));
            record_.setRunning(true);
            ready.set_value();
            run();
            record_.setRunning(false);
            // Unbinds while the record is still attached, so that later posts are not given a
            // pointer to a loop that no longer runs.
            jx::atomic::ThreadTestAccess::setApplication(record_, nullptr);
        });
        // Returns only once the record is attached, bound and running, so record() and osId() can
        // be used at once.
        started.wait();
    }
    ~LoopThread() { stop(); }

    void push(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            queue_.push_back(std::move(task));
        }
        changed_.notify_all();
    }

    // Runs fn on the loop and waits for it.
    template <class F>
    auto call(F&& fn)
    {
        // Whatever fn throws is kept in the future and thrown again by get() in the caller, so it
        // does not count in failedTasks.
        std::packaged_task<decltype(fn())()> task(std::forward<F>(fn));
        auto result = task.get_future();
        // The task stays on the caller's stack, and the wait keeps it there until the loop has a
        // result. Called from the loop itself this would wait for ever, as the loop could not get
        // to the task.
        push([&task] { task(); });
        result.wait();
        return result.get();
    }

    void stop()
    {
        // Makes a second call harmless, such as the destructor's after an explicit stop(). The
        // loop's own thread must not call this, since it would join itself.
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Set under the mutex, so that run() cannot miss it between checking its condition and
            // going to sleep.
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    jx::atomic::Thread* record() { return &record_; }
    std::uint32_t osId() const { return record_.osThreadId(); }

private:
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> guard(mutex_);
                changed_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
                // Stopping alone does not end the loop: with three tasks still queued, all three
                // run first, and so do those they push.
                if (queue_.empty())
                    return;
                // Taken out of the queue and run without the mutex, so a task may call push()
                // itself.
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                task();
            } catch (...) {
                ++failedTasks; // a loop survives what its tasks throw
            }
        }
    }

public:
    std::atomic<int> failedTasks{0};

private:

    jx::atomic::Thread record_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// Stand-in for the runtime: posts reach a LoopThread, nothing else has an application.
class FakeHooks final : public jx::detail::JxRuntimeHooks {
public:
    jx::atomic::Thread* adoptCurrentThread() override { return nullptr; }
    jx::atomic::Thread* fallbackThread() override { return nullptr; }
    bool postToApplication(void* application, std::function<void()>& task) override
    {
        // The pointer is the one given to setApplication(), so only a LoopThread may be bound
        // while these hooks are installed; the cast does not check it.
        static_cast<LoopThread*>(application)->push(std::move(task));
        return true;
    }
    void postToCurrentApplication(std::function<void()> task) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Kept and not run, so that a test can count these tasks and choose when to run them.
        orphans.push_back(std::move(task));
    }
    bool notifyInCurrentApplication(jx::JxObject*, jx::JxEvent*, bool&) override { return false; }
    bool postEventInCurrentApplication(jx::JxObject*, jx::JxEvent*, int) override { return false; }

    std::mutex mutex;
    std::vector<std::function<void()>> orphans;
};

// Installs FakeHooks for a scope.
class ScopedHooks {
public:
    ScopedHooks() { jx::detail::installRuntimeHooks(&hooks); }
    // Runs before the hooks member is destroyed, so no installed pointer is left dangling.
    ~ScopedHooks() { jx::detail::installRuntimeHooks(nullptr); }
    FakeHooks hooks;
};

// Spins until pred holds or the deadline passes; returns pred().
template <class P>
bool spinUntil(P pred, std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
{
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(limit);
    while (!pred()) {
        // Asks once more at the deadline, so a condition that has just become true still counts.
        // pred may be called many times and should change nothing.
        if (std::chrono::steady_clock::now() > deadline)
            return pred();
        std::this_thread::yield();
    }
    return true;
}

} // namespace jxtest
