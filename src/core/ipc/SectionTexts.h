// SectionTexts.h: what a signal's or a queue's set-up says when its section, its "_init"
// mutex or a companion object cannot be had, in the words of this layer.
//   throw std::runtime_error(jx::ipc::detail::sectionOpenFailure(name, opened.text()));
// Any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace jx::ipc::detail {

// "cannot create or open shared section <name>: <why>"
std::string sectionOpenFailure(const std::string& name, const std::string& why);
// "cannot map shared section <name>: <why>"
std::string sectionMapFailure(const std::string& name, const std::string& why);
// An existing section made for a smaller layout.
std::string sectionTooSmall(const std::string& name, std::size_t have, std::size_t need);
// "cannot create or open mutex <name>_init: <why>"
std::string initMutexFailure(const std::string& name, const std::string& why);
// "cannot create or open <kind> <name>: <why>", kind "mutex", "semaphore" or "event": a
// companion object of a section (<section>_mtx, _sem, _evt).
std::string objectOpenFailure(const char* kind, const std::string& name, const std::string& why);
// "cannot subscribe to <channel>: the subscribers table of domain "<domain>" is full
// (<capacity> subscriptions)"
std::string subscribersFull(const std::string& domain, const std::string& channel, std::uint32_t capacity);

} // namespace jx::ipc::detail
