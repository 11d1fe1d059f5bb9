// JxHttpParser.h: the incremental HTTP/1.1 request parser of one connection. Bytes go in
// in whatever pieces they arrive; every request they complete comes out, in order.
//   std::vector<jx::JxHttpRequest> requests;
//   if (!parser.feed(bytes, size, requests)) answer(parser.errorStatus(), parser.errorMessage());
// One thread at a time (the session's); never blocks, never touches a socket.
#pragma once
#include "core/io/http/JxHttpLimits.h"
#include "core/io/http/JxHttpMessage.h"
#include "core/io/http/JxHttpMultipartReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jx {

class JxHttpParser {
public:
    // Head: the head of a request with a body is complete and waits for its owner's
    // verdict (only with head checks on).
    enum class State { RequestLine, Headers, Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Complete, Error };

    JxHttpParser() = default;
    JxHttpParser(const JxHttpParser&) = delete;
    JxHttpParser& operator=(const JxHttpParser&) = delete;

    // Copied (or, shared, held) before the first feed; the defaults until then.
    void setLimits(const JxHttpLimits& limits) { limits_ = std::make_shared<const JxHttpLimits>(limits); }
    void setLimits(std::shared_ptr<const JxHttpLimits> limits) noexcept { limits_ = std::move(limits); }
    const JxHttpLimits& limits() const noexcept;

    // Appends the bytes and parses as far as they go, completing at most room requests
    // (the rest stays buffered for a later call, which may pass no bytes); out is
    // replaced by the requests completed on the way. False once the parser is in Error
    // (then at once on every later call): errorStatus and errorMessage say why, and the
    // requests completed before the error are still in out. The part files of the
    // requests in out are the caller's to remove (http::removePartFiles).
    [[nodiscard]] bool feed(const char* data, std::size_t size, std::vector<JxHttpRequest>& out,
                            std::uint64_t room);
    // With room maxPipelinedRequests.
    [[nodiscard]] bool feed(const char* data, std::size_t size, std::vector<JxHttpRequest>& out)
    {
        return feed(data, size, out, limits().maxPipelinedRequests);
    }
    [[nodiscard]] bool feed(std::string_view bytes, std::vector<JxHttpRequest>& out)
    {
        return feed(bytes.data(), bytes.size(), out);
    }

    // On: a request whose head announces a body stops in Head once the head passed the
    // limits, so that its owner can refuse it before reading the body; nothing more is
    // parsed until continueAfterHead or refuse. Off by default.
    void setHeadChecks(bool on) noexcept { headChecks_ = on; }
    // The request being parsed: in Head its head waits (headers, target, no body yet).
    // An empty one between requests.
    const JxHttpRequest& head() const noexcept;
    // Leaves Head for the body; feed then goes on with what is buffered.
    void continueAfterHead();
    // Puts the parser in Error with the owner's own reason.
    void refuse(int status, const std::string& message) { setError_(status, message); }

    // Removes the part files of a body still being streamed, for a connection that ends
    // mid-body; no bytes may be fed after it.
    void dropStreamedFiles();

    State state() const noexcept { return state_; }
    std::uint64_t bufferedBytes() const noexcept { return input_.size() - pos_; }
    int errorStatus() const noexcept { return pending_ ? pending_->errorStatus : 0; }
    const std::string& errorMessage() const noexcept;

private:
    // Each step answers whether it made progress.
    bool stepRequestLine_();
    bool stepHeaders_();
    bool stepBody_(std::uint64_t& remaining, State next);
    // Takes n body bytes (to the body or the multipart reader), then moves to next once
    // remaining reaches 0. False, with nothing taken, when they are refused; an error
    // of the finished body comes after the bytes were taken, as state_ Error.
    bool takeBody_(const char* bytes, std::uint64_t n, std::uint64_t& remaining, State next);
    bool stepChunkSize_();
    bool stepChunkEnd_();
    bool stepTrailers_();
    void stepComplete_(std::vector<JxHttpRequest>& out);

    // Head lines may end in a bare LF too; a body's framing lines only in CR LF.
    enum class LineEnd { Either, CrLf };
    // The next line, consumed, without its line end; false when none is buffered, or
    // with the error set when its end is not accepted.
    bool takeLine_(std::string_view& line, LineEnd accepted);
    // takeLine_ for a header or trailer line, counted against maxHeaderBytes; on excess
    // the error is 431 with the message.
    bool takeHeaderLine_(std::string_view& line, const char* tooLarge);
    // Whether the unterminated bytes buffered can no longer begin a line of at most max
    // bytes (the bound of a line still waiting for its CR LF).
    bool pendingLineExceeds_(std::uint64_t max) const noexcept;
    bool parseTarget_(const std::string& target);
    void endHeaders_();
    // Goes to the body state, or to Head first with head checks on.
    void enterBody_(State body);
    bool beginBody_();
    void finishBody_();
    void resetRequest_();
    void setError_(int status, const std::string& message);

    // Shared by the sessions of a server; null: the defaults.
    std::shared_ptr<const JxHttpLimits> limits_;
    // Received bytes from pos_ on are unconsumed; the consumed front is dropped now and
    // then, not per line, so many requests in one buffer stay linear.
    std::string input_;
    std::size_t pos_ = 0;
    // Where the search for the next line end resumes.
    std::size_t lineScan_ = 0;
    State state_ = State::RequestLine;
    bool headChecks_ = false;
    // The request being parsed and what its parsing counts, made at its request line and
    // gone once it is complete, so a connection between requests holds none of it.
    struct Pending {
        JxHttpRequest request;
        std::uint64_t headerBytes = 0;
        std::uint64_t headerCount = 0;
        std::uint64_t contentRemaining = 0;
        std::uint64_t chunkRemaining = 0;
        std::uint64_t bodyBytes = 0;
        std::uint64_t bodyReserved = 0; // what the held body was reserved to, at most the limit
        // The body state that Head leads to.
        State afterHead = State::Body;
        bool chunked = false;
        // A second Transfer-Encoding line was seen.
        bool encodingRepeated = false;
        bool streaming = false;
        // Why the parser is in Error (a record is made for an error that comes first).
        int errorStatus = 0;
        std::string errorMessage;
    };
    std::unique_ptr<Pending> pending_;
    // Made for the first streamed body and kept (its file counter with it): a parser
    // that streams nothing, as an idle connection's, carries none.
    std::unique_ptr<JxHttpMultipartReader> multipart_;
};

} // namespace jx
