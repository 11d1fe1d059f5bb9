/*
 * Builds the texts and hashes by which separate processes arrive at the same section names and
 * registry keys, and checks that names fit the tables' fields. A signal's section name is made in
 * three steps: the key text, its 64-bit hash, then 16 hexadecimal digits. The thread's client
 * identity is a thread-local string that ScopedThreadClientId swaps in and out.
 */
#include "core/ipc/IpcNames.h"

#include <new>
#include <stdexcept>

namespace jx::ipc::detail {

std::uint64_t hash64(const JxString& text) noexcept
{
    std::uint64_t h = 0x14650FB0739D0383ull;
    for (const char c : text) {
        // The cast stops a byte such as 0xC3 from being sign-extended where char is signed, which
        // would give a different hash there.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

JxString toHex16(std::uint64_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    JxString out(16, '0');
    // Filled from the right, lowest four bits first: 0x2f gives fourteen zeros, then "2f".
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xfu];
        value >>= 4;
    }
    return out;
}

JxString sanitizeName(const JxString& name)
{
    JxString out = name;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                          u == '.' || u == '_' || u == '-';
        if (!keep) {
            c = '_';
        }
    }
    // "/agent/" has become "_agent_" by now and leaves as "agent"; a name with nothing but
    // underscores becomes "root".
    const std::size_t first = out.find_first_not_of('_');
    if (first == std::string::npos) {
        return JxString("root");
    }
    const std::size_t last = out.find_last_not_of('_');
    out = JxString(out.substr(first, last - first + 1));
    if (out.size() > 32) {
        // The hash is taken over the untouched name, so long names that share their first 32 bytes
        // stay apart. The result has 32 + 1 + 16 = 49 bytes.
        out = JxString(out.substr(0, 32)) + "_" + toHex16(hash64(name));
    }
    return out;
}

JxString channelKeyText(const JxString& domain, const JxString& object, const JxString& signal)
{
    return domain + "|" + object + "|" + signal;
}

JxString signalShmName(const JxString& domain, const JxString& object, const JxString& name)
{
    return JxString("jx_sig_") + toHex16(hash64(channelKeyText(domain, object, name)));
}

namespace {

// Heartbeats on the fallback thread can still publish while the exit handlers destroy
// statics, so the reserved names are built in static storage and never destroyed.
template <const char* Text>
const JxString& immortalName()
{
    alignas(JxString) static unsigned char storage[sizeof(JxString)];
    static const JxString* const name = new (storage) JxString(Text);
    return *name;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kReservedObject[] = "__jx_ipc__";
constexpr char kRegistryChanged[] = "__registryChanged__";

} // namespace

const JxString& reservedObjectName()
{
    return immortalName<kReservedObject>();
}

const JxString& registryChangedSignalName()
{
    return immortalName<kRegistryChanged>();
}

JxString& threadClientId()
{
    thread_local JxString id;
    return id;
}

ScopedThreadClientId::ScopedThreadClientId(JxString id) : saved_(threadClientId())
{
    threadClientId() = std::move(id);
}

ScopedThreadClientId::~ScopedThreadClientId()
{
    threadClientId() = std::move(saved_);
}

void checkNameLengths(const JxString& domain, const JxString& object, const JxString& signal,
                      const JxString* subscriberObject)
{
    bool tooLong = domain.size() > kMaxDomainBytes || object.size() > kMaxObjectBytes ||
                   signal.size() > kMaxSignalBytes;
    if (subscriberObject != nullptr && !subscriberObject->empty()) {
        // The added 1 is the separator byte: a signal of 100 bytes leaves room for a subscriber
        // object of 58, and 59 throws.
        tooLong = tooLong || signal.size() + 1 + subscriberObject->size() > kMaxSignalBytes;
    }
    if (tooLong) {
        throw std::runtime_error("IPC name too long");
    }
}

} // namespace jx::ipc::detail
