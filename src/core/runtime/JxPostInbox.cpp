#include "core/runtime/JxPostInbox.h"

#include "core/os/Fence.h"

#include <thread>

namespace jx {

JxPostInbox::JxPostInbox()
{
    headBlock_ = new Block;
    tailBlock_.store(headBlock_, std::memory_order_relaxed);
}

JxPostInbox::~JxPostInbox()
{
    // Every block from the taker's on is still linked; the tail block is the last.
    Block* block = headBlock_;
    while (block != nullptr) {
        Block* next = block->next.load(std::memory_order_acquire);
        delete block;
        block = next;
    }
    delete spare_.load(std::memory_order_acquire);
}

bool JxPostInbox::put(std::function<void()>&& task, int lane)
{
    Block* next = nullptr; // made ready before taking the last cell of a block
    int spins = 0;
    std::uint64_t position = tail_.load(std::memory_order_acquire);
    for (;;) {
        if ((position & kClosed) != 0) {
            keepSpare_(next);
            return false;
        }
        const std::uint64_t offset = position % kLap;
        if (offset == kCells) {
            // Another poster links the next block in: two stores away.
            if (++spins > 64) {
                std::this_thread::yield(); // that poster lost its core meanwhile
            } else {
                jx::os::spinPause();
            }
            position = tail_.load(std::memory_order_acquire);
            continue;
        }
        // Read after the position, so it is the position's block whenever the claim
        // below succeeds (the block is published before the position moves into it).
        Block* block = tailBlock_.load(std::memory_order_acquire);
        if (offset + 1 == kCells && next == nullptr) {
            next = spareOrNew_();
        }
        // seq_cst: the claim is the post's count (claimed) that a taker about to sleep reads.
        if (!tail_.compare_exchange_weak(position, position + 1, std::memory_order_seq_cst,
                                         std::memory_order_acquire)) {
            continue;
        }
        if (offset + 1 == kCells) {
            // Ours is the last cell: link the next block in before filling the cell, so the
            // taker finds the link once it has taken this one.
            tailBlock_.store(next, std::memory_order_release);
            tail_.fetch_add(1, std::memory_order_release); // past the linking position
            block->next.store(next, std::memory_order_release);
            next = nullptr;
        }
        Cell& cell = block->cells[offset];
        cell.task.swap(task); // an empty cell: the cheapest move in
        cell.lane = lane;
        cell.state.store(1, std::memory_order_release);
        if (next != nullptr) {
            keepSpare_(next);
        }
        return true;
    }
}

void JxPostInbox::close() noexcept
{
    tail_.fetch_or(kClosed, std::memory_order_acq_rel);
}

JxPostInbox::Block* JxPostInbox::spareOrNew_()
{
    if (Block* spare = spare_.exchange(nullptr, std::memory_order_acquire)) {
        return spare;
    }
    return new Block;
}

void JxPostInbox::keepSpare_(Block* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    block->next.store(nullptr, std::memory_order_relaxed);
    // The release hands the emptied cells to the poster that takes the block.
    delete spare_.exchange(block, std::memory_order_acq_rel);
}

} // namespace jx
