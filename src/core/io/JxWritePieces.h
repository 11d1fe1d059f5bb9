// JxWritePieces.h: the unsent bytes of a socket, as the buffers they were written in,
// oldest first; each owned until it has left and sent from its offset, so a large answer
// is never copied to keep its rest. It holds no memory while empty: an idle connection
// costs one pointer here.
//   jx::detail::WritePieces q; q.push(jx::detail::WritePiece::ofText(std::move(head)));
//   q.consume(sent);   // drops what left from the front
// One thread (the socket's); not locked.
#pragma once
#include "core/os/FileHandle.h"
#include "core/types/JxByteArray.h"
#include "core/types/JxString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace jx::detail {

// A buffer, or a range of an open file (offset is then its position and fileLeft what is
// left of it; it has no data in memory).
struct WritePiece {
    JxString text;
    JxByteArray bytes; // used when text is empty
    std::size_t offset = 0;
    os::FileHandle file;
    std::size_t fileLeft = 0;

    static WritePiece ofText(JxString text)
    {
        WritePiece p;
        p.text = std::move(text);
        return p;
    }
    static WritePiece ofBytes(JxByteArray bytes)
    {
        WritePiece p;
        p.bytes = std::move(bytes);
        return p;
    }
    bool isFile() const noexcept { return file.valid(); }
    const char* data() const noexcept
    {
        return isFile() ? nullptr : (text.empty() ? bytes.constData() : text.data()) + offset;
    }
    std::size_t size() const noexcept
    {
        if (isFile())
            return fileLeft;
        return (text.empty() ? static_cast<std::size_t>(bytes.size()) : text.size()) - offset;
    }
};

class WritePieces {
public:
    bool empty() const noexcept { return !state_; }
    // Bytes of every piece, from their offsets.
    std::uint64_t bytes() const noexcept { return state_ ? state_->bytes : 0; }
    // The calls below that name a piece need one queued.
    WritePiece& front() noexcept { return state_->items[state_->head]; }
    const WritePiece& front() const noexcept { return state_->items[state_->head]; }
    WritePiece& back() noexcept { return state_->items.back(); }
    // Oldest first.
    const WritePiece* begin() const noexcept { return state_ ? state_->items.data() + state_->head : nullptr; }
    const WritePiece* end() const noexcept { return state_ ? state_->items.data() + state_->items.size() : nullptr; }

    // An empty piece is not kept.
    void push(WritePiece piece);
    // Copied bytes join the copied piece at the back while it stays small: many small
    // writes stay one buffer (one TLS record, one send), and a queue that never empties
    // still drops its sent bytes piece by piece instead of growing one buffer for ever.
    void append(const JxString& data) { append(data.data(), data.size()); }
    void append(const char* data, std::size_t size);
    // Memory the pieces hold, their sent parts included (files count nothing).
    std::uint64_t heldBytes() const noexcept;
    // Drops count bytes from the front.
    void consume(std::size_t count);
    // Drops everything and gives the memory back.
    void clear() noexcept { state_.reset(); }

private:
    // Made at the first piece and dropped once the last has left.
    struct State {
        std::vector<WritePiece> items;
        std::size_t head = 0; // items before it have left
        std::uint64_t bytes = 0;
    };
    std::unique_ptr<State> state_;
};

} // namespace jx::detail
