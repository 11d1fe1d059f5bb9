// JxTcpSocket's sending side: writes queued or handed to the system at once, the gather
// writes and file sends that take the queue, and the end of the sending side.
#include "core/io/JxTcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace jx {
namespace {

// Pieces handed to one gather write.
constexpr std::size_t kGatherPieces = 64;

} // namespace

bool JxTcpSocket::write(const JxString& data)
{
    if (!socket_.isOpen() || state_ != Connected || writeShutRequested_())
        return false;
    const std::shared_ptr<bool> alive = alive_;
    if (pieces_.empty() && !data.empty()) {
        // Nothing queued: hand the bytes to the system straight away and keep only what
        // it did not take.
        int error = 0;
        const long n = socket_.send(data.data(), std::min<std::size_t>(data.size(), INT_MAX), error);
        const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : 0;
        sendBlocked_ = n >= 0 ? taken < data.size() : (error == EAGAIN || error == EWOULDBLOCK);
        if (taken == data.size()) {
            // As sendPending_ does for an emptied buffer.
            updateInterest_();
            announceWriteFinished_();
            return true;
        }
        pieces_.push(detail::WritePiece::ofText(JxString(data.substr(taken))));
    } else {
        queueWrite_(data);
    }
    flushPending_();
    if ((*alive && socket_.isOpen()))
        updateInterest_();
    return true;
}

bool JxTcpSocket::writeParts(JxString head, JxByteArray body)
{
    if (!socket_.isOpen() || state_ != Connected || writeShutRequested_())
        return false;
    const std::shared_ptr<bool> alive = alive_;
    const std::size_t total = head.size() + static_cast<std::size_t>(body.size());
    std::size_t taken = 0;
    // Nothing queued on a plain stream: both go to the system in one gather write now,
    // and only what it did not take is kept, so an answer that leaves at once costs the
    // queue nothing. A protocol on top (TLS) takes the pieces from the front its own way.
    if (pieces_.empty() && reportsSocketErrors_() && !sendBlocked_ && total > 0) {
        os::Socket::Span spans[2];
        std::size_t count = 0;
        if (!head.empty())
            spans[count++] = os::Socket::Span{head.data(), std::min<std::size_t>(head.size(), INT_MAX)};
        if (!body.isEmpty())
            spans[count++] = os::Socket::Span{body.constData(), std::min<std::size_t>(body.size(), INT_MAX)};
        int error = 0;
        const long n = count == 1 ? socket_.send(spans[0].data, spans[0].size, error)
                                  : socket_.sendParts(spans, count, error);
        taken = n > 0 ? static_cast<std::size_t>(n) : 0;
        sendBlocked_ = n >= 0 ? taken < total : (error == EAGAIN || error == EWOULDBLOCK);
        if (taken == total) {
            // As sendPending_ does for an emptied buffer.
            updateInterest_();
            announceWriteFinished_();
            return true;
        }
    }
    detail::WritePiece headPiece = detail::WritePiece::ofText(std::move(head));
    detail::WritePiece bodyPiece = detail::WritePiece::ofBytes(std::move(body));
    const std::size_t fromHead = std::min(taken, headPiece.size());
    headPiece.offset = fromHead;
    bodyPiece.offset = taken - fromHead;
    pieces_.push(std::move(headPiece));
    pieces_.push(std::move(bodyPiece));
    flushPending_();
    if ((*alive && socket_.isOpen()))
        updateInterest_();
    return true;
}

bool JxTcpSocket::writeFile(os::FileHandle& file, std::uint64_t offset, std::uint64_t length)
{
    // Under a protocol on top (TLS) the bytes must pass through it.
    if (!socket_.isOpen() || state_ != Connected || !reportsSocketErrors_() || !file.valid() ||
        writeShutRequested_())
        return false;
    if (length == 0) {
        file.reset();
        return true;
    }
    const std::shared_ptr<bool> alive = alive_;
    detail::WritePiece piece;
    piece.file = std::move(file);
    piece.offset = static_cast<std::size_t>(offset);
    piece.fileLeft = static_cast<std::size_t>(length);
    pieces_.push(std::move(piece));
    flushPending_();
    if ((*alive && socket_.isOpen()))
        updateInterest_();
    return true;
}

void JxTcpSocket::sendPending_()
{
    if (!socket_.isOpen() || state_ != Connected || !hasPendingWrites())
        return;
    while (hasPendingWrites()) {
        int error = 0;
        long n = 0;
        std::size_t offered = 0;
        if (pieces_.front().isFile()) {
            const detail::WritePiece& front = pieces_.front();
            offered = std::min<std::size_t>(front.size(), INT_MAX);
            n = socket_.sendFile(front.file.get(), front.offset, offered, error);
            // The file is shorter than it was said to be: the answer cannot be completed.
            if (n == 0)
                error = EIO;
        } else {
            // Memory pieces up to the next file piece, in one gather write.
            os::Socket::Span spans[kGatherPieces];
            std::size_t count = 0;
            for (auto it = pieces_.begin(); it != pieces_.end() && !it->isFile() && count < kGatherPieces; ++it) {
                spans[count++] = os::Socket::Span{it->data(), std::min<std::size_t>(it->size(), INT_MAX)};
                offered += spans[count - 1].size;
            }
            n = count == 1 ? socket_.send(spans[0].data, spans[0].size, error) : socket_.sendParts(spans, count, error);
        }
        if (n > 0) {
            consumeWritten_(static_cast<std::size_t>(n));
            // A short write means the system's buffer is full: asking again would only be
            // refused. Writability brings the rest.
            if (static_cast<std::size_t>(n) < offered) {
                sendBlocked_ = true;
                break;
            }
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            sendBlocked_ = true;
            break;
        }
        // The stream cannot carry these bytes any more (EPIPE, ECONNRESET): dropping
        // them keeps the failure from coming back at every write event.
        pieces_.clear();
        sendBlocked_ = false;
        const std::shared_ptr<bool> alive = alive_;
        announceError_(error);
        if ((*alive && socket_.isOpen()))
            updateInterest_();
        return;
    }
    if (!hasPendingWrites()) {
        if (writeSide_ == WriteSide::Closing)
            shutWriteSide_();
        const std::shared_ptr<bool> alive = alive_;
        updateInterest_();
        announceWriteFinished_();
        return;
    }
    updateInterest_();
}

void JxTcpSocket::shutdownWrite()
{
    if (!socket_.isOpen() || state_ != Connected || writeShutRequested_())
        return;
    requestWriteShut_();
    // Queued bytes go first; sendPending_ ends the side once they have left.
    if (!hasPendingWrites())
        shutWriteSide_();
}

void JxTcpSocket::shutWriteSide_() noexcept
{
    if (writeSide_ == WriteSide::Closed)
        return;
    writeSide_ = WriteSide::Closed;
    socket_.shutdownWrite();
}

} // namespace jx
