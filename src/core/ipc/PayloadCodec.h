// PayloadCodec.h: the bounded codec of IPC messages: little-endian integers, bool as one
// byte, a text as a u32 byte count and its bytes, arguments in order, at most 4096 bytes.
//   std::uint8_t buf[kPayloadCapacity];
//   PayloadWriter w{buf, sizeof buf};
//   if (w.writeArgs(id, text)) send(buf, w.pos);
// One thread per writer or reader. Every write and read checks its bound first and
// answers false instead of passing it; nothing here throws on bad data.
#pragma once
#include "core/types/JxString.h"

#include <cstddef>
#include <cstdint>
#include <tuple>

namespace jx::ipc::detail {

inline constexpr std::size_t kPayloadCapacity = 4096;

struct PayloadWriter {
    std::uint8_t* buffer = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t pos = 0;

    [[nodiscard]] bool writeU64(std::uint64_t value) noexcept;
    [[nodiscard]] bool writeU32(std::uint32_t value) noexcept;
    [[nodiscard]] bool writeI32(std::int32_t value) noexcept;
    [[nodiscard]] bool writeBool(bool value) noexcept;
    // False when the count does not fit (nothing written) or the bytes do not (the count
    // stays written; the caller drops the buffer).
    [[nodiscard]] bool writeString(const JxString& text) noexcept;
    [[nodiscard]] bool writeBytes(const void* data, std::uint64_t n) noexcept;
    // Every argument in order; false at the first that does not fit.
    template <class... Args>
    [[nodiscard]] bool writeArgs(const Args&... args);
};

struct PayloadReader {
    const std::uint8_t* input = nullptr;
    std::uint64_t inputSize = 0;
    std::uint64_t pos = 0;

    [[nodiscard]] bool readU64(std::uint64_t& out) noexcept;
    [[nodiscard]] bool readU32(std::uint32_t& out) noexcept;
    [[nodiscard]] bool readI32(std::int32_t& out) noexcept;
    // Any non-zero byte is true.
    [[nodiscard]] bool readBool(bool& out) noexcept;
    [[nodiscard]] bool readByte(std::uint8_t& out) noexcept;
    [[nodiscard]] bool readBytes(void* out, std::uint64_t n) noexcept;
    // The count is checked against the remaining bytes before the text is built; on a
    // short text the position stays after the count and out keeps its value.
    [[nodiscard]] bool readString(JxString& out);
    // Element 0 first; false at the first that does not decode. Trailing bytes are fine.
    template <class... Args>
    [[nodiscard]] bool readArgs(std::tuple<Args...>& out);
};

// The codec of each argument type: free overloads; other types stop the build.
template <class T>
bool encode(PayloadWriter&, const T&)
{
    static_assert(sizeof(T) == 0, "no IPC encoding for this argument type");
    return false;
}
template <class T>
bool decode(PayloadReader&, T&)
{
    static_assert(sizeof(T) == 0, "no IPC decoding for this argument type");
    return false;
}
inline bool encode(PayloadWriter& w, int v) { return w.writeI32(v); }
inline bool encode(PayloadWriter& w, unsigned int v) { return w.writeU32(v); }
inline bool encode(PayloadWriter& w, unsigned long v) { return w.writeU64(v); }
inline bool encode(PayloadWriter& w, unsigned long long v) { return w.writeU64(v); }
inline bool encode(PayloadWriter& w, bool v) { return w.writeBool(v); }
inline bool encode(PayloadWriter& w, const JxString& v) { return w.writeString(v); }
inline bool decode(PayloadReader& r, int& v) { return r.readI32(v); }
inline bool decode(PayloadReader& r, unsigned int& v) { return r.readU32(v); }
bool decode(PayloadReader& r, unsigned long& v);
bool decode(PayloadReader& r, unsigned long long& v);
inline bool decode(PayloadReader& r, bool& v) { return r.readBool(v); }
inline bool decode(PayloadReader& r, JxString& v) { return r.readString(v); }

// The bytes an argument list encodes to, whether or not it fits a payload.
inline std::uint64_t encodedSize(int) { return 4; }
inline std::uint64_t encodedSize(unsigned int) { return 4; }
inline std::uint64_t encodedSize(unsigned long) { return 8; }
inline std::uint64_t encodedSize(unsigned long long) { return 8; }
inline std::uint64_t encodedSize(bool) { return 1; }
inline std::uint64_t encodedSize(const JxString& v) { return 4 + v.size(); }
template <class... Args>
std::uint64_t encodedSizeOf(const Args&... args)
{
    return (std::uint64_t{0} + ... + encodedSize(args));
}

// Details

template <class... Args>
bool PayloadWriter::writeArgs(const Args&... args)
{
    return (encode(*this, args) && ...);
}

template <class... Args>
bool PayloadReader::readArgs(std::tuple<Args...>& out)
{
    return std::apply([this](auto&... element) { return (decode(*this, element) && ...); }, out);
}

} // namespace jx::ipc::detail
