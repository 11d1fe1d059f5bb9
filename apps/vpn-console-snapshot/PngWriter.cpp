/*
 * Turns 4-byte blue-green-red pixels into a PNG held in memory, without compressing them.
 * encodePng checks the input, reserves the final size and appends signature, header chunk, data
 * chunk and end chunk in order. The data chunk comes from appendZlibStored, which converts one row
 * at a time, adds it to the Adler-32 sums and feeds it to a StoredBlockWriter working on the same
 * output array. The chunk's length is written before its data exists, so storedZlibSize must
 * predict the stream to the byte.
 */
#include "vpn-console-snapshot/PngWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace jx {
namespace {

// What a chunk's length field can state.
constexpr std::uint64_t kChunkLimit = 0x7FFFFFFFu;
// Adler-32 sums stay below 2^32 for this many bytes between reductions.
constexpr std::size_t kAdlerRun = 5552;
// The largest prime below 2^16. Sums reduced by it fit in 16 bits, so the two halves of the
// checksum can be packed into one 32-bit value.
constexpr std::uint32_t kAdlerBase = 65521;
// Signature, IHDR (25), the IDAT's length, type and CRC (12), IEND (12).
constexpr std::uint64_t kPngOverhead = 57;

// Table 0 is the byte table; table k advances a byte through k more zero bytes, so sixteen
// bytes are folded in one step with the same result as sixteen byte steps.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;

const CrcTables& crcTables()
{
    static const CrcTables tables = [] {
        CrcTables t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Eight shifts process one byte, lowest bit first. For n = 128 seven shifts bring c
            // down to 1, and the eighth gives 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        // Each table is derived from the one before it, so table 0 must be complete and k must
        // ascend.
        for (std::size_t k = 1; k < t.size(); ++k)
            for (std::size_t n = 0; n < 256; ++n)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
        return t;
    }();
    return tables;
}

std::uint32_t load32(const std::uint8_t* p) noexcept
{
    // memcpy lets p have any alignment; a cast and direct read would not.
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool acceptable(const void* bits, int width, int height, int stride) noexcept
{
    if (bits == nullptr || width <= 0 || height <= 0 || stride <= 0)
        return false;
    // Compared in 64 bits, because width * 4 overflows an int from 2^29 pixels on.
    if (static_cast<std::uint64_t>(stride) < static_cast<std::uint64_t>(width) * 4u)
        return false;
    // This bound also makes encodePng's cast of the stream size to 32 bits lossless.
    return detail::storedZlibSize(width, height) <= kChunkLimit;
}

void appendBigEndianTo(JxByteArray& array, std::uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    array.append(bytes, 4);
}

// a += byte, b += a for each byte, eight bytes a step: the same sums without the chain of
// one dependent addition per byte. n stays within one reduction run, so nothing overflows.
void addToAdler(const std::uint8_t* p, std::size_t n, std::uint32_t& a, std::uint32_t& b) noexcept
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // b has to be updated before a, since it needs the old a eight times. The first byte
        // enters all eight partial sums and the last only one. With a = 1, b = 0 and eight bytes
        // of 1, b becomes 8 + 36 = 44 and a becomes 9, as byte steps would give.
        b += 8 * a + 8u * p[i] + 7u * p[i + 1] + 6u * p[i + 2] + 5u * p[i + 3] + 4u * p[i + 4] + 3u * p[i + 5]
            + 2u * p[i + 6] + p[i + 7];
        a += 0u + p[i] + p[i + 1] + p[i + 2] + p[i + 3] + p[i + 4] + p[i + 5] + p[i + 6] + p[i + 7];
    }
    for (; i < n; ++i) {
        a += p[i];
        b += a;
    }
}

// The stream of encodeZlibStored appended to out, whose room the caller reserved.
void appendZlibStored(JxByteArray& out, const std::uint8_t* bits, int width, int height, int stride)
{
    const std::size_t rowLength = static_cast<std::size_t>(width) * 3u + 1u;
    std::vector<std::uint8_t> row(rowLength);
    // The zlib header. Its two bytes read as a big-endian number, 30721, are a multiple of 31 as
    // the format requires.
    out.append("\x78\x01", 2);
    StoredBlockWriter writer(out);
    // Adler-32 starts from a = 1 and b = 0, not from two zeros.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    std::size_t sinceReduction = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* to = row.data();
        *to++ = 0; // filter: none
        for (int x = 0; x < width; ++x, source += 4, to += 3) {
            to[0] = source[2];
            to[1] = source[1];
            to[2] = source[0];
        }
        for (std::size_t at = 0; at < rowLength;) {
            // A row is cut where the reduction run ends. At width 440 a row has 1321 bytes: four
            // rows make 5284, the fifth adds 268 to reach 5552, the sums are reduced, and its
            // other 1053 bytes open the next run.
            const std::size_t n = std::min(rowLength - at, kAdlerRun - sinceReduction);
            addToAdler(row.data() + at, n, a, b);
            at += n;
            sinceReduction += n;
            if (sinceReduction == kAdlerRun) {
                a %= kAdlerBase;
                b %= kAdlerBase;
                sinceReduction = 0;
            }
        }
        writer.feed(row.data(), rowLength);
    }
    // Needed even when nothing is pending: feed() closes full blocks as non-final, and a deflate
    // stream must end with a block marked final.
    writer.emitBlock(true);
    if (sinceReduction != 0) {
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    appendBigEndianTo(out, (b << 16) | a);
}

void appendChunk(JxByteArray& png, const char type[4], const char* data, std::uint32_t length)
{
    // The length counts the data alone, while the CRC below covers type and data but not the
    // length.
    appendBigEndianTo(png, length);
    std::uint32_t crc = crc32Update(0xFFFFFFFFu, type, 4);
    crc = crc32Update(crc, data, length);
    png.append(type, 4);
    png.append(data, length);
    appendBigEndianTo(png, ~crc);
}

} // namespace

namespace detail {

std::uint64_t storedZlibSize(int width, int height) noexcept
{
    if (width <= 0 || height <= 0)
        return 0;
    const std::uint64_t raw = (static_cast<std::uint64_t>(width) * 3u + 1u) * static_cast<std::uint64_t>(height);
    // Two header bytes, the rows, five bytes per block header and four of Adler-32. A 440 x 530
    // picture has 1321 * 530 = 700130 raw bytes, hence 11 blocks and 700191 bytes in all. An exact
    // multiple of the block size still counts one block more, matching the empty final block that
    // emitBlock(true) adds.
    return 2u + raw + 5u * (raw / StoredBlockWriter::kBlockSize + 1u) + 4u;
}

} // namespace detail

void StoredBlockWriter::feed(const std::uint8_t* bytes, std::size_t length)
{
    while (length > 0) {
        if (open_ && pending_ == kBlockSize)
            emitBlock(false);
        if (!open_) {
            // Kept as an offset, not a pointer, because later appends can move the array's
            // storage.
            headerAt_ = output_.size();
            output_.append("\0\0\0\0\0", 5);
            open_ = true;
        }
        // Takes no more than the block has room for. With 65000 bytes pending, a feed of 1321 puts
        // 535 here and the other 786 into a new block.
        const std::size_t k = std::min(length, kBlockSize - pending_);
        output_.append(reinterpret_cast<const char*>(bytes), k);
        pending_ += k;
        bytes += k;
        length -= k;
        if (pending_ == kBlockSize)
            emitBlock(false);
    }
}

void StoredBlockWriter::emitBlock(bool final)
{
    // With no block open, an empty one is made. As the final block its header reads 01 00 00 FF
    // FF.
    if (!open_) {
        headerAt_ = output_.size();
        output_.append("\0\0\0\0\0", 5);
    }
    // pending_ is at most 65535, so the narrowing loses nothing.
    const auto len = static_cast<std::uint16_t>(pending_);
    const auto nlen = static_cast<std::uint16_t>(~len);
    char* header = output_.data() + headerAt_;
    header[0] = final ? 1 : 0;
    header[1] = static_cast<char>(len & 0xFFu);
    header[2] = static_cast<char>(len >> 8);
    header[3] = static_cast<char>(nlen & 0xFFu);
    header[4] = static_cast<char>(nlen >> 8);
    open_ = false;
    pending_ = 0;
}

std::uint32_t crc32Update(std::uint32_t crc, const void* bytes, std::size_t length) noexcept
{
    const CrcTables& t = crcTables();
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    if constexpr (std::endian::native == std::endian::little) {
        for (; length >= 16; length -= 16, p += 16) {
            // The register is folded into the first four bytes, which needs p[0] in the low byte;
            // hence the little-endian condition. That byte goes through table 15 because fifteen
            // more bytes follow it in the step.
            const std::uint32_t w0 = load32(p) ^ crc;
            const std::uint32_t w1 = load32(p + 4);
            const std::uint32_t w2 = load32(p + 8);
            const std::uint32_t w3 = load32(p + 12);
            crc = t[15][w0 & 0xFFu] ^ t[14][(w0 >> 8) & 0xFFu] ^ t[13][(w0 >> 16) & 0xFFu] ^ t[12][w0 >> 24]
                ^ t[11][w1 & 0xFFu] ^ t[10][(w1 >> 8) & 0xFFu] ^ t[9][(w1 >> 16) & 0xFFu] ^ t[8][w1 >> 24]
                ^ t[7][w2 & 0xFFu] ^ t[6][(w2 >> 8) & 0xFFu] ^ t[5][(w2 >> 16) & 0xFFu] ^ t[4][w2 >> 24]
                ^ t[3][w3 & 0xFFu] ^ t[2][(w3 >> 8) & 0xFFu] ^ t[1][(w3 >> 16) & 0xFFu] ^ t[0][w3 >> 24];
        }
    }
    // Handles the last 0 to 15 bytes, or the whole input on a big-endian machine.
    for (; length > 0; --length, ++p)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFFu];
    return crc;
}

void appendBigEndian32(JxByteArray& array, std::uint32_t value)
{
    appendBigEndianTo(array, value);
}

JxByteArray encodeZlibStored(const void* bits, int width, int height, int stride)
{
    if (!acceptable(bits, width, height, stride))
        return JxByteArray();
    JxByteArray out;
    out.reserve(detail::storedZlibSize(width, height));
    appendZlibStored(out, static_cast<const std::uint8_t*>(bits), width, height, stride);
    return out;
}

JxByteArray encodePng(const void* bits, int width, int height, int stride)
{
    if (!acceptable(bits, width, height, stride))
        return JxByteArray();
    const std::uint64_t zlibSize = detail::storedZlibSize(width, height);
    JxByteArray png;
    png.reserve(kPngOverhead + zlibSize);
    png.append("\x89PNG\r\n\x1a\n", 8);

    JxByteArray header;
    appendBigEndianTo(header, static_cast<std::uint32_t>(width));
    appendBigEndianTo(header, static_cast<std::uint32_t>(height));
    // The length is given explicitly because the literal contains zero bytes. With two 4-byte
    // sides these 5 bytes make the 13 of IHDR.
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    appendChunk(png, "IHDR", header.constData(), 13);

    // The stream is written in place, then its CRC is taken over the type and the data.
    appendBigEndianTo(png, static_cast<std::uint32_t>(zlibSize));
    // Marks the chunk type, not the length before it, since the CRC starts at the type.
    const std::uint64_t typeAt = png.size();
    png.append("IDAT", 4);
    appendZlibStored(png, static_cast<const std::uint8_t*>(bits), width, height, stride);
    const std::uint32_t crc = crc32Update(0xFFFFFFFFu, png.constData() + typeAt, png.size() - typeAt);
    appendBigEndianTo(png, ~crc);

    appendChunk(png, "IEND", "", 0);
    return png;
}

} // namespace jx
