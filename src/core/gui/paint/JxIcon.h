// JxIcon.h: a window or tray icon as plain data: images of a nominal size with 32-bit
// ARGB pixels (alpha in the top byte) in rows top-down, and an optional icon file path.
//   JxIcon icon;   icon.images.push_back({32, 32, 0, 0, std::move(pixels), 32});
// A value type; no operation reads `unused`.
#pragma once
#include "core/types/JxString.h"

#include <cstdint>
#include <vector>

namespace jx {

struct JxIconImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t reserved0 = 0;
    std::int32_t reserved1 = 0;
    std::vector<std::uint32_t> pixels;
    int nominalSize = 0;
};

struct JxIcon {
    std::vector<JxIconImage> images;
    JxString path; // UTF-8
    bool unused = false;

    bool isEmpty() const noexcept { return images.empty() && path.empty(); }
};

} // namespace jx
