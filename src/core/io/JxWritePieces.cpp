#include "core/io/JxWritePieces.h"

#include <algorithm>

namespace jx::detail {

namespace {

// Pieces that left are dropped from the front once there are this many and at least as
// many as those still waiting, so a queue that never empties stays linear.
constexpr std::size_t kCompactPieces = 16;

} // namespace

void WritePieces::consume(std::size_t count)
{
    while (count > 0 && !empty()) {
        WritePiece& piece = front();
        const std::size_t n = std::min(count, piece.size());
        piece.offset += n;
        if (piece.isFile())
            piece.fileLeft -= n;
        bytes_ -= n;
        count -= n;
        if (piece.size() == 0) {
            piece = WritePiece(); // its buffer goes now, not with the queue
            ++head_;
        }
    }
    if (empty())
        clear();
    else if (head_ >= kCompactPieces && head_ * 2 >= items_.size()) {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

} // namespace jx::detail
