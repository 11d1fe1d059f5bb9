/*
 * Builds heap blocks for texts in two layouts: a length followed by the bytes, and the same with a
 * holder count in front. Both hand out a pointer to the length, so one reader serves both, but
 * each kind needs its own release function because the shared allocation begins earlier.
 */
#include "core/types/JxJsonKey.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <ostream>

namespace jx {

namespace detail {

char* newJsonText(std::string_view text)
{
    const std::size_t size = text.size();
    auto* block = static_cast<char*>(::operator new(sizeof size + size));
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + sizeof size, text.data(), size);
    return block;
}

void deleteJsonText(char* block) noexcept
{
    ::operator delete(block);
}

namespace {
using HolderCount = std::atomic<std::size_t>;
// The count sits in front, aligned for itself; the block handed out starts after it.
constexpr std::size_t kCountRoom = alignof(std::max_align_t) > sizeof(HolderCount) ? alignof(std::max_align_t)
                                                                                   : sizeof(HolderCount);
HolderCount& holdersOf(char* block) noexcept { return *reinterpret_cast<HolderCount*>(block - kCountRoom); }
} // namespace

char* newSharedJsonTextOf(std::size_t capacity)
{
    // With an 8-byte count and length and a strictest alignment of 16, a 100-byte text takes 16 +
    // 8 + 100 = 124 bytes, and the block handed out starts at offset 16.
    auto* raw = static_cast<char*>(::operator new(kCountRoom + sizeof capacity + capacity));
    new (raw) HolderCount(1);
    char* block = raw + kCountRoom;
    setSharedJsonTextSize(block, capacity);
    return block;
}

char* newSharedJsonText(std::string_view text)
{
    char* block = newSharedJsonTextOf(text.size());
    std::memcpy(sharedJsonTextBytes(block), text.data(), text.size());
    return block;
}

void shareJsonText(char* block) noexcept { holdersOf(block).fetch_add(1, std::memory_order_relaxed); }

void releaseSharedJsonText(char* block) noexcept
{
    HolderCount& holders = holdersOf(block);
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The count was made by placement new, so it is destroyed by hand before its memory is freed.
    holders.~HolderCount();
    ::operator delete(block - kCountRoom);
}

} // namespace detail

std::ostream& operator<<(std::ostream& out, const JxJsonKey& key)
{
    return out << key.view();
}

} // namespace jx
