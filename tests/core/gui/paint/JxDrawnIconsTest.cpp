// The drawn icons: squares, glyph sizes and rectangles through a recording painter, and
// the 32 x 32 window icons' pixels.
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/paint/JxDrawnIcons.h"

#include <gtest/gtest.h>

namespace jx {
namespace {

// The side is the shorter of the two lengths, and the square is centred with the offset rounded
// down: 7 x 4 gives side 4 at x = (7 - 4) / 2 = 1. A zero width leaves an empty square, still
// centred at y = 25.
TEST(JxDrawnIcons, SquareTable)
{
    struct Case {
        int w, h;
        JxRect square;
    } cases[] = {
        {100, 60, {20, 0, 60, 60}}, {60, 100, {0, 20, 60, 60}}, {10, 10, {0, 0, 10, 10}},
        {7, 4, {1, 0, 4, 4}},       {0, 50, {0, 25, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(iconSquare(c.w, c.h), c.square);
    }
}

// For a side of 60 the text size is 33 (55 percent) or, for the cross, 27 (45 percent); for 10
// those shares would be 5.5 and 4.5, but the size stays at 8. The "i" has its box lowered by a
// tenth of the side while the bottom edge stays put: 6 + 54 = 60, and 1 + 9 = 10.
TEST(JxDrawnIcons, GlyphsTable)
{
    struct Case {
        int kind;
        int side;
        const char* glyph;
        int pointSize;
        JxRect textRect;
        JxColor color;
    } cases[] = {
        {kIconWarning, 60, "!", 33, {20, 0, 60, 60}, {245, 158, 11}},
        {kIconError, 60, "\u2715", 27, {20, 0, 60, 60}, {239, 68, 68}},
        {kIconInformation, 60, "i", 33, {20, 6, 60, 54}, {59, 130, 246}},
        {kIconQuestion, 60, "?", 33, {20, 0, 60, 60}, {59, 130, 246}},
        {kIconInformation, 10, "i", 8, {20, 1, 10, 9}, {59, 130, 246}},
        {kIconError, 10, "\u2715", 8, {20, 0, 10, 10}, {239, 68, 68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " side " << c.side);
        test::RecordingPainter painter;
        const JxRect square{20, 0, c.side, c.side};
        paintIcon(c.kind, &painter, square, c.side);
        // The calls are indexed below, so a wrong count has to stop the test. The order matters as
        // well: a disc filled after the glyph would cover it.
        ASSERT_EQ(painter.calls.size(), 2u);
        EXPECT_EQ(painter.calls[0].op, "fillEllipse");
        EXPECT_EQ(painter.calls[0].rect, square);
        EXPECT_EQ(painter.calls[0].color, c.color);
        EXPECT_EQ(painter.calls[0].width, 0);
        EXPECT_EQ(painter.calls[1].op, "drawText");
        EXPECT_EQ(painter.calls[1].text, c.glyph);
        // Single line, centred both ways, as the text tests show for 37.
        EXPECT_EQ(painter.calls[1].flags, 37);
        EXPECT_EQ(painter.calls[1].pointSize, c.pointSize);
        EXPECT_EQ(painter.calls[1].weight, 700);
        EXPECT_EQ(painter.calls[1].rect, c.textRect);
        EXPECT_EQ(painter.calls[1].color, (JxColor{255, 255, 255}));
    }
    test::RecordingPainter none;
    // An unknown kind leaves out the disc as well as the glyph.
    paintIcon(7, &none, {0, 0, 10, 10}, 10);
    EXPECT_TRUE(none.calls.empty());
    paintIcon(kIconWarning, nullptr, {0, 0, 10, 10}, 10); // no painter: nothing
}

// Builds 0xAARRGGBB from four bytes stored blue first. Rows are taken to follow each other without
// padding, so (16, 1) in an icon 32 wide starts at byte (32 + 16) * 4 = 192. The caller keeps x
// and y inside the image.
std::uint32_t pixel(const JxImage& image, int x, int y)
{
    const std::uint8_t* p = &image.bytes[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

TEST(JxDrawnIcons, WindowIconsAreStraightArgb)
{
    auto glyph = createGlyphIcon(u"?", 59, 130, 246);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->width, 32);
    EXPECT_EQ(glyph->height, 32);
    EXPECT_EQ(glyph->format, 1u);
    ASSERT_EQ(glyph->bytes.size(), 32u * 32u * 4u);
    EXPECT_EQ(pixel(*glyph, 0, 0), 0u);                 // outside the disc: transparent
    // 59, 130, 246 is 3B82F6 in hex.
    EXPECT_EQ(pixel(*glyph, 4, 16), 0xFF3B82F6u);       // inside, clear of the glyph
    const std::uint32_t edge = pixel(*glyph, 16, 1);    // antialiased rim: partly covered
    EXPECT_GT(edge >> 24, 0u);
    EXPECT_LT(edge >> 24, 255u);
    // Premultiplied colour would be scaled by the alpha: at half coverage 59 would be stored as
    // about 30.
    EXPECT_EQ(edge & 0xFFFFFF, 0x3B82F6u);              // un-premultiplied: the colour itself

    auto envelope = createDefaultIcon();
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(pixel(*envelope, 8, 22), 0xFFFFFFFFu);    // white paper
    EXPECT_EQ(pixel(*envelope, 16, 2), 0u);             // above the envelope

    for (int kind : {kIconInformation, kIconWarning, kIconError}) {
        SCOPED_TRACE(kind);
        auto icon = createSystemIcon(kind);
        ASSERT_NE(icon, nullptr);
        // The three kinds differ in colour, so only the alpha is compared.
        EXPECT_EQ(pixel(*icon, 5, 16) >> 24, 255u);
    }
    // The question kind has a glyph for paintIcon but no window icon.
    EXPECT_EQ(createSystemIcon(kIconQuestion), nullptr);
    EXPECT_EQ(createSystemIcon(0), nullptr);
}

} // namespace
} // namespace jx
