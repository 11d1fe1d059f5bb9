#include "JxNode/JxLaunch/JxLaunchLogStream.h"

#include "core/io/http/HttpServerTestSupport.h"
#include "core/log/JxLog.h"
#include "core/runtime/JxFiberPool.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonValue.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace jx;
using launch::JxLaunchLogStream;

namespace {

TEST(JxLaunchLogStream, FormatSseEvent)
{
    struct Case {
        const char* name;
        const char* data;
        std::int64_t id;
        const char* expected;
    };
    const Case cases[] = {
        {"log", R"({"line": "x","seq": "7"})", 7, "id: 7\nevent: log\ndata: {\"line\": \"x\",\"seq\": \"7\"}\n\n"},
        {"ready", "{}", 0, "event: ready\ndata: {}\n\n"},
        {"", "plain", 0, "data: plain\n\n"},
        {"", "", 0, "data:\n\n"},
        {"e", "", 3, "id: 3\nevent: e\ndata:\n\n"},
        {"", "a\nb", -1, "data: a\ndata: b\n\n"},
        {"", "a\n\nb", 0, "data: a\ndata: \ndata: b\n\n"},
        {"", "a\n", 0, "data: a\n\n"},
        {"", "\n", 0, "data: \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(launch::formatSseEvent(c.name, c.data, c.id), c.expected);
    }
}

TEST(JxLaunchLogStream, StripTrailingLineBreaks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a\n", "a"}, {"a\r\n", "a"}, {"a\n\r\n\r", "a"}, {"a\nb\n", "a\nb"}, {"\r\n", ""}, {"", ""}, {" a ", " a "},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(launch::stripTrailingLineBreaks(in), out);
    }
}

TEST(JxLaunchLogStream, BacklogRequestFromQuery)
{
    struct Case {
        const char* value; // null: no parameter
        int expected;
    };
    const Case cases[] = {
        {nullptr, 32}, {"", 32},   {" \t", 32}, {"10", 10},   {" 10 ", 10}, {"0", 0},       {"200", 200},
        {"201", 200},  {"500", 200}, {"-3", 0}, {"5x", 0},    {"abc", 0},   {"0x10", 16},   {"99999999999", 0},
    };
    jx::test::JxLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(none)" : c.value);
        JxHttpRequest request;
        if (c.value != nullptr)
            request.queryParams["backlog"] = c.value;
        EXPECT_EQ(launch::logBacklogFromQuery(request, 200), c.expected);
    }
    // A client's bad number must not reach the log.
    EXPECT_TRUE(log.matching("conversion").empty());
}

TEST(JxLaunchLogStream, BacklogKeepsTheLastLinesWithSequences)
{
    JxCoreApplication app;
    JxLaunchLogStream stream(&app);
    EXPECT_EQ(stream.nextSequence(), 1);
    stream.appendLine("first\r\n");
    stream.appendLine("\r\n"); // empty after stripping: no number
    stream.appendLine("");
    stream.appendLine("second\n");
    ASSERT_EQ(stream.backlog().size(), 2u);
    EXPECT_EQ(stream.backlog()[0].sequence, 1);
    EXPECT_EQ(stream.backlog()[0].line, "first");
    EXPECT_EQ(stream.backlog()[1].sequence, 2);
    EXPECT_EQ(stream.backlog()[1].line, "second");
    for (int i = 3; i <= 450; ++i)
        stream.appendLine("line " + std::to_string(i));
    ASSERT_EQ(stream.backlog().size(), 200u);
    EXPECT_EQ(stream.backlog().front().sequence, 251);
    EXPECT_EQ(stream.backlog().back().sequence, 450);
    EXPECT_EQ(stream.backlog().back().line, "line 450");
    EXPECT_EQ(stream.nextSequence(), 451);
}

bool backlogHas(const JxLaunchLogStream& stream, const std::string& text)
{
    for (const auto& entry : stream.backlog())
        if (entry.line.find(text) != std::string::npos)
            return true;
    return false;
}

int backlogCount(const JxLaunchLogStream& stream, const std::string& text)
{
    int n = 0;
    for (const auto& entry : stream.backlog())
        n += entry.line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST(JxLaunchLogStream, LineLoggedWhilePoolIsFullArrivesOnceItFrees)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxLaunchLogStream stream(&app);
    stream.installLogTap();
    stream.installLogTap(); // once only
    fillPoolToTheLimit(app);
    const std::uint64_t refusedBefore = app.fiberPool().stats().rejected;
    // From another thread: the loop thread's own lines skip the queue.
    std::thread([] { JX_LOG_WARNING("") << "[test] logged into a full pool"; }).join();
    // The tap asked nothing of the pool that it could refuse, and nothing ran yet.
    EXPECT_EQ(app.fiberPool().stats().rejected, refusedBefore);
    EXPECT_FALSE(backlogHas(stream, "logged into a full pool"));
    ASSERT_TRUE(spinUntil(app, [&] { return backlogHas(stream, "logged into a full pool"); }));
    EXPECT_EQ(backlogCount(stream, "logged into a full pool"), 1);
    EXPECT_FALSE(backlogHas(stream, "log stream dropped"));
}

// Child output is forwarded on the loop thread a whole read at a time: such a burst goes
// straight in, however small the queue, after the lines other threads queued first.
TEST(JxLaunchLogStream, BurstOnTheLoopThreadLosesNothing)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::test::JxLogCapture log;
    JxLaunchLogStream stream(&app);
    stream.setTapQueueCapacity(3);
    stream.installLogTap();
    std::thread([] { JX_LOG_WARNING("") << "[test] queued first"; }).join();
    for (int i = 0; i < 10; ++i)
        JX_LOG_WARNING("") << "[test] loop burst " << i;
    EXPECT_EQ(backlogCount(stream, "[test] loop burst "), 10);
    ASSERT_TRUE(backlogHas(stream, "[test] queued first"));
    EXPECT_LT(stream.backlog().front().line.find("queued first"), std::string::npos);
    EXPECT_TRUE(log.bodies("log stream dropped").empty());
}

TEST(JxLaunchLogStream, OverflowIsCountedAndReportedOnce)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::test::JxLogCapture log;
    JxLaunchLogStream stream(&app);
    stream.setTapQueueCapacity(3);
    stream.installLogTap();
    fillPoolToTheLimit(app);
    std::thread([] {
        for (int i = 0; i < 10; ++i)
            JX_LOG_WARNING("") << "[test] burst " << i;
    }).join();
    ASSERT_TRUE(spinUntil(app, [&] { return backlogHas(stream, "log stream dropped"); }));
    EXPECT_EQ(backlogCount(stream, "[test] burst "), 3);
    EXPECT_TRUE(backlogHas(stream, "[test] burst 0"));
    EXPECT_TRUE(backlogHas(stream, "[test] burst 2"));
    EXPECT_FALSE(backlogHas(stream, "[test] burst 3"));
    const auto reports = log.bodies("log stream dropped");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "[WARNING] [launcher] log stream dropped 7 lines while the loop was busy");
    // The count starts again: a quiet line later brings no second report.
    JX_LOG_WARNING("") << "[test] after the burst";
    ASSERT_TRUE(spinUntil(app, [&] { return backlogHas(stream, "[test] after the burst"); }));
    EXPECT_EQ(log.bodies("log stream dropped").size(), 1u);
    EXPECT_EQ(backlogCount(stream, "log stream dropped"), 1);
}

TEST(JxLaunchLogStream, BurstFromAnotherThreadWaitsOutAPoolHeldFull)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::test::JxLogCapture log;
    JxLaunchLogStream stream(&app);
    stream.setTapQueueCapacity(3);
    // 500 parked fibers: the pool refuses every plain post until they are resumed.
    std::vector<int> tokens;
    for (int i = 0; i < 500; ++i) {
        const int token = JxFiberPool::newToken();
        tokens.push_back(token);
        ASSERT_TRUE(jx::JxCoreApplicationTestAccess::postOnLane(app, [token] { JxCoreApplication::suspendCurrentFiber(token); }, 2, true));
    }
    ASSERT_TRUE(spinUntil(app, [&] { return app.fiberPool().stats().waitingSlots == 500; }));
    ASSERT_FALSE(jx::JxCoreApplicationTestAccess::postOnLane(app, [] {}, 2, true));
    stream.installLogTap(); // after the probe, whose refusal warning would take a place
    const std::uint64_t refusedBefore = app.fiberPool().stats().rejected;
    std::thread([] {
        for (int i = 0; i < 10; ++i)
            JX_LOG_WARNING("") << "[test] held " << i;
    }).join();
    (void)spinUntil(app, [] { return false; }, 50);
    EXPECT_EQ(app.fiberPool().stats().rejected, refusedBefore);
    for (const int token : tokens)
        EXPECT_TRUE(JxCoreApplication::resumeWaitingFiber(token, 2));
    ASSERT_TRUE(spinUntil(app, [&] { return backlogHas(stream, "log stream dropped"); }));
    EXPECT_EQ(backlogCount(stream, "[test] held "), 3);
    EXPECT_EQ(log.bodies("log stream dropped"),
              std::vector<std::string>{"[WARNING] [launcher] log stream dropped 7 lines while the loop was busy"});
}

TEST(JxLaunchLogStream, LinesFromOtherThreadsReachTheLoop)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxLaunchLogStream stream(&app);
    stream.setTapQueueCapacity(100000);
    stream.installLogTap();
    const std::int64_t start = stream.nextSequence();
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                JX_LOG_WARNING("") << "[test] thread " << t << " line " << i;
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_TRUE(spinUntil(app, [&] { return stream.nextSequence() - start >= kThreads * kLines; }));
    EXPECT_FALSE(backlogHas(stream, "log stream dropped"));
    stream.removeLogTap();
    EXPECT_FALSE(stream.hasLogTap());
    const std::int64_t after = stream.nextSequence();
    JX_LOG_WARNING("") << "[test] after removal";
    (void)spinUntil(app, [] { return false; }, 50);
    EXPECT_EQ(stream.nextSequence(), after);
}

// A server whose one route attaches to the stream, and raw clients reading it.
class JxLaunchLogStreamLoopback : public jx::test::HttpServerTest {
protected:
    void SetUp() override
    {
        HttpServerTest::SetUp();
        stream_ = std::make_unique<JxLaunchLogStream>(&app_);
        stream_->setHeartbeatIntervalMs(60000);
        server_->route("GET", "/logs", [this](const JxHttpRequest& request) {
            JxHttpContext context(request);
            stream_->handleLogStream(context);
            return std::move(context.response);
        });
        ASSERT_TRUE(listen());
    }
    void TearDown() override
    {
        stream_.reset();
        HttpServerTest::TearDown();
    }
    [[nodiscard]] bool open(jx::test::RawClient& client, const std::string& query, const std::string& headers = "")
    {
        return connect(client) &&
               client.send(app_, "GET /logs" + query + " HTTP/1.1\r\nhost: x\r\n" + headers + "\r\n");
    }
    // Spins until the client's bytes contain the text.
    [[nodiscard]] bool receives(jx::test::RawClient& client, const std::string& text)
    {
        return spin([&] {
            client.pump();
            return client.received.find(text) != std::string::npos || client.closed;
        }) && client.received.find(text) != std::string::npos;
    }

    std::unique_ptr<JxLaunchLogStream> stream_;
};

constexpr const char* kHead = "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream; charset=utf-8\r\n"
                              "cache-control: no-cache\r\nconnection: keep-alive\r\nx-accel-buffering: no\r\n\r\n";

std::string logEvent(std::int64_t seq, const std::string& line)
{
    const std::string n = std::to_string(seq);
    return "id: " + n + "\nevent: log\ndata: {\"line\": \"" + line + "\",\"seq\": \"" + n + "\"}\n\n";
}

TEST_F(JxLaunchLogStreamLoopback, GreetingBacklogLiveLinesAndHeartbeat)
{
    for (int i = 1; i <= 5; ++i)
        stream_->appendLine("stored " + std::to_string(i));
    stream_->setHeartbeatIntervalMs(50);
    jx::test::RawClient client;
    ASSERT_TRUE(open(client, "?backlog=32"));
    std::string expected = std::string(kHead) +
                           "retry: 1000\nevent: ready\ndata: {\"backlogCount\": 32,\"heartbeatMs\": 50,\"mode\": \"sse\"}\n\n";
    for (int i = 1; i <= 5; ++i)
        expected += logEvent(i, "stored " + std::to_string(i));
    ASSERT_TRUE(receives(client, logEvent(5, "stored 5"))) << client.received;
    EXPECT_EQ(client.received.substr(0, expected.size()), expected);
    EXPECT_EQ(stream_->subscriberCount(), 1u);
    EXPECT_EQ(server_->sessionCount(), 0u);

    // A line with a quote and a break travels escaped inside the JSON text.
    stream_->appendLine("live \"six\"\nnext\n");
    ASSERT_TRUE(
        receives(client, "id: 6\nevent: log\ndata: {\"line\": \"live \\\"six\\\"\\nnext\",\"seq\": \"6\"}\n\n"));
    ASSERT_TRUE(receives(client, ": keepalive\n\n"));

    // Bytes the client sends now get no reaction.
    ASSERT_TRUE(client.send(app_, "GET /logs HTTP/1.1\r\nHost: h\r\n\r\n"));
    client.received.clear();
    stream_->appendLine("seven");
    ASSERT_TRUE(receives(client, logEvent(7, "seven")));
    EXPECT_EQ(client.received.find("HTTP/1.1"), std::string::npos);
    EXPECT_EQ(stream_->subscriberCount(), 1u);

    // A client that leaves is forgotten.
    client.close();
    ASSERT_TRUE(spin([&] { return stream_->subscriberCount() == 0; }));
    stream_->appendLine("eight");
    EXPECT_EQ(stream_->subscriberCount(), 0u);
}

TEST_F(JxLaunchLogStreamLoopback, BacklogRequests)
{
    for (int i = 1; i <= 250; ++i)
        stream_->appendLine("l" + std::to_string(i));
    struct Case {
        const char* query;
        int greeting;
    };
    const Case cases[] = {
        {"", 32}, {"?backlog=0", 0}, {"?backlog=500", 200}, {"?backlog=-3", 0}, {"?backlog=5x", 0}, {"?backlog=3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Every case adds a marker line, so the last stored sequence moves on.
        const int last = static_cast<int>(stream_->nextSequence()) - 1;
        jx::test::RawClient client;
        ASSERT_TRUE(open(client, c.query));
        const std::string greeting = "event: ready\ndata: {\"backlogCount\": " + std::to_string(c.greeting) +
                                     ",\"heartbeatMs\": 60000,\"mode\": \"sse\"}\n\n";
        ASSERT_TRUE(receives(client, greeting));
        // A marker line after the replay shows where the replay ended.
        stream_->appendLine("marker");
        const int markerSeq = last + 1;
        ASSERT_TRUE(receives(client, logEvent(markerSeq, "marker")));
        const std::size_t replayStart = client.received.find(greeting) + greeting.size();
        const std::size_t replayEnd = client.received.find("id: " + std::to_string(markerSeq) + "\n");
        const std::string replay = client.received.substr(replayStart, replayEnd - replayStart);
        std::string expected;
        for (int seq = last - c.greeting + 1; seq <= last && c.greeting > 0; ++seq) {
            const std::size_t back = static_cast<std::size_t>(markerSeq - seq);
            const auto& entry = stream_->backlog()[stream_->backlog().size() - 1 - back];
            ASSERT_EQ(entry.sequence, seq);
            expected += logEvent(seq, entry.line);
        }
        EXPECT_EQ(replay, expected);
        client.close();
        ASSERT_TRUE(spin([&] { return stream_->subscriberCount() == 0; }));
    }
}

TEST_F(JxLaunchLogStreamLoopback, StalledSubscriberIsDroppedWhileAnotherCarriesOn)
{
    constexpr std::uint64_t kCap = 256u << 10;
    stream_->setMaxUnsentBytes(kCap);
    stream_->setStallCloseMs(20);
    jx::test::JxLogCapture log;
    jx::test::RawClient stalled;
    jx::test::RawClient reader;
    ASSERT_TRUE(open(stalled, ""));
    ASSERT_TRUE(receives(stalled, "event: ready"));
    ASSERT_TRUE(open(reader, ""));
    ASSERT_TRUE(receives(reader, "event: ready"));
    ASSERT_EQ(stream_->subscriberCount(), 2u);

    // The stalled client reads nothing more: the kernel buffers fill, then our queue
    // for it, until the cap drops it.
    const std::string payload(1000, 'p');
    std::size_t readerBytes = 0;
    int lines = 0;
    while (stream_->subscriberCount() == 2 && lines < 2000000) {
        for (int i = 0; i < 16; ++i, ++lines)
            stream_->appendLine(payload);
        (void)app_.exec(-1);
        reader.pump();
        readerBytes += reader.received.size();
        reader.received.clear();
    }
    ASSERT_EQ(stream_->subscriberCount(), 1u) << lines << " lines";
    EXPECT_FALSE(reader.closed);
    EXPECT_GT(readerBytes, kCap);

    // The other one still receives every new line.
    stream_->appendLine("after the drop");
    ASSERT_TRUE(receives(reader, "after the drop"));
    EXPECT_EQ(stream_->subscriberCount(), 1u);
    // The dropped one was closed: reading on, it meets the end of the stream, after a
    // whole event (never the start of one, whose id it would take for the last).
    EXPECT_TRUE(stalled.waitClosed(app_));
    ASSERT_GE(stalled.received.size(), 2u);
    EXPECT_EQ(stalled.received.substr(stalled.received.size() - 2), "\n\n")
        << stalled.received.substr(stalled.received.size() - std::min<std::size_t>(stalled.received.size(), 200));
    const std::size_t lastStart = stalled.received.rfind("\n\n", stalled.received.size() - 3) + 2;
    EXPECT_EQ(stalled.received.compare(lastStart, 4, "id: "), 0)
        << stalled.received.substr(lastStart, 200);
    const auto closes = log.bodies("log stream closed a client");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_NE(closes[0].find("took nothing for 20 ms"), std::string::npos) << closes[0];
}

// A reader that takes bytes only now and then, far slower than the log grows and with
// pauses longer than a whole queue of lines takes to go, is told and never closed.
TEST_F(JxLaunchLogStreamLoopback, SlowReaderThatKeepsTakingIsToldNotClosed)
{
    constexpr std::uint64_t kCap = 256u << 10;
    stream_->setMaxUnsentBytes(kCap);
    jx::test::RawClient slow;
    ASSERT_TRUE(open(slow, "?backlog=0"));
    ASSERT_TRUE(receives(slow, "event: ready"));
    const std::string payload(1000, 'p');
    // 16 KB a turn, one read of 64 KiB every 64 turns: a megabyte goes between two reads.
    std::vector<char> buffer(64u << 10);
    for (int turn = 0; turn < 1024; ++turn) {
        for (int i = 0; i < 16; ++i)
            stream_->appendLine(payload);
        (void)app_.exec(-1);
        int error = 0;
        const long n = turn % 64 == 63 ? slow.raw().receive(buffer.data(), buffer.size(), error) : 0;
        if (n > 0)
            slow.received.append(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_GT(stream_->droppedForSubscribers(), 4 * kCap / 1000);
    ASSERT_EQ(stream_->subscriberCount(), 1u);
    stream_->appendLine("after the burst");
    ASSERT_TRUE(receives(slow, "after the burst"));
    EXPECT_FALSE(slow.closed);
    EXPECT_NE(slow.received.find("lines for this client: it reads slower than the log grows"), std::string::npos);
}

// A client that comes back with Last-Event-ID gets the stored lines after it; when some
// already left the backlog, or the id is from an earlier run, notices without an id come
// first.
TEST_F(JxLaunchLogStreamLoopback, ReconnectWithLastEventIdResumes)
{
    struct Case {
        const char* header;
        int firstSeq; // of the replay, counted from the run's first id as 1
        std::vector<std::string> notices;
        std::int64_t runFirst = 1; // the run's first id
    };
    // A run whose ids begin at its start time; the ids of an earlier run lie below.
    const std::int64_t run = launch::runFirstSequence(1766000000000);
    const std::string leftBacklog = " lines for this client: they left the backlog before it came back";
    const std::vector<Case> cases = {
        {"Last-Event-ID: 240\r\n", 241, {}},
        {"last-event-id:  50 \r\n", 51, {}},
        {"Last-Event-ID: 250\r\n", 251, {}},
        {"Last-Event-ID: 10\r\n", 51, {"log stream dropped 40" + leftBacklog}},
        {"Last-Event-ID: 0\r\n", 51, {"log stream dropped 50" + leftBacklog}},
        {"Last-Event-ID: 99999\r\n",
         51,
         {"log stream started again at id 1 (the launcher restarted after id 99999); lines may be missing",
          "log stream dropped 50" + leftBacklog}},
        {"Last-Event-ID: junk\r\n", 219, {}}, // not an id: the default backlog of 32
        // The same reconnect after a restart: a low id of the earlier run is told apart.
        {"Last-Event-ID: 151\r\n",
         51,
         {"log stream started again at id 1766000000000001 (the launcher restarted after id 151); lines may be "
          "missing",
          "log stream dropped 50" + leftBacklog},
         run},
        {"Last-Event-ID: 1765999999000151\r\n",
         51,
         {"log stream started again at id 1766000000000001 (the launcher restarted after id 1765999999000151)",
          "log stream dropped 50" + leftBacklog},
         run},
        {"Last-Event-ID: 1766000000000240\r\n", 241, {}, run},
        {"Last-Event-ID: 1766000000000000\r\n", 51, {"log stream dropped 50" + leftBacklog}, run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // A fresh stream whose backlog holds 51..250.
        stream_ = std::make_unique<JxLaunchLogStream>(&app_);
        stream_->setHeartbeatIntervalMs(60000);
        stream_->setFirstSequence(c.runFirst);
        for (int i = 1; i <= 250; ++i)
            stream_->appendLine("l" + std::to_string(i));
        jx::test::RawClient client;
        ASSERT_TRUE(open(client, "", c.header));
        ASSERT_TRUE(receives(client, "event: ready"));
        stream_->appendLine("marker");
        const std::int64_t offset = c.runFirst - 1;
        ASSERT_TRUE(receives(client, logEvent(offset + 251, "marker")));
        const std::size_t from = client.received.find("\n\n", client.received.find("event: ready")) + 2;
        const std::string text = client.received.substr(from);
        const std::size_t firstId = text.find("id: ");
        ASSERT_NE(firstId, std::string::npos);
        std::vector<std::string> notices;
        for (std::size_t at = 0; at < firstId;) {
            const std::size_t end = text.find("\n\n", at);
            notices.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(notices.size(), c.notices.size()) << text.substr(0, firstId);
        for (std::size_t i = 0; i < notices.size(); ++i) {
            EXPECT_EQ(notices[i].rfind("event: log\ndata: {\"dropped\": ", 0), 0u) << notices[i];
            EXPECT_NE(notices[i].find(c.notices[i]), std::string::npos) << notices[i];
        }
        std::string expected;
        for (int seq = c.firstSeq; seq <= 250; ++seq)
            expected += logEvent(offset + seq, "l" + std::to_string(seq));
        EXPECT_EQ(text.substr(firstId), expected + logEvent(offset + 251, "marker"));
        client.close();
        ASSERT_TRUE(spin([&] { return stream_->subscriberCount() == 0; }));
    }
}

// A reader that falls behind loses the oldest lines, never the newest, and one notice
// before the lines that follow a gap says how many went.
TEST_F(JxLaunchLogStreamLoopback, SlowSubscriberLosesTheOldestLinesWithOneNotice)
{
    constexpr std::uint64_t kCap = 256u << 10;
    stream_->setMaxUnsentBytes(kCap);
    jx::test::RawClient slow;
    ASSERT_TRUE(open(slow, "?backlog=0"));
    ASSERT_TRUE(receives(slow, "event: ready"));
    const std::int64_t first = stream_->nextSequence();
    const std::string payload(1000, 'p');
    int lines = 0;
    // Not read meanwhile: the kernel's buffers fill, then the queue, until it drops.
    while (stream_->droppedForSubscribers() == 0 && lines < 100000) {
        for (int i = 0; i < 16; ++i, ++lines)
            stream_->appendLine(payload);
        (void)app_.exec(-1);
    }
    ASSERT_GT(stream_->droppedForSubscribers(), 0u) << lines << " lines";
    ASSERT_EQ(stream_->subscriberCount(), 1u);
    const std::int64_t dropped = static_cast<std::int64_t>(stream_->droppedForSubscribers());
    stream_->appendLine("after the gap");
    ASSERT_TRUE(receives(slow, "after the gap"));
    // Walk the events: the ids run on by one except at the one gap, which the notice
    // right before it explains with its count.
    const std::string notice = "[launcher] log stream dropped " + std::to_string(dropped) + " lines for this client";
    std::size_t notices = 0;
    for (std::size_t at = slow.received.find("log stream dropped"); at != std::string::npos;
         at = slow.received.find("log stream dropped", at + 1))
        ++notices;
    EXPECT_EQ(notices, 1u);
    std::int64_t last = first - 1;
    int gaps = 0;
    bool noticeSeen = false;
    const std::string& text = slow.received;
    for (std::size_t at = text.find("event: ready"); at < text.size();) {
        const std::size_t end = text.find("\n\n", at);
        if (end == std::string::npos)
            break;
        const std::string event = text.substr(at, end - at);
        at = end + 2;
        if (event.find(notice) != std::string::npos)
            noticeSeen = true;
        if (event.rfind("id: ", 0) != 0)
            continue;
        const std::int64_t id = std::atoll(event.c_str() + 4);
        if (id != last + 1) {
            ++gaps;
            EXPECT_TRUE(noticeSeen) << "gap before " << id;
            EXPECT_EQ(id - last - 1, dropped);
        }
        last = id;
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_EQ(last, stream_->nextSequence() - 1);
    EXPECT_FALSE(slow.closed);
}

// The lines of one turn leave together: in order, each once, to the subscribers there
// were, and also when the stream goes before the turn ends.
TEST_F(JxLaunchLogStreamLoopback, LinesOfOneTurnArriveInOrderOnceAndBeforeTheClose)
{
    jx::test::RawClient early;
    ASSERT_TRUE(open(early, "?backlog=0"));
    ASSERT_TRUE(receives(early, "event: ready"));
    const int first = static_cast<int>(stream_->nextSequence());
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        stream_->appendLine("turn " + std::to_string(i));
        expected += logEvent(first + i, "turn " + std::to_string(i));
    }
    // A subscriber joining now replays them from the backlog and gets no copy besides.
    jx::test::RawClient late;
    ASSERT_TRUE(open(late, "?backlog=3"));
    ASSERT_TRUE(receives(late, "event: ready"));
    stream_->appendLine("after");
    const std::string after = logEvent(first + 500, "after");
    ASSERT_TRUE(receives(early, after));
    EXPECT_EQ(early.received.substr(early.received.find(expected.substr(0, 20))), expected + after);
    ASSERT_TRUE(receives(late, after));
    std::string replay;
    for (int i = 497; i < 500; ++i)
        replay += logEvent(first + i, "turn " + std::to_string(i));
    EXPECT_EQ(late.received.substr(late.received.find("\n\n", late.received.find("event: ready")) + 2), replay + after);

    // Queued in this turn, and the stream goes before the turn ends.
    stream_->appendLine("last words");
    stream_.reset();
    EXPECT_TRUE(early.waitClosed(app_));
    EXPECT_NE(early.received.find(logEvent(first + 501, "last words")), std::string::npos);
}

// Every line travels as its event: the compact JSON of {"line", "seq"} in one data line,
// whatever the line holds.
TEST_F(JxLaunchLogStreamLoopback, EventsCarryAnyLineAsCompactJson)
{
    jx::test::RawClient client;
    ASSERT_TRUE(open(client, "?backlog=0"));
    ASSERT_TRUE(receives(client, "event: ready"));
    client.received.clear();
    const std::vector<std::string> lines = {
        "plain", "quote \" and back\\slash", "tab\there\ninner break", std::string("ctl \x01\x1f end"),
        "utf-8 \xc3\xa4\xe2\x82\xac", "{\"json\": [1, 2]}", "ends with a backslash \\"};
    std::string expected;
    for (const std::string& line : lines) {
        const std::int64_t seq = stream_->nextSequence();
        stream_->appendLine(line);
        JxJsonObject data;
        data["line"] = JxJsonValue(JxString(line));
        data["seq"] = JxJsonValue(JxString(std::to_string(seq)));
        JxString json;
        JxJsonDocument::toJson(JxJsonValue(data), json, JxJsonDocument::Compact);
        expected += launch::formatSseEvent("log", json, seq);
    }
    ASSERT_TRUE(spin([&] {
        client.pump();
        return client.received.size() >= expected.size() || client.closed;
    }));
    EXPECT_EQ(client.received, expected);
}

TEST_F(JxLaunchLogStreamLoopback, DestroyingTheStreamClosesItsClients)
{
    jx::test::RawClient client;
    ASSERT_TRUE(open(client, "?backlog=0"));
    ASSERT_TRUE(receives(client, "event: ready"));
    stream_.reset();
    EXPECT_TRUE(client.waitClosed(app_));
}

} // namespace
