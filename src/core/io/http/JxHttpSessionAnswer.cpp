// JxHttpSession's answers: the head and body going out (plain, chunked or from a file),
// the write completions that drive them, and the end of an answer.
#include "core/io/http/JxHttpSession.h"

#include "core/io/JxAbstractSocket.h"
#include "core/io/http/JxHttpPartFile.h"
#include "core/io/http/JxHttpResponseHead.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace jx {

namespace {

std::uint64_t bodyBytesOf(const JxHttpResponse& response)
{
    if (response.headOnly)
        return 0;
    if (response.hasFileBody)
        return response.fileLength;
    if (!response.chunked || response.chunks.empty())
        return response.body.size();
    std::uint64_t total = 0;
    for (const JxByteArray& chunk : response.chunks)
        total += chunk.size();
    return total;
}

} // namespace

void JxHttpSession::sendResponse_(const JxHttpRequest& request, JxHttpResponse response, bool logged)
{
    if (socket_ == nullptr || closed_) {
        close();
        return;
    }
    const http::ResponsePlan plan = http::prepareResponse(request, response);
    if (!exchange_)
        exchange_ = std::make_unique<Exchange>(); // an answer of the session's own
    Exchange& x = *exchange_;
    responding_ = true;
    awaitingRoute_ = false;
    bodyComplete_ = false;
    x.bodyMode = BodyMode::Plain;
    x.chunks.clear();
    x.nextChunk = 0;
    x.chunkSource = nullptr;
    x.lastChunkSent = false;
    closeFileBody_();
    takeover_ = false;
    x.takeoverHandler = nullptr;
    closeAfterResponse_ = plan.closeAfter;
    x.answerStatus = response.status;
    x.answerBytes = bodyBytesOf(response);
    x.answerLogged = logged;
    if (plan.takeOver) {
        takeover_ = true;
        x.takeoverHandler = response.streamHandler;
        if (plan.raw) {
            bodyComplete_ = true;
            finishResponse_();
            return;
        }
    }
    std::string head;
    if (!http::buildResponseHead(response, closeAfterResponse_, head)) {
        // Nothing is on the wire yet, so the refusal can still be answered.
        responding_ = false;
        sendError_(500, "Invalid response header");
        return;
    }
    if (response.hasFileBody && !response.headOnly) {
        const int fd = ::open(response.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            responding_ = false;
            sendError_(500, "Unable to open file");
            return;
        }
        x.fileBody.reset(fd);
        x.fileOffset = response.fileOffset;
        x.fileRemaining = response.fileLength;
        x.fileReadSize = http::fileReadSize(response, parser_.limits());
        x.bodyMode = BodyMode::File;
    }
    const bool plainBody = !response.headOnly && x.bodyMode == BodyMode::Plain && !response.chunked;
    const bool chunkedBody = !response.headOnly && x.bodyMode == BodyMode::Plain && response.chunked;
    if (chunkedBody) {
        x.chunks = http::responseChunks(response);
        x.chunkSource = std::move(response.chunkSource);
        x.bodyMode = BodyMode::Chunks;
        // The first chunks, and the end when the body is short, leave with the head.
        head += nextChunkBatch_();
    }
    // A plain body leaves with its head in one gather write, not joined to it: a send per
    // piece would be a packet per piece (sockets send without delay), and joining copied
    // the whole body.
    write_(std::move(head), plainBody ? std::move(response.body) : JxByteArray());
    if (closed_)
        return;
    // A plain stream sends the file by the kernel, as one piece after the head. The
    // report that it left may come inside the call: it is handled after, as for write_.
    if (x.bodyMode == BodyMode::File) {
        inWrite_ = true;
        const bool taken = socket_->writeFile(x.fileBody, x.fileOffset, x.fileRemaining);
        inWrite_ = false;
        if (taken) {
            closeFileBody_();
            x.bodyMode = BodyMode::Plain;
            bodyComplete_ = true;
            x.pendingKnown = false;
        }
        if (writeFinishedDuringWrite_) {
            writeFinishedDuringWrite_ = false;
            continueWrite_();
        }
        return;
    }
    if (plainBody || response.headOnly)
        bodyComplete_ = true;
}

std::string JxHttpSession::nextChunkBatch_()
{
    // Framed chunks joined up to this size leave as one send: a send per small chunk
    // would be a packet per chunk.
    constexpr std::size_t kBatchBytes = 64 * 1024;
    Exchange& x = *exchange_;
    std::string batch;
    while (batch.size() < kBatchBytes && x.nextChunk < x.chunks.size())
        batch += http::encodeChunk(x.chunks[x.nextChunk++]);
    while (batch.size() < kBatchBytes && x.chunkSource) {
        const JxByteArray piece = x.chunkSource();
        if (piece.isNull())
            x.chunkSource = nullptr;
        else
            batch += http::encodeChunk(piece);
    }
    if (batch.size() < kBatchBytes && x.nextChunk == x.chunks.size() && !x.chunkSource && !x.lastChunkSent) {
        x.lastChunkSent = true;
        batch += http::kLastChunk;
    }
    return batch;
}

void JxHttpSession::onWriteFinished_()
{
    if (socket_ == nullptr || closed_)
        return;
    if (inWrite_) {
        writeFinishedDuringWrite_ = true;
        return;
    }
    const EntryScope entry(this);
    lastWrite_ = Clock::now();
    // The last block is still leaving; its own report comes later. Finishing now would
    // let a close drop the unsent bytes.
    if (socket_->hasPendingWrites() || !exchange_)
        return;
    Exchange& x = *exchange_;
    switch (x.bodyMode) {
    case BodyMode::File:
        sendNextFileBlock_();
        return;
    case BodyMode::Chunks:
        if (std::string batch = nextChunkBatch_(); !batch.empty()) {
            write_(std::move(batch));
            return;
        }
        x.bodyMode = BodyMode::Plain;
        bodyComplete_ = true;
        finishResponse_();
        return;
    case BodyMode::Plain:
        if (responding_ && bodyComplete_)
            finishResponse_();
        return;
    }
}

void JxHttpSession::sendNextFileBlock_()
{
    Exchange& x = *exchange_;
    if (!x.fileBody.valid()) {
        sendError_(500, "Invalid file stream");
        return;
    }
    if (x.fileRemaining > 0) {
        std::string block(static_cast<std::size_t>(std::min(x.fileReadSize, x.fileRemaining)), '\0');
        ssize_t n;
        do {
            n = ::pread(x.fileBody.get(), block.data(), block.size(), static_cast<off_t>(x.fileOffset));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            sendError_(500, "File stream read failure");
            return;
        }
        block.resize(static_cast<std::size_t>(n));
        x.fileOffset += static_cast<std::uint64_t>(n);
        x.fileRemaining -= std::min<std::uint64_t>(x.fileRemaining, static_cast<std::uint64_t>(n));
        write_(std::move(block));
        return;
    }
    closeFileBody_();
    x.bodyMode = BodyMode::Plain;
    bodyComplete_ = true;
    finishResponse_();
}

void JxHttpSession::write_(std::string bytes, JxByteArray body)
{
    if (socket_ == nullptr || (bytes.empty() && body.isEmpty()))
        return;
    inWrite_ = true;
    const bool ok = socket_->writeParts(JxString(std::move(bytes)), std::move(body));
    inWrite_ = false;
    lastWrite_ = Clock::now();
    // What is left unsent is asked of the system only when a deadline comes: asking
    // after every write cost a system call per answer.
    if (exchange_)
        exchange_->pendingKnown = false;
    if (!ok) {
        close();
        return;
    }
    if (writeFinishedDuringWrite_) {
        writeFinishedDuringWrite_ = false;
        continueWrite_();
    }
}

void JxHttpSession::continueWrite_()
{
    if (entryDepth_ > 0)
        continuationWanted_ = true;
    else
        postContinueWrite_();
}

void JxHttpSession::leaveEntry_()
{
    if (--entryDepth_ == 0 && continuationWanted_) {
        continuationWanted_ = false;
        if (closed_ || socket_ == nullptr) {
            // Nothing left to go on with.
        } else if (continuingInline_) {
            postContinueWrite_();
        } else {
            continuingInline_ = true;
            onWriteFinished_();
            continuingInline_ = false;
        }
    }
    armDeadline_();
}

void JxHttpSession::postContinueWrite_()
{
    if (continuationPosted_)
        return;
    continuationPosted_ = true;
    // Kept: a lost continuation would stall the response until the write time-out.
    postHome_([this, serial = serial()] {
        if (!JxObject::isAlive(this, serial))
            return;
        continuationPosted_ = false;
        if (!closed_ && socket_ != nullptr)
            onWriteFinished_();
    });
}

void JxHttpSession::finishResponse_()
{
    if (!responding_)
        return;
    responding_ = false;
    logAnswer_();
    // Idle counts from here: a long answer is not idleness of the client's.
    lastActivity_ = Clock::now();
    closeFileBody_();
    removeTemporaryFiles_();
    std::function<void(JxAbstractSocket*)> handler;
    if (exchange_)
        handler = std::move(exchange_->takeoverHandler);
    // What the request held is not kept while the connection waits for the next one.
    exchange_.reset();
    bodyComplete_ = false;
    awaitingRoute_ = false;
    if (takeover_) {
        JxAbstractSocket* socket = socket_;
        takeover_ = false;
        socket_ = nullptr;
        detachSocket_(socket);
        socket->setParent(nullptr);
        // The new owner reads as it likes.
        socket->setReadingPaused(false);
        readPaused_ = false;
        closed_ = true;
        shared_->deadlines.cancel(watch_);
        dropQueued_();
        if (handler) {
            handler(socket);
        } else {
            socket->close();
            socket->deleteLater();
        }
        reportFinished_();
        return;
    }
    if (lingering_) {
        // The answer has left: the client reads our end right after it, even while it
        // is still sending, and what it sends meanwhile is read and dropped.
        socket_->shutdownWrite();
        lingerStart_ = Clock::now();
        return;
    }
    if (closeAfterResponse_) {
        close();
        return;
    }
    processNextRequest_();
}

void JxHttpSession::removeTemporaryFiles_()
{
    if (!exchange_)
        return;
    for (const std::string& path : exchange_->temporaryFiles)
        JxHttpPartFile::remove(path);
    exchange_->temporaryFiles.clear();
}

void JxHttpSession::closeFileBody_()
{
    if (!exchange_)
        return;
    exchange_->fileBody.reset();
    exchange_->fileRemaining = 0;
}

} // namespace jx
