#include "core/os/WaitRegistration.h"

#include "core/os/Report.h"
#include "core/os/ThreadSetup.h"
#include "core/os/Time.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <system_error>
#include <thread>

namespace jx::os {

namespace {
// One futex wait takes every word of a shard plus the shard's control word.
constexpr std::size_t kPerShard = detail::kMaxWaitWords - 1;
static_assert(kPerShard == 127);
constexpr std::string_view kWaitRegistrationLog = "jx.core.os.waitregistration";
// How long a waiter thread sleeps before it looks at every object again.
constexpr std::uint32_t kRecheckMs = 1000;
}

struct WaitRegistration::Shard {
    struct Entry {
        std::uint64_t id;
        Waitable* object;
        std::shared_ptr<Callback> callback;
        bool lent = false;
        const std::atomic<std::int64_t>* lease = nullptr;

        bool lentAt(std::int64_t now) const
        {
            return lent || (lease != nullptr && lease->load(std::memory_order_acquire) > now);
        }
    };
    std::vector<Entry> entries;
    std::uint64_t runningId = 0;   // the registration whose callback runs now
    Shard* waitingFor = nullptr;   // set while a callback here waits in remove()
    std::atomic<std::uint32_t> control{0}; // bumped to make the waiter re-read entries
    std::thread::id threadId;
    std::thread thread;

    bool holds(std::uint64_t id) const
    {
        return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    }
};

WaitRegistration::WaitRegistration() = default;

WaitRegistration::~WaitRegistration()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& shard : shards_)
            shard->entries.clear();
    }
    for (auto& shard : shards_) {
        kick_(*shard);
        if (!shard->thread.joinable())
            continue;
        if (shard->thread.get_id() == std::this_thread::get_id())
            shard->thread.detach(); // destroyed from a callback: the thread ends on its own
        else
            shard->thread.join();
    }
}

WaitRegistration& WaitRegistration::process()
{
    static WaitRegistration registration;
    return registration;
}

WithStatus<std::uint64_t> WaitRegistration::add(Waitable& object, Callback callback)
{
    if (!object.isOpen())
        return {0, Status::failure("wait registration of an object that is not open")};
    if (!callback)
        return {0, Status::failure("wait registration without a callback")};
    std::uint64_t id = 0;
    Shard* shard = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto room = std::find_if(shards_.begin(), shards_.end(),
                                       [](const auto& s) { return s->entries.size() < kPerShard; });
        if (room != shards_.end()) {
            shard = room->get();
        } else {
            WithStatus<Shard*> started = startShard_();
            if (started.value == nullptr)
                return {0, std::move(started.status)};
            shard = started.value;
        }
        id = nextId_++;
        shard->entries.push_back({id, &object, std::make_shared<Callback>(std::move(callback)), false, nullptr});
    }
    kick_(*shard);
    return {id, Status()};
}

WithStatus<WaitRegistration::Shard*> WaitRegistration::startShard_()
{
    auto shard = std::make_unique<Shard>();
    try {
        shard->thread = std::thread([this, s = shard.get()] { run_(*s); });
    } catch (const std::system_error& e) {
        return {nullptr, Status::failure(std::string("cannot start a wait registration thread: ") + e.what())};
    }
    shard->threadId = shard->thread.get_id();
    shards_.push_back(std::move(shard));
    return {shards_.back().get(), Status()};
}

void WaitRegistration::remove(std::uint64_t id, RemoveMode mode)
{
    if (id == 0)
        return;
    std::unique_lock lock(mutex_);
    Shard* shard = nullptr;
    for (auto& s : shards_) {
        const auto it = std::find_if(s->entries.begin(), s->entries.end(),
                                     [&](const Shard::Entry& e) { return e.id == id; });
        if (it != s->entries.end()) {
            s->entries.erase(it);
            shard = s.get();
            break;
        }
    }
    if (!shard)
        return;
    lock.unlock();
    kick_(*shard);
    lock.lock();
    if (mode != RemoveMode::WaitForCallbacks || shard->runningId != id)
        return;
    Shard* mine = shardOfThisThread_();
    // A callback waiting for a shard that (through others) waits for this one would
    // never end: return at once, as for a thread's own callback.
    for (Shard* s = shard; s; s = s->waitingFor) {
        if (s == mine)
            return;
    }
    if (mine)
        mine->waitingFor = shard;
    idle_.wait(lock, [&] { return shard->runningId != id; });
    if (mine)
        mine->waitingFor = nullptr;
}

void WaitRegistration::lend(std::uint64_t id, bool lent)
{
    Shard* shard = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (auto& s : shards_) {
            for (Shard::Entry& e : s->entries) {
                if (e.id == id && e.lent != lent) {
                    e.lent = lent;
                    shard = s.get();
                }
            }
        }
    }
    // The waiter thread re-reads its words: it leaves a lent one and watches a returned one.
    if (shard)
        kick_(*shard);
}

void WaitRegistration::lease(std::uint64_t id, const std::atomic<std::int64_t>* until)
{
    std::lock_guard lock(mutex_);
    for (auto& s : shards_) {
        for (Shard::Entry& e : s->entries) {
            if (e.id == id)
                e.lease = until;
        }
    }
}

std::size_t WaitRegistration::count() const
{
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& shard : shards_)
        n += shard->entries.size();
    return n;
}

std::size_t WaitRegistration::waiterThreads() const
{
    std::lock_guard lock(mutex_);
    return shards_.size();
}

WaitRegistration::Shard* WaitRegistration::shardOfThisThread_() const
{
    const auto self = std::this_thread::get_id();
    for (const auto& shard : shards_) {
        if (shard->threadId == self)
            return shard.get();
    }
    return nullptr;
}

void WaitRegistration::kick_(Shard& shard)
{
    shard.control.fetch_add(1);
    detail::futexWake(&shard.control, false, INT_MAX);
}

void WaitRegistration::run_(Shard& shard)
{
    prepareThreadForCrashReports();
    std::vector<Shard::Entry> fired;
    std::vector<detail::FutexWaitEntry> words;
    std::string lastError;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Take every object that can be taken, so a busy low index starves no one.
        // Objects are touched only under the mutex: remove() then knows we are done
        // with them once it holds the mutex.
        fired.clear();
        const auto now = static_cast<std::int64_t>(counterNs());
        for (const Shard::Entry& e : shard.entries) {
            if (!e.lentAt(now) && e.object->tryTake())
                fired.push_back(e);
        }
        if (!fired.empty()) {
            for (const Shard::Entry& e : fired) {
                if (stopping_ || !shard.holds(e.id))
                    continue;
                shard.runningId = e.id;
                lock.unlock();
                // Exceptions must not end the waiter thread: callers catch in their
                // callbacks; anything that still escapes is reported and dropped.
                try {
                    (*e.callback)();
                } catch (...) {
                    report(kWaitRegistrationLog, std::string("wait registration callback threw: ")
                                                .append(currentExceptionText()));
                }
                lock.lock();
                shard.runningId = 0;
                idle_.notify_all();
            }
            continue;
        }
        const std::uint32_t control = shard.control.load();
        words.clear();
        words.push_back({&shard.control, control, false});
        bool ready = false;
        // No deadline while every object is lent for good: the control word is ours
        // alone, and a waiter that woke once a second for nothing cost each of a thousand
        // idle subscriber processes a switch into it every second.
        std::uint64_t deadline = 0;
        const std::uint64_t recheck = detail::deadlineAfter(kRecheckMs);
        const auto wakeBy = [&deadline](std::uint64_t at) { deadline = deadline == 0 ? at : std::min(deadline, at); };
        for (const Shard::Entry& e : shard.entries) {
            if (e.lentAt(now)) {
                // Leased: back to watching it as soon as the lease runs out (a lease cut
                // short without a call is seen at the recheck).
                if (!e.lent)
                    wakeBy(std::min(recheck, static_cast<std::uint64_t>(e.lease->load()) + 1));
                continue;
            }
            wakeBy(recheck);
            detail::FutexWaitEntry& w = words.emplace_back(detail::FutexWaitEntry{&e.object->sync_->word, 0, true});
            if (!e.object->announceWaiter_(w.expected))
                ready = true; // takeable now: take it on the next turn instead of sleeping
        }
        lock.unlock();
        // Bounded: the words lie in files that any process of the user can write, and a
        // sleepers bit lost to a damaged word would leave us asleep for ever; after the
        // time-out every object is looked at again.
        const detail::FutexWait waited =
            ready ? detail::FutexWait{detail::FutexWaitOutcome::Woken, Status()} : detail::futexWaitAny(words, deadline);
        if (waited.outcome == detail::FutexWaitOutcome::Failed) {
            // An object removed after the unlock may be unmapped before the kernel reads
            // its word (EFAULT); remove() bumps the control word first, so a changed one
            // means exactly that and the next turn drops the entry. Anything else is never
            // expected: report it once per kind of failure rather than spin silently.
            if (shard.control.load() == control && waited.failure.text() != lastError) {
                report(kWaitRegistrationLog, "wait registration: " + waited.failure.text());
                lastError = waited.failure.text();
            }
        }
        lock.lock();
        // Objects removed meanwhile may be gone: only shard.entries is looked at again.
    }
}

} // namespace jx::os
