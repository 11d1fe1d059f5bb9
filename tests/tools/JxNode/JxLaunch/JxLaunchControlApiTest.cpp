// The control API of the built launcher, driven with curl over loopback: the public and
// protected routes, the refusals in their order, the state document and the log stream.
#include "tools/JxNode/JxLaunch/JxLaunchApiTestSupport.h"

#include "support/JxTestChild.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

using jx::test::kCurl;
using jx::test::waitGone;
constexpr const char* kToken = "s3cret-Token";

struct Answer {
    int status = 0;
    std::string head; // status line and headers, lower-case names as sent
    std::string body;
};

class JxLaunchControlApi : public jx::test::LaunchApiTest {
protected:
    JxLaunchControlApi() : LaunchApiTest(kToken) {}

    // A node entry running the unit helper with the steps (JSON text of the entry).
    static std::string helperNode(const std::string& name, const std::string& steps)
    {
        return "{\"ns\":\"t\",\"name\":\"" + name + "\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
               "\",\"params\":{\"steps\":[" + steps + "]}}";
    }
    static std::string bearer(const std::string& value) { return "Authorization: " + value; }

    // One request with curl; headers as "name: value" texts, extra as curl options.
    Answer request(const std::string& method, const std::string& path, const std::vector<std::string>& headers = {},
                   const std::vector<std::string>& extra = {}) const
    {
        // -w ends the body with a line feed, so the line reader gets its last line.
        std::vector<std::string> args = {"-sS", "-i", "--max-time", std::to_string(jx::test::scaledMs(10000) / 1000), "-w", "\n", "-X", method};
        for (const std::string& h : headers) {
            args.push_back("-H");
            args.push_back(h);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url(path));
        jx::test::Child curl(kCurl);
        Answer answer;
        if (!curl.start(args))
            return answer;
        std::string text;
        for (std::string line; curl.readLine(line, 15s);)
            text += line + "\n";
        int status = 0;
        (void)curl.wait(status, 15s);
        const std::size_t split = text.find("\r\n\r\n");
        answer.head = text.substr(0, split);
        answer.body = split == std::string::npos ? std::string() : text.substr(split + 4);
        if (!answer.body.empty() && answer.body.back() == '\n')
            answer.body.pop_back();
        if (text.rfind("HTTP/1.1 ", 0) == 0)
            answer.status = std::atoi(text.c_str() + 9);
        return answer;
    }
    Answer authorized(const std::string& method, const std::string& path, const std::vector<std::string>& extra = {})
    {
        return request(method, path, {bearer(std::string("Bearer ") + kToken)}, extra);
    }

    // curl -N on the stream; the caller reads its lines.
    [[nodiscard]] bool openStream(jx::test::Child& curl, const std::string& query = "", int maxSeconds = 20,
                                  const std::vector<std::string>& extraArgs = {}) const
    {
        // curl's own limit, stretched like every other (it is for a hung test only).
        const int limit = std::max(1, jx::test::scaledMs(maxSeconds * 1000) / 1000);
        std::vector<std::string> args = {"-sS", "-N", "--max-time", std::to_string(limit), "-H",
                                         bearer(std::string("Bearer ") + kToken)};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        args.push_back(url("/api/launch/logs/stream" + query));
        return curl.start(args);
    }

};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(JxLaunchControlApi, HelpIsPublicAndEveryOtherRouteWantsTheToken)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\",\"nodes\":[" + helperNode("a", "\"sleep=60000\"") + "]}")) << log();

    const Answer help = request("GET", "/api/launch/help");
    EXPECT_EQ(help.status, 200) << help.head;
    EXPECT_TRUE(has(help.head, "content-type: application/json; charset=utf-8")) << help.head;
    EXPECT_EQ(help.body.rfind("{\"apiVersion\": \"v1\"", 0), 0u) << help.body;
    EXPECT_TRUE(has(help.body, "\"topic\": \"overview\"")) << help.body;
    EXPECT_TRUE(has(help.body, "\"port\": " + std::to_string(port_))) << help.body;
    EXPECT_TRUE(has(help.body, "\"routes\": [")) << help.body;
    const Answer topic = request("GET", "/api/launch/help/deploy");
    EXPECT_EQ(topic.status, 200);
    EXPECT_TRUE(has(topic.body, "\"topic\": \"deploy\"")) << topic.body;
    EXPECT_FALSE(has(topic.body, "\"routes\"")) << topic.body;
    // The examples show the port this launcher was started with.
    const std::string example = "http://<host>:" + std::to_string(port_) + "/api/launch/logs/stream";
    for (const char* path : {"/api/launch/help/logs", "/api/launch/help/all"}) {
        SCOPED_TRACE(path);
        const Answer logs = request("GET", path);
        EXPECT_EQ(logs.status, 200);
        EXPECT_TRUE(has(logs.body, example)) << logs.body;
        EXPECT_FALSE(has(logs.body, ":7777/")) << logs.body;
    }
    const Answer unknown = request("GET", "/api/launch/help/bogus");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "{\"error\": \"unknown help topic: bogus\",\"ok\": false}");

    struct Row {
        const char* method;
        const char* path;
        std::vector<std::string> headers;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"GET", "/api/launch/state", {}, "missing bearer token"},
        {"GET", "/api/launch/state", {bearer("Basic czNjcmV0")}, "missing bearer token"},
        {"GET", "/api/launch/state", {bearer("Bearer")}, "missing bearer token"},
        {"GET", "/api/launch/state", {bearer("Bearer wrongtoken-xyz")}, "invalid bearer token"},
        {"GET", "/api/launch/state", {bearer("Bearer S3CRET-TOKEN")}, "invalid bearer token"},
        {"GET", "/api/launch/logs/stream", {}, "missing bearer token"},
        {"PUT", "/api/launch/state", {}, "missing bearer token"},
        {"PUT", "/api/launch/state", {bearer("Bearer wrongtoken-xyz")}, "invalid bearer token"},
        {"POST", "/api/launch/deploy", {}, "missing bearer token"},
        {"GET", "/api/launch/deploy/deploy-1-1", {bearer("bearer wrongtoken-xyz")}, "invalid bearer token"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path + (row.headers.empty() ? "" : " " + row.headers[0]));
        const Answer a = request(row.method, row.path, row.headers);
        EXPECT_EQ(a.status, 401) << a.head;
        EXPECT_TRUE(has(a.head, "www-authenticate: Bearer")) << a.head;
        EXPECT_EQ(a.body, std::string("{\"error\": \"") + row.message + "\",\"ok\": false}");
        EXPECT_FALSE(has(a.head + a.body, "wrongtoken") || has(a.head + a.body, "S3CRET")) << "echoed the token";
    }
    // The scheme word in capitals with several blanks is accepted.
    const Answer ok = request("GET", "/api/launch/state", {bearer(std::string("BEARER    ") + kToken)});
    EXPECT_EQ(ok.status, 200) << ok.head << ok.body;
}

TEST_F(JxLaunchControlApi, StateShowsTheDesiredStateWithoutTokensAndTheUnits)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\",\"control_token\":\"doc-token\",\"control_api\":{\"token\":\"api-token\"},"
                              "\"nodes\":[" + helperNode("a", "\"sleep=60000\"") + "," +
                              helperNode("b", "\"sleep=60000\"") + "]}"))
        << log();
    const Answer state = authorized("GET", "/api/launch/state");
    ASSERT_EQ(state.status, 200) << state.head;
    EXPECT_EQ(state.body.rfind("{\"desiredState\": {", 0), 0u) << state.body;
    EXPECT_FALSE(has(state.body, "doc-token") || has(state.body, "api-token")) << state.body;
    EXPECT_FALSE(has(state.body, "control_token")) << state.body;
    for (const char* key : {"node:t/a", "node:t/b"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(has(state.body, std::string("\"ownerKey\": \"") + key + "\",\"running\": true")) << state.body;
    }
    EXPECT_TRUE(has(state.body, "\"port\": " + std::to_string(port_)));
}

// Everything the mutation routes answer before their own work: 401 first, then 403 for a
// launcher without a config file. (409 needs a mutation in flight: the mutation tests.)
TEST_F(JxLaunchControlApi, MutationsFromConfigJsonAre403OnlyAfterTheToken)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\"}", true)) << log();
    EXPECT_EQ(request("PUT", "/api/launch/state", {}, {"--data", "{}"}).status, 401);
    EXPECT_EQ(request("POST", "/api/launch/deploy", {bearer("Bearer nope")}).status, 401);
    const Answer put = authorized("PUT", "/api/launch/state", {"--data", "{}"});
    EXPECT_EQ(put.status, 403) << put.body;
    EXPECT_EQ(put.body, "{\"error\": \"mutations require startup with --config_file\",\"ok\": false}");
    const Answer deploy = authorized("POST", "/api/launch/deploy", {"-F", "manifest={}"});
    EXPECT_EQ(deploy.status, 403) << deploy.body;
    EXPECT_EQ(deploy.body, put.body);
    // Reads stay open.
    EXPECT_EQ(authorized("GET", "/api/launch/state").status, 200);
}

TEST_F(JxLaunchControlApi, NetworkReachableBindIsWarnedAbout)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\"}", false, {"--control_bind=0.0.0.0"})) << log();
    EXPECT_TRUE(logShows("[launcher] control API on 0.0.0.0 is reachable from the network; its token travels "
                         "unencrypted"))
        << log();
    EXPECT_FALSE(has(log(), kToken));
    stopLauncher();
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\"}")) << log();
    EXPECT_FALSE(has(log(), "reachable from the network")) << log();
}

// Reads "event:"/"id:"/"data:" lines up to the first heartbeat; false when none comes.
bool readUntilHeartbeat(jx::test::Child& curl, std::vector<std::string>& lines)
{
    for (std::string line; curl.readLine(line, 10s);) {
        if (line == ": keepalive")
            return true;
        if (!line.empty())
            lines.push_back(line);
    }
    return false;
}

TEST_F(JxLaunchControlApi, StreamGreetsReplaysTheBacklogAndKeepsAlive)
{
    // Five stored lines: the unit's start, the listener, and the unit's three.
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\",\"nodes\":[" +
                                  helperNode("a", "\"say=one\",\"say=two\",\"say=three\",\"sleep=60000\"") + "]}",
                              false, {}, {"JX_LAUNCH_TEST_HEARTBEAT_MS=200"}))
        << log();
    ASSERT_TRUE(logShows("[t/a] three")) << log();

    struct Row {
        const char* query;
        int backlogCount;
        int replayed;
    };
    const std::vector<Row> rows = {{"", 32, 5}, {"?backlog=3", 3, 3}, {"?backlog=500", 200, 5},
                                   {"?backlog=5x", 0, 0}, {"?backlog=-3", 0, 0}};
    long long firstId = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        jx::test::Child curl(kCurl);
        ASSERT_TRUE(openStream(curl, row.query));
        std::vector<std::string> lines;
        ASSERT_TRUE(readUntilHeartbeat(curl, lines));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "retry: 1000");
        EXPECT_EQ(lines[1], "event: ready");
        EXPECT_EQ(lines[2], "data: {\"backlogCount\": " + std::to_string(row.backlogCount) +
                                ",\"heartbeatMs\": 200,\"mode\": \"sse\"}");
        ASSERT_EQ(lines.size(), 3u + 3u * static_cast<std::size_t>(row.replayed));
        // The run's ids begin at its start time in ms times 1000, plus 1: the five lines
        // stored are its first five.
        if (row.replayed == 5 && firstId == 0) {
            firstId = std::atoll(lines[3].c_str() + 4);
            const long long nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
            EXPECT_EQ((firstId - 1) % 1000, 0) << lines[3];
            EXPECT_LE((firstId - 1) / 1000, nowMs) << lines[3];
            EXPECT_GT((firstId - 1) / 1000, nowMs - 600000) << lines[3];
        }
        for (int i = 0; i < row.replayed; ++i) {
            const std::string seq = std::to_string(firstId + 5 - row.replayed + i);
            const std::size_t at = 3 + 3 * static_cast<std::size_t>(i);
            EXPECT_EQ(lines[at], "id: " + seq);
            EXPECT_EQ(lines[at + 1], "event: log");
            EXPECT_EQ(lines[at + 2].rfind("data: {\"line\": \"", 0), 0u) << lines[at + 2];
            EXPECT_TRUE(has(lines[at + 2], ",\"seq\": \"" + seq + "\"}")) << lines[at + 2];
        }
        if (row.replayed == 5) {
            EXPECT_TRUE(has(lines.back(), "[t/a] three"));
        }
        // A second heartbeat: the timer repeats.
        std::vector<std::string> more;
        EXPECT_TRUE(readUntilHeartbeat(curl, more));
        EXPECT_TRUE(more.empty());
    }
}

// A client throttled to 1 MiB/s while a unit prints 20 MB at once is never starved for
// long: it loses lines, is told so, and stays attached to the end of the burst.
TEST_F(JxLaunchControlApi, ThrottledReaderIsToldAndKeptDuringABurst)
{
    const std::string go = dir_ + "/go";
    const std::string script = dir_ + "/burst.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "while [ ! -e '" + go + "' ]; do sleep 0.02; done\n"
                             "yes 'burst " + std::string(1000, 'x') + "' | head -n 20000\n"
                             "echo burst-done\n"
                             "exec sleep 60\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\",\"nodes\":[{\"ns\":\"t\",\"name\":\"burst\",\"executable\":\"" +
                                  script + "\"}]}",
                              false, {}, {"JX_LAUNCH_TEST_HEARTBEAT_MS=200"}))
        << log();
    jx::test::Child reader(kCurl);
    ASSERT_TRUE(openStream(reader, "?backlog=0", 120, {"--limit-rate", "1M"}));
    ASSERT_TRUE(reader.expectLine("retry: 1000"));
    ASSERT_TRUE(reader.expectLine("event: ready"));
    std::ofstream(go) << "go";
    bool notice = false;
    bool done = false;
    long cut = 0;
    for (std::string line; !done && reader.readLine(line, 60s);) {
        notice = notice || has(line, "lines for this client: it reads slower than the log grows");
        done = has(line, "burst-done");
        // Whole events only: every data line is one complete JSON object.
        if (line.rfind("data: ", 0) == 0 && line.back() != '}')
            ++cut;
    }
    EXPECT_TRUE(done) << log();
    EXPECT_TRUE(notice);
    EXPECT_EQ(cut, 0);
    EXPECT_FALSE(has(log(), "log stream closed a client"));
    // Still attached: the heartbeats go on reaching it.
    bool alive = false;
    for (std::string line; !alive && reader.readLine(line, 10s);)
        alive = line == ": keepalive";
    EXPECT_TRUE(alive);
}

// A chatty unit floods the log while one stream client is stopped: that client is
// closed once it took nothing for the stall time; the one that reads gets every line.
TEST_F(JxLaunchControlApi, StalledClientIsDroppedWhileAnotherKeepsReading)
{
    const std::string go = dir_ + "/go";
    const std::string script = dir_ + "/chatty.sh";
    // Long lines in short bursts: many bytes for few lines, each burst far under the
    // tap's queue size even when the loop is slow (sanitizer builds). The next burst
    // waits until the reading client has seen the end of this one, so only the stopped
    // client falls behind, however slow a busy machine makes the reader.
    std::ofstream(script) << "#!/bin/sh\n"
                             "while [ ! -e '" + go + "' ]; do sleep 0.02; done\n"
                             "i=0; while [ $i -lt 150 ]; do i=$((i + 1));\n"
                             "yes 'chatter " + std::string(1000, 'x') + "' | head -n 200; echo \"burst-end $i\";\n"
                             "while [ ! -e '" + dir_ + "/ack-'$i ]; do sleep 0.01; done; done\n"
                             "sleep 0.5\n"
                             "echo chatter-done\n"
                             "exec sleep 60\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A stopped client is closed once it took nothing for the stall time.
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\",\"nodes\":[{\"ns\":\"t\",\"name\":\"chatty\",\"executable\":\"" +
                                  script + "\"}]}",
                              false, {}, {"JX_LAUNCH_TEST_STALL_MS=300"}))
        << log();

    jx::test::Child stalled(kCurl);
    ASSERT_TRUE(openStream(stalled, "?backlog=0", 60));
    ASSERT_TRUE(stalled.expectLine("retry: 1000"));
    ASSERT_TRUE(stalled.expectLine("event: ready"));
    stalled.kill(SIGSTOP);

    jx::test::Child reader(kCurl);
    ASSERT_TRUE(openStream(reader, "?backlog=0", 60));
    ASSERT_TRUE(reader.expectLine("retry: 1000"));
    ASSERT_TRUE(reader.expectLine("event: ready"));
    std::atomic<bool> sawDone{false};
    std::atomic<long> lines{0};
    long stalledLines = 0;
    std::thread drain([&] {
        for (std::string line; reader.readLine(line, 30s);) {
            if (line.rfind("data: ", 0) == 0)
                ++lines;
            if (const std::size_t at = line.find("burst-end "); at != std::string::npos) {
                const std::string burst = line.substr(at + 10, line.find_first_not_of("0123456789", at + 10) - at - 10);
                std::ofstream(dir_ + "/ack-" + burst) << "ack";
            }
            if (has(line, "chatter-done")) {
                sawDone = true;
                return;
            }
        }
    });
    std::ofstream(go) << "go";
    drain.join();
    EXPECT_TRUE(sawDone) << "lines read: " << lines.load();

    // The stalled client was closed: once it runs again it reads what the kernel held
    // and ends long before its own time limit, without the last line.
    stalled.kill(SIGCONT);
    const auto started = std::chrono::steady_clock::now();
    bool stalledSawDone = false;
    for (std::string line; stalled.readLine(line, 20s);) {
        stalledSawDone = stalledSawDone || has(line, "chatter-done");
        stalledLines += line.rfind("data: ", 0) == 0 ? 1 : 0;
    }
    int status = 0;
    EXPECT_TRUE(stalled.wait(status, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, jx::test::scaled(20s));
    EXPECT_FALSE(stalledSawDone);
    EXPECT_LT(stalledLines, lines.load());
}

} // namespace

namespace {

// A raw loopback connection to the port that sends nothing; -1 when it cannot connect.
int openSilent(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server ended the connection (end of stream or reset) within the time.
bool endedWithin(int fd, std::chrono::milliseconds limit)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(JxLaunchControlApi, RefusedRequestsSendNoBody)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\",\"nodes\":[]}")) << log();
    const std::string big = dir_ + "/big.bin";
    {
        std::ofstream out(big, std::ios::binary);
        const std::string block(1 << 20, 'z');
        for (int i = 0; i < 64; ++i)
            out << block;
    }
    struct Row {
        const char* method;
        const char* path;
        bool token;
        const char* expected; // "status bytes-uploaded"
    };
    // curl asks for "100 Continue" before a body this large and sends none of it when
    // the answer comes first.
    const Row rows[] = {
        {"PUT", "/api/launch/state", false, "401 0"},
        {"POST", "/api/launch/deploy", false, "401 0"},
        {"POST", "/api/launch/help", true, "405 0"},
        {"POST", "/api/launch/nowhere", true, "404 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path);
        std::vector<std::string> args = {"-sS", "-o", "/dev/null", "-w", "%{http_code} %{size_upload}\n",
                                         "--max-time", "20", "-X", row.method, "--data-binary", "@" + big};
        if (row.token) {
            args.push_back("-H");
            args.push_back(bearer(std::string("Bearer ") + kToken));
        }
        args.push_back(url(row.path));
        jx::test::Child curl(kCurl);
        ASSERT_TRUE(curl.start(args));
        std::string line;
        ASSERT_TRUE(curl.readLine(line, 25s));
        EXPECT_EQ(line, row.expected);
        int status = 0;
        (void)curl.wait(status, 15s);
    }
}

TEST_F(JxLaunchControlApi, SilentConnectionsAreCappedAndClosed)
{
    ASSERT_TRUE(startLauncher("{\"sys\":\"e2e\",\"nodes\":[]}")) << log();
    std::vector<int> silent;
    for (int i = 0; i < 64; ++i) {
        const int fd = openSilent(port_);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    // The 65th takes the place of the one silent longest, which is closed at once; the
    // other silent ones, the 65th among them, go after about 5 s.
    const int extra = openSilent(port_);
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(endedWithin(silent.front(), 4000ms));
    ::close(silent.front());
    silent.erase(silent.begin());
    silent.push_back(extra);
    const auto started = std::chrono::steady_clock::now();
    for (const int fd : silent) {
        EXPECT_TRUE(endedWithin(fd, 20000ms));
        ::close(fd);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3000ms);
    EXPECT_EQ(request("GET", "/api/launch/help").status, 200);
}

} // namespace
