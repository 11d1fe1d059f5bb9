// JxCallbackGuard.h: the one place where exceptions stop at a loop boundary.
//   jx::detail::runGuarded(task, jx::detail::kFiberPoolLog);
// Any thread. Used by pooled fibers, timer ticks and IO-dispatcher drains.
#pragma once
#include <functional>
#include <string_view>

namespace jx::detail {

// Calls fn. A std::exception is logged under category as the error "Unhandled exception in
// fiber callback: " plus its text, anything else as "Unhandled unknown exception in fiber
// callback"; either way the call returns false. The fiber library's unwinding exception
// passes through, so a fiber being destroyed still unwinds.
bool runGuarded(const std::function<void()>& fn, std::string_view category) noexcept(false);

} // namespace jx::detail
