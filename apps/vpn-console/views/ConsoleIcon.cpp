/*
 * Draws one glyph icon and repacks its bytes for the tray. The tray icon is made from the window
 * icon, so a change of glyph or colour reaches both.
 */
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
    // The exact size check lets the loop read whole pixels: 32 x 32 needs 4096 bytes.
    if (image == nullptr || image->width <= 0 || image->height <= 0 ||
        image->bytes.size() != static_cast<std::size_t>(image->width) * image->height * 4)
        return icon;
    JxIconImage entry;
    entry.width = image->width;
    entry.height = image->height;
    entry.nominalSize = image->width;
    entry.pixels.reserve(image->bytes.size() / 4);
    for (std::size_t i = 0; i + 3 < image->bytes.size(); i += 4) {
        // Straight B, G, R, A packed as ARGB: the drawn icon is straight already.
        const std::uint8_t* p = &image->bytes[i];
        // B 84, G 154, R 220, A 255 become 0xFFDC9A54.
        entry.pixels.push_back(std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    }
    icon.images.push_back(std::move(entry));
    return icon;
}

} // namespace jx
