// IpcNames.h: the wire texts of the shared-memory IPC: the name hash, hexadecimal and
// sanitised name parts, section names, reserved channel names and the thread's client id.
//   JxString section = jx::ipc::detail::signalShmName("vpn", "/agent", "authState");
//   jx::ipc::detail::ScopedThreadClientId as("/agent/config");
// Any thread. Every text here is a protocol: one byte of difference and two processes
// no longer meet.
#pragma once
#include "core/types/JxString.h"

#include <cstdint>

namespace jx::ipc {

// The address of an IPC object: its domain, then its object path. Signals keep a pointer
// to one, so it must outlive them.
struct ObjectAddress {
    JxString domain;
    JxString object;
};

namespace detail {

// FNV-1a 64 over the bytes, with the framework's own offset basis.
std::uint64_t hash64(const JxString& text) noexcept;
// 16 lower-case hexadecimal digits.
JxString toHex16(std::uint64_t value);
// The domain part of a table section name: [A-Za-z0-9._-] kept, anything else '_',
// underscores trimmed, "root" when empty, long results cut to 32 bytes plus a hash.
JxString sanitizeName(const JxString& name);
// "jx_sig_" + toHex16(hash64(domain|object|name)).
JxString signalShmName(const JxString& domain, const JxString& object, const JxString& name);
// domain|object|signal: the registry key text and the text that names the section.
JxString channelKeyText(const JxString& domain, const JxString& object, const JxString& signal);

// "__jx_ipc__" and "__registryChanged__".
const JxString& reservedObjectName();
const JxString& registryChangedSignalName();

// The calling thread's client identity (empty unless a scope sets it).
JxString& threadClientId();

// Sets the thread's client identity for a scope and restores the previous one.
class ScopedThreadClientId {
public:
    explicit ScopedThreadClientId(JxString id);
    ~ScopedThreadClientId();
    ScopedThreadClientId(const ScopedThreadClientId&) = delete;
    ScopedThreadClientId& operator=(const ScopedThreadClientId&) = delete;

private:
    JxString saved_;
};

// Field widths of the registry tables; longer names are refused where they would be
// stored cut and then never match.
inline constexpr std::size_t kMaxDomainBytes = 63;
inline constexpr std::size_t kMaxObjectBytes = 63;
inline constexpr std::size_t kMaxSignalBytes = 159;

// Throws std::runtime_error "IPC name too long" when the domain or object passes 63
// bytes or the signal 159; with a subscriber object, also when signal, NUL and
// subscriber object together pass 159.
void checkNameLengths(const JxString& domain, const JxString& object, const JxString& signal,
                      const JxString* subscriberObject = nullptr);

} // namespace detail
} // namespace jx::ipc
