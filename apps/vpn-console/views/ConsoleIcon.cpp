#include "vpn-console/views/ConsoleIcon.h"

#include "core/gui/paint/JxDrawnIcons.h"

#include <cstddef>
#include <cstdint>

namespace jx {

std::unique_ptr<JxImage> createConsoleWindowIcon() { return createGlyphIcon(u"T", 220, 154, 84); }

JxIcon consoleTrayIcon()
{
    JxIcon icon;
    const std::unique_ptr<JxImage> image = createConsoleWindowIcon();
    if (image == nullptr || image->width <= 0 || image->height <= 0 ||
        image->bytes.size() != static_cast<std::size_t>(image->width) * image->height * 4)
        return icon;
    JxIconImage entry;
    entry.width = image->width;
    entry.height = image->height;
    entry.nominalSize = image->width;
    entry.pixels.reserve(image->bytes.size() / 4);
    for (std::size_t i = 0; i + 3 < image->bytes.size(); i += 4) {
        // Premultiplied B, G, R, A back to straight ARGB.
        const std::uint32_t a = image->bytes[i + 3];
        const auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
        entry.pixels.push_back((a << 24) | (straight(image->bytes[i + 2]) << 16) |
                               (straight(image->bytes[i + 1]) << 8) | straight(image->bytes[i]));
    }
    icon.images.push_back(std::move(entry));
    return icon;
}

} // namespace jx
