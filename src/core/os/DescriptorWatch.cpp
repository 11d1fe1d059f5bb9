/*
 * Runs callbacks for descriptor events on one thread that waits in epoll. add stores a callback
 * under an id that travels inside the epoll event, and run_ looks that id up under mutex_ for each
 * event, so an event for a removed entry is dropped. Callbacks run with mutex_ released and may
 * therefore call add, rearm or remove. running_ names the entry being called, which lets remove
 * wait for it through idle_.
 */
#include "core/os/DescriptorWatch.h"

#include "core/os/EpollBits.h"
#include "core/os/Report.h"
#include "core/os/SystemError.h"
#include "core/os/ThreadSetup.h"

#include <cerrno>
#include <stdexcept>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace jx::os {

struct DescriptorWatch::Entry {
    int fd = -1;
    Callback callback;
};

using detail::bitsOf;
using detail::epollEventsOf;

DescriptorWatch::DescriptorWatch()
{
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0)
        throw std::runtime_error(detail::callError("epoll_create1", errno));
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        // The text is built before close, which may change errno.
        const std::string text = detail::callError("eventfd", errno);
        ::close(epollFd_);
        throw std::runtime_error(text);
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0; // the wake-up descriptor
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
    thread_ = std::thread([this] { run_(); });
}

DescriptorWatch::~DescriptorWatch()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // stopping_ is set before this write, so the thread finds it true once woken. The descriptors
    // are closed only after the join, as the thread uses them until then.
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    ::close(wakeFd_);
    ::close(epollFd_);
}

DescriptorWatch& DescriptorWatch::process()
{
    static DescriptorWatch watch;
    return watch;
}

WithStatus<std::uint64_t> DescriptorWatch::add(int fd, std::uint32_t interest, Callback callback)
{
    if (fd < 0 || !callback)
        return {0, Status::failure("no descriptor or no callback")};
    auto entry = std::make_shared<Entry>();
    entry->fd = fd;
    entry->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    epoll_event ev{};
    ev.events = epollEventsOf(interest);
    ev.data.u64 = id;
    // The kernel may report the descriptor at once, but run_ needs mutex_ for its lookup and so
    // cannot look for the id before it is in entries_.
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0)
        return {0, Status::fromErrno("epoll_ctl", errno)};
    entries_.emplace(id, std::move(entry));
    return {id, Status()};
}

bool DescriptorWatch::rearm(std::uint64_t id, std::uint32_t interest)
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return false;
    epoll_event ev{};
    ev.events = epollEventsOf(interest);
    // EPOLL_CTL_MOD replaces the stored data as well as the events, so the id must be given again.
    ev.data.u64 = id;
    return ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, it->second->fd, &ev) == 0;
}

void DescriptorWatch::remove(std::uint64_t id)
{
    // 0 is the id a failed add returns, so its result can be passed here unchecked.
    if (id == 0)
        return;
    std::unique_lock lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    // A descriptor closed already has left the set by itself; ENOENT/EBADF are fine.
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second->fd, nullptr);
    entries_.erase(it);
    // A callback that removes an entry runs on this thread; waiting for its own end would never
    // finish.
    if (std::this_thread::get_id() == thread_.get_id())
        return;
    // The entry is already erased, so no new call can start; once this wait ends, the callback is
    // not running either.
    idle_.wait(lock, [&] { return running_ != id; });
}

void DescriptorWatch::run_()
{
    prepareThreadForCrashReports(); // socket callbacks run here: an overflow still reports
    epoll_event events[64];
    for (;;) {
        const int n = ::epoll_wait(epollFd_, events, 64, -1);
        {
            // Checked before the batch is handled, so events reported together with the stop are
            // not delivered. A failed wait (n is -1) skips the loop below and waits again.
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == 0) {
                std::uint64_t count = 0;
                (void)!::read(wakeFd_, &count, sizeof count);
                continue;
            }
            std::shared_ptr<Entry> entry;
            {
                std::lock_guard lock(mutex_);
                const auto it = entries_.find(id);
                if (it == entries_.end())
                    continue; // removed after the kernel reported it
                // This shared copy keeps the callback alive while it runs, even if it removes its
                // own entry.
                entry = it->second;
                running_ = id;
            }
            // An exception leaving the thread function would end the process, so it is reported
            // and the loop goes on.
            try {
                entry->callback(bitsOf(events[i].events));
            } catch (const std::exception& e) {
                report("jx.core.os", std::string("descriptor watch callback failed: ") + e.what());
            } catch (...) {
                report("jx.core.os", "descriptor watch callback failed");
            }
            {
                std::lock_guard lock(mutex_);
                running_ = 0;
            }
            idle_.notify_all();
        }
    }
}

} // namespace jx::os
