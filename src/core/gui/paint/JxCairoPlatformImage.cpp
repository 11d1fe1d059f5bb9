/*
 * Holds pixels in one block sized by the constructor and writes one colour over all of them, in
 * the byte order of the format.
 */
#include "core/gui/paint/JxCairoPlatformImage.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace jx {
namespace {

int bytesPerPixel(int format) noexcept
{
    return (format == 1 || format == 2) ? 3 : 4;
}

} // namespace

JxCairoPlatformImage::JxCairoPlatformImage(const JxSize& size, int format)
    : size_(size), format_(format)
{
    const long long width = size.width > 0 ? size.width : 0;
    const long long perLine = width * bytesPerPixel(format);
    if (perLine > INT_MAX)
        throw std::length_error("image line of " + std::to_string(perLine) + " bytes is too long");
    bytesPerLine_ = static_cast<int>(perLine);
    // The line length is set before this return, so a 5 x 0 image in format 1 has no pixels but
    // still reports 15 bytes per line.
    if (size.width <= 0 || size.height <= 0)
        return;
    bytes_.assign(static_cast<std::size_t>(perLine) * static_cast<std::size_t>(size.height), 0);
}

void JxCairoPlatformImage::fill(std::uint32_t argb)
{
    if (bytes_.empty())
        return;
    const std::uint8_t a = argb >> 24, r = argb >> 16, g = argb >> 8, b = argb;
    std::uint8_t pixel[4];
    std::size_t n = 4;
    switch (format_) {
    case 1: pixel[0] = r, pixel[1] = g, pixel[2] = b, n = 3; break;
    case 2: pixel[0] = b, pixel[1] = g, pixel[2] = r, n = 3; break;
    case 4: pixel[0] = a, pixel[1] = b, pixel[2] = g, pixel[3] = r; break;
    default: pixel[0] = b, pixel[1] = g, pixel[2] = r, pixel[3] = a; break;
    }
    // Rows have no padding, so the block is a whole number of n-byte pixels and can be filled
    // without regard to lines.
    for (std::size_t i = 0; i + n <= bytes_.size(); i += n)
        std::memcpy(bytes_.data() + i, pixel, n);
}

} // namespace jx
