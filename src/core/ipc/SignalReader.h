// SignalReader.h: a process's reads of one signal's latest value, shared by the
// subscriptions that one Signal made there. The first drain to find a new seq copies the
// value under the channel mutex; the others take that copy for the same seq. A process
// with many subscriptions then takes the channel mutex once per publication, not once per
// subscription, and holds one handle of it (each handle is a lock on the mutex's file,
// which every lock call of every process walks).
//   auto reader = std::make_shared<SignalReader>(section + "_mtx");
//   SignalReader::Value v = reader->read(*mapping->layout(), buffer);
// Any thread: reads are one at a time.
#pragma once
#include "core/ipc/PayloadCodec.h"
#include "core/ipc/SignalSection.h"
#include "core/os/NamedMutex.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace jx::ipc::detail {

class SignalReader {
public:
    // Throws std::runtime_error "cannot create or open mutex <name>: <reason>".
    explicit SignalReader(const std::string& mutexName);
    SignalReader(const SignalReader&) = delete;
    SignalReader& operator=(const SignalReader&) = delete;

    struct Value {
        bool read = false;      // false: the mutex was busy, nothing was read
        std::uint64_t seq = 0;  // the seq the bytes were published under
        std::uint32_t len = 0;  // bytes copied: 0 for an empty or a wild length
    };
    // The value present now, copied into out (kPayloadCapacity bytes).
    [[nodiscard]] Value read(SignalLayout& layout, std::uint8_t* out);

private:
    std::mutex lock_;
    os::NamedMutex mutex_;
    Value cached_;
    std::uint8_t bytes_[kPayloadCapacity];
};

} // namespace jx::ipc::detail
