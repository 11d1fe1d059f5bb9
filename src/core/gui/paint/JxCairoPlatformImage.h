// JxCairoPlatformImage.h: the platform image: pixel bytes in one of four byte layouts.
//   JxCairoPlatformImage image({2, 1}, 1);   // R, G, B; 6 bytes per line
//   image.fill(0x80112233);                  // 11 22 33 11 22 33
// GUI thread only.
#pragma once
#include "core/gui/paint/JxPlatformImage.h"

#include <vector>

namespace jx {

// Formats: 1 = R, G, B; 2 = B, G, R; 3 = B, G, R, A (0xAARRGGBB little-endian, the
// default); 4 = A, B, G, R; any other value is laid out as 3. Rows have no padding.
class JxCairoPlatformImage final : public JxPlatformImage {
public:
    // A side of 0 or less gives no pixel bytes. Sizes are computed in 64 bits; bytes per
    // line beyond an int throws std::length_error before anything is allocated.
    JxCairoPlatformImage(const JxSize& size, int format);

    JxSize size() const override { return size_; }
    int format() const override { return format_; }
    int bytesPerLine() const override { return bytesPerLine_; }
    const std::uint8_t* constBits() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    std::uint8_t* bits() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    void fill(std::uint32_t argb) override;

private:
    JxSize size_;
    int format_;
    int bytesPerLine_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace jx
