/*
 * Pins down the memory layout of JxCairoPlatformImage and the on and off states of JxCairoEngine.
 * The image tests construct from a size and a format number, then check the line length, the byte
 * order after fill, and the null pixel pointers of empty sizes. The engine test walks the shared
 * instance through its states and leaves it shut down.
 */
#include "core/gui/paint/JxCairoPlatformImage.h"

#include "core/gui/paint/JxCairoEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

namespace jx {
namespace {

struct FillCase {
    const char* name;
    int format;
    int bytesPerLine;
    std::vector<std::uint8_t> bytes;
};

class JxCairoPlatformImageFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(JxCairoPlatformImageFillTest, WritesTheFormatsByteOrder)
{
    const FillCase& c = GetParam();
    JxCairoPlatformImage image({2, 1}, c.format);
    EXPECT_EQ(image.bytesPerLine(), c.bytesPerLine);
    EXPECT_EQ(image.size(), (JxSize{2, 1}));
    EXPECT_EQ(image.format(), c.format);
    // Alpha 80, red 11, green 22 and blue 33 in hex are four different bytes, so a swapped order
    // shows.
    image.fill(0x80112233);
    const std::vector<std::uint8_t> got(image.constBits(), image.constBits() + c.bytes.size());
    EXPECT_EQ(got, c.bytes);
}

// Lines carry no padding: two pixels of 3 bytes make 6, not 8. Format 9 is stored like 3, yet
// format() still returns 9.
INSTANTIATE_TEST_SUITE_P(Cases, JxCairoPlatformImageFillTest, ::testing::Values(
    FillCase{"Rgb", 1, 6, {0x11, 0x22, 0x33, 0x11, 0x22, 0x33}},
    FillCase{"Bgr", 2, 6, {0x33, 0x22, 0x11, 0x33, 0x22, 0x11}},
    FillCase{"Bgra", 3, 8, {0x33, 0x22, 0x11, 0x80, 0x33, 0x22, 0x11, 0x80}},
    FillCase{"Abgr", 4, 8, {0x80, 0x33, 0x22, 0x11, 0x80, 0x33, 0x22, 0x11}},
    FillCase{"OtherIsBgra", 9, 8, {0x33, 0x22, 0x11, 0x80, 0x33, 0x22, 0x11, 0x80}}),
    [](const auto& info) { return std::string(info.param.name); });

struct EmptyCase {
    const char* name;
    JxSize size;
};

class JxCairoPlatformImageEmptyTest : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(JxCairoPlatformImageEmptyTest, HasNoPixelBytes)
{
    JxCairoPlatformImage image(GetParam().size, 3);
    EXPECT_EQ(image.bits(), nullptr);
    EXPECT_EQ(image.constBits(), nullptr);
    EXPECT_GE(image.bytesPerLine(), 0);
    image.fill(0xFFFFFFFF); // nothing to write, and no crash
}

// -100000 x -100000 is a positive area, so testing the product alone would take it for a real
// image.
INSTANTIATE_TEST_SUITE_P(Cases, JxCairoPlatformImageEmptyTest, ::testing::Values(
    EmptyCase{"ZeroWide", {0, 5}}, EmptyCase{"ZeroHigh", {5, 0}},
    EmptyCase{"NegativeWidth", {-3, 5}}, EmptyCase{"NegativeHeight", {5, -3}},
    EmptyCase{"BothNegative", {-100000, -100000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxCairoPlatformImageTest, LineBeyondAnIntThrowsBeforeAllocating)
{
    EXPECT_THROW(JxCairoPlatformImage({INT_MAX / 2, 1}, 3), std::length_error);
    // Throws though a height of 0 needs no pixels: the line length is checked for empty images
    // too.
    EXPECT_THROW(JxCairoPlatformImage({INT_MAX, 0}, 1), std::length_error);
    // 536870911 x 4 is 2147483644, only 3 below INT_MAX; the height of 0 avoids a huge allocation.
    JxCairoPlatformImage fits({INT_MAX / 4, 0}, 3);
    EXPECT_EQ(fits.bytesPerLine(), (INT_MAX / 4) * 4);
    EXPECT_EQ(fits.bits(), nullptr);
}

TEST(JxCairoEngineTest, RepeatedInitializeIsANoOpAndOneShutdownEndsIt)
{
    JxCairoEngine& engine = JxCairoEngine::instance();
    EXPECT_EQ(&engine, &JxCairoEngine::instance());
    engine.shutdown(); // without initialize: nothing
    EXPECT_FALSE(engine.isInitialized());
    engine.initialize();
    // The calls are not counted, so the single shutdown below ends both.
    engine.initialize();
    EXPECT_TRUE(engine.isInitialized());
    engine.trimCaches();
    engine.shutdown();
    EXPECT_FALSE(engine.isInitialized());
    engine.initialize(); // it can start again
    EXPECT_TRUE(engine.isInitialized());
    engine.shutdown();
}

} // namespace
} // namespace jx
