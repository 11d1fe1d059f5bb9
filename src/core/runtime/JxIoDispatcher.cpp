#include "core/runtime/JxIoDispatcher.h"

#include "core/os/DescriptorWatch.h"
#include "core/os/LoopWait.h"
#include "core/os/WaitRegistration.h"
#include "core/runtime/JxCallbackGuard.h"
#include "core/runtime/JxRuntimeLog.h"

#include <algorithm>
#include <condition_variable>
#include <string>
#include <thread>

namespace jx {

struct JxIoDispatcher::Entry {
    std::uint64_t id = 0;
    Poster poster;
    Callback callback;
    std::atomic<bool> active{true};
    std::atomic<bool> scheduled{false};
    std::atomic<int> pendingEvents{0};
    std::uint64_t registration = 0;
    std::atomic<std::uint64_t> descriptor{0}; // the os::DescriptorWatch id of a descriptor watch
    std::atomic<std::uint32_t> interest{0};
    bool marks = false;           // a handle watch the waiter marks for the loop (no posting there)
    os::Waitable* handle = nullptr; // that handle, which the loop may take and sleep on itself
    bool lent = false;              // the waiter lent it to the loop; under lentMutex_
    bool borrowed = false;          // the registration is another owner's (borrowRegistration)
    bool atOnce = false;            // the loop runs the drain itself where it finds it ready
    os::LoopWait* loop = nullptr; // set for a descriptor in the owning loop's set
    int fd = -1;                  // that descriptor
    bool level = false;           // a loop watch left armed between drains
    std::atomic<bool> quieted{false}; // a level watch made one-shot while its drain is on its way
    std::atomic<int> repeats{0};      // reports of a level watch since its drain last started
    bool awaitingRetry = false; // in the dispatcher's refused_; guarded by its mutex_
    // A callback in progress, and on which thread, so that unwatch can wait for it.
    std::mutex runMutex;
    std::condition_variable runDone;
    bool running = false;
    std::thread::id runner;
};

// The deferred work waiting for its turn, and whether a runner that takes the next one is
// posted. Turns alternate between the newest and the oldest task: under a flood a
// newcomer waits at most one step behind the backlog, and what came first is not starved
// by what keeps coming. Posters may be called from any thread.
struct JxIoDispatcher::DeferredStack {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool runnerPosted = false;
    bool newestNext = true;
    Poster post;

    // One task a turn of the lane, so other work of the lane keeps its share.
    static void run(const std::shared_ptr<DeferredStack>& self)
    {
        std::function<void()> task;
        bool more = false;
        {
            std::lock_guard lock(self->mutex);
            if (self->tasks.empty()) {
                self->runnerPosted = false;
                return;
            }
            if (self->newestNext) {
                task = std::move(self->tasks.back());
                self->tasks.pop_back();
            } else {
                task = std::move(self->tasks.front());
                self->tasks.pop_front();
            }
            self->newestNext = !self->newestNext;
            more = !self->tasks.empty();
            self->runnerPosted = more;
        }
        if (more)
            (void)postRunner(self);
        task();
    }
    // False when the loop refused it (shutting down): what waits is dropped.
    static bool postRunner(const std::shared_ptr<DeferredStack>& self)
    {
        if (self->post([self] { run(self); }))
            return true;
        std::lock_guard lock(self->mutex);
        self->tasks.clear();
        self->runnerPosted = false;
        return false;
    }
    static bool push(const std::shared_ptr<DeferredStack>& self, std::function<void()>&& work)
    {
        {
            std::lock_guard lock(self->mutex);
            self->tasks.push_back(std::move(work));
            if (self->runnerPosted)
                return true;
            self->runnerPosted = true;
        }
        return postRunner(self);
    }
};

JxIoDispatcher::JxIoDispatcher(Poster loopPoster, os::LoopWait* loop, Poster refusablePoster, Poster deferredPoster)
    : loop_(loop)
{
    if (deferredPoster) {
        deferred_ = std::make_shared<DeferredStack>();
        deferred_->post = std::move(deferredPoster);
        deferredPoster_ = [stack = deferred_](std::function<void()> work) {
            return DeferredStack::push(stack, std::move(work));
        };
    }
    if (loopPoster)
        loopPoster_ = LoopPost{this, std::move(loopPoster)};
    if (refusablePoster)
        refusablePoster_ = LoopPost{this, std::move(refusablePoster)};
}

bool JxIoDispatcher::isLoopPoster_(const Poster& poster) const noexcept
{
    const LoopPost* post = poster.target<LoopPost>();
    return post != nullptr && post->owner == this;
}

JxIoDispatcher::~JxIoDispatcher()
{
    shutdown();
}

std::uint64_t JxIoDispatcher::watchHandleAtOnce(os::Waitable& handle, Callback callback)
{
    return loopPoster_ ? watchHandle_(handle, loopPoster_, std::move(callback), true) : 0;
}

std::uint64_t JxIoDispatcher::watchHandle(os::Waitable& handle, Poster poster, Callback callback)
{
    return watchHandle_(handle, std::move(poster), std::move(callback), false);
}

std::uint64_t JxIoDispatcher::watchHandle_(os::Waitable& handle, Poster poster, Callback callback, bool atOnce)
{
    if (!callback || !handle.isOpen()) {
        return 0;
    }
    auto entry = std::make_shared<Entry>();
    entry->id = nextId_.fetch_add(1, std::memory_order_relaxed);
    entry->poster = std::move(poster);
    entry->callback = std::move(callback);
    entry->marks = loop_ != nullptr && isLoopPoster_(entry->poster);
    if (entry->marks) {
        entry->handle = &handle;
        entry->atOnce = atOnce;
    }
    std::weak_ptr<Entry> weak = entry;
    os::WithStatus<std::uint64_t> registered = os::WaitRegistration::process().add(handle, [this, weak] {
        if (auto strong = weak.lock()) {
            signalled_(strong, 1);
        }
    });
    entry->registration = registered.value;
    if (entry->registration == 0) {
        detail::runtimeLog(detail::RuntimeLogLevel::Error, detail::kIoDispatcherLog,
                           "[JxIoDispatcher] RegisterWaitForSingleObject failed: " + registered.status.text());
        return 0;
    }
    const std::uint64_t id = entry->id;
    std::shared_ptr<Entry> adopted = adopt_(std::move(entry));
    if (adopted && adopted->marks) {
        // The loop takes it over at its next sleep; until then the waiter watches it.
        std::lock_guard lock(mutex_);
        newHandles_.push_back(adopted);
        hasNewHandles_.store(true, std::memory_order_release);
    }
    return adopted ? id : 0;
}

std::uint64_t JxIoDispatcher::borrowRegistration(os::Waitable& handle, std::uint64_t registration,
                                                 Callback callback)
{
    if (!callback || !handle.isOpen() || registration == 0 || loop_ == nullptr || !loopPoster_) {
        return 0;
    }
    auto entry = std::make_shared<Entry>();
    entry->id = nextId_.fetch_add(1, std::memory_order_relaxed);
    entry->poster = loopPoster_;
    entry->callback = std::move(callback);
    entry->marks = true;
    entry->atOnce = true; // the owner's waiter-thread drain: it neither blocks nor suspends
    entry->handle = &handle;
    entry->registration = registration;
    entry->borrowed = true;
    const std::uint64_t id = entry->id;
    std::shared_ptr<Entry> adopted = adopt_(std::move(entry));
    if (!adopted) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    newHandles_.push_back(std::move(adopted));
    hasNewHandles_.store(true, std::memory_order_release);
    return id;
}

std::shared_ptr<JxIoDispatcher::Entry> JxIoDispatcher::adopt_(std::shared_ptr<Entry> entry)
{
    {
        std::lock_guard lock(mutex_);
        if (!stopping_.load(std::memory_order_acquire)) {
            entries_.emplace(entry->id, entry);
            return entry;
        }
    }
    unregister_(entry);
    return nullptr;
}

std::uint64_t JxIoDispatcher::watchDescriptor(int fd, std::uint32_t interest, Poster poster, Callback callback,
                                              Arming arming)
{
    if (!callback || fd < 0) {
        return 0;
    }
    auto entry = std::make_shared<Entry>();
    entry->id = nextId_.fetch_add(1, std::memory_order_relaxed);
    entry->poster = std::move(poster);
    entry->callback = std::move(callback);
    entry->interest.store(interest, std::memory_order_release);
    if (loop_ != nullptr && isLoopPoster_(entry->poster)) {
        entry->level = arming == Arming::Level;
        return watchOnLoop_(std::move(entry), fd, interest);
    }
    std::weak_ptr<Entry> weak = entry;
    const os::WithStatus<std::uint64_t> added =
        os::DescriptorWatch::process().add(fd, interest, [this, weak](std::uint32_t bits) {
            if (auto strong = weak.lock()) {
                signalled_(strong, static_cast<int>(bits));
            }
        });
    const std::uint64_t watch = added.value;
    if (watch == 0) {
        detail::runtimeLog(detail::RuntimeLogLevel::Error, detail::kIoDispatcherLog,
                           "[JxIoDispatcher] descriptor watch failed: " + added.status.text());
        return 0;
    }
    entry->descriptor.store(watch, std::memory_order_release);
    // A drain that ran before the id was stored could not arm the watch again.
    (void)os::DescriptorWatch::process().rearm(watch, interest);
    const std::uint64_t id = entry->id;
    return adopt_(std::move(entry)) ? id : 0;
}

std::uint64_t JxIoDispatcher::watchDescriptorAtOnce(int fd, std::uint32_t interest, Callback callback)
{
    if (!callback || fd < 0 || loop_ == nullptr || !loopPoster_) {
        return 0;
    }
    auto entry = std::make_shared<Entry>();
    entry->id = nextId_.fetch_add(1, std::memory_order_relaxed);
    entry->poster = loopPoster_;
    entry->callback = std::move(callback);
    entry->interest.store(interest, std::memory_order_release);
    entry->atOnce = true;
    return watchOnLoop_(std::move(entry), fd, interest);
}

std::uint64_t JxIoDispatcher::watchOnLoop_(std::shared_ptr<Entry> entry, int fd, std::uint32_t interest)
{
    entry->loop = loop_;
    entry->fd = fd;
    const std::uint64_t id = entry->id;
    {
        // In the map before the set: the loop looks every report up by id.
        std::lock_guard lock(mutex_);
        if (stopping_.load(std::memory_order_acquire)) {
            return 0;
        }
        entries_.emplace(id, entry);
    }
    if (const os::Status added = loop_->addWatch(fd, interest, id, entry->level); !added) {
        {
            std::lock_guard lock(mutex_);
            entries_.erase(id);
        }
        entry->active.store(false, std::memory_order_release);
        detail::runtimeLog(detail::RuntimeLogLevel::Error, detail::kIoDispatcherLog,
                           "[JxIoDispatcher] descriptor watch failed: " + added.text());
        return 0;
    }
    loopWatches_.fetch_add(1, std::memory_order_relaxed);
    return id;
}

void JxIoDispatcher::setDescriptorInterest(std::uint64_t id, std::uint32_t interest)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end() || (it->second->descriptor == 0 && it->second->loop == nullptr)) {
            return;
        }
        entry = it->second;
    }
    entry->interest.store(interest, std::memory_order_release);
    if (entry->level && entry->quieted.load(std::memory_order_acquire)) {
        return; // the drain's end arms it with the interest stored
    }
    if (entry->loop != nullptr) {
        (void)entry->loop->rearmWatch(entry->fd, interest, entry->id, entry->level && interest != 0);
    } else {
        (void)os::DescriptorWatch::process().rearm(entry->descriptor, interest);
    }
}

void JxIoDispatcher::serveReady_()
{
    if (lending_.load(std::memory_order_relaxed)) {
        serveLent_();
    }
    if (marked_.load(std::memory_order_acquire)) {
        serveMarked_();
    }
    if (loop_ == nullptr || loop_->ready().empty()) {
        return;
    }
    std::vector<os::LoopWait::Ready>& ready = loop_->ready();
    {
        // One lock for the batch; a report of a watch ended meanwhile finds no entry.
        std::lock_guard lock(mutex_);
        for (const os::LoopWait::Ready& r : ready) {
            const auto it = entries_.find(r.token);
            if (it != entries_.end()) {
                serving_.push_back(Serving{it->second, r.bits});
            }
        }
    }
    ready.clear();
    for (Serving& s : serving_) {
        signalled_(s.entry, static_cast<int>(s.bits));
    }
    serving_.clear();
}

void JxIoDispatcher::serveMarked_()
{
    // Cleared before the list is taken: a mark made after the swap sets it again.
    if (!marked_.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    {
        std::lock_guard lock(markedMutex_);
        markedTaken_.swap(markedEntries_);
    }
    for (const std::shared_ptr<Entry>& entry : markedTaken_) {
        // The waiter claimed scheduled for this drain; the loop's poster keeps it.
        (void)handOver_(entry);
    }
    markedTaken_.clear();
}

void JxIoDispatcher::serveLent_()
{
    {
        std::lock_guard lock(lentMutex_);
        if (!lending_.load(std::memory_order_relaxed)) {
            return;
        }
        for (const std::shared_ptr<Entry>& entry : loopHandles_) {
            // Taken only while watched: an ended watch's set belongs to whoever else waits.
            if (entry->active.load(std::memory_order_acquire) && entry->handle->tryTake()) {
                lentTaken_.push_back(entry);
            }
        }
    }
    for (const std::shared_ptr<Entry>& entry : lentTaken_) {
        if (!entry->active.load(std::memory_order_acquire)) {
            continue;
        }
        entry->pendingEvents.fetch_or(1, std::memory_order_seq_cst);
        bool expected = false;
        if (entry->scheduled.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) {
            (void)handOver_(entry);
        }
    }
    lentTaken_.clear();
}

bool JxIoDispatcher::lendToLoop_(bool canSleepOnWords)
{
    // Every turn of a loop that spins comes here: nothing to change costs no lock.
    const int handles = loopHandleCount_.load(std::memory_order_acquire);
    const bool wanted = canSleepOnWords && handles > 0 && handles <= static_cast<int>(os::LoopWait::kMaxWords);
    if (!hasNewHandles_.load(std::memory_order_acquire) && wanted == lending_.load(std::memory_order_acquire)) {
        return wanted;
    }
    std::lock_guard lock(lentMutex_);
    loopThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    bool changed = false;
    if (hasNewHandles_.load(std::memory_order_acquire)) {
        std::vector<std::shared_ptr<Entry>> added;
        {
            std::lock_guard entriesLock(mutex_);
            added.swap(newHandles_);
            hasNewHandles_.store(false, std::memory_order_release);
        }
        for (std::shared_ptr<Entry>& entry : added) {
            // One ended meanwhile has left already, or never comes in.
            if (entry->active.load(std::memory_order_acquire)) {
                loopHandles_.push_back(std::move(entry));
                loopHandleCount_.fetch_add(1, std::memory_order_acq_rel);
                changed = true;
            }
        }
    }
    const bool lend = canSleepOnWords && !loopHandles_.empty() && loopHandles_.size() <= os::LoopWait::kMaxWords;
    if (!changed && lend == lending_.load(std::memory_order_relaxed)) {
        return lend;
    }
    lentObjects_.clear();
    for (const std::shared_ptr<Entry>& entry : loopHandles_) {
        if (entry->lent != lend) {
            // A borrowed registration's owner leases it out itself (see watchesOnWords_).
            if (!entry->borrowed) {
                os::WaitRegistration::process().lend(entry->registration, lend);
            }
            entry->lent = lend;
        }
        if (lend) {
            lentObjects_.push_back(entry->handle);
        }
    }
    lending_.store(lend, std::memory_order_release);
    return lend;
}

void JxIoDispatcher::sleepLoop_(std::int64_t deadlineNs)
{
    std::unique_lock lock(lentMutex_);
    if (lending_.load(std::memory_order_relaxed) && forgetters_.load(std::memory_order_acquire) == 0) {
        (void)loop_->wait(deadlineNs, lentObjects_);
        return;
    }
    // A thread waits to end a watch: let it in (it wakes us again when it is done).
    lock.unlock();
    (void)loop_->wait(deadlineNs, {});
}

void JxIoDispatcher::forgetLent_(const std::shared_ptr<Entry>& entry)
{
    // The loop may sleep on the handle's word: wake it, then wait for it to let go, so
    // that the owner may close the handle once unwatch returns. Counted first: a loop
    // that wakes and turns must not take the mutex back for its next sleep.
    const bool other = loopThread_.load(std::memory_order_relaxed) != std::this_thread::get_id();
    forgetters_.fetch_add(1, std::memory_order_acq_rel);
    if (other && lending_.load(std::memory_order_acquire)) {
        loop_->wake();
    }
    std::lock_guard lock(lentMutex_);
    forgetters_.fetch_sub(1, std::memory_order_acq_rel);
    if (other && lending_.load(std::memory_order_acquire)) {
        loop_->wake(); // back to sleeping on the words still lent
    }
    for (auto it = loopHandles_.begin(); it != loopHandles_.end(); ++it) {
        if (*it == entry) {
            loopHandles_.erase(it);
            loopHandleCount_.fetch_sub(1, std::memory_order_acq_rel);
            lentObjects_.erase(std::remove(lentObjects_.begin(), lentObjects_.end(), entry->handle),
                               lentObjects_.end());
            break;
        }
    }
    if (lentObjects_.empty()) {
        lending_.store(false, std::memory_order_release);
    }
}

void JxIoDispatcher::signalled_(const std::shared_ptr<Entry>& entry, int bits)
{
    if (!entry->active.load(std::memory_order_acquire)) {
        return;
    }
    // seq_cst here and at the drain's end: each side writes one flag and reads the
    // other, and with acquire/release both may read the old values (the drain's store
    // waits in the store buffer), which left these bits to no drain.
    entry->pendingEvents.fetch_or(bits, std::memory_order_seq_cst);
    bool expected = false;
    if (!entry->scheduled.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) {
        // A drain is on its way and will see the new bits. A level watch found again
        // and again before it ran (a drain parked on a suspended fiber, or waiting for
        // one) would be found at every wait until then: quieted. A report or two is
        // only a busy loop looking at its set while the drain waits its turn.
        if (entry->level && entry->repeats.fetch_add(1, std::memory_order_relaxed) + 1 >= kQuietAfterRepeats) {
            quiet_(*entry);
        }
        return;
    }
    if (entry->marks) {
        mark_(entry);
        return;
    }
    handOver_(entry);
}

void JxIoDispatcher::quiet_(Entry& entry)
{
    std::lock_guard run(entry.runMutex);
    if (!entry.active.load(std::memory_order_acquire) || entry.quieted.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // One-shot with no interest: only an error or a hang-up reports, and once.
    (void)entry.loop->rearmWatch(entry.fd, 0, entry.id, false);
}

void JxIoDispatcher::mark_(const std::shared_ptr<Entry>& entry)
{
    {
        std::lock_guard lock(markedMutex_);
        markedEntries_.push_back(entry);
    }
    marked_.store(true, std::memory_order_release);
    // One hop: the loop hands the drain to its own lane 0 in the turn this wakes.
    loop_->notify();
}

bool JxIoDispatcher::handOver_(const std::shared_ptr<Entry>& entry)
{
    if (!entry->poster || entry->atOnce) {
        drain_(entry);
        return true;
    }
    if (entry->poster([entry] { drain_(entry); })) {
        return true;
    }
    // Refused: keep the bits, let the owner's loop hand the drain over again on a later
    // turn. Retrying here would spin the waiter thread against a full pool.
    entry->scheduled.store(false, std::memory_order_release);
    std::lock_guard lock(mutex_);
    if (!entry->awaitingRetry) {
        entry->awaitingRetry = true;
        refused_.push_back(entry);
        refusedCount_.store(static_cast<int>(refused_.size()), std::memory_order_release);
    }
    return false;
}

void JxIoDispatcher::retryRefused_()
{
    // A pool that refuses one drain refuses the next, so a turn stops at the first
    // refusal: re-posting the whole list every turn cost thousands of refusals a turn
    // and left the loop no time for the work that frees fibers.
    for (int i = 0; i < kRetryBatch; ++i) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(mutex_);
            if (refused_.empty()) {
                return;
            }
            entry = std::move(refused_.front());
            refused_.pop_front();
            entry->awaitingRetry = false;
            refusedCount_.store(static_cast<int>(refused_.size()), std::memory_order_release);
        }
        if (!entry->active.load(std::memory_order_acquire) ||
            entry->pendingEvents.load(std::memory_order_acquire) == 0) {
            continue;
        }
        bool expected = false;
        if (entry->scheduled.compare_exchange_strong(expected, true, std::memory_order_acq_rel) &&
            !handOver_(entry)) {
            return;
        }
    }
}

void JxIoDispatcher::drain_(const std::shared_ptr<Entry>& entry)
{
    for (;;) {
        // The active test before every call is what keeps an unwatched callback silent,
        // even in a drain that was already posted.
        while (entry->active.load(std::memory_order_acquire)) {
            const int bits = entry->pendingEvents.exchange(0, std::memory_order_acq_rel);
            if (bits == 0) {
                break;
            }
            {
                // Checked again under runMutex: once unwatch has looked, none starts.
                std::lock_guard run(entry->runMutex);
                if (!entry->active.load(std::memory_order_acquire)) {
                    break;
                }
                entry->running = true;
                entry->runner = std::this_thread::get_id();
                entry->repeats.store(0, std::memory_order_relaxed);
            }
            detail::runGuarded([&] { entry->callback(bits); }, detail::kIoDispatcherLog);
            {
                std::lock_guard run(entry->runMutex);
                entry->running = false;
                // One-shot: armed again only once the callback has taken what was ready.
                // Under runMutex, which unwatch takes after leaving the set: once it has
                // returned (and the descriptor may be closed and its number reused), no
                // late re-arm reaches the set.
                if (entry->active.load(std::memory_order_acquire)) {
                    const std::uint32_t interest = entry->interest.load(std::memory_order_acquire);
                    if (entry->level) {
                        // Still armed, unless a report during the drain quieted it.
                        if (entry->quieted.exchange(false, std::memory_order_acq_rel)) {
                            (void)entry->loop->rearmWatch(entry->fd, interest, entry->id, interest != 0);
                        }
                    } else if (entry->loop != nullptr) {
                        (void)entry->loop->rearmWatch(entry->fd, interest, entry->id);
                    } else if (const std::uint64_t watch = entry->descriptor.load(std::memory_order_acquire)) {
                        (void)os::DescriptorWatch::process().rearm(watch, interest);
                    }
                }
            }
            entry->runDone.notify_all();
        }
        entry->scheduled.store(false, std::memory_order_seq_cst);
        if (entry->pendingEvents.load(std::memory_order_seq_cst) == 0 ||
            !entry->active.load(std::memory_order_acquire)) {
            return;
        }
        bool expected = false;
        if (!entry->scheduled.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) {
            return; // another signal claimed it and hands over its own drain
        }
    }
}

void JxIoDispatcher::unregister_(const std::shared_ptr<Entry>& entry)
{
    entry->active.store(false, std::memory_order_release);
    if (entry->registration != 0 && !entry->borrowed) {
        os::WaitRegistration::process().remove(entry->registration, os::RemoveMode::WaitForCallbacks);
    }
    if (entry->marks) {
        forgetLent_(entry);
    }

    if (const std::uint64_t watch = entry->descriptor.exchange(0)) {
        os::DescriptorWatch::process().remove(watch);
    }
    if (entry->loop != nullptr) {
        entry->loop->removeWatch(entry->fd);
        loopWatches_.fetch_sub(1, std::memory_order_relaxed);
    }
    // The waiter thread's callbacks have finished now; a drain posted to the owner finds
    // the entry inactive. A callback already running in a drain on another thread is
    // waited for; one running on this thread (a fiber of it suspended inside the
    // callback) cannot be, and finishes after we return.
    std::unique_lock run(entry->runMutex);
    entry->runDone.wait(run, [&] {
        return !entry->running || entry->runner == std::this_thread::get_id();
    });
}

void JxIoDispatcher::unwatch(std::uint64_t id)
{
    if (id == 0) {
        return;
    }
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) {
            return;
        }
        entry = std::move(it->second);
        entries_.erase(it);
    }
    unregister_(entry);
}

void JxIoDispatcher::shutdown()
{
    std::vector<std::shared_ptr<Entry>> all;
    {
        std::lock_guard lock(mutex_);
        if (stopping_.exchange(true, std::memory_order_acq_rel)) {
            return;
        }
        for (auto& [id, entry] : entries_) {
            all.push_back(entry);
        }
        entries_.clear();
        for (auto& entry : refused_) {
            entry->awaitingRetry = false;
        }
        refused_.clear();
        refusedCount_.store(0, std::memory_order_release);
        newHandles_.clear();
        hasNewHandles_.store(false, std::memory_order_release);
    }
    {
        std::lock_guard lock(markedMutex_);
        markedEntries_.clear();
    }
    for (auto& entry : all) {
        unregister_(entry);
    }
}

} // namespace jx
