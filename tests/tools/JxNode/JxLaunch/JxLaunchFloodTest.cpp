// The built launcher under a unit that prints as fast as it can: the control API keeps
// answering within a bound and the launcher's memory stays bounded, for many short lines
// and for one endless line; log stream subscribers get the first line at once, and a
// notice wherever lines were dropped for them; a client holding every connection cannot
// lock an operator out; a chunked body past the limit is refused holding no more.
#include "tools/JxNode/JxLaunch/JxLaunchApiTestSupport.h"

#include "support/JxLoopbackConnect.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <system_error>
#include <utility>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kFloodToken = "flood-Token";

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A figure of /proc/<pid>/status in KiB ("VmRSS:" the resident set, "VmHWM:" its peak),
// 0 when it cannot be read.
long statusKiB(pid_t pid, const std::string& field = "VmRSS:")
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    return 0;
}
long residentKiB(pid_t pid) { return statusKiB(pid); }

// The last bytes of a file: the launcher's log grows by what the unit prints.
std::string tailOf(const std::string& path, std::streamoff bytes)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return {};
    in.seekg(std::max<std::streamoff>(0, size - bytes));
    std::string text(static_cast<std::size_t>(size - in.tellg()), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

class JxLaunchFlood : public jx::test::LaunchApiTest {
protected:
    JxLaunchFlood() : LaunchApiTest(kFloodToken) {}

    // A connected loopback socket to the launcher, -1 on failure.
    int connectApi() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    // One GET of the state over a fresh connection; the whole answer, empty on failure.
    std::string getState() const
    {
        // Only for a hung launcher: the bound is checked by the caller.
        const int fd = jx::test::connectLoopback(port_, std::chrono::seconds(60));
        std::string answer;
        if (fd >= 0) {
            const std::string request = std::string("GET /api/launch/state HTTP/1.1\r\nhost: x\r\nauthorization: "
                                                    "Bearer ") +
                                        kFloodToken + "\r\nconnection: close\r\n\r\n";
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return answer;
    }
};

TEST_F(JxLaunchFlood, StateAnswersAndMemoryStaysBoundedWhileAUnitFloods)
{
    struct Row {
        const char* what;
        const char* printer; // shell text writing to standard output as fast as it can
    };
    // 100 MB of lines; the endless line needs less to be far past every bound.
    const Row rows[] = {
        {"short lines", "yes 'flood line, as fast as it goes: 0123456789 abcdefghijklmnopqrstuvwxyz' | head -c 100000000"},
        {"one endless line", "head -c 32000000 /dev/zero | tr '\\000' 'x'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string go = dir_ + "/go";
        const std::string script = dir_ + "/flood.sh";
        std::filesystem::remove(go);
        std::ofstream(script) << "#!/bin/sh\n"
                                 "while [ ! -e '" + go + "' ]; do sleep 0.02; done\n" +
                                     row.printer + "\n"
                                 "echo; echo flood-done\n"
                                 "exec sleep 600\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ASSERT_TRUE(startLauncher("{\"sys\":\"e2eflood\",\"nodes\":[{\"ns\":\"t\",\"name\":\"flood\",\"executable\":\"" +
                                  script + "\"}]}"))
            << tailOf(dir_ + "/launcher.log", 2000);
        ASSERT_NE(getState().rfind("HTTP/1.1 200", 0), std::string::npos);
        const long before = residentKiB(pid_);
        ASSERT_GT(before, 0);

        std::ofstream(go) << "go";
        // The flood takes seconds; the answers must keep coming throughout. How long one
        // takes is the machine's (a sanitizer launcher on a loaded CI waited 39 s once;
        // sampled on busy cores, its loop is runnable throughout). What the launcher
        // decides is how much of the flood it forwards to its log before it answers: 64
        // KiB a turn, 150-200 KiB during most answers, at most 7.4 MiB (a 1.5 s answer)
        // in ten sanitizer runs on busy cores, this process's own waits included. A loop
        // that lets the API wait on the flood forwards most of its 100 MB first.
        constexpr std::uintmax_t kForwardedBound = 32u << 20;
        const std::string logPath = dir_ + "/launcher.log";
        const auto logged = [&] {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(logPath, error);
            return error ? std::uintmax_t{0} : size;
        };
        const auto deadline = Clock::now() + jx::test::scaled(120s);
        auto slowest = Clock::duration::zero();
        std::uintmax_t mostForwarded = 0;
        long peak = before;
        int answers = 0;
        bool done = false;
        while (!done && Clock::now() < deadline) {
            const std::uintmax_t loggedBefore = logged();
            const auto started = Clock::now();
            const std::string answer = getState();
            const auto took = Clock::now() - started;
            const std::uintmax_t loggedAfter = logged();
            ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "answer " << answers << ": " << answer.substr(0, 200);
            ASSERT_TRUE(mentions(answer, "\"ownerKey\": \"node:t/flood\",\"running\": true")) << answer;
            slowest = std::max(slowest, took);
            mostForwarded = std::max(mostForwarded, loggedAfter > loggedBefore ? loggedAfter - loggedBefore : 0);
            peak = std::max(peak, residentKiB(pid_));
            ++answers;
            done = mentions(tailOf(logPath, 1 << 16), "[t/flood] flood-done");
        }
        ASSERT_TRUE(done) << "the flood did not end in time; answers: " << answers;
        const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
        std::printf("%s: %d answers, slowest %lld ms, at most %ju KiB forwarded during one; resident %ld KiB "
                    "before, %ld KiB at the peak\n",
                    row.what, answers, static_cast<long long>(slowestMs), mostForwarded >> 10, before, peak);
        EXPECT_LT(mostForwarded, kForwardedBound) << answers << " answers, slowest " << slowestMs << " ms";
        EXPECT_GT(answers, 1);
        // What the launcher holds for a chatty child is bounded (1 MiB a stream, a line of
        // 64 KiB): the growth is far under what was printed. A sanitizer build keeps
        // every freed block in its quarantine (256 MiB) before reuse, so its resident set
        // says nothing about what the launcher holds: only the answers are checked there.
#if !defined(JX_SANITIZE_ADDRESS)
        EXPECT_LT(peak - before, 48 * 1024);
#endif
        stopLauncher();
    }
}

// One log stream subscriber reading as fast as it can on a thread of its own: when the
// first flood line came, whether every gap in the sequence numbers had its notice, and
// whether the unit's last line arrived.
struct FloodSubscriber {
    int fd = -1;
    std::chrono::nanoseconds firstDelay{}; // from the unit's print to the arrival here
    bool sawFirst = false;
    std::atomic<bool> sawDone{false};
    long notices = 0;
    long unexplainedGaps = 0;
    long events = 0;

    void read(Clock::time_point deadline)
    {
        std::string pending;
        long lastId = -1;
        bool noticeSinceLast = false;
        char buffer[1 << 16];
        while (!sawDone) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t end; (end = pending.find("\n\n", start)) != std::string::npos; start = end + 2) {
                const std::string_view event(pending.data() + start, end - start);
                ++events;
                if (event.find("log stream dropped") != std::string_view::npos &&
                    event.find("for this client") != std::string_view::npos) {
                    ++notices;
                    noticeSinceLast = true;
                }
                if (!event.starts_with("id: "))
                    continue;
                const long id = std::atol(event.data() + 4);
                if (lastId >= 0 && id != lastId + 1 && !noticeSinceLast)
                    ++unexplainedGaps;
                lastId = id;
                noticeSinceLast = false;
                // The unit's first line carries when it was printed (the system clock).
                if (const std::size_t at = event.find("flood-start "); !sawFirst && at != std::string_view::npos) {
                    sawFirst = true;
                    const long long printedNs = std::atoll(event.data() + at + 12);
                    const long long nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count();
                    firstDelay = std::chrono::nanoseconds(nowNs - printedNs);
                }
                if (event.find("[t/logflood] flood-done") != std::string_view::npos)
                    sawDone = true;
            }
            pending.erase(0, start);
        }
    }
};

// A unit printing 50 MB of short lines at full speed under one and four subscribers that
// read as fast as they can: the first line reaches each at once, the launcher's memory
// stays bounded, and where lines were dropped a notice says so.
TEST_F(JxLaunchFlood, LogStreamSubscribersGetTheFirstLineAtOnceWithBoundedMemory)
{
    for (const int count : {1, 4}) {
        SCOPED_TRACE(std::to_string(count) + " subscribers");
        const std::string go = dir_ + "/go";
        const std::string script = dir_ + "/logflood.sh";
        std::filesystem::remove(go);
        std::ofstream(script) << "#!/bin/sh\n"
                                 "while [ ! -e '" + go + "' ]; do sleep 0.005; done\n"
                                 "echo \"flood-start $(date +%s%N)\"\n"
                                 "yes 'flood line, as fast as it goes: 0123456789 abcdefghijklmnopqrstuvwxyz' | "
                                 "head -c 50000000\n"
                                 "echo; echo flood-done\n"
                                 "exec sleep 600\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ASSERT_TRUE(startLauncher("{\"sys\":\"e2elogflood\",\"nodes\":[{\"ns\":\"t\",\"name\":\"logflood\","
                                  "\"executable\":\"" + script + "\"}]}"))
            << tailOf(dir_ + "/launcher.log", 2000);
        std::vector<FloodSubscriber> subscribers(static_cast<std::size_t>(count));
        for (FloodSubscriber& s : subscribers) {
            s.fd = connectApi();
            ASSERT_GE(s.fd, 0);
            const std::string request = std::string("GET /api/launch/logs/stream?backlog=0 HTTP/1.1\r\nhost: x\r\n"
                                                    "authorization: Bearer ") + kFloodToken + "\r\n\r\n";
            ASSERT_EQ(::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(request.size()));
        }
        const long before = residentKiB(pid_);
        ASSERT_GT(before, 0);
        const auto deadline = Clock::now() + jx::test::scaled(120s);
        std::ofstream(go) << "go";
        std::vector<std::thread> readers;
        for (FloodSubscriber& s : subscribers)
            readers.emplace_back([&s, deadline] { s.read(deadline); });
        long peak = before;
        bool done = false;
        while (!done && Clock::now() < deadline) {
            // The readers end on the last line; until then, sample the memory.
            peak = std::max(peak, residentKiB(pid_));
            std::this_thread::sleep_for(5ms); // another process: nothing to spin
            done = std::all_of(subscribers.begin(), subscribers.end(),
                               [](const FloodSubscriber& s) { return s.sawDone.load(); });
        }
        for (std::thread& reader : readers)
            reader.join();
        for (FloodSubscriber& s : subscribers) {
            ::close(s.fd);
            EXPECT_TRUE(s.sawFirst);
            EXPECT_TRUE(s.sawDone) << s.events << " events";
            EXPECT_EQ(s.unexplainedGaps, 0) << s.notices << " notices";
            if (s.sawFirst) {
                const auto delay = s.firstDelay;
                std::printf("%d subscribers: first line after %lld ms, %ld notices, %ld events; resident %ld KiB "
                            "before, %ld KiB at the peak\n",
                            count, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()),
                            s.notices, s.events, before, peak);
                // A sanitizer build runs the launcher several times slower: its bound
                // still tells a stream that flows from one frozen for seconds.
#if defined(JX_SANITIZE_ADDRESS)
                EXPECT_LT(delay, jx::test::scaled(1000ms));
#else
                EXPECT_LT(delay, jx::test::scaled(100ms));
#endif
            }
        }
#if !defined(JX_SANITIZE_ADDRESS)
        EXPECT_LT(peak, 64 * 1024);
#endif
        stopLauncher();
    }
}

// One client holds 100 connections, some silent and some with half a head, and opens
// them again as they are closed: an operator's GET is still answered within a second.
TEST_F(JxLaunchFlood, ConnectionsHeldByOneClientLeaveTheOperatorAnAnswer)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2ecap\",\"nodes\":[]}")) << tailOf(dir_ + "/launcher.log", 2000);
    constexpr int kHeld = 100;
    std::vector<int> held;
    const auto hold = [&](int i) {
        const int fd = connectApi();
        if (fd >= 0 && i % 2 == 1) {
            const std::string half = "GET /api/launch/state HTTP/1.1\r\nhost: x\r\n";
            (void)::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        }
        return fd;
    };
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(hold(i));
        ASSERT_GE(held.back(), 0) << i;
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The ones the launcher closed are opened again, as an attacker would.
        for (int i = 0; i < kHeld; ++i) {
            char byte = 0;
            if (::recv(held[static_cast<std::size_t>(i)], &byte, 1, MSG_DONTWAIT) == 0) {
                ::close(held[static_cast<std::size_t>(i)]);
                held[static_cast<std::size_t>(i)] = hold(i);
            }
        }
        const auto started = Clock::now();
        const std::string answer = getState();
        const auto took = Clock::now() - started;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
        EXPECT_LT(took, jx::test::scaled(1s));
    }
    for (const int fd : held)
        if (fd >= 0)
            ::close(fd);
}

// What the launcher answered up to the end of the head, maybe with more after it.
std::string readHead(int fd)
{
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while (answer.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    return answer;
}

// The same; the socket is closed.
std::string readHeadAndClose(int fd)
{
    std::string answer = readHead(fd);
    ::close(fd);
    return answer;
}

// The head of an answer and how many body bytes followed it, by length or chunked (the
// framing counted); the socket is closed once the body has ended.
std::pair<std::string, std::size_t> readAnswerAndClose(int fd)
{
    std::string answer = readHead(fd);
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        ::close(fd);
        return {answer, 0};
    }
    const std::string head = answer.substr(0, headEnd + 4);
    std::size_t body = answer.size() - head.size();
    std::string last = answer.substr(head.size()); // the body's last bytes, for the chunked end
    const bool chunked = head.find("transfer-encoding: chunked") != std::string::npos;
    const std::size_t lengthAt = head.find("content-length: ");
    const std::size_t length = lengthAt == std::string::npos ? 0 : std::stoul(head.substr(lengthAt + 16));
    char buffer[65536];
    ssize_t n = 0;
    while ((chunked ? last.find("\r\n0\r\n\r\n") == std::string::npos : body < length) &&
           (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        body += static_cast<std::size_t>(n);
        last.append(buffer, static_cast<std::size_t>(n));
        if (last.size() > 64)
            last.erase(0, last.size() - 64);
    }
    ::close(fd);
    return {head, body};
}

// A 100 MB PUT of a valid state by length: the launcher's peak resident set, all of it,
// with the whole answer read, stays within 1.5 bodies. A body of blanks is parsed where
// it is and goes once parsed. A state of one 100 MB text, plain or escaped, keeps the text
// in the body's bytes (unescaped in place), and the file and the answer, which echoes the
// state, are written piece by piece from it, never whole (the state's copies and the
// comparison with the old state share the text).
TEST_F(JxLaunchFlood, AHundredMegabytePutPeaksWithinOneAndAHalfBodies)
{
    struct Shape {
        const char* name;
        const char* head; // then filler bytes up to the body size, then the tail
        char filler;
        const char* tail;
        double boundBodies;
    };
    const Shape shapes[] = {
        {"blanks", "{\"sys\":\"e2eput\",\"nodes\":[]", ' ', "}", 1.5},
        {"one string", "{\"sys\":\"e2eput\",\"nodes\":[],\"comment\":\"", 'a', "\"}", 1.5},
        {"one escaped string", "{\"sys\":\"e2eput\",\"nodes\":[],\"comment\":\"", '\\', "\"}", 1.5},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ASSERT_TRUE(startLauncher("{\"sys\":\"e2eput\",\"nodes\":[]}")) << tailOf(dir_ + "/launcher.log", 2000);
        constexpr std::size_t kBody = 100u * 1000 * 1000;
        const std::string head = shape.head;
        const std::string tail = shape.tail;
        std::string request = std::string("PUT /api/launch/state HTTP/1.1\r\nhost: x\r\nauthorization: Bearer ") +
                              kFloodToken + "\r\ncontent-type: application/json\r\ncontent-length: " +
                              std::to_string(kBody) + "\r\n\r\n" + head;
        const std::size_t fill = kBody - head.size() - tail.size();
        if (shape.filler == '\\') { // escaped line breaks
            request.reserve(request.size() + fill + tail.size());
            for (std::size_t i = 0; i < fill / 2; ++i)
                request += "\\n";
            request.append(fill % 2, 'a');
        } else {
            request.append(fill, shape.filler);
        }
        request += tail;
        // Connected only once the body is made (seconds under a sanitizer on busy cores):
        // the launcher ends a connection that sends nothing for a few seconds.
        const int fd = connectApi();
        ASSERT_GE(fd, 0);
        timeval limit{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        bool ok = true;
        for (std::size_t at = 0; ok && at < request.size();) {
            const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
            ok = n > 0;
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        ASSERT_TRUE(ok);
        const auto [answer, answerBytes] = readAnswerAndClose(fd);
        const long peak = statusKiB(pid_, "VmHWM:");
        std::printf("100 MB PUT of %s: VmHWM %ld KiB, %.2f bodies; answer of %zu bytes\n", shape.name, peak,
                    static_cast<double>(peak) * 1024 / kBody, answerBytes);
        EXPECT_GT(answerBytes, shape.filler == ' ' ? 0 : kBody);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
#if !defined(JX_SANITIZE_ADDRESS)
        EXPECT_LE(static_cast<double>(peak) * 1024, shape.boundBodies * kBody);
#endif
        stopLauncher();
    }
}

// A PUT announcing a state larger than a start reads back is refused on its head, before
// a byte of the body, with 413 naming the bound; launch.json stays as it was.
TEST_F(JxLaunchFlood, APutPastTheStartsReadLimitIsRefusedWritingNothing)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2ebig\",\"nodes\":[]}")) << tailOf(dir_ + "/launcher.log", 2000);
    const std::string before = jx::test::readFile(dir_ + "/launch.json");
    ASSERT_FALSE(before.empty());
    const int fd = connectApi();
    ASSERT_GE(fd, 0);
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string head = std::string("PUT /api/launch/state HTTP/1.1\r\nhost: x\r\nauthorization: Bearer ") +
                             kFloodToken + "\r\ncontent-type: application/json\r\ncontent-length: 536870913\r\n\r\n{";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string answer;
    char buffer[4096];
    for (ssize_t n; answer.find("}") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_TRUE(mentions(answer, "Body too large: more than 536870912 bytes")) << answer;
    EXPECT_EQ(jx::test::readFile(dir_ + "/launch.json"), before);
}

// A 600 MB chunked PUT of the state with the token: refused with 413 once it passes the
// 512 MiB limit, the launcher holding no more than the limit meanwhile.
TEST_F(JxLaunchFlood, AChunkedBodyPastTheLimitIsRefusedHoldingNoMore)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2echunk\",\"nodes\":[]}")) << tailOf(dir_ + "/launcher.log", 2000);
    const int fd = connectApi();
    ASSERT_GE(fd, 0);
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const long before = residentKiB(pid_);
    const std::string head = std::string("PUT /api/launch/state HTTP/1.1\r\nhost: x\r\nauthorization: Bearer ") +
                             kFloodToken + "\r\ncontent-type: application/json\r\ntransfer-encoding: chunked\r\n\r\n";
    std::atomic<bool> writing{true};
    std::atomic<long long> sent{0};
    std::thread writer([&] {
        std::string chunk = "100000\r\n" + std::string(1 << 20, ' ') + "\r\n";
        bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
        for (int i = 0; ok && i < 600; ++i) {
            for (std::size_t at = 0; ok && at < chunk.size();) {
                const ssize_t n = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL);
                ok = n > 0;
                at += n > 0 ? static_cast<std::size_t>(n) : 0;
                sent += n > 0 ? n : 0;
            }
        }
        writing = false;
    });
    long peak = before;
    while (writing) {
        peak = std::max(peak, residentKiB(pid_));
        std::this_thread::sleep_for(5ms); // another process: nothing to spin
    }
    writer.join();
    const std::string answer = readHeadAndClose(fd);
    std::printf("chunked PUT: %lld bytes sent; resident %ld KiB before, %ld KiB at the peak\n", sent.load(), before,
                peak);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
    // The body held (at most the limit) and the reads on their way, with what the
    // allocator keeps of them: not twice the limit, as a body grown by doubling was.
#if !defined(JX_SANITIZE_ADDRESS)
    EXPECT_LT(peak - before, 700 * 1024);
#endif
}

} // namespace
