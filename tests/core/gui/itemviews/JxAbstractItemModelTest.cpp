// The models' sort order: foldedKeyOrder against a stable sort by compareFoldedKeys, on
// keys built to collide in the first sixteen bytes it compares as numbers.
#include "core/gui/itemviews/JxAbstractItemModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace jx {
namespace {

std::vector<int> stableFoldedOrder(const std::vector<std::string_view>& keys, int order)
{
    std::vector<int> positions(keys.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
        const int cmp = detail::compareFoldedKeys(keys[std::size_t(a)], keys[std::size_t(b)]);
        return order == 0 ? cmp < 0 : cmp > 0;
    });
    return positions;
}

TEST(FoldedKeyOrder, MatchesAStableSortByTheComparison)
{
    // Bytes that fold, that are negative, that sit at the ends of the signed range, and
    // 0x80, whose place in a head is that of a missing byte.
    const std::string alphabet = std::string("aAbB0\x7F", 6) + "\x80\xC3\xFF";
    std::mt19937 random(67);
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) {
        // Lengths around 8 and 16, and long shared runs, so heads tie often.
        const std::size_t length = random() % 24;
        std::string t(length, 'a');
        for (std::size_t k = 0; k < length; ++k)
            if (random() % 3 == 0)
                t[k] = alphabet[random() % alphabet.size()];
        texts.push_back(t);
    }
    // Pairs that differ only where a head cannot tell them apart, or only in case.
    for (const char* t : {"", "\x80", "ab", "ab\x80", "ab\x80\x80", "AB", "0123456789abcdef", "0123456789ABCDEF",
                          "0123456789abcdef\x80", "0123456789abcdefg", "0123456789abcdeF", "0123456789abcde"})
        texts.emplace_back(t);
    const std::vector<std::string_view> keys(texts.begin(), texts.end());
    for (const int order : {0, 1, -3}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(detail::foldedKeyOrder(keys, order), stableFoldedOrder(keys, order));
    }
    EXPECT_TRUE(detail::foldedKeyOrder({}, 0).empty());
}

} // namespace
} // namespace jx
