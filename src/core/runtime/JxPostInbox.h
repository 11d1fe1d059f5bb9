// JxPostInbox.h: where posters leave tasks for a fiber pool: many posters, one taker,
// first in first out per poster, and no lock on either side.
//   inbox.put(std::move(task), 2);                       // any thread
//   while (inbox.take(task, lane)) queue(task, lane);    // the taker
// put and closed may be called from any thread; take, hasItems and close by one taker at
// a time (the pool calls them under its own lock).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

namespace jx {

class JxPostInbox {
public:
    JxPostInbox();
    // Destroys whatever is still inside, unrun. No put may be running.
    ~JxPostInbox();
    JxPostInbox(const JxPostInbox&) = delete;
    JxPostInbox& operator=(const JxPostInbox&) = delete;

    // Moves task in and returns true; false once closed, with task left as it was. Takes
    // a block from the heap once per kCells tasks, and only when no spare one waits.
    [[nodiscard]] bool put(std::function<void()>&& task, int lane);
    bool closed() const noexcept { return (tail_.load(std::memory_order_acquire) & kClosed) != 0; }
    // Any thread: a value that changes with every put (once its poster has claimed a
    // cell), so a taker about to sleep can watch for posts without touching the cells.
    std::uint64_t putMark() const noexcept { return tail_.load(std::memory_order_acquire); }
    // Any thread: the cells claimed so far, one per put that succeeded or is under way (a
    // put claims its cell before it fills it). Read in seq_cst order with the claims.
    std::uint64_t claimed() const noexcept
    {
        const std::uint64_t position = tail_.load(std::memory_order_seq_cst) & ~kClosed;
        const std::uint64_t offset = position % kLap;
        return position / kLap * kCells + (offset < kCells ? offset : kCells);
    }

    // Taker: the oldest task, moved out, and its lane. False when the inbox is empty or
    // the oldest task is still being put (its poster wakes the taker afterwards).
    [[nodiscard]] bool take(std::function<void()>& task, int& lane) noexcept;
    // Taker: whether take would find a task now.
    bool hasItems() const noexcept;
    // Taker: later puts fail. Tasks already inside stay until taken or destroyed.
    void close() noexcept;

    // Tasks per block; a block is taken from the heap once its predecessor is full.
    static constexpr std::uint64_t kCells = 127;

private:
    struct Cell {
        std::atomic<std::uint32_t> state{0}; // 1 once the task is in
        int lane = 0;
        std::function<void()> task;
    };
    struct Block {
        std::atomic<Block*> next{nullptr};
        Cell cells[kCells];
    };

    // A position runs kLap to a block: kCells cells, then one that says "the next block
    // is being linked in" while its poster does so.
    static constexpr std::uint64_t kLap = kCells + 1;
    static constexpr std::uint64_t kClosed = std::uint64_t{1} << 63;

    Block* spareOrNew_();
    void keepSpare_(Block* block) noexcept;

    // Posters' side: the next free position (with kClosed) and the block it lies in. The
    // taker never writes these, so posters share their line only with each other.
    alignas(64) std::atomic<std::uint64_t> tail_{0};
    std::atomic<Block*> tailBlock_{nullptr};
    std::atomic<Block*> spare_{nullptr}; // one drained block kept for the next link
    // Taker's side.
    alignas(64) Block* headBlock_ = nullptr;
    std::uint64_t head_ = 0; // cell index in headBlock_
};

// ----------------------------------------------------------------------------------------
// Details

inline bool JxPostInbox::take(std::function<void()>& task, int& lane) noexcept
{
    if (head_ == kCells) {
        // The poster that took the last cell linked the next block before filling it.
        Block* next = headBlock_->next.load(std::memory_order_acquire);
        if (next == nullptr) {
            return false;
        }
        Block* done = headBlock_;
        headBlock_ = next;
        head_ = 0;
        keepSpare_(done);
    }
    Cell& cell = headBlock_->cells[head_];
    if (cell.state.load(std::memory_order_acquire) == 0) {
        return false;
    }
    if (task) {
        task = nullptr;
    }
    task.swap(cell.task); // leaves the cell empty for its next put
    lane = cell.lane;
    cell.state.store(0, std::memory_order_relaxed);
    ++head_;
    return true;
}

inline bool JxPostInbox::hasItems() const noexcept
{
    const Block* block = headBlock_;
    std::uint64_t index = head_;
    if (index == kCells) {
        block = block->next.load(std::memory_order_acquire);
        if (block == nullptr) {
            return false;
        }
        index = 0;
    }
    return block->cells[index].state.load(std::memory_order_acquire) != 0;
}

} // namespace jx
