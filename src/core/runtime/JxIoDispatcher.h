// JxIoDispatcher.h: runs code on the owning loop when a kernel object is signalled.
//   auto id = app.ioDispatcher().watchHandle(event, poster, [](int bits) { drain(); });
//   app.ioDispatcher().unwatch(id);   // no callback runs after this returns
// watchHandle, unwatch and shutdown from any thread, but never from a callback of the
// same watch. The callback runs in a drain handed over by the poster (normally lane 0 of
// the owning application), so a burst of signals costs one drain. A descriptor watched
// with the loop's own poster sits in the owning loop's epoll set and is found by the loop
// itself; other descriptors, and kernel handles, are gathered on the process's waiter
// threads.
#pragma once
#include "core/types/JxBadge.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace jx::os {
class LoopWait;
class Waitable;
} // namespace jx::os

namespace jx::ipc::detail {
class RpcReplyHub;
}

namespace jx {

class JxIoDispatcher {
public:
    // Hands a drain to the owner; false when the owner refused it (its pool is full).
    using Poster = std::function<bool(std::function<void()>)>;
    using Callback = std::function<void(int bits)>;

    // loopPoster hands work to the owning loop without ever refusing it (the application
    // passes a kept lane-0 post; empty: none); refusablePoster is the same loop's plain
    // lane-0 post, which a full pool refuses. loop is that loop's wait, whose epoll set
    // takes the descriptors watched with either poster (null: every watch on the waiter).
    // deferredPoster: the same loop's kept post on its lowest lane (empty: the loop poster
    // serves for it).
    explicit JxIoDispatcher(Poster loopPoster = {}, os::LoopWait* loop = nullptr, Poster refusablePoster = {},
                            Poster deferredPoster = {});
    ~JxIoDispatcher(); // shutdown()
    JxIoDispatcher(const JxIoDispatcher&) = delete;
    JxIoDispatcher& operator=(const JxIoDispatcher&) = delete;

    // Watches handle (which must stay open until unwatched). An empty poster runs the
    // drain on the waiter thread. With one of the loop's posters the waiter only marks
    // the watch ready and wakes the owning loop, which hands the drain over itself. Returns the watch id, or 0 for an empty callback, a
    // closed handle, a refused registration (logged) or after shutdown.
    [[nodiscard]] std::uint64_t watchHandle(os::Waitable& handle, Poster poster, Callback callback);
    // watchHandle with the loop's poster, whose drains the loop runs itself, on its own
    // thread in the turn that finds the handle set, instead of posting them to a fiber
    // for a later turn: for callbacks that only hand what they take on (they must not
    // block or suspend). 0 also where the dispatcher has no loop poster.
    [[nodiscard]] std::uint64_t watchHandleAtOnce(os::Waitable& handle, Callback callback);
    // Watches handle, which another owner's registration with the process's waiter
    // (os::WaitRegistration) watches too: while this loop can sleep on words
    // (watchesOnWords_) it takes the handle itself and runs callback at once on its own
    // thread (a callback made for the waiter thread: it must not block or suspend); the
    // owner leases its registration out while it knows this loop turns, and the waiter
    // goes on once the lease ends. The registration stays its owner's, who unwatches
    // this before removing it.
    [[nodiscard]] std::uint64_t borrowRegistration(os::Waitable& handle, std::uint64_t registration,
                                                   Callback callback);
    // For the RPC reply hub, which leases its registration out while this is true: whether
    // the loop takes its handle watches itself now (any thread).
    bool watchesOnWords_(JxBadge<ipc::detail::RpcReplyHub>) const noexcept { return watchesOnWords_(); }
    // Watches a descriptor (a socket, which must stay open until unwatched) under the same
    // rules: one drain in flight, a refused drain retried by the loop. The callback gets
    // os::DescriptorWatch bits; after each drain the descriptor is armed again with the
    // interest then in force, so a level still set gives one more drain, not a spin.
    // With one of the loop's posters (or a copy) the descriptor joins the owning loop's
    // set: no thread hop, the loop hands the drain over in the turn that found it.
    // Level (loop-bound watches only; others stay one-shot): the descriptor stays armed
    // between drains, which saves a system call per drain; for owners that take what is
    // ready in each drain. A report that comes while a drain is still on its way quiets
    // the watch until that drain ends, so a drain held up (a suspended fiber) does not
    // spin the loop.
    enum class Arming { OneShot, Level };
    [[nodiscard]] std::uint64_t watchDescriptor(int fd, std::uint32_t interest, Poster poster, Callback callback,
                                                Arming arming = Arming::OneShot);
    // A one-shot watchDescriptor in the owning loop's set whose drain the loop runs itself,
    // in the turn that finds the descriptor ready (see watchHandleAtOnce: the callback
    // must not block or suspend). 0 where the dispatcher has no loop.
    [[nodiscard]] std::uint64_t watchDescriptorAtOnce(int fd, std::uint32_t interest, Callback callback);
    // Changes the interest of a descriptor watch (for instance Writable only while bytes
    // wait) and arms it with it. A level watch with no interest is one-shot until given
    // one again: an error or hang-up that lasts reports once, not at every wait.
    // Unknown ids: nothing.
    void setDescriptorInterest(std::uint64_t id, std::uint32_t interest);
    // Ends a watch: no callback of it starts after this returns, and a callback running
    // on another thread (the waiter thread or the owner's loop) has finished. Called on
    // the thread whose loop runs the drain, it cannot wait for a callback that a fiber
    // of that thread has suspended: that one finishes later, none starts. 0 or an
    // unknown id: nothing.
    void unwatch(std::uint64_t id);
    // Refuses new watches and ends every watch (the application's destruction).
    void shutdown();

    // The owner's poster for drains and for the work a drain schedules once per watch (a
    // TLS pump): lane 0, kept. Such work is bounded by the number of watches, so a full
    // pool makes it wait for a fiber; refusing it left sockets whose news had already
    // come with no drain at all, and their retries crowded out the work that frees fibers.
    const Poster& loopPoster() const noexcept { return loopPoster_; }
    // Kept as loopPoster, on a lane the loop serves after its drains: for costly work a
    // drain schedules (a TLS handshake step), so that a flood of it cannot hold back the
    // connections already served. Its turns alternate between the newest and the oldest
    // task: behind a backlog of such work a connection that just came is served next but
    // one, instead of waiting out the whole backlog, and the oldest is not starved.
    const Poster& deferredPoster() const noexcept { return deferredPoster_ ? deferredPoster_ : loopPoster_; }
    // The owner's plain lane-0 post (refused by a full pool, then retried by the loop),
    // for watches whose drains may wait their turn: the IPC notify and queue events.
    const Poster& refusableLoopPoster() const noexcept { return refusablePoster_; }

    struct Entry;

private:
    // The loop's side, driven by the owning application's turns.
    friend class JxCoreApplication;
    friend struct JxIoDispatcherTestAccess;

    bool watchesOnWords_() const noexcept { return lending_.load(std::memory_order_acquire); }
    // Owning loop, each turn: hands over again drains a poster refused earlier, oldest
    // first, at most a batch a turn and none after the first refused again.
    void retryRefused_();
    bool hasRefused_() const noexcept { return refusedCount_.load(std::memory_order_acquire) != 0; }
    // Owning loop, every turn and after each wait: hands over a drain for every watch the
    // set found ready (emptying the set's ready list) and for every marked handle watch.
    void serveReady_();
    // Whether the loop's set holds watches (a busy loop then looks at it now and then).
    bool hasLoopWatches_() const noexcept { return loopWatches_.load(std::memory_order_relaxed) != 0; }
    // Whether a waiter thread marked a loop-bound handle watch ready since the last
    // serveReady_ (the loop's re-check before it sleeps).
    bool hasMarked_() const noexcept { return marked_.load(std::memory_order_relaxed); }
    // Owning loop, every turn and before it arms: takes the loop-bound handle watches from
    // the waiter thread when its sleep can be on their words (canSleepOnWords), or gives
    // them back when it cannot; while lent, every turn takes them itself. True when the
    // sleep that follows is to be on words.
    bool lendToLoop_(bool canSleepOnWords);
    // Owning loop: the sleep itself, on the lent words when lendToLoop_ said so. An
    // unwatch from another thread wakes it and waits for it to end before it returns.
    void sleepLoop_(std::int64_t deadlineNs);

    void signalled_(const std::shared_ptr<Entry>& entry, int bits);
    std::uint64_t watchHandle_(os::Waitable& handle, Poster poster, Callback callback, bool atOnce);
    std::shared_ptr<Entry> adopt_(std::shared_ptr<Entry> entry);
    // False when the poster refused the drain (the entry then waits in refused_).
    bool handOver_(const std::shared_ptr<Entry>& entry);
    static void drain_(const std::shared_ptr<Entry>& entry);
    void unregister_(const std::shared_ptr<Entry>& entry);

    bool isLoopPoster_(const Poster& poster) const noexcept;
    // Waiter thread: queues a loop-bound watch whose drain it claimed, and wakes the loop.
    void mark_(const std::shared_ptr<Entry>& entry);
    void serveMarked_();
    void serveLent_();
    void forgetLent_(const std::shared_ptr<Entry>& entry);
    [[nodiscard]] std::uint64_t watchOnLoop_(std::shared_ptr<Entry> entry, int fd, std::uint32_t interest);
    static void quiet_(Entry& entry);

    static constexpr int kRetryBatch = 64;
    // Reports of a level watch while its drain is on its way before it is quieted.
    static constexpr int kQuietAfterRepeats = 3;

    // The type of loopPoster_, so that a copy handed back is known for the loop's own.
    struct LoopPost {
        const JxIoDispatcher* owner;
        Poster post;
        bool operator()(std::function<void()> work) const { return post(std::move(work)); }
    };

    Poster loopPoster_;
    Poster refusablePoster_;
    Poster deferredPoster_; // posts one runner for the deferred tasks below
    struct DeferredStack;
    std::shared_ptr<DeferredStack> deferred_;
    os::LoopWait* loop_ = nullptr;
    std::atomic<int> loopWatches_{0};
    struct Serving {
        std::shared_ptr<Entry> entry;
        std::uint32_t bits;
    };
    std::vector<Serving> serving_; // serveReady_'s scratch (owning loop)
    std::mutex markedMutex_;
    std::vector<std::shared_ptr<Entry>> markedEntries_; // loop-bound handle watches found signalled
    std::vector<std::shared_ptr<Entry>> markedTaken_;   // serveReady_'s scratch (owning loop)
    std::atomic<bool> marked_{false};
    // Loop-bound handle watches the loop may sleep on. Added ones wait in newHandles_
    // (under mutex_: an adder must not wait for a sleeping loop); lentMutex_ guards the
    // rest and is held by the loop while it sleeps on the lent words.
    std::vector<std::shared_ptr<Entry>> newHandles_;
    std::atomic<bool> hasNewHandles_{false};
    std::mutex lentMutex_;
    std::vector<std::shared_ptr<Entry>> loopHandles_;
    std::vector<os::Waitable*> lentObjects_;
    std::vector<std::shared_ptr<Entry>> lentTaken_; // serveLent_'s scratch (owning loop)
    std::atomic<bool> lending_{false};
    std::atomic<int> loopHandleCount_{0}; // loopHandles_.size()
    std::atomic<int> forgetters_{0}; // threads waiting in forgetLent_ for lentMutex_
    std::atomic<std::thread::id> loopThread_{};
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Entry>> entries_;
    std::deque<std::shared_ptr<Entry>> refused_; // each entry at most once (Entry::awaitingRetry)
    std::atomic<int> refusedCount_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> nextId_{1};
};

} // namespace jx
