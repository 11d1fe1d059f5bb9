// EpollBits.h: the readiness bits of a descriptor watch in epoll's terms, both ways.
//   ev.events = jx::os::detail::epollEventsOf(DescriptorWatch::Readable);
//   const std::uint32_t bits = jx::os::detail::bitsOf(ev.events);
#pragma once
#include "core/os/DescriptorWatch.h"

#include <cstdint>
#include <sys/epoll.h>

namespace jx::os::detail {

// One-shot: a level that stays set costs one report per re-arm. The peer's close is news
// for a reader only: asked without reading, the lasting report would fire at every re-arm.
// Level-triggered (oneShot false) for a watch whose owner takes what is ready in the turn
// that found it: no re-arm call per report.
inline std::uint32_t epollEventsOf(std::uint32_t interest, bool oneShot = true) noexcept
{
    std::uint32_t events = oneShot ? static_cast<std::uint32_t>(EPOLLONESHOT) : 0U;
    if (interest & DescriptorWatch::Readable)
        events |= EPOLLIN | EPOLLRDHUP;
    if (interest & DescriptorWatch::Writable)
        events |= EPOLLOUT;
    return events;
}

inline std::uint32_t bitsOf(std::uint32_t events) noexcept
{
    std::uint32_t bits = 0;
    if (events & EPOLLIN)
        bits |= DescriptorWatch::Readable;
    if (events & EPOLLOUT)
        bits |= DescriptorWatch::Writable;
    if (events & EPOLLRDHUP)
        bits |= DescriptorWatch::PeerClosed;
    if (events & EPOLLERR)
        bits |= DescriptorWatch::Error;
    if (events & EPOLLHUP)
        bits |= DescriptorWatch::HangUp;
    return bits;
}

} // namespace jx::os::detail
