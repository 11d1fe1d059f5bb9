// JxContrast.h: how readable painted text is, read off the pixels of an area: its
// background is the colour most pixels have, its ink the pixel that stands out most, and
// the contrast the usual ratio of their relative luminances (1 to 21).
//   const double ratio = jx::test::textContrast([&](int x, int y) { return shot.at(x, y); },
//                                               {10, 4, 120, 20});
//   EXPECT_GE(ratio, 4.5);
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace jx::test {

struct ContrastArea {
    int x, y, width, height;
};

inline double relativeLuminance(std::uint32_t rgb)
{
    const auto channel = [](std::uint32_t v) {
        const double c = static_cast<double>(v & 0xFFu) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

inline double contrastRatio(std::uint32_t a, std::uint32_t b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background's colour and the ink's contrast against it; 1 for an area of one colour.
struct TextContrast {
    std::uint32_t background = 0;
    std::uint32_t ink = 0;
    double ratio = 1.0;
};

inline TextContrast measureTextContrast(const std::function<std::uint32_t(int, int)>& pixel, ContrastArea area)
{
    std::map<std::uint32_t, int> counts;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            ++counts[pixel(x, y) & 0xFFFFFFu];
    TextContrast out;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            out.background = colour;
        }
    // The third most contrasting pixel, so that one or two stray pixels are no text.
    int seen = 0;
    std::vector<std::pair<double, std::uint32_t>> ranked;
    for (const auto& [colour, n] : counts)
        ranked.emplace_back(contrastRatio(colour, out.background), colour);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [ratio, colour] : ranked) {
        seen += counts[colour];
        if (seen >= 3) {
            out.ratio = ratio;
            out.ink = colour;
            break;
        }
    }
    return out;
}

inline double textContrast(const std::function<std::uint32_t(int, int)>& pixel, ContrastArea area)
{
    return measureTextContrast(pixel, area).ratio;
}

} // namespace jx::test
