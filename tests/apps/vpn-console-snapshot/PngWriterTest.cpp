/*
 * Tests a PNG encoder that stores its image data uncompressed, from its parts (CRC, big-endian
 * numbers, stored blocks) up to whole files. The file tests encode known or pseudo-random pixels,
 * write the result to a temporary folder and let test::checkPng report what it finds as named text
 * facts. Expected sizes and block counts are worked out here from the format: each row is one byte
 * plus three per pixel, and the rows together are cut into blocks of at most 65535 bytes.
 */
#include "vpn-console-snapshot/PngWriter.h"

#include "SnapshotTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace jx {
namespace {

std::string bytesOf(const JxByteArray& array)
{
    return array.toStdString();
}

std::string hexOf(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The standard fixes the output of mt19937, so a seed gives the same pixels on every run and a
// failure can be repeated.
std::vector<std::uint8_t> randomPixels(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The 57 bytes are the PNG signature (8), the IHDR chunk (25) and the 12-byte frames of IDAT and
// IEND; 2 and 4 are the zlib header and checksum. The block count includes the empty final block
// when raw is a multiple of 65535. For 1 x 1, raw is 4 and the file is 57 + 2 + 4 + 5 + 4 = 72
// bytes.
std::uint64_t expectedFileSize(int width, int height)
{
    const std::uint64_t raw = (static_cast<std::uint64_t>(width) * 3 + 1) * static_cast<std::uint64_t>(height);
    return 57 + 2 + raw + 5 * (raw / 65535 + 1) + 4;
}

TEST(PngWriterTest, OneWhitePixelIsTheKnownFile)
{
    const std::uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0x00};
    const JxByteArray png = encodePng(white, 1, 1, 4);
    ASSERT_EQ(png.size(), 72u);
    test::TempFolder dir;
    const std::string path = dir.path() + "/white.png";
    test::writeWholeFile(path, bytesOf(png));
    auto facts = test::checkPng(path);
    ASSERT_EQ(facts["ok"], "1") << facts["error"];
    EXPECT_EQ(facts["idat"], "7801010400fbff00ffffff05fe02fe");
    EXPECT_EQ(facts["ihdrCrc"], "907753de");
    EXPECT_EQ(facts["iend"], "0000000049454e44ae426082");
    // Called directly, encodeZlibStored must give the same bytes that the file carries in its IDAT
    // chunk.
    EXPECT_EQ(hexOf(bytesOf(encodeZlibStored(white, 1, 1, 4))), "7801010400fbff00ffffff05fe02fe");
}

// When the raw data fills a block exactly, that block is not marked final; a block of length 0
// closes the stream instead.
TEST(PngWriterTest, RawSizeOfOneBlockEndsWithAnEmptyFinalBlock)
{
    // 28 x 771: rows of 85 bytes, 65535 raw bytes in all.
    const auto pixels = randomPixels(28 * 4 * 771, 7);
    const JxByteArray zlib = encodeZlibStored(pixels.data(), 28, 771, 28 * 4);
    ASSERT_EQ(zlib.size(), 2u + 5 + 65535 + 5 + 4);
    const std::string stream = bytesOf(zlib);
    // The block header follows the 2-byte zlib header: a final flag, then the length and its
    // complement, both low byte first.
    EXPECT_EQ(hexOf(stream.substr(2, 5)), "00ffff0000");
    EXPECT_EQ(hexOf(stream.substr(2 + 5 + 65535, 5)), "010000ffff");

    test::TempFolder dir;
    const std::string path = dir.path() + "/block.png";
    test::writeWholeFile(path, bytesOf(encodePng(pixels.data(), 28, 771, 28 * 4)));
    auto facts = test::checkPng(path);
    ASSERT_EQ(facts["ok"], "1") << facts["error"];
    EXPECT_EQ(facts["blockCount"], "2");
    EXPECT_EQ(facts["lastBlock"], "0");
}

// stride is the number of bytes from one row to the next and may exceed width * 4. PaddedRows has
// 20 where 12 would do, so the encoder must step over 8 bytes after each row.
struct PictureCase {
    const char* name;
    int width;
    int height;
    int stride;
};

class PngWriterPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PngWriterPictureTest, DecodesToTheSourcePixels)
{
    const PictureCase& c = GetParam();
    // The padding is random as well, so padding bytes taken for pixels would show up as a
    // difference.
    const auto pixels = randomPixels(static_cast<std::size_t>(c.stride) * c.height, static_cast<unsigned>(c.width * 31 + c.height));
    const JxByteArray png = encodePng(pixels.data(), c.width, c.height, c.stride);
    EXPECT_EQ(png.size(), expectedFileSize(c.width, c.height));

    test::TempFolder dir;
    const std::string path = dir.path() + "/picture.png";
    const std::string source = dir.path() + "/source.raw";
    test::writeWholeFile(path, bytesOf(png));
    test::writeWholeFile(source, std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
    auto facts = test::checkPng(path, source, c.width, c.height, c.stride);
    ASSERT_EQ(facts["ok"], "1") << facts["error"];
    EXPECT_EQ(facts["pixels"], "same");
    EXPECT_EQ(facts["width"], std::to_string(c.width));
    EXPECT_EQ(facts["height"], std::to_string(c.height));
    const std::uint64_t raw = (static_cast<std::uint64_t>(c.width) * 3 + 1) * c.height;
    // SignIn gives raw = 1321 * 530 = 700130, so 11 blocks with 44780 bytes in the last.
    // OneFullBlock gives 2 blocks with 0 in the last.
    EXPECT_EQ(facts["blockCount"], std::to_string(raw / 65535 + 1));
    EXPECT_EQ(facts["lastBlock"], std::to_string(raw % 65535));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngWriterPictureTest,
                         ::testing::Values(PictureCase{"OneByOne", 1, 1, 4}, PictureCase{"ThreeByFive", 3, 5, 12},
                                           PictureCase{"PaddedRows", 3, 5, 20},
                                           PictureCase{"OneFullBlock", 28, 771, 112},
                                           PictureCase{"SignIn", 440, 530, 1760},
                                           PictureCase{"MainWindow", 1260, 820, 5040}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    bool nullBits;
    int width;
    int height;
    int stride;
};

class PngWriterRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PngWriterRefusalTest, GivesAnEmptyArray)
{
    const RefusedCase& c = GetParam();
    // Far smaller than any of the pictures: a writer that went on would read past it.
    std::vector<std::uint8_t> few(64, 0x55);
    const void* bits = c.nullBits ? nullptr : few.data();
    const JxByteArray png = encodePng(bits, c.width, c.height, c.stride);
    EXPECT_TRUE(png.isEmpty());
    // encodeZlibStored is called directly too, so it must refuse these arguments without relying
    // on encodePng.
    EXPECT_TRUE(encodeZlibStored(bits, c.width, c.height, c.stride).isEmpty());
}

// Most cases break one rule each. A row of 4 pixels needs 16 bytes, one more than the stride of
// 15. In the two oversized cases the stride is exactly width * 4, so only the size can be the
// reason to refuse; 40000 x 20000 makes 120001 * 20000 = 2400020000 raw bytes, above 2^31.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PngWriterRefusalTest,
    ::testing::Values(RefusedCase{"NullBits", true, 1, 1, 4}, RefusedCase{"ZeroWidth", false, 0, 1, 4},
                      RefusedCase{"ZeroHeight", false, 1, 0, 4}, RefusedCase{"NegativeWidth", false, -1, 1, 4},
                      RefusedCase{"NegativeHeight", false, 1, -3, 4}, RefusedCase{"ZeroStride", false, 1, 1, 0},
                      RefusedCase{"NegativeStride", false, 2, 2, -8},
                      RefusedCase{"StrideShorterThanARow", false, 4, 2, 15},
                      // 2^31 bytes and more would not fit a chunk's length.
                      RefusedCase{"StreamTooLongForAChunk", false, 40000, 20000, 160000},
                      // (3w + 1) x h is 2^32 + 16: in 32 bits it would wrap to 16 bytes.
                      RefusedCase{"RawSizeWrapsIn32Bits", false, 178956971, 8, 715827884}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriterTest, ChunkLimitFallsBetweenTwoHeights)
{
    // The size check itself, without encoding gigabytes: the stream of a picture just under
    // the limit is below 2^31, one row more is above it.
    const int width = 8191; // rows of 24574 bytes
    std::uint64_t lastFit = 0;
    int height = 1;
    // Looks one row ahead, so the loop stops at the greatest height that still fits. The limit,
    // 2^31 - 1, is the longest data a PNG chunk may declare.
    while (detail::storedZlibSize(width, height + 1) <= 0x7FFFFFFFu)
        ++height;
    lastFit = detail::storedZlibSize(width, height);
    EXPECT_LE(lastFit, 0x7FFFFFFFu);
    EXPECT_GT(detail::storedZlibSize(width, height + 1), 0x7FFFFFFFu);
    // One row fits in a single block: zlib header, raw bytes, block header and checksum.
    EXPECT_EQ(detail::storedZlibSize(width, 1), 2u + 24574 + 5 + 4);
}

struct FeedCase {
    const char* name;
    std::vector<std::size_t> pieces;
    std::vector<std::size_t> blocks; // lengths of the blocks written, the final one last
};

class StoredBlockWriterTest : public ::testing::TestWithParam<FeedCase> {};

// Feeds the pieces one after another, then reads the output back block by block. The cuts must
// depend on the total length alone, not on how the bytes were split between calls.
TEST_P(StoredBlockWriterTest, CutsAtFullBlocks)
{
    const FeedCase& c = GetParam();
    JxByteArray out;
    StoredBlockWriter writer(out);
    std::vector<std::uint8_t> all;
    // Counts on across pieces and wraps after 255, so a single byte lost or repeated where two
    // pieces meet changes the data that follows.
    std::uint8_t next = 0;
    for (std::size_t piece : c.pieces) {
        std::vector<std::uint8_t> bytes(piece);
        for (auto& b : bytes)
            b = next++;
        all.insert(all.end(), bytes.begin(), bytes.end());
        writer.feed(bytes.data(), bytes.size());
    }
    // Must come after the last piece: it writes what is still pending as the final block, even
    // when that is nothing.
    writer.emitBlock(true);
    const std::string s = bytesOf(out);
    std::size_t at = 0;
    std::vector<std::size_t> lengths;
    std::string data;
    while (at + 5 <= s.size()) {
        const auto head = static_cast<unsigned char>(s[at]);
        const std::size_t len = static_cast<unsigned char>(s[at + 1]) | static_cast<unsigned char>(s[at + 2]) << 8;
        const std::size_t nlen = static_cast<unsigned char>(s[at + 3]) | static_cast<unsigned char>(s[at + 4]) << 8;
        // The second length field is the complement of the first: a length of 3 goes with 0xFFFC.
        EXPECT_EQ(len ^ 0xFFFFu, nlen);
        // The final flag belongs only to the block that ends at the last byte of the output.
        EXPECT_EQ(head, at + 5 + len == s.size() ? 1u : 0u) << "block " << lengths.size();
        lengths.push_back(len);
        data += s.substr(at + 5, len);
        at += 5 + len;
    }
    // The loop stops when fewer than five bytes remain, so this catches stray bytes after the last
    // block.
    EXPECT_EQ(at, s.size());
    EXPECT_EQ(lengths, c.blocks);
    EXPECT_EQ(data, std::string(all.begin(), all.end()));
}

// AcrossABoundary adds up to 131071 bytes: two full blocks and one byte. OneLargePiece leaves
// 200000 - 3 * 65535 = 3395 for the final block.
INSTANTIATE_TEST_SUITE_P(
    Pieces, StoredBlockWriterTest,
    ::testing::Values(FeedCase{"Nothing", {}, {0}}, FeedCase{"OneByte", {1}, {1}},
                      FeedCase{"ExactlyOneBlock", {65535}, {65535, 0}},
                      FeedCase{"AcrossABoundary", {65534, 1, 65536}, {65535, 65535, 1}},
                      FeedCase{"OneLargePiece", {200000}, {65535, 65535, 65535, 3395}},
                      FeedCase{"EmptyPiecesChangeNothing", {0, 3, 0}, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

// crc32Update works on the bare CRC register: the caller starts it at 0xFFFFFFFF and inverts the
// result. zlib's crc32 does both itself, hence the ~ on one side only.
TEST(Crc32UpdateTest, MatchesZlib)
{
    const auto random = randomPixels(100003, 11);
    struct Input {
        std::size_t offset;
        std::size_t length;
    };
    // Every length up to 33 covers the sixteen-byte steps' heads and tails, odd offsets the
    // unaligned loads.
    std::vector<Input> inputs;
    for (std::size_t n = 0; n <= 33; ++n)
        inputs.push_back({n % 3, n});
    inputs.push_back({1, 4096});
    // Ends exactly at the end of the buffer: 3 + 100000 = 100003.
    inputs.push_back({3, 100000});
    for (const Input& in : inputs) {
        SCOPED_TRACE("offset " + std::to_string(in.offset) + " length " + std::to_string(in.length));
        const std::uint8_t* p = random.data() + in.offset;
        const auto zlibCrc = static_cast<std::uint32_t>(::crc32(0, p, static_cast<uInt>(in.length)));
        EXPECT_EQ(~crc32Update(0xFFFFFFFFu, p, in.length), zlibCrc);
    }
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits, a reference that
    // does not depend on zlib.
    EXPECT_EQ(~crc32Update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
    // Updating in pieces gives the CRC of the whole.
    std::uint32_t crc = 0xFFFFFFFFu;
    // The register passes from piece to piece without inversion, and ~ is applied once at the end.
    // The pieces join up without gaps: 5 + 9000 + 91 = 9096.
    crc = crc32Update(crc, random.data(), 5);
    crc = crc32Update(crc, random.data() + 5, 9000);
    crc = crc32Update(crc, random.data() + 9005, 91);
    EXPECT_EQ(~crc, static_cast<std::uint32_t>(::crc32(0, random.data(), 9096)));
}

// The second number must land after the first, which shows that the call appends and leaves
// earlier bytes alone.
TEST(AppendBigEndian32Test, WritesMostSignificantFirst)
{
    JxByteArray array;
    appendBigEndian32(array, 0x01020304u);
    appendBigEndian32(array, 0xFFFFFFFEu);
    EXPECT_EQ(hexOf(bytesOf(array)), "01020304fffffffe");
}

} // namespace
} // namespace jx
