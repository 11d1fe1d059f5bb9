// libFuzzer target: the streaming multipart reader, fed whole, one byte at a time and in
// odd pieces, through append and process or through feed, must give the same parts and
// the same error; a failure leaves no file. The
// whole-body reader runs on the same bytes and must not crash.
#include "FuzzTempFolder.h"
#include "core/io/http/JxHttpMultipart.h"
#include "core/io/http/JxHttpMultipartReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace jx;

JxHttpLimits fuzzLimits()
{
    JxHttpLimits l;
    l.maxMultipartParts = 4;
    l.maxMultipartPartHeaderBytes = 64;
    l.maxMultipartFieldBytes = 32;
    l.streamMultipart = true;
    return l;
}

enum class Entry { AppendProcess, Feed };

std::string streamed(const char* data, std::size_t size, std::size_t step, Entry entry = Entry::AppendProcess)
{
    JxHttpMultipartReader reader;
    std::string error;
    if (!reader.begin("b", fuzzLimits(), fuzz::tempFolder(), error))
        std::abort();
    bool ok = true;
    for (std::size_t at = 0; at < size && ok; at += step) {
        const std::size_t n = std::min(step, size - at);
        if (entry == Entry::Feed) {
            ok = reader.feed(data + at, n, error);
        } else {
            reader.append(data + at, n);
            ok = reader.process(error);
        }
    }
    std::string out = "state " + std::to_string(static_cast<int>(reader.state())) + (reader.inPart() ? " in part\n" : "\n");
    if (!ok) {
        out += "error " + error + "\n";
        reader.removeFiles();
        if (!fuzz::filesIn(fuzz::tempFolder()).empty())
            std::abort();
        return out;
    }
    out += fuzz::describeParts(reader.parts(), reader.formFields());
    // Destruction removes the files of the unclaimed parts.
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::string whole = streamed(bytes, size, size == 0 ? 1 : size);
    if (streamed(bytes, size, 1) != whole || streamed(bytes, size, 7) != whole)
        std::abort();
    // feed writes part data from the caller's bytes; the outcome must not change.
    for (const std::size_t step : {size == 0 ? std::size_t{1} : size, std::size_t{7}, std::size_t{3}}) {
        if (streamed(bytes, size, step, Entry::Feed) != whole)
            std::abort();
    }
    if (!fuzz::filesIn(fuzz::tempFolder()).empty())
        std::abort();

    std::vector<JxHttpMultipartPart> parts;
    std::string error;
    (void)http::parseMultipartBody(JxByteArray(bytes, size), "b", fuzzLimits(), parts, error);
    return 0;
}
