// PngWriter.h: the renderer's own PNG encoder: 8-bit RGB, no filter, one IDAT chunk whose
// zlib stream is made of stored (uncompressed) deflate blocks, so no compression library
// is needed and the bytes are fully determined by the pixels.
//   JxByteArray png = jx::encodePng(cairo_image_surface_get_data(s), w, h, stride);
//   if (png.isEmpty()) ...   // null bits, a size that is not positive, or too large
// Any thread; the CRC tables are built once, on first use.
#pragma once
#include "core/types/JxByteArray.h"

#include <cstddef>
#include <cstdint>

namespace jx {

// Source pixels are 4 bytes each, blue, green, red and an ignored byte (Cairo's RGB24 on
// little-endian), rows `stride` bytes apart, top row first.
//
// The PNG file in memory. Empty (null) when bits is null, a side or the stride is not
// positive, the stride is shorter than a row (width x 4), or the zlib stream would be
// longer than a chunk can state (2^31 - 1 bytes).
JxByteArray encodePng(const void* bits, int width, int height, int stride);

// The IDAT data alone: 78 01, stored blocks of 65535 bytes and a last one with the rest
// (possibly empty), the Adler-32 of the raw rows big-endian. Each raw row is a filter
// byte 0 and red, green, blue per pixel. Empty on the same input as encodePng.
JxByteArray encodeZlibStored(const void* bits, int width, int height, int stride);

// Cuts what it is fed into stored deflate blocks of exactly 65535 bytes, appended to the
// output as they fill; emitBlock(true) ends the stream with the bytes still pending.
// Pending bytes are written straight behind their block's header slot in the output,
// which emitBlock fills in, so each byte is copied once.
class StoredBlockWriter {
public:
    static constexpr std::size_t kBlockSize = 65535;

    explicit StoredBlockWriter(JxByteArray& output) noexcept : output_(output) {}

    void feed(const std::uint8_t* bytes, std::size_t length);
    // Header byte (1 final, 0 not), LEN and NLEN little-endian, then the pending bytes.
    void emitBlock(bool final);
    std::size_t pendingSize() const noexcept { return pending_; }

private:
    JxByteArray& output_;
    std::uint64_t headerAt_ = 0; // where the open block's header slot starts
    std::size_t pending_ = 0;
    bool open_ = false;
};

// The reflected CRC-32 of PNG (polynomial 0xEDB88320) over length more bytes. The register
// is passed in and returned uncomplemented: start with 0xFFFFFFFF, store ~result.
std::uint32_t crc32Update(std::uint32_t crc, const void* bytes, std::size_t length) noexcept;

// Appends the 4 bytes of value, most significant first.
void appendBigEndian32(JxByteArray& array, std::uint32_t value);

namespace detail {

// The zlib stream's length for a picture (0 when width or height is not positive); 2^64
// bounds it, so the caller can compare it with a chunk's limit.
std::uint64_t storedZlibSize(int width, int height) noexcept;

} // namespace detail

} // namespace jx
