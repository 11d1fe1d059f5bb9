/*
 * Keeps a half-closed socket alive in a shared Linger record while the peer's remaining bytes are
 * read and dropped. The loop's watch callback drains on readiness and holds the record; a timer
 * chain holds it only weakly and enforces the two time limits. Whichever finishes first calls end,
 * which posts the unwatch and the closing to the loop.
 */
#include "core/io/JxLingeringClose.h"

#include "core/os/DescriptorWatch.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>

#include <sys/socket.h>

namespace jx::detail {
namespace {

using LingerClock = std::chrono::steady_clock;
constexpr auto kLingerQuiet = std::chrono::milliseconds(300);
constexpr auto kLingerBound = std::chrono::milliseconds(2000);

struct Linger : std::enable_shared_from_this<Linger> {
    JxCoreApplication* app = nullptr;
    os::FileHandle socket;
    std::uint64_t watch = 0;
    LingerClock::time_point start = LingerClock::now();
    LingerClock::time_point lastByte = start;
    bool ended = false;

    // Takes what waits; true once the peer's end (or a failure) came.
    bool drain()
    {
        char buffer[16384];
        for (;;) {
            // A result of 0 is the peer's end and returns true, as does an error other than an
            // interruption or an empty queue. Received bytes restart the quiet period but never
            // the whole bound.
            const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                lastByte = LingerClock::now();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        }
    }
    void end()
    {
        // The callback and the timer can both get here; the flag lets one cleanup be posted.
        if (ended)
            return;
        ended = true;
        // Not inside the watch's own callback, which holds this record.
        app->post([self = shared_from_this()] {
            // Unwatched before the reset, so the descriptor number cannot be reused while it is
            // still watched.
            self->app->ioDispatcher().unwatch(std::exchange(self->watch, 0));
            self->socket.reset();
        });
    }
    // Looks again when the quiet or the whole bound can next be over.
    void scheduleCheck()
    {
        // With the last byte at 1900 ms, the quiet would end at 2200 but the bound at 2000, so the
        // next check is due at 2000. Waits under 1000 microseconds are raised to that, also when
        // the due time has passed.
        const LingerClock::time_point due = std::min(start + kLingerBound, lastByte + kLingerQuiet);
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(due - LingerClock::now());
        app->addTimer(
            [weak = weak_from_this()] {
                const std::shared_ptr<Linger> self = weak.lock();
                if (!self || self->ended)
                    return;
                const LingerClock::time_point now = LingerClock::now();
                if (now >= self->start + kLingerBound || now >= self->lastByte + kLingerQuiet)
                    self->end();
                else
                    self->scheduleCheck();
            },
            std::max<std::int64_t>(wait.count(), 1000), true, 0);
    }
};

} // namespace

void closeLingering(os::FileHandle socket)
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (!socket.valid() || app == nullptr)
        return;
    (void)::shutdown(socket.get(), SHUT_WR);
    auto linger = std::make_shared<Linger>();
    linger->app = app;
    linger->socket = std::move(socket);
    if (linger->drain())
        return; // the peer had closed already
    const int fd = linger->socket.get();
    linger->watch = app->ioDispatcher().watchDescriptor(fd, os::DescriptorWatch::Readable, app->ioDispatcher().loopPoster(),
                                                        [linger](int) {
                                                            // Readiness may still be reported between end and
                                                            // the posted unwatch; it is ignored then.
                                                            if (!linger->ended && linger->drain())
                                                                linger->end();
                                                        });
    if (linger->watch == 0)
        return;
    linger->scheduleCheck();
}

} // namespace jx::detail
