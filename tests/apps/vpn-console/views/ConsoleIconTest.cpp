// The console's icon as its windows and its tray take it: one picture, the same pixels.
#include "vpn-console/views/ConsoleIcon.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

using namespace jx;

// The tray's ARGB words are the window icon's straight B, G, R, A bytes, the soft edges
// of the disc and the glyph included (a second un-premultiply spilt them into alpha).
TEST(ConsoleIconTest, TrayPixelsAreTheWindowIconsOwn)
{
    const std::unique_ptr<JxImage> window = createConsoleWindowIcon();
    ASSERT_NE(window, nullptr);
    const JxIcon tray = consoleTrayIcon();
    ASSERT_EQ(tray.images.size(), 1u);
    const JxIconImage& image = tray.images.front();
    ASSERT_EQ(image.width, window->width);
    ASSERT_EQ(image.height, window->height);
    ASSERT_EQ(image.pixels.size() * 4, window->bytes.size());
    int softEdges = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint8_t* p = &window->bytes[i * 4];
        const std::uint32_t want =
            std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        ASSERT_EQ(image.pixels[i], want) << "pixel " << i;
        softEdges += p[3] > 0 && p[3] < 255 ? 1 : 0;
    }
    EXPECT_GT(softEdges, 0) << "no anti-aliased edge to check";
}

} // namespace
