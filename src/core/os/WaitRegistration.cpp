#include "core/os/WaitRegistration.h"

#include "core/os/Report.h"
#include "core/os/ThreadSetup.h"

#include <algorithm>
#include <climits>
#include <string>

namespace jx::os {

namespace {
// One futex wait takes every registration's word plus the control word.
constexpr std::size_t kMaxRegistrations = detail::kMaxWaitWords - 1;
static_assert(kMaxRegistrations == 127);
constexpr std::string_view kReportCategory = "jx.core.os.waitregistration";
}

WaitRegistration::WaitRegistration()
{
    thread_ = std::thread([this] { run_(); });
    std::lock_guard lock(mutex_);
    waiterId_ = thread_.get_id();
}

WaitRegistration::~WaitRegistration()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        entries_.clear();
    }
    kick_();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach(); // destroyed from a callback: the thread ends on its own
        else
            thread_.join();
    }
}

WaitRegistration& WaitRegistration::process()
{
    static WaitRegistration registration;
    return registration;
}

std::uint64_t WaitRegistration::add(Waitable& object, Callback callback, std::string& error)
{
    if (!object.isOpen()) {
        error = "wait registration of an object that is not open";
        return 0;
    }
    if (!callback) {
        error = "wait registration without a callback";
        return 0;
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kMaxRegistrations) {
            error = "too many wait registrations (127)";
            return 0;
        }
        id = nextId_++;
        entries_.push_back({id, &object, std::make_shared<Callback>(std::move(callback))});
    }
    kick_();
    return id;
}

void WaitRegistration::remove(std::uint64_t id, RemoveMode mode)
{
    if (id == 0)
        return;
    std::unique_lock lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end())
        return;
    entries_.erase(it);
    lock.unlock();
    kick_();
    lock.lock();
    if (mode == RemoveMode::WaitForCallbacks && std::this_thread::get_id() != waiterId_)
        idle_.wait(lock, [&] { return runningId_ != id; });
}

std::size_t WaitRegistration::count() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void WaitRegistration::kick_()
{
    control_.fetch_add(1);
    detail::futexWake(&control_, false, INT_MAX);
}

void WaitRegistration::run_()
{
    prepareThreadForCrashReports();
    std::vector<Entry> fired;
    std::vector<detail::FutexWaitEntry> words;
    std::string error;
    std::string lastError;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Take every object that can be taken, so a busy low index starves no one.
        // Objects are touched only under the mutex: remove() then knows we are done
        // with them once it holds the mutex.
        fired.clear();
        for (const Entry& e : entries_) {
            if (e.object->tryTake())
                fired.push_back(e);
        }
        if (!fired.empty()) {
            for (const Entry& e : fired) {
                const bool stillThere = std::any_of(entries_.begin(), entries_.end(),
                                                    [&](const Entry& x) { return x.id == e.id; });
                if (!stillThere || stopping_)
                    continue;
                runningId_ = e.id;
                lock.unlock();
                // Exceptions must not end the waiter thread: callers catch in their
                // callbacks; anything that still escapes is reported and dropped.
                try {
                    (*e.callback)();
                } catch (...) {
                    report(kReportCategory, std::string("wait registration callback threw: ")
                                                .append(currentExceptionText()));
                }
                lock.lock();
                runningId_ = 0;
                idle_.notify_all();
            }
            continue;
        }
        const std::uint32_t control = control_.load();
        words.clear();
        words.push_back({&control_, control, false});
        bool ready = false;
        for (const Entry& e : entries_) {
            detail::FutexWaitEntry& w = words.emplace_back(detail::FutexWaitEntry{&e.object->sync_->word, 0, true});
            if (!e.object->announceWaiter_(w.expected))
                ready = true; // takeable now: take it on the next turn instead of sleeping
        }
        lock.unlock();
        if (!ready && detail::futexWaitAny(words, 0, error) == detail::FutexWaitOutcome::Failed) {
            // Never expected (the words are ours and mapped); report it once per kind
            // of failure rather than spin silently.
            if (error != lastError) {
                report(kReportCategory, "wait registration: " + error);
                lastError = error;
            }
        }
        lock.lock();
        // Objects removed meanwhile may be gone: only entries_ is looked at again.
    }
}

} // namespace jx::os
