/*
 * Encodes and decodes IPC payload fields through a cursor that moves only after its bound check
 * passes. Signed integers, bools and texts are built on the u32 and raw byte calls, so a failed
 * inner call returns false straight up.
 */
#include "core/ipc/PayloadCodec.h"

#include <cstring>

namespace jx::ipc::detail {

bool PayloadWriter::writeBytes(const void* data, std::uint64_t n) noexcept
{
    // Subtracting from capacity avoids the wrap that pos + n could have. With capacity 4096 and n
    // 8, pos may be at most 4088.
    if (n > capacity || pos > capacity - n) {
        return false;
    }
    putBytes(data, n);
    return true;
}

bool PayloadWriter::writeI32(std::int32_t value) noexcept
{
    return writeU32(static_cast<std::uint32_t>(value));
}

bool PayloadWriter::writeBool(bool value) noexcept
{
    const std::uint8_t byte = value ? 1 : 0;
    return writeBytes(&byte, 1);
}

bool PayloadWriter::writeString(const JxString& text) noexcept
{
    // The count field has 32 bits; a longer size would be cut by the cast below and no longer
    // match its bytes.
    if (text.size() > 0xffffffffull) {
        return false;
    }
    if (!writeU32(static_cast<std::uint32_t>(text.size()))) {
        return false;
    }
    return writeBytes(text.data(), text.size());
}

bool PayloadReader::readBytes(void* out, std::uint64_t n) noexcept
{
    if (n > inputSize || pos > inputSize - n) {
        return false;
    }
    // memcpy needs valid pointers even for zero bytes, so an empty read skips it.
    if (n != 0) {
        std::memcpy(out, input + pos, n);
    }
    pos += n;
    return true;
}

bool PayloadReader::readI32(std::int32_t& out) noexcept
{
    std::uint32_t u = 0;
    if (!readU32(u)) {
        return false;
    }
    out = static_cast<std::int32_t>(u);
    return true;
}

bool PayloadReader::readByte(std::uint8_t& out) noexcept
{
    return readBytes(&out, 1);
}

bool PayloadReader::readBool(bool& out) noexcept
{
    std::uint8_t byte = 0;
    if (!readByte(byte)) {
        return false;
    }
    out = byte != 0;
    return true;
}

bool PayloadReader::readString(JxString& out)
{
    std::uint32_t n = 0;
    if (!readU32(n)) {
        return false;
    }
    // The successful readU32 left pos at or below inputSize, so this subtraction cannot wrap.
    if (n > inputSize - pos) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(input + pos), n);
    pos += n;
    return true;
}

bool decode(PayloadReader& r, unsigned long& v)
{
    std::uint64_t u = 0;
    if (!r.readU64(u)) {
        return false;
    }
    v = static_cast<unsigned long>(u);
    return true;
}

bool decode(PayloadReader& r, unsigned long long& v)
{
    std::uint64_t u = 0;
    if (!r.readU64(u)) {
        return false;
    }
    v = u;
    return true;
}

} // namespace jx::ipc::detail
