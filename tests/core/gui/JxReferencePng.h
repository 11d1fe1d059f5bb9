// JxReferencePng.h: compares a painted RGB24 surface with a reviewed PNG under
// tests/core/gui/reference, each channel within a tolerance. On a mismatch it writes the
// picture and a diff (red where a pixel is off, the reference greyed elsewhere) next to
// the test's temporary files and names them. JX_UPDATE_REFERENCE_PNGS=1 writes the
// reference instead, for a person to review before it is committed.
//   EXPECT_TRUE(test::matchesReferencePng(surface.surface(), "overlay-ring.png", 2));
#pragma once
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace jx::test {

// Beside the tests' fonts.conf.
inline std::string referencePngPath(const std::string& name)
{
    // The fonts path needs a slash: "/t/gui/fonts.conf" is cut to "/t/gui", so "a.png" becomes
    // "/t/gui/reference/a.png".
    const std::string fonts(JX_GUI_TEST_FONTS_CONF);
    return fonts.substr(0, fonts.rfind('/')) + "/reference/" + name;
}

// Takes an image surface with four bytes per pixel, since the loop below reads its memory
// directly. The result carries its own message, so a caller only wraps the call in EXPECT_TRUE.
inline ::testing::AssertionResult matchesReferencePng(cairo_surface_t* actual, const std::string& name, int tolerance)
{
    // Drawing cairo still holds back must reach the memory before it is read below.
    cairo_surface_flush(actual);
    const std::string path = referencePngPath(name);
    const char* update = std::getenv("JX_UPDATE_REFERENCE_PNGS");
    // Just the exact value "1" writes; the function then returns success without comparing
    // anything.
    if (update != nullptr && std::string(update) == "1") {
        if (cairo_surface_write_to_png(actual, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            return ::testing::AssertionFailure() << "cannot write " << path;
        }
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    // Cairo hands back an error surface rather than null when the file can't be read, so the
    // holder may destroy it on every return path.
    cairo_surface_t* expected = cairo_image_surface_create_from_png(path.c_str());
    struct Release {
        cairo_surface_t* s;
        ~Release() { cairo_surface_destroy(s); }
    } release{expected};
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        return ::testing::AssertionFailure() << "cannot read " << path;
    }
    const int w = cairo_image_surface_get_width(actual), h = cairo_image_surface_get_height(actual);
    // Both buffers are indexed with the picture's width and height, so unequal sizes must end
    // here.
    if (cairo_image_surface_get_width(expected) != w || cairo_image_surface_get_height(expected) != h) {
        return ::testing::AssertionFailure() << name << " is " << cairo_image_surface_get_width(expected) << " x "
                                             << cairo_image_surface_get_height(expected) << ", the picture " << w
                                             << " x " << h;
    }
    cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    struct ReleaseDiff {
        cairo_surface_t* s;
        ~ReleaseDiff() { cairo_surface_destroy(s); }
    } releaseDiff{diff};
    const unsigned char* a = cairo_image_surface_get_data(actual);
    const unsigned char* e = cairo_image_surface_get_data(expected);
    unsigned char* d = cairo_image_surface_get_data(diff);
    // Strides are in bytes and may include row padding; each surface is stepped by its own.
    const int sa = cairo_image_surface_get_stride(actual), se = cairo_image_surface_get_stride(expected),
              sd = cairo_image_surface_get_stride(diff);
    long long off = 0;
    int worst = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto pa = *reinterpret_cast<const std::uint32_t*>(a + y * sa + x * 4);
            const auto pe = *reinterpret_cast<const std::uint32_t*>(e + y * se + x * 4);
            int delta = 0;
            // The largest channel difference counts, not the sum: (10, 20, 30) against (12, 20,
            // 27) gives 3. The top byte is ignored.
            for (int shift : {0, 8, 16}) {
                delta = std::max(delta, std::abs(int((pa >> shift) & 0xFF) - int((pe >> shift) & 0xFF)));
            }
            std::uint32_t out;
            if (delta > tolerance) {
                // Rows are scanned from the top, so this keeps the topmost, then leftmost, pixel
                // that is off.
                if (off++ == 0) {
                    firstX = x, firstY = y;
                }
                out = 0xFF0000;
            } else {
                // A sum of 0 to 765 becomes 128 to 255: black turns mid grey and white stays
                // white, so red stands out and each value fits its byte.
                const std::uint32_t grey = (((pe >> 16) & 0xFF) + ((pe >> 8) & 0xFF) + (pe & 0xFF)) / 6 + 128;
                out = (grey << 16) | (grey << 8) | grey;
            }
            worst = std::max(worst, delta);
            *reinterpret_cast<std::uint32_t*>(d + y * sd + x * 4) = out;
        }
    }
    // The diff was written behind cairo's back, so cairo must be told before it saves the surface.
    cairo_surface_mark_dirty(diff);
    if (off == 0) {
        return ::testing::AssertionSuccess();
    }
    // "overlay-ring.png" gives "overlay-ring-actual.png" and "overlay-ring-diff.png"; a name
    // without a dot is kept whole.
    const std::string base = ::testing::TempDir() + name.substr(0, name.rfind('.'));
    const std::string actualPath = base + "-actual.png", diffPath = base + "-diff.png";
    (void)cairo_surface_write_to_png(actual, actualPath.c_str());
    (void)cairo_surface_write_to_png(diff, diffPath.c_str());
    return ::testing::AssertionFailure() << off << " pixels of " << name << " differ by more than " << tolerance
                                         << " (worst " << worst << ", first at " << firstX << ", " << firstY
                                         << "); picture " << actualPath << ", diff " << diffPath;
}

} // namespace jx::test
