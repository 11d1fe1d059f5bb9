// The built launcher's peak memory for a PUT of a 100 MB state, against the body's own
// size: VmHWM of the launcher, read once the whole answer (which echoes the state) has
// arrived, over the body's bytes, by length and chunked. The shapes: blanks, one text,
// one text of escapes, and 20 units with many small settings (the model's objects cost
// some four times their text there). JX_BENCH_MAX_MB bounds the size.
#include "core/io/http/HttpBenchSupport.h"

#include "core/os/FileHandle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using PutClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Measures a launcher process from outside: putState builds one JSON body per shape, and runPut
// sends it to a freshly started launcher over loopback HTTP, first with a length and then in
// chunks. Both runs have their own folder, port and process, so neither peak includes the other's
// memory. The peak is a figure the kernel keeps for a living process, so it has to be read before
// runPut returns and its launcher object goes. A failure travels back as text in PutRun::error,
// and the benchmark then skips the shape.
constexpr char kPutToken[] = "put-bench-token";

// 100 MB, or less when the run bounds its sizes (JX_BENCH_MAX_MB, as CI's smoke run does).
std::size_t putBodyBytes()
{
    const char* limit = std::getenv("JX_BENCH_MAX_MB");
    const long mb = limit != nullptr ? std::atol(limit) : 0;
    // The limit can only lower the size: 25 gives 25,000,000 bytes, while 0, a negative number,
    // text that is no number, or 100 and more all give 100,000,000.
    return static_cast<std::size_t>(mb > 0 && mb < 100 ? mb : 100) * 1000 * 1000;
}

// A file that does not exist yet reads as empty text, which lets runPut poll the log before the
// launcher has created it.
std::string putReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The line looks like "VmHWM:   123456 kB"; atol skips the blanks after the colon and stops at the
// unit. The result is 0 when the process is gone or the line is absent.
long putPeakKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The state of a shape, about `bytes` long.
std::string putState(const std::string& shape, std::size_t bytes)
{
    // The outer object stays open in both cases and is closed at the end. For "units" the array
    // stays open too, as the units are written into it.
    std::string body = shape == "units" ? "{\"sys\":\"bench\",\"nodes\":[" : "{\"sys\":\"bench\",\"nodes\":[]";
    if (shape == "blanks") {
        // The 1 is the closing brace, so the body is exactly `bytes` long. The subtraction is
        // unsigned and needs `bytes` above the 25 characters already there; putBodyBytes gives at
        // least 1,000,000.
        body.append(bytes - body.size() - 1, ' ');
    } else if (shape == "text" || shape == "escapes") {
        body += ",\"comment\":\"";
        // The 2 is the closing quote and the closing brace.
        const std::size_t fill = bytes - body.size() - 2;
        if (shape == "text") {
            body.append(fill, 'a');
        } else {
            body.reserve(bytes);
            // Each turn adds two bytes, a backslash and an n, which a JSON parser turns into one
            // newline. For 1,000,000 bytes the fill is 999,961: 499,980 pairs, and one 'a' for the
            // odd byte.
            for (std::size_t i = 0; i < fill / 2; ++i)
                body += "\\n";
            body.append(fill % 2, 'a');
        }
        body += '"';
    } else {
        for (int unit = 0; unit < 20; ++unit) {
            body += std::string(unit == 0 ? "" : ",") + "{\"ns\":\"b\",\"name\":\"u" + std::to_string(unit) +
                    "\",\"executable\":\"unit.sh\",\"settings\":{";
            // The bound is cumulative over the whole body, at 100 MB 5,000,000 for the first unit
            // and 10,000,000 for the second, so what one unit leaves unused goes to the next.
            const std::size_t end = bytes * static_cast<std::size_t>(unit + 1) / 20;
            // An item takes at most 53 bytes with a seven-digit index, so a margin of 60 keeps the
            // item and the unit's two closing braces below `end`.
            for (int i = 0; body.size() + 60 < end; ++i) {
                char item[96];
                std::snprintf(item, sizeof item, "%s\"opt%07d\":{\"on\":true,\"level\":%d,\"tag\":\"t%d\"}",
                              i == 0 ? "" : ",", i, i % 100, i);
                body += item;
            }
            body += "}}";
        }
        body += ']';
    }
    body += '}';
    return body;
}

struct PutRun {
    // Empty means the run succeeded; the other two fields are meant to be used only then.
    std::string error;
    long peakKiB = 0;
    // Bytes received after the header, which for a chunked answer include the chunk framing.
    std::size_t answerBytes = 0;
};

// A launcher started from a config file in a private folder takes the state by PUT;
// its peak once the answer has been read.
PutRun runPut(const std::string& body, bool chunked)
{
    PutRun run;
    char name[] = "/tmp/jx-launch-put-bench-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
        run.error = "no folder";
        return run;
    }
    const std::string folder = name;
    // A shared_ptr runs its deleter even for a null pointer, so the folder goes on every return
    // below. It is declared before the launcher and therefore destroyed after it.
    const std::shared_ptr<void> removeFolder(nullptr, [folder](void*) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    // Both temporary streams close at the end of their statements, so the files are complete
    // before the launcher starts.
    std::ofstream(folder + "/launch.json") << "{\"sys\":\"bench\",\"nodes\":[]}";
    std::ofstream(folder + "/unit.sh") << "#!/bin/sh\nexec sleep 1000\n";
    std::filesystem::permissions(folder + "/unit.sh", std::filesystem::perms::owner_all);
    jx::os::FileHandle probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 makes the kernel pick a free one, and getsockname writes it back into `address`,
    // which the connect below uses again.
    if (!probe || ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        run.error = "no port";
        return run;
    }
    const std::uint16_t port = ntohs(address.sin_port);
    probe.reset(); // the launcher binds it next
    jx::bench::BenchProgram launcher;
    const std::string log = folder + "/launcher.log";
    if (!launcher.start(JX_LAUNCH_PROGRAM,
                        {"--config_file=" + folder + "/launch.json", "--control_port=" + std::to_string(port),
                         std::string("--control_token=") + kPutToken},
                        log)) {
        run.error = "launcher did not start";
        return run;
    }
    const auto deadline = PutClock::now() + 10s;
    while (putReadText(log).find("[launcher] control API listening on") == std::string::npos) {
        if (PutClock::now() > deadline) {
            run.error = "control API did not listen";
            return run;
        }
        std::this_thread::sleep_for(10ms); // another process: nothing to spin
    }
    const jx::os::FileHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        run.error = "no connection";
        return run;
    }
    std::string head = std::string("PUT /api/launch/state HTTP/1.1\r\nhost: x\r\nauthorization: Bearer ") +
                       kPutToken + "\r\ncontent-type: application/json\r\n";
    head += chunked ? "transfer-encoding: chunked\r\n\r\n" : "content-length: " + std::to_string(body.size()) + "\r\n\r\n";
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the launcher into a failed send instead of a SIGPIPE that would end the benchmark.
    const auto sendAll = [&](const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t sent = ::send(fd.get(), p, n, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            p += sent;
            n -= static_cast<std::size_t>(sent);
        }
        return true;
    };
    bool sent = sendAll(head.data(), head.size());
    constexpr std::size_t kChunk = 64 * 1024;
    // By length the step is the whole body, so there is one pass. In chunks, 100,000,000 bytes
    // make 1,526 passes: 1,525 chunks announced as "10000" in hex, and a last one of 57,600 bytes
    // as "e100".
    for (std::size_t at = 0; sent && at < body.size(); at += chunked ? kChunk : body.size()) {
        const std::size_t n = chunked ? std::min(kChunk, body.size() - at) : body.size();
        if (chunked) {
            char line[32];
            const int k = std::snprintf(line, sizeof line, "%zx\r\n", n);
            sent = sendAll(line, static_cast<std::size_t>(k));
        }
        sent = sent && sendAll(body.data() + at, n) && (!chunked || sendAll("\r\n", 2));
    }
    if (sent && chunked)
        sent = sendAll("0\r\n\r\n", 5);
    if (!sent) {
        run.error = "send failed";
        return run;
    }
    // The answer to its end: by length, or to the last chunk.
    std::string answer;
    std::string tail;
    std::size_t length = 0;
    std::size_t bodyAt = std::string::npos;
    char buffer[1 << 16];
    for (;;) {
        // Tested before each recv, because the header's read may already have brought the whole
        // body, and another recv could then block on an open connection.
        if (bodyAt != std::string::npos) {
            const bool isChunked = answer.find("transfer-encoding: chunked") < bodyAt;
            if (isChunked ? tail.find("\r\n0\r\n\r\n") != std::string::npos : run.answerBytes >= length)
                break;
        }
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0) {
            run.error = "answer cut";
            return run;
        }
        // Only the header and whatever came with it are kept in `answer`; later reads are just
        // counted and passed through `tail`.
        if (bodyAt == std::string::npos) {
            answer.append(buffer, static_cast<std::size_t>(n));
            const std::size_t end = answer.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            bodyAt = end + 4;
            const std::size_t at = answer.find("content-length: ");
            length = at < bodyAt ? std::stoul(answer.substr(at + 16)) : 0;
            run.answerBytes = answer.size() - bodyAt;
            tail = answer.substr(bodyAt);
        } else {
            run.answerBytes += static_cast<std::size_t>(n);
            tail.append(buffer, static_cast<std::size_t>(n));
        }
        // 64 bytes are enough to find the seven-byte end marker even when it is split between two
        // reads.
        if (tail.size() > 64)
            tail.erase(0, tail.size() - 64);
    }
    if (answer.rfind("HTTP/1.1 200", 0) != 0) {
        run.error = "answer " + answer.substr(0, answer.find("\r\n"));
        return run;
    }
    run.peakKiB = putPeakKiB(launcher.pid());
    return run;
}

void BM_JxLaunchPutPeakOverBody(benchmark::State& state, const std::string& shape)
{
    // Built once, outside the timed loop, so both runs send the same bytes.
    const std::string body = putState(shape, putBodyBytes());
    for (auto _ : state) {
        const PutRun byLength = runPut(body, false);
        const PutRun chunked = runPut(body, true);
        for (const PutRun* r : {&byLength, &chunked})
            if (!r->error.empty()) {
                state.SkipWithError(r->error.c_str());
                return;
            }
        const double bytes = static_cast<double>(body.size());
        // VmHWM counts units of 1024 bytes: 300,000 of them over a body of 100,000,000 bytes give
        // 3.07 bodies.
        state.counters["length_peak_bodies"] = static_cast<double>(byLength.peakKiB) * 1024 / bytes;
        state.counters["chunked_peak_bodies"] = static_cast<double>(chunked.peakKiB) * 1024 / bytes;
        state.counters["body_MB"] = bytes / 1e6;
        std::printf("PUT of %.0f MB (%s): peak %.2f bodies by length, %.2f chunked; answer %zu bytes\n", bytes / 1e6,
                    shape.c_str(), static_cast<double>(byLength.peakKiB) * 1024 / bytes,
                    static_cast<double>(chunked.peakKiB) * 1024 / bytes, byLength.answerBytes);
    }
}
// One iteration already starts two launchers and sends the body twice. Real time is used because
// much of the work happens in the other process, outside this one's CPU time.
BENCHMARK_CAPTURE(BM_JxLaunchPutPeakOverBody, blanks, std::string("blanks"))
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_JxLaunchPutPeakOverBody, text, std::string("text"))
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_JxLaunchPutPeakOverBody, escapes, std::string("escapes"))
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_JxLaunchPutPeakOverBody, units, std::string("units"))
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
