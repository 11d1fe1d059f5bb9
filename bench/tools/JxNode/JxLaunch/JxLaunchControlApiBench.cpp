// The built launcher's control API against its peers in the same run:
//  - wrk on GET /api/launch/state with the token, against the minimal cpp-httplib server
//    serving the same document bytes with the same bearer check;
//  - lines of a chatty unit reaching four raw-TCP stream subscribers, against the same
//    launcher run with no subscriber, where the lines reach only its log file (the
//    launcher's console, redirected to a file: that file is written in both runs);
//  - a unit printing 50 MB at full speed: when its first line reaches one and four
//    subscribers, and the launcher's peak memory, against the same launcher with no
//    subscriber, where the first line reaches only the log file;
//  - SIGTERM to a launcher with 50, 200 and 500 units that each take 1 s to stop, against
//    the bound of one grace (2 s) and a second: the time to its exit, stop lines per unit;
//  - 50 and 500 units that live 100 ms and exit 1 (restart delay 1 ms), as a shell script
//    and, for 500, as one small program that only sleeps and exits: restarts a second
//    against the ceiling of units / 0.1 s, and the most exited children waiting at once.
// The log tap holds 4096 lines; a burst past that drops lines, so the subscribers'
// counts are what they really got, and the drops the launcher reported are shown.
// JX_HTTP_BENCH_WRK_SECONDS sets wrk's duration; below 5 the chatty unit prints fewer
// lines (the CI smoke run).
#include "core/io/http/HttpBenchSupport.h"

#include "core/os/FileIo.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kToken[] = "bench-token";
constexpr char kStatePath[] = "/api/launch/state";
constexpr int kSubscribers = 4;
constexpr auto kStreamLimit = 30s;

std::string bearerHeader()
{
    return std::string("Authorization: Bearer ") + kToken;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// A private folder under /tmp, removed with everything in it.
class BenchFolder {
public:
    BenchFolder()
    {
        char name[] = "/tmp/jx-launch-bench-XXXXXX";
        if (::mkdtemp(name) != nullptr)
            path_ = name;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::string& path() const { return path_; }

    // Writes an executable shell script; its path.
    std::string script(const std::string& name, const std::string& text) const
    {
        const std::string file = path_ + "/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << text;
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }

private:
    std::string path_;
};

// A loopback port free a moment ago (the launcher takes its port from the command line).
std::uint16_t freePort()
{
    const jx::os::FileHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// The built launcher with one unit (or units of them, "unit0"...), its console in
// <folder>/launcher.log.
class Launcher {
public:
    [[nodiscard]] bool start(const std::string& folder, const std::string& unitScript, int units = 0)
    {
        log_ = folder + "/launcher.log";
        std::string nodes;
        for (int i = 0; i < std::max(units, 1); ++i)
            nodes += std::string(nodes.empty() ? "" : ",") + "{\"ns\":\"bench\",\"name\":\"unit" +
                     (units == 0 ? std::string() : std::to_string(i)) + "\",\"executable\":\"" + unitScript + "\"}";
        const std::string state = "{\"sys\":\"bench\",\"nodes\":[" + nodes + "]}";
        // Retried when another process takes the port between the probe and the start.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = freePort();
            program_ = std::make_unique<jx::bench::BenchProgram>();
            if (port_ == 0 || !program_->start(JX_LAUNCH_PROGRAM,
                                               {"--config_json=" + state, "--control_port=" + std::to_string(port_),
                                                std::string("--control_token=") + kToken},
                                               log_))
                return false;
            const auto deadline = Clock::now() + 10s;
            while (Clock::now() < deadline) {
                const std::string text = log();
                if (text.find("[launcher] control API listening on") != std::string::npos)
                    return true;
                if (text.find("failed to start control API") != std::string::npos)
                    break;
                std::this_thread::sleep_for(10ms); // another process: nothing to spin
            }
            program_.reset();
        }
        return false;
    }
    std::string log() const { return readText(log_); }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return program_ ? program_->pid() : -1; }

private:
    std::string log_;
    std::uint16_t port_ = 0;
    std::unique_ptr<jx::bench::BenchProgram> program_;
};

void BM_JxLaunchStateWrkVsHttplib(benchmark::State& state)
{
#ifndef JX_HTTPLIB_BENCH_SERVER
    state.SkipWithError("cpp-httplib was not found when the benchmarks were configured");
    return;
#else
    const BenchFolder folder;
    Launcher launcher;
    const int units = static_cast<int>(state.range(0));
    if (folder.path().empty() ||
        !launcher.start(folder.path(), folder.script("unit.sh", "exec sleep 600\n"), units)) {
        state.SkipWithError("could not start the launcher");
        return;
    }
    // Every unit up before the measure: the document is the one a running system serves.
    const auto upBy = Clock::now() + 60s;
    while (countOf(launcher.log(), "[launcher] start node=") < static_cast<std::size_t>(std::max(units, 1)) &&
           Clock::now() < upBy)
        std::this_thread::sleep_for(20ms); // another process: nothing to spin
    // The document bytes, once, for the peer.
    const std::string request = std::string("GET ") + kStatePath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                bearerHeader() + "\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (!jx::bench::exchange(launcher.port(), request, answer) || answer.rfind("HTTP/1.1 200", 0) != 0 ||
        answer.find("\r\n\r\n") == std::string::npos) {
        state.SkipWithError("the launcher did not answer its state");
        return;
    }
    const std::string document = answer.substr(answer.find("\r\n\r\n") + 4);
    const std::string documentFile = folder.path() + "/state.json";
    std::ofstream(documentFile, std::ios::binary) << document;
    jx::bench::BenchProgram peer;
    std::uint16_t peerPort = 0;
    if (!peer.start(JX_HTTPLIB_BENCH_SERVER, {"--port=0", std::string("--path=") + kStatePath,
                                              "--file=" + documentFile, std::string("--token=") + kToken}) ||
        !peer.readListeningPort(peerPort)) {
        state.SkipWithError("could not start the cpp-httplib server");
        return;
    }
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        std::string error;
        const auto url = [](std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + kStatePath; };
        ours += jx::bench::runWrk(url(launcher.port()), bearerHeader(), error);
        if (error.empty())
            theirs += jx::bench::runWrk(url(peerPort), bearerHeader(), error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["launcher_req_per_s"] = ours / runs;
    state.counters["httplib_req_per_s"] = theirs / runs;
    state.counters["ratio"] = ours / theirs;
    state.counters["document_bytes"] = static_cast<double>(document.size());
    std::printf("wrk GET state, %d units (%zu bytes) -d%ds: JxLaunch %.0f req/s, cpp-httplib %.0f req/s, "
                "ratio %.2f\n",
                std::max(units, 1), document.size(), jx::bench::wrkSeconds(), ours / runs, theirs / runs,
                ours / theirs);
#endif
}
// One iteration is two whole wrk runs; the argument is the number of units (0: one,
// named "unit").
BENCHMARK(BM_JxLaunchStateWrkVsHttplib)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

int chattyLines()
{
    return jx::bench::wrkSeconds() < 5 ? 10000 : 50000;
}

// A unit that waits for <folder>/go, prints the lines as fast as seq can, then, once
// the tap's queue had time to drain (a burst past it drops lines, the marker among
// them), a marker line, and stays. Rates count up to the last numbered line seen.
std::string chattyScript(const BenchFolder& folder)
{
    return folder.script("chatty.sh", "while [ ! -e '" + folder.path() + "/go' ]; do sleep 0.01; done\n"
                                      "seq -f 'chatty line %.0f' 1 " + std::to_string(chattyLines()) + "\n"
                                      "sleep 0.3\n"
                                      "echo chatty-done\n"
                                      "exec sleep 600\n");
}

struct ChattyRun {
    std::vector<double> seconds; // until the last numbered line, per subscriber or the file
    std::vector<long> lines;     // per subscriber, or the log file's count
    long dropped = 0;        // what the launcher reported dropping from its log tap
    std::string error;
};

long droppedIn(const std::string& log)
{
    long total = 0;
    static constexpr char kPrefix[] = "log stream dropped ";
    for (std::size_t at = log.find(kPrefix); at != std::string::npos; at = log.find(kPrefix, at + 1))
        total += std::strtol(log.c_str() + at + sizeof kPrefix - 1, nullptr, 10);
    return total;
}

// Reads the stream on fd until the marker, the end or the deadline; the numbered lines,
// and when the last of them came.
long readStream(int fd, Clock::time_point deadline, bool& sawDone, Clock::time_point& lastLine)
{
    std::string pending;
    long lines = 0;
    char buffer[65536];
    while (!sawDone) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        const long n = jx::os::readSome(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string_view line(pending.data() + start, end - start);
            if (!line.starts_with("data: "))
                continue;
            if (line.find("chatty line") != std::string_view::npos) {
                ++lines;
                lastLine = Clock::now();
            }
            else if (line.find("chatty-done") != std::string_view::npos)
                sawDone = true;
        }
        pending.erase(0, start);
    }
    return lines;
}

// Opens one subscriber: sends the stream request, waits for the greeting event.
jx::os::FileHandle subscribe(std::uint16_t port)
{
    const std::string request = "GET /api/launch/logs/stream?backlog=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                bearerHeader() + "\r\n\r\n";
    jx::os::FileHandle fd = jx::bench::connectLoopback(port);
    if (!fd || !jx::os::writeAll(fd.get(), request))
        return {};
    std::string greeting;
    char buffer[4096];
    pollfd p{fd.get(), POLLIN, 0};
    while (greeting.find("event: ready") == std::string::npos) {
        if (::poll(&p, 1, 10000) <= 0)
            return {};
        const long n = jx::os::readSome(fd.get(), buffer, sizeof buffer);
        if (n <= 0)
            return {};
        greeting.append(buffer, static_cast<std::size_t>(n));
    }
    return fd;
}

// Starts the launcher on the unit's script and opens the subscribers' streams; what
// failed, or empty.
std::string startSubscribed(const BenchFolder& folder, const std::string& script, int subscribers,
                            Launcher& launcher, std::vector<jx::os::FileHandle>& streams)
{
    if (folder.path().empty() || !launcher.start(folder.path(), script))
        return "could not start the launcher";
    for (int i = 0; i < subscribers; ++i) {
        streams.push_back(subscribe(launcher.port()));
        if (!streams.back())
            return "could not subscribe to the log stream";
    }
    return {};
}

// One launcher run of the chatty unit: with subscribers, the time until each has its
// last line (or the limit); without, the time until the log file has it.
ChattyRun runChatty(int subscribers)
{
    ChattyRun run;
    const BenchFolder folder;
    Launcher launcher;
    std::vector<jx::os::FileHandle> streams;
    run.error = startSubscribed(folder, chattyScript(folder), subscribers, launcher, streams);
    if (!run.error.empty())
        return run;
    const auto started = Clock::now();
    const auto deadline = started + kStreamLimit;
    std::ofstream(folder.path() + "/go") << "go";
    const auto since = [started](Clock::time_point at) { return std::chrono::duration<double>(at - started).count(); };
    if (subscribers > 0) {
        run.lines.assign(static_cast<std::size_t>(subscribers), 0);
        run.seconds.assign(static_cast<std::size_t>(subscribers), 0);
        std::vector<std::thread> readers;
        std::atomic<int> finished{0};
        for (std::size_t i = 0; i < streams.size(); ++i)
            readers.emplace_back([&, i] {
                bool sawDone = false;
                Clock::time_point last = started;
                run.lines[i] = readStream(streams[i].get(), deadline, sawDone, last);
                run.seconds[i] = since(last);
                finished.fetch_add(sawDone ? 1 : 0);
            });
        for (std::thread& reader : readers)
            reader.join();
        if (finished.load() != subscribers)
            std::fprintf(stderr, "JxLaunch stream: %d of %d subscribers saw the last line within the limit\n",
                         finished.load(), subscribers);
    } else {
        // Reads what the launcher appended since the last look.
        const jx::os::FileHandle file(::open((folder.path() + "/launcher.log").c_str(), O_RDONLY | O_CLOEXEC));
        std::string text;
        std::size_t counted = 0;
        long lines = 0;
        Clock::time_point last = started;
        char buffer[65536];
        while (file && Clock::now() < deadline) {
            const long n = ::pread(file.get(), buffer, sizeof buffer, static_cast<off_t>(text.size()));
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
                const std::size_t end = text.rfind('\n');
                if (end != std::string::npos && end + 1 > counted) {
                    const long more = static_cast<long>(countOf(text.substr(counted, end + 1 - counted), "chatty line"));
                    if (more > 0) {
                        lines += more;
                        last = Clock::now();
                    }
                    if (text.find("chatty-done", counted) != std::string::npos)
                        break;
                    counted = end + 1;
                }
                continue;
            }
            std::this_thread::sleep_for(1ms); // another process writes the file
        }
        run.lines.push_back(lines);
        run.seconds.push_back(since(last));
    }
    // The drop warning comes from the loop once its drain ran.
    std::this_thread::sleep_for(100ms);
    run.dropped = droppedIn(launcher.log());
    return run;
}

void BM_JxLaunchStreamFourSubscribersVsLogFile(benchmark::State& state)
{
    double streamRate = 0;
    double fileRate = 0;
    long fewest = 0;
    long dropped = 0;
    long fileDropped = 0;
    for (auto _ : state) {
        const ChattyRun stream = runChatty(kSubscribers);
        const ChattyRun file = runChatty(0);
        if (!stream.error.empty() || !file.error.empty()) {
            state.SkipWithError((stream.error.empty() ? file.error : stream.error).c_str());
            return;
        }
        double rate = 0;
        fewest = stream.lines.front();
        for (std::size_t i = 0; i < stream.lines.size(); ++i) {
            rate += static_cast<double>(stream.lines[i]) / stream.seconds[i];
            fewest = std::min(fewest, stream.lines[i]);
        }
        streamRate += rate / kSubscribers;
        fileRate += static_cast<double>(file.lines.front()) / file.seconds.front();
        dropped = stream.dropped;
        fileDropped = file.dropped;
        std::printf("chatty unit, %d lines: %d subscribers got", chattyLines(), kSubscribers);
        for (std::size_t i = 0; i < stream.lines.size(); ++i)
            std::printf(" %ld in %.3f s,", stream.lines[i], stream.seconds[i]);
        std::printf(" tap dropped %ld; log file alone got %ld in %.3f s (tap dropped %ld)\n", stream.dropped,
                    file.lines.front(), file.seconds.front(), file.dropped);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["stream_lines_per_s"] = streamRate / runs;
    state.counters["file_lines_per_s"] = fileRate / runs;
    state.counters["ratio"] = streamRate / fileRate;
    state.counters["fewest_received"] = static_cast<double>(fewest);
    state.counters["stream_dropped"] = static_cast<double>(dropped);
    state.counters["file_dropped"] = static_cast<double>(fileDropped);
    std::printf("lines/s per subscriber %.0f, log file alone %.0f, ratio %.2f\n", streamRate / runs, fileRate / runs,
                streamRate / fileRate);
}
// One iteration is two whole launcher runs.
BENCHMARK(BM_JxLaunchStreamFourSubscribersVsLogFile)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

long residentKiBOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Milliseconds since the unit stamped its first line (the system clock, in ns), when the
// text holds the whole stamp; -1 before.
double sinceStamp(const std::string& text)
{
    static constexpr char kStart[] = "fullspeed-start ";
    const std::size_t at = text.find(kStart);
    if (at == std::string::npos || text.find_first_not_of("0123456789", at + sizeof kStart - 1) == std::string::npos)
        return -1;
    const long long stamp = std::atoll(text.c_str() + at + sizeof kStart - 1);
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return static_cast<double>(now - stamp) / 1e6;
}

struct FullSpeedRun {
    double firstLineMs = -1; // the slowest subscriber's, or the log file's
    long peakKiB = 0;
    std::string error;
};

// One launcher run of a unit printing 50 MB of short lines at full speed: the time from
// the unit's first line (it stamps it) until it reached every subscriber (or, without
// one, the log file)
// and the launcher's peak resident set until the unit's last line arrived.
FullSpeedRun runFullSpeed(int subscribers)
{
    FullSpeedRun run;
    const BenchFolder folder;
    const std::string script =
        folder.script("fullspeed.sh", "while [ ! -e '" + folder.path() + "/go' ]; do sleep 0.005; done\n"
                                      "echo \"fullspeed-start $(date +%s%N)\"\n"
                                      "yes 'full speed line 0123456789 abcdefghijklmnopqrstuvwxyz' | "
                                      "head -c 50000000\n"
                                      "echo; echo fullspeed-done\n"
                                      "exec sleep 600\n");
    Launcher launcher;
    std::vector<jx::os::FileHandle> streams;
    run.error = startSubscribed(folder, script, subscribers, launcher, streams);
    if (!run.error.empty())
        return run;
    const auto started = Clock::now();
    const auto deadline = started + kStreamLimit;
    std::ofstream(folder.path() + "/go") << "go";
    std::vector<double> firsts(static_cast<std::size_t>(std::max(subscribers, 1)), -1);
    std::atomic<int> finished{0};
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < streams.size(); ++i)
        readers.emplace_back([&, i] {
            std::string pending;
            char buffer[65536];
            bool done = false;
            while (!done) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                pollfd p{streams[i].get(), POLLIN, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                    break;
                const long n = jx::os::readSome(streams[i].get(), buffer, sizeof buffer);
                if (n <= 0)
                    break;
                // The markers may be cut between reads: keep a short tail.
                pending.append(buffer, static_cast<std::size_t>(n));
                if (firsts[i] < 0)
                    firsts[i] = sinceStamp(pending);
                done = pending.find("fullspeed-done") != std::string::npos;
                if (pending.size() > 256)
                    pending.erase(0, pending.size() - 256);
            }
            finished.fetch_add(done ? 1 : 0);
        });
    const jx::os::FileHandle file(::open((folder.path() + "/launcher.log").c_str(), O_RDONLY | O_CLOEXEC));
    const off_t startSize = file ? ::lseek(file.get(), 0, SEEK_END) : 0;
    bool done = false;
    while (!done && Clock::now() < deadline) {
        run.peakKiB = std::max(run.peakKiB, residentKiBOf(launcher.pid()));
        if (subscribers == 0) {
            // The file grows by megabytes: only its new part and its end are read.
            const std::string text = readText(folder.path() + "/launcher.log");
            if (firsts[0] < 0)
                firsts[0] = sinceStamp(text.substr(static_cast<std::size_t>(startSize)));
            done = text.find("fullspeed-done", text.size() > 4096 ? text.size() - 4096 : 0) != std::string::npos;
        } else {
            done = finished.load() == static_cast<int>(readers.size());
        }
        std::this_thread::sleep_for(subscribers == 0 ? 2ms : 5ms); // another process: nothing to spin
    }
    for (std::thread& reader : readers)
        reader.join();
    run.firstLineMs = *std::max_element(firsts.begin(), firsts.end());
    if (std::find(firsts.begin(), firsts.end(), -1.0) != firsts.end())
        run.firstLineMs = -1;
    return run;
}

void BM_JxLaunchFirstLineDelayAndPeakMemoryAtFullSpeed(benchmark::State& state)
{
    for (auto _ : state) {
        const FullSpeedRun alone = runFullSpeed(0);
        const FullSpeedRun one = runFullSpeed(1);
        const FullSpeedRun four = runFullSpeed(kSubscribers);
        for (const FullSpeedRun* r : {&alone, &one, &four})
            if (!r->error.empty()) {
                state.SkipWithError(r->error.c_str());
                return;
            }
        state.counters["file_first_line_ms"] = alone.firstLineMs;
        state.counters["one_first_line_ms"] = one.firstLineMs;
        state.counters["four_first_line_ms"] = four.firstLineMs;
        state.counters["file_peak_MiB"] = static_cast<double>(alone.peakKiB) / 1024;
        state.counters["one_peak_MiB"] = static_cast<double>(one.peakKiB) / 1024;
        state.counters["four_peak_MiB"] = static_cast<double>(four.peakKiB) / 1024;
        std::printf("full speed unit, 50 MB: first line %.1f ms with the log file alone, %.1f ms with one subscriber, "
                    "%.1f ms with four; peak %.1f / %.1f / %.1f MiB (memory ratio four/alone %.2f)\n",
                    alone.firstLineMs, one.firstLineMs, four.firstLineMs, static_cast<double>(alone.peakKiB) / 1024,
                    static_cast<double>(one.peakKiB) / 1024, static_cast<double>(four.peakKiB) / 1024,
                    static_cast<double>(four.peakKiB) / static_cast<double>(std::max(alone.peakKiB, 1L)));
    }
}
// One iteration is three whole launcher runs.
BENCHMARK(BM_JxLaunchFirstLineDelayAndPeakMemoryAtFullSpeed)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// A launcher started from a config file of count units running the script with options,
// its console in <folder>/launcher.log; false when it did not start.
bool startManyUnits(jx::bench::BenchProgram& program, const BenchFolder& folder, const std::string& script,
                    int count, const std::string& options)
{
    std::string nodes;
    for (int i = 0; i < count; ++i)
        nodes += std::string(nodes.empty() ? "" : ",") + "{\"ns\":\"bench\",\"name\":\"u" + std::to_string(i) +
                 "\",\"executable\":\"" + script + "\",\"options\":" + options + "}";
    const std::string config = folder.path() + "/launch.json";
    std::ofstream(config) << "{\"sys\":\"benchmany\",\"nodes\":[" << nodes << "]}";
    return program.start(JX_LAUNCH_PROGRAM, {"--config_file=" + config}, folder.path() + "/launcher.log");
}

// Exited children of pid not reaped yet.
int zombieChildren(pid_t pid)
{
    int zombies = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string stat = readText(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size())
            continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        if (fields >> state >> parent && parent == pid && state == 'Z')
            ++zombies;
    }
    return zombies;
}

// CPU seconds of pid from /proc/<pid>/stat: its own (user and system) and that of its
// reaped children.
struct CpuSeconds {
    double own = 0;
    double children = 0;
};

CpuSeconds cpuSecondsOf(pid_t pid)
{
    CpuSeconds out;
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return out;
    std::istringstream fields(stat.substr(close + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped; // state .. cmajflt
    long user = 0, system = 0, childUser = 0, childSystem = 0;
    fields >> user >> system >> childUser >> childSystem;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    out.own = static_cast<double>(user + system) / tick;
    out.children = static_cast<double>(childUser + childSystem) / tick;
    return out;
}

void BM_JxLaunchSigtermToExit(benchmark::State& state)
{
    const int units = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BenchFolder folder;
        const std::string script =
            folder.script("slow.sh", "trap 'sleep 1; exit 0' TERM\necho ready\nwhile :; do sleep 0.2; done\n");
        const std::string log = folder.path() + "/launcher.log";
        auto program = std::make_unique<jx::bench::BenchProgram>();
        if (!startManyUnits(*program, folder, script, units, "{}")) {
            state.SkipWithError("the launcher did not start");
            return;
        }
        const auto deadline = Clock::now() + 60s;
        while (countOf(readText(log), "] ready") < static_cast<std::size_t>(units) && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms); // another process: nothing to spin
        const auto sent = Clock::now();
        program.reset(); // SIGTERM, then waits for the exit
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        const std::string text = readText(log);
        const double perUnit = static_cast<double>(countOf(text, "[launcher] stopped node=")) / units;
        state.counters["sigterm_to_exit_s"] = seconds;
        state.counters["bound_s"] = 3.0;
        state.counters["stop_lines_per_unit"] = perUnit;
        std::printf("%d units taking 1 s to stop: SIGTERM to exit %.2f s (bound: one grace and a second, 3 s), "
                    "%.2f stop lines per unit\n",
                    units, seconds, perUnit);
    }
}
BENCHMARK(BM_JxLaunchSigtermToExit)->Arg(50)->Arg(200)->Arg(500)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Units that live 100 ms and exit 1: a shell script (sh, then sleep: two programs a
// restart), or with the second argument 1 one small program that does only that.
void BM_JxLaunchCrashStormRestartsPerSecond(benchmark::State& state)
{
    const int units = static_cast<int>(state.range(0));
    const bool program1 = state.range(1) == 1;
    constexpr auto kWindow = 5s;
    for (auto _ : state) {
        BenchFolder folder;
        const std::string script =
            program1 ? std::string(JX_LAUNCH_CRASH_UNIT) : folder.script("crash.sh", "sleep 0.1\nexit 1\n");
        const std::string log = folder.path() + "/launcher.log";
        jx::bench::BenchProgram program;
        if (!startManyUnits(program, folder, script, units, R"({"reloadOnCrash":true,"restartDelayMs":1})")) {
            state.SkipWithError("the launcher did not start");
            return;
        }
        const auto deadline = Clock::now() + 30s;
        while (countOf(readText(log), "[launcher] restarting node") < static_cast<std::size_t>(units) &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(20ms); // another process: nothing to spin
        const std::size_t before = countOf(readText(log), "[launcher] restarting node");
        const CpuSeconds cpuBefore = cpuSecondsOf(program.pid());
        const auto start = Clock::now();
        int zombies = 0;
        long zombieSum = 0;
        long samples = 0;
        while (Clock::now() - start < kWindow) {
            const int now = zombieChildren(program.pid());
            zombies = std::max(zombies, now);
            zombieSum += now;
            ++samples;
            std::this_thread::sleep_for(100ms); // a walk of /proc: not too often on the launcher's core
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const CpuSeconds cpuAfter = cpuSecondsOf(program.pid());
        const double restarts = static_cast<double>(countOf(readText(log), "[launcher] restarting node") - before);
        const double rate = restarts / seconds;
        // The launcher's own CPU and its units' (reaped children) per restart; and, as
        // exited children waiting on average over the exit rate, how long one waits.
        const double launcherUs = restarts > 0 ? (cpuAfter.own - cpuBefore.own) / restarts * 1e6 : 0;
        const double unitsUs = restarts > 0 ? (cpuAfter.children - cpuBefore.children) / restarts * 1e6 : 0;
        const double meanZombies = samples > 0 ? static_cast<double>(zombieSum) / static_cast<double>(samples) : 0;
        const double waitMs = rate > 0 ? meanZombies / rate * 1e3 : 0;
        state.counters["restarts_per_s"] = rate;
        state.counters["ceiling_per_s"] = units / 0.1;
        state.counters["most_zombies"] = zombies;
        state.counters["launcher_us_per_restart"] = launcherUs;
        state.counters["units_us_per_restart"] = unitsUs;
        state.counters["mean_exit_wait_ms"] = waitMs;
        std::printf("%d units (%s) crashing every 100 ms: %.0f restarts a second (ceiling %.0f); CPU per restart: "
                    "launcher %.0f us, unit %.0f us; exited children waiting: at most %d, on average %.1f "
                    "(%.2f ms each)\n",
                    units, program1 ? "one program" : "sh script", rate, units / 0.1, launcherUs, unitsUs, zombies,
                    meanZombies, waitMs);
    }
}
BENCHMARK(BM_JxLaunchCrashStormRestartsPerSecond)
    ->Args({50, 0})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
