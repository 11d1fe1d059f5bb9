#include "core/gui/itemviews/JxAbstractItemModel.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace jx {

bool JxAbstractItemModel::setData(const JxModelIndex&, const JxAny&, int) { return false; }

JxAny JxAbstractItemModel::headerData(int, int, int) const { return {}; }

void JxAbstractItemModel::sort(int, int) {}

int JxAbstractItemModel::flags(const JxModelIndex& index) const
{
    return index.isValid() ? kFlagSelectable | kFlagEnabled : 0;
}

void JxAbstractItemModel::dataChanged(const JxModelIndex& topLeft, const JxModelIndex& bottomRight)
{
    emitSignal_("dataChanged", &JxAbstractItemModel::dataChanged, topLeft, bottomRight);
}

void JxAbstractItemModel::modelReset() { emitSignal_("modelReset", &JxAbstractItemModel::modelReset); }

namespace detail {

int compareFoldedKeys(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Folded by hand: the C library's tolower is undefined for negative chars and
        // follows the locale.
        const auto x = static_cast<signed char>(asciiFold(a[i]));
        const auto y = static_cast<signed char>(asciiFold(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {

constexpr std::size_t kHeadBytes = 16;

// A key with its first sixteen folded bytes in two words, each byte flipped so that
// unsigned order is the signed order, missing bytes 0: keys whose heads differ order as
// their heads do, so most comparisons touch neither the texts, scattered over the heap,
// nor the views.
struct HeadedKey {
    std::uint64_t high;
    std::uint64_t low;
    const std::string_view* key;
};

std::uint64_t headWord(std::string_view key, std::size_t from) noexcept
{
    std::uint64_t word = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
        const auto byte =
            i < key.size() ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(asciiFold(key[i])) ^ 0x80u) : 0u;
        word = (word << 8) | byte;
    }
    return word;
}

// Equal heads: the bytes both keys hold among the first sixteen are equal, so the rest
// decides (a byte 0x80 and a missing byte share the head value 0).
int compareHeaded(const HeadedKey& a, const HeadedKey& b) noexcept
{
    if (a.high != b.high)
        return a.high < b.high ? -1 : 1;
    if (a.low != b.low)
        return a.low < b.low ? -1 : 1;
    const std::size_t skip = std::min({a.key->size(), b.key->size(), kHeadBytes});
    return compareFoldedKeys(a.key->substr(skip), b.key->substr(skip));
}

} // namespace

std::vector<int> foldedKeyOrder(std::span<const std::string_view> keys, int order)
{
    std::vector<HeadedKey> headed;
    headed.reserve(keys.size());
    constexpr std::size_t kAhead = 16; // the texts lie all over the heap: overlap the misses
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i + kAhead < keys.size())
            __builtin_prefetch(keys[i + kAhead].data());
        headed.push_back({headWord(keys[i], 0), headWord(keys[i], 8), &keys[i]});
    }
    // Equal keys go by position: a total order, so the result is the stable one.
    if (order == 0) {
        std::sort(headed.begin(), headed.end(), [](const HeadedKey& a, const HeadedKey& b) {
            const int cmp = compareHeaded(a, b);
            return cmp != 0 ? cmp < 0 : a.key < b.key;
        });
    } else {
        std::sort(headed.begin(), headed.end(), [](const HeadedKey& a, const HeadedKey& b) {
            const int cmp = compareHeaded(a, b);
            return cmp != 0 ? cmp > 0 : a.key < b.key;
        });
    }
    std::vector<int> positions(headed.size());
    for (std::size_t k = 0; k < headed.size(); ++k)
        positions[k] = static_cast<int>(headed[k].key - keys.data());
    return positions;
}

JxString anyText(const JxAny& value)
{
    if (value.isEmpty())
        return {};
    try {
        return value.toString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace detail
} // namespace jx
