// JxReferenceImage.h: compares a painted image surface with a reviewed PNG in
// tests/core/gui/reference/, each channel within a tolerance. On a mismatch the actual
// image and a diff (red where a pixel differs, the reference greyed elsewhere) are written
// to the test temp folder and named in the failure. JX_UPDATE_REFERENCE=1 rewrites the
// reference instead (review the new PNG before committing it).
//   EXPECT_TRUE(test::matchesReference(surface, "menu_list"));
#pragma once
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace jx::test {

// Reads memory directly and does not flush, so the caller must call cairo_surface_flush after
// drawing. The mask drops the top byte, which is unused in RGB24 and alpha in ARGB32, so both
// formats compare by colour alone.
inline std::uint32_t pixelOf(cairo_surface_t* s, int x, int y)
{
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFFu;
}

// The largest difference of the three channels, not their sum: 0x102030 against 0x10252E differs
// by 0, 5 and 2, so the result is 5.
inline int channelDelta(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
    return worst;
}

// Beside the tests' fonts.conf, whose path the build hands in.
inline std::string referenceDir()
{
    const std::string conf = JX_GUI_TEST_FONTS_CONF;
    // Keeps everything up to the last slash: "a/b/fonts.conf" gives "a/b/reference". With no
    // slash, npos + 1 wraps to 0 and the result is the relative "reference".
    return conf.substr(0, conf.find_last_of('/') + 1) + "reference";
}

inline ::testing::AssertionResult matchesReference(cairo_surface_t* actual, const std::string& name,
                                                   int tolerance = 2)
{
    cairo_surface_flush(actual);
    const std::string reference = referenceDir() + "/" + name + ".png";
    const char* update = std::getenv("JX_UPDATE_REFERENCE");
    // Only the exact value "1" rewrites. This branch returns before any comparison, so a run with
    // it set passes whatever was painted, as long as the file can be written.
    if (update != nullptr && std::string(update) == "1") {
        if (cairo_surface_write_to_png(actual, reference.c_str()) != CAIRO_STATUS_SUCCESS) {
            return ::testing::AssertionFailure() << "cannot write " << reference;
        }
        return ::testing::AssertionSuccess() << "rewrote " << reference;
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(reference.c_str());
    // Cairo reports a missing or unreadable file through the surface's status, not a null pointer,
    // and even the error surface has to be destroyed.
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(expected);
        return ::testing::AssertionFailure() << "no reference " << reference;
    }
    const int w = cairo_image_surface_get_width(actual), h = cairo_image_surface_get_height(actual);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    // Sizes must match before the pixel loop, which uses the actual image's bounds to read both
    // surfaces. A size mismatch writes no pictures.
    if (w != cairo_image_surface_get_width(expected) || h != cairo_image_surface_get_height(expected)) {
        result = ::testing::AssertionFailure() << name << ": " << w << " x " << h << ", the reference "
                                               << cairo_image_surface_get_width(expected) << " x "
                                               << cairo_image_surface_get_height(expected);
    } else {
        cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        unsigned char* out = cairo_image_surface_get_data(diff);
        const int stride = cairo_image_surface_get_stride(diff);
        int bad = 0, worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t a = pixelOf(actual, x, y), e = pixelOf(expected, x, y);
                const int d = channelDelta(a, e);
                // Taken over all pixels, also those within the tolerance; it is reported only when
                // at least one pixel is beyond it.
                worst = std::max(worst, d);
                // Halving the average and adding 128 keeps the backdrop pale, from 128 for black
                // to 255 for white (255 / 2 + 128), so the red pixels stand out.
                const std::uint32_t grey = (((e >> 16 & 0xFF) + (e >> 8 & 0xFF) + (e & 0xFF)) / 3) / 2 + 128;
                *reinterpret_cast<std::uint32_t*>(out + y * stride + x * 4) =
                    d > tolerance ? 0xFF0000u : (grey << 16 | grey << 8 | grey);
                // The tolerance itself still passes: with 2, a difference of 2 is accepted and 3
                // is counted.
                bad += d > tolerance ? 1 : 0;
            }
        }
        // The pixels were written behind cairo's back, so it must be told before it reads them for
        // the PNG.
        cairo_surface_mark_dirty(diff);
        if (bad > 0) {
            const std::string base = ::testing::TempDir() + name;
            cairo_surface_write_to_png(actual, (base + ".actual.png").c_str());
            cairo_surface_write_to_png(diff, (base + ".diff.png").c_str());
            result = ::testing::AssertionFailure() << name << ": " << bad << " pixels off by up to " << worst
                                                   << " (tolerance " << tolerance << "); see " << base
                                                   << ".actual.png and " << base << ".diff.png";
        }
        cairo_surface_destroy(diff);
    }
    // Both the size mismatch and the comparison end here, so the loaded reference is released once
    // on either path.
    cairo_surface_destroy(expected);
    return result;
}

} // namespace jx::test
