// Forward.h: declarations of the shared-memory IPC's classes.
#pragma once
#include <cstdint>

namespace jx::ipc {
struct ObjectAddress;
template <std::uint32_t Capacity>
class ShmMapping;
template <class... Args>
class Signal;
class SignalSubscription;
namespace detail {
struct PayloadReader;
struct PayloadWriter;
class ScopedThreadClientId;
class TableMapping;
template <std::uint32_t Capacity>
class AppsRegistryTable;
template <std::uint32_t Capacity>
class RegistryTable;
template <std::uint32_t Capacity>
class SubscribersRegistryTable;
} // namespace detail
} // namespace jx::ipc
