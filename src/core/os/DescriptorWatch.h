// DescriptorWatch.h: callbacks on a waiter thread when a descriptor becomes ready (epoll);
// what the IO dispatcher builds its watches on for threads without a loop and for
// posters that are not a loop (a loop's own descriptors sit in its LoopWait).
//   auto added = jx::os::DescriptorWatch::process().add(fd, DescriptorWatch::Readable, cb);
//   jx::os::DescriptorWatch::process().rearm(added.value, DescriptorWatch::Readable); // after draining
//   jx::os::DescriptorWatch::process().remove(added.value);
// add, rearm and remove from any thread. A watch is one-shot: after its callback ran it
// stays quiet until rearm, so a level that stays set (unread bytes, a lasting error)
// costs one callback per rearm, never a spinning thread. Errors and hang-ups are
// reported whatever the interest; a peer's close only with Readable.
#pragma once
#include "core/os/Status.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace jx::os {

class DescriptorWatch {
public:
    // Readiness bits, both the interest and what a callback receives.
    enum Bits : std::uint32_t { Readable = 1, Writable = 2, PeerClosed = 4, Error = 8, HangUp = 16 };
    using Callback = std::function<void(std::uint32_t bits)>;

    // Throws std::runtime_error when epoll or its wake-up descriptor cannot be made.
    DescriptorWatch();
    // Stops the waiter thread; registrations left are dropped.
    ~DescriptorWatch();
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

    // The process's watch, started on first use and stopped at exit.
    static DescriptorWatch& process();

    // Watches fd (which must stay open until removed) for interest (Readable, Writable;
    // PeerClosed comes with Readable). Gives the id, never 0; 0 on failure.
    [[nodiscard]] WithStatus<std::uint64_t> add(int fd, std::uint32_t interest, Callback callback);
    // Arms the watch again with this interest. False for an unknown id or a refused call.
    bool rearm(std::uint64_t id, std::uint32_t interest);
    // After it returns the callback does not start again, and one running on another
    // thread has finished (from the callback itself it returns at once). 0 or unknown: nothing.
    void remove(std::uint64_t id);

private:
    struct Entry;
    void run_();

    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Entry>> entries_;
    std::uint64_t nextId_ = 1;
    std::uint64_t running_ = 0; // the id whose callback runs now, 0 for none
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace jx::os
