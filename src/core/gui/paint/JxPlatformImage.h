// JxPlatformImage.h: the platform's image and graphics-engine contracts.
//   auto image = integration->createImage({16, 16}, 3);
//   image->fill(0xFF336699);
// GUI thread only.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"

#include <cstdint>

namespace jx {

// A block of pixel bytes; the formats and byte orders are those of JxCairoPlatformImage.
class JxPlatformImage {
public:
    virtual ~JxPlatformImage() = default;
    virtual JxSize size() const = 0;
    virtual int format() const = 0;
    virtual int bytesPerLine() const = 0;
    // Null when the image has no pixels.
    virtual const std::uint8_t* constBits() const = 0;
    virtual std::uint8_t* bits() = 0;
    // Writes one 0xAARRGGBB colour into every pixel in the format's byte order.
    virtual void fill(std::uint32_t argb) = 0;
};

// The process-wide drawing engine a platform integration starts and stops.
class JxVirtualGraphicsEngine {
public:
    virtual ~JxVirtualGraphicsEngine() = default;
    // Throws std::runtime_error naming what failed.
    virtual void initialize() = 0;
    virtual void shutdown() = 0;
    // Lets an engine drop caches it can rebuild; ours keeps none.
    virtual void trimCaches() = 0;
};

} // namespace jx
