#include "core/types/JxJsonArena.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>

namespace jx {

namespace {

// The first block holds about what a text of the hint's size parses into; blocks grow
// by doubling up to a cap, so that a large document needs few blocks and the unused end
// of the last one stays small.
constexpr std::size_t minBlock = 512;
constexpr std::size_t firstBlockCap = 64 * 1024;
constexpr std::size_t maxBlock = 256 * 1024;

constexpr std::size_t roundUp(std::size_t bytes) noexcept
{
    return (bytes + JxJsonArena::alignment - 1) & ~(JxJsonArena::alignment - 1);
}

// The releases that a Teardown on this thread holds back, all of one arena.
struct HeldReleases {
    int depth = 0;
    JxJsonArena* arena = nullptr;
    std::size_t count = 0;
};
thread_local HeldReleases held;

} // namespace

JxJsonArena::Teardown::Teardown() noexcept
{
    ++held.depth;
}

JxJsonArena::Teardown::~Teardown()
{
    if (--held.depth > 0 || !held.arena)
        return;
    JxJsonArena* arena = held.arena;
    const std::size_t count = held.count;
    held.arena = nullptr;
    held.count = 0;
    arena->releaseShared_(count);
}

JxJsonAllocator<char> JxJsonArena::create(std::size_t sizeHint)
{
    const std::size_t first = std::clamp(sizeHint <= firstBlockCap ? sizeHint * 4 : firstBlockCap, minBlock, firstBlockCap);
    return JxJsonAllocator<char>(new JxJsonArena(first)); // owned by its references
}

JxJsonArena::~JxJsonArena()
{
    for (const Block& block : blocks_)
        std::free(block.begin);
}

void JxJsonArena::release() noexcept
{
    if (!sealed_) {
        const std::size_t left = refs_.load(std::memory_order_relaxed) - 1;
        refs_.store(left, std::memory_order_relaxed);
        if (left == 0)
            delete this;
        return;
    }
    if (held.depth > 0 && (held.arena == this || !held.arena)) {
        // Held back: the arena stays alive at least until the Teardown ends.
        held.arena = this;
        ++held.count;
        return;
    }
    releaseShared_(1);
}

void JxJsonArena::retainShared_() noexcept
{
    if (held.arena == this && held.count > 0)
        --held.count; // cancels a held release
    else
        refs_.fetch_add(1, std::memory_order_relaxed);
}

void JxJsonArena::releaseShared_(std::size_t n) noexcept
{
    if (refs_.fetch_sub(n, std::memory_order_acq_rel) == n)
        delete this;
}

bool JxJsonArena::dropTree(const void* root) noexcept
{
    // A release of ours held back on this thread means a part of the tree went already.
    if (!sealed_ || root != root_ || touched_.load(std::memory_order_acquire) || held.arena == this)
        return false;
    delete this;
    return true;
}

void* JxJsonArena::allocate(std::size_t bytes)
{
    if (sealed_) {
        touch(); // a container of the tree grows
        heapPieces_.fetch_add(1, std::memory_order_relaxed);
        return ::operator new(bytes);
    }
    bytes = roundUp(bytes == 0 ? 1 : bytes);
    if (static_cast<std::size_t>(limit_ - next_) < bytes) {
        // A piece larger than a block gets a block of its own; the open block stays.
        if (bytes > nextBlock_ / 2)
            return newBlock_(bytes);
        next_ = newBlock_(nextBlock_);
        limit_ = next_ + nextBlock_;
        nextBlock_ = std::min(nextBlock_ * 2, maxBlock);
    }
    char* piece = next_;
    next_ += bytes;
    return piece;
}

void JxJsonArena::deallocate(void* p, std::size_t bytes) noexcept
{
    // Until a piece comes from the heap, every piece is from a block.
    // Unsized: clang declares the sized form only with -fsized-deallocation.
    static_cast<void>(bytes);
    if (sealed_ && heapPieces_.load(std::memory_order_relaxed) != 0 && !owns_(p))
        ::operator delete(p);
}

void JxJsonArena::seal() noexcept
{
    sealed_ = true;
    std::sort(blocks_.begin(), blocks_.end(),
              [](const Block& a, const Block& b) { return std::less<const char*>()(a.begin, b.begin); });
}

char* JxJsonArena::newBlock_(std::size_t bytes)
{
    if (blocks_.size() == blocks_.capacity())
        blocks_.reserve(blocks_.size() * 2 + 8); // first, so that a failure leaks nothing
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block)
        throw std::bad_alloc();
    blocks_.push_back(Block{block, block + bytes});
    return block;
}

bool JxJsonArena::owns_(const void* p) const noexcept
{
    const std::less<const char*> below;
    const auto* c = static_cast<const char*>(p);
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), c,
                               [below](const char* q, const Block& b) { return below(q, b.begin); });
    return it != blocks_.begin() && below(c, (it - 1)->end);
}

} // namespace jx
