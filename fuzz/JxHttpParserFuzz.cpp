// libFuzzer target: the HTTP request parser with multipart streaming on. Feeding the
// input whole and one byte at a time must give the same requests and the same error,
// and a failed body must leave no part file behind.
#include "FuzzTempFolder.h"
#include "core/io/http/JxHttpMultipart.h"
#include "core/io/http/JxHttpParser.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace jx;

struct Run {
    std::string text;
    std::vector<JxHttpRequest> requests;
    bool failed = false;
};

JxHttpLimits fuzzLimits()
{
    // Small enough that the fuzzer reaches every limit; the pipelining limit counts per
    // feed, so it is lifted for the split comparison.
    JxHttpLimits l;
    l.maxRequestLineBytes = 64;
    l.maxHeaderBytes = 256;
    l.maxHeaderCount = 8;
    l.maxBodyBytes = 2048;
    l.maxChunkBytes = 512;
    l.maxPipelinedRequests = 1u << 20;
    l.maxMultipartParts = 4;
    l.maxMultipartPartHeaderBytes = 64;
    l.maxMultipartFieldBytes = 32;
    l.streamMultipart = true;
    l.multipartTempDir = fuzz::tempFolder();
    return l;
}

void describe(Run& run, const JxHttpRequest& r)
{
    run.text += r.method + " " + r.target + " " + r.path + " ?" + r.queryString + " " + r.version +
                (r.keepAlive ? " keep" : " close") + (r.chunked ? " chunked" : "") +
                (r.isMultipart ? " multipart" : "") + "\n";
    for (const auto& [k, v] : r.headers)
        run.text += k + ": " + v + "\n";
    for (const auto& [k, v] : r.queryParams)
        run.text += "q " + k + "=" + v + "\n";
    run.text += "body " + r.body.toStdString() + "\n" + fuzz::describeParts(r.multipartParts, r.formFields);
}

Run feedPieces(const std::uint8_t* data, std::size_t size, std::size_t step)
{
    Run run;
    JxHttpParser parser;
    parser.setLimits(fuzzLimits());
    for (std::size_t at = 0; at < size || at == 0; at += step) {
        const std::size_t n = std::min(step, size - at);
        std::vector<JxHttpRequest> got;
        const bool ok = parser.feed(reinterpret_cast<const char*>(data) + at, n, got);
        for (JxHttpRequest& r : got) {
            describe(run, r);
            run.requests.push_back(std::move(r));
        }
        if (!ok) {
            run.failed = true;
            run.text += "error " + std::to_string(parser.errorStatus()) + " " + parser.errorMessage() + "\n";
            break;
        }
        if (size == 0)
            break;
    }
    if (run.failed) {
        // Only the files of requests completed before the error may remain.
        std::size_t owned = 0;
        for (const JxHttpRequest& r : run.requests) {
            for (const JxHttpMultipartPart& p : r.multipartParts)
                owned += p.storedInFile ? 1 : 0;
        }
        if (fuzz::filesIn(fuzz::tempFolder()).size() != owned)
            std::abort();
    }
    return run;
}

void release(const Run& run)
{
    for (const JxHttpRequest& r : run.requests)
        http::removePartFiles(r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Run whole = feedPieces(data, size, size == 0 ? 1 : size);
    release(whole);
    if (!fuzz::filesIn(fuzz::tempFolder()).empty())
        std::abort();
    const Run bytes = feedPieces(data, size, 1);
    release(bytes);
    if (!fuzz::filesIn(fuzz::tempFolder()).empty())
        std::abort();
    if (whole.text != bytes.text)
        std::abort();
    return 0;
}
