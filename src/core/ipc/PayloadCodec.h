// PayloadCodec.h: the bounded codec of IPC messages: little-endian integers, bool as one
// byte, a text as a u32 byte count and its bytes, arguments in order, at most 4096 bytes.
//   std::uint8_t buf[kPayloadCapacity];
//   PayloadWriter w{buf, sizeof buf};
//   if (w.writeArgs(id, text)) send(buf, w.pos);
// One thread per writer or reader. Every write and read checks its bound first and
// answers false instead of passing it; nothing here throws on bad data.
#pragma once
#include "core/types/JxString.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

    // With the room checked by the caller: no bound is looked at again.
    void putU64(std::uint64_t value) noexcept;
    void putU32(std::uint32_t value) noexcept;
    void putBytes(const void* data, std::uint64_t n) noexcept;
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
// The same with the room checked once for the whole list (see writeArgs).
inline void put(PayloadWriter& w, int v) { w.putU32(static_cast<std::uint32_t>(v)); }
inline void put(PayloadWriter& w, unsigned int v) { w.putU32(v); }
inline void put(PayloadWriter& w, unsigned long v) { w.putU64(v); }
inline void put(PayloadWriter& w, unsigned long long v) { w.putU64(v); }
inline void put(PayloadWriter& w, bool v)
{
    const std::uint8_t byte = v ? 1 : 0;
    w.putBytes(&byte, 1);
}
inline void put(PayloadWriter& w, const JxString& v)
{
    w.putU32(static_cast<std::uint32_t>(v.size()));
    w.putBytes(v.data(), v.size());
}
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

namespace codec {

// Fixed-width fields are stored little-endian whatever the host order; on a
// little-endian host that is one copy.
template <class T>
inline void storeLittle(std::uint8_t* at, T value) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, sizeof(T));
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            at[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
        }
    }
}

template <class T>
inline T loadLittle(const std::uint8_t* at) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        T v;
        std::memcpy(&v, at, sizeof(T));
        return v;
    } else {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
        }
        return static_cast<T>(v);
    }
}

} // namespace codec

inline void PayloadWriter::putU64(std::uint64_t value) noexcept
{
    codec::storeLittle(buffer + pos, value);
    pos += 8;
}

inline void PayloadWriter::putU32(std::uint32_t value) noexcept
{
    codec::storeLittle(buffer + pos, value);
    pos += 4;
}

inline void PayloadWriter::putBytes(const void* data, std::uint64_t n) noexcept
{
    if (n != 0) {
        std::memcpy(buffer + pos, data, n);
    }
    pos += n;
}

inline bool PayloadWriter::writeU64(std::uint64_t value) noexcept
{
    if (capacity < 8 || pos > capacity - 8) {
        return false;
    }
    putU64(value);
    return true;
}

inline bool PayloadWriter::writeU32(std::uint32_t value) noexcept
{
    if (capacity < 4 || pos > capacity - 4) {
        return false;
    }
    putU32(value);
    return true;
}

inline bool PayloadReader::readU64(std::uint64_t& out) noexcept
{
    if (inputSize < 8 || pos > inputSize - 8) {
        return false;
    }
    out = codec::loadLittle<std::uint64_t>(input + pos);
    pos += 8;
    return true;
}

inline bool PayloadReader::readU32(std::uint32_t& out) noexcept
{
    if (inputSize < 4 || pos > inputSize - 4) {
        return false;
    }
    out = codec::loadLittle<std::uint32_t>(input + pos);
    pos += 4;
    return true;
}

template <class... Args>
bool PayloadWriter::writeArgs(const Args&... args)
{
    // The common message fits: one look at the room for all of it, then plain stores.
    // One that does not goes field by field, so it stops where it stopped before.
    const std::uint64_t size = encodedSizeOf(args...);
    if (size <= capacity && pos <= capacity - size) {
        (put(*this, args), ...);
        return true;
    }
    return (encode(*this, args) && ...);
}

template <class... Args>
bool PayloadReader::readArgs(std::tuple<Args...>& out)
{
    return std::apply([this](auto&... element) { return (decode(*this, element) && ...); }, out);
}

} // namespace jx::ipc::detail
