// JxHttpLimits.h: the bounds one HTTP connection is held to, copied into each session,
// its parser and its multipart reader.
//   jx::JxHttpLimits limits; limits.streamMultipart = true; parser.setLimits(limits);
// A plain value; copy it freely.
#pragma once
#include <cstdint>
#include <string>

namespace jx {

struct JxHttpLimits {
    // Bytes of the request line without its CR LF (also bounds a chunk-size line).
    std::uint64_t maxRequestLineBytes = 8192;
    // Header lines plus 2 each, the empty line and the trailers of a chunked body included.
    std::uint64_t maxHeaderBytes = 32768;
    std::uint64_t maxHeaderCount = 100;
    std::uint64_t maxBodyBytes = 8388608;
    std::uint64_t maxChunkBytes = 2097152;
    // Complete requests one feed may produce.
    std::uint64_t maxPipelinedRequests = 16;
    // Server limits; 0 means none. At the session cap a newcomer takes the place of the
    // connection waiting longest for a head, else of the one idle longest; it is refused
    // only when every connection is busy.
    std::uint64_t maxSessions = 0;
    std::uint64_t maxInFlightRequests = 0;
    std::uint64_t maxQueuedTasks = 0;
    std::uint64_t maxMultipartParts = 256;
    std::uint64_t maxMultipartPartHeaderBytes = 16384;
    std::uint64_t maxMultipartFieldBytes = 2097152;
    // Stream multipart bodies into the reader (file parts go to temporary files) instead
    // of buffering them whole.
    bool streamMultipart = false;
    std::string multipartTempDir = "http_multipart_tmp";
};

} // namespace jx
