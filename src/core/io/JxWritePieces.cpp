#include "core/io/JxWritePieces.h"

#include <algorithm>
#include <string_view>

namespace jx::detail {

namespace {

// Pieces that left are dropped from the front once there are this many and at least as
// many as those still waiting, so a queue that never empties stays linear.
constexpr std::size_t kCompactPieces = 16;
// The most a copied piece grows to by joining later writes: one piece is in flight
// while the next fills, and neither outgrows this.
constexpr std::size_t kJoinBytes = 64 * 1024;

} // namespace

void WritePieces::push(WritePiece piece)
{
    const std::size_t size = piece.size();
    if (size == 0)
        return;
    if (!state_)
        state_ = std::make_unique<State>();
    state_->bytes += size;
    state_->items.push_back(std::move(piece));
}

void WritePieces::append(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    if (!empty() && !back().isFile() && !back().text.empty() && back().text.size() + size <= kJoinBytes) {
        back().text.append(data, size);
        state_->bytes += size;
        return;
    }
    push(WritePiece::ofText(JxString(std::string_view(data, size))));
}

std::uint64_t WritePieces::heldBytes() const noexcept
{
    std::uint64_t held = 0;
    for (const WritePiece& piece : *this)
        held += piece.text.empty() ? static_cast<std::uint64_t>(piece.bytes.size()) : piece.text.capacity();
    return held;
}

void WritePieces::consume(std::size_t count)
{
    while (count > 0 && !empty()) {
        State& s = *state_;
        WritePiece& piece = s.items[s.head];
        const std::size_t n = std::min(count, piece.size());
        piece.offset += n;
        if (piece.isFile())
            piece.fileLeft -= n;
        s.bytes -= n;
        count -= n;
        if (piece.size() == 0) {
            piece = WritePiece(); // its buffer goes now, not with the queue
            if (++s.head == s.items.size()) {
                state_.reset();
                return;
            }
        }
    }
    if (!state_)
        return;
    State& s = *state_;
    if (s.head >= kCompactPieces && s.head * 2 >= s.items.size()) {
        s.items.erase(s.items.begin(), s.items.begin() + static_cast<std::ptrdiff_t>(s.head));
        s.head = 0;
    }
}

} // namespace jx::detail
