// The controller's start, stop and control listener over real helper children.
#include "tools/JxNode/JxLaunch/JxLaunchControllerTestAccess.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"
#include "tools/JxNode/JxLaunch/JxLaunchUnitTestSupport.h"

#include "support/JxLoopbackConnect.h"
#include "support/JxTestTime.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace jx;

namespace {

class JxLaunchController : public test::LaunchUnitTest {};

TEST_F(JxLaunchController, StartsEveryUnitWithItsCommandLineAndStopsThem)
{
    const JxJsonObject state =
        desired({entry("n1", {"mark=" + marks(), "sleep=60000"})}, {entry("c1", {"mark=" + marks(), "sleep=60000"})});
    ASSERT_TRUE(startController(state)) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 2; }));
    launch::LaunchUnit* node = unit("node:t/n1");
    launch::LaunchUnit* container = unit("container:t/c1");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(container, nullptr);
    std::string lines;
    for (const std::string& line : startMarks())
        lines += line + "\n";
    // Containers start first, in plan order; both get their private config file.
    const std::string nodeArgs = " --sys=launchtest --ns=t --name=n1 --config_file=" +
                                 std::string(node->configFile()) + " --duration_ms=0";
    const std::string containerArgs = " --sys=launchtest --ns=t --name=c1 --config_file=" +
                                      std::string(container->configFile()) + " --duration_ms=0";
    EXPECT_NE(lines.find("start " + std::to_string(container->processId()) + containerArgs + "\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("start " + std::to_string(node->processId()) + nodeArgs + "\n"), std::string::npos) << lines;
    const std::string text = log_.text();
    EXPECT_LT(text.find("[launcher] start container=t/c1"), text.find("[launcher] start node=t/n1")) << text;
    EXPECT_NE(std::string(node->configFile()).find("/jx_node_t_n1_"), std::string::npos);
    EXPECT_NE(std::string(container->configFile()).find("/jx_launch_t_c1_"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(node->configFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(log_.contains("[launcher] start node=t/n1 exe=" JX_LAUNCH_UNIT_HELPER));

    const int nodePid = node->processId();
    const int containerPid = container->processId();
    controller_->stopAll();
    EXPECT_FALSE(node->isRunning());
    EXPECT_TRUE(node->isStopping());
    ASSERT_TRUE(spinUntil(app_, [&] { return !controller_->stopsPending(); }));
    EXPECT_TRUE(processGone(nodePid));
    EXPECT_TRUE(processGone(containerPid));
    EXPECT_EQ(controller_->liveUnits().size(), 2u); // the entries stay
    controller_->stopAll();                          // and it may run again
}

TEST_F(JxLaunchController, StartFailuresStopWhatStartedAndSayWhy)
{
    // A plain file is no program: the unit's start fails after the first unit ran.
    const std::string notProgram = dir_ + "/data.txt";
    std::ofstream(notProgram) << "data";
    JxJsonObject bad = entry("bad", {});
    bad["executable"] = JxJsonValue(JxString(notProgram));
    JxJsonObject missing = entry("a", {});
    missing["executable"] = JxJsonValue(JxString(dir_ + "/nothing"));
    // A NUL byte in a name is refused with the plan; in an argument, by the start.
    JxJsonObject nulName = entry("x", {});
    nulName["ns"] = JxJsonValue(JxString(std::string("n\0s", 3)));
    JxJsonObject nul = entry("x", {});
    nul["config_root"] = JxJsonValue(JxString(std::string("r\0t", 3)));
    struct Row {
        const char* what;
        JxJsonObject state;
        std::uint16_t port;
        std::string error;
        std::string logHas = "";
    };
    const std::vector<Row> rows = {
        {"duplicate runtime id", desired({entry("a", {})}, {entry("a", {})}), 0, "duplicate runtime id: t/a"},
        {"duplicate key", desired({entry("a", {}), entry("a", {})}), 0, "duplicate managed unit key: node:t/a"},
        {"unresolvable executable", desired({missing}), 0, "failed to resolve executable for node:t/a"},
        {"not a program", desired({entry("ok", {"mark=" + marks(), "sleep=60000"}), bad}), 0,
         "failed to start managed node: node:t/bad", "[ERROR] [launcher] failed to start node=t/bad"},
        {"NUL byte in a name", desired({entry("ok", {"mark=" + marks(), "sleep=60000"}), nulName}), 0,
         "invalid unit identity for kind=node: \"ns\" holds the control byte 0x00 at index 1"},
        {"NUL byte", desired({entry("ok", {"mark=" + marks(), "sleep=60000"}), nul}), 0,
         "failed to start managed node: node:t/x", "[ERROR] [launcher] argument holds a NUL byte: --config_root=r"},
        {"port without token", desired({entry("ok", {"mark=" + marks(), "sleep=60000"})}), 8080,
         "control API requires --control_token"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(marks());
        log_.clear();
        EXPECT_FALSE(startController(row.state, row.port));
        EXPECT_EQ(std::string(error_), row.error);
        EXPECT_TRUE(row.logHas.empty() || log_.contains(row.logHas)) << log_.text();
        // Whatever had started is down again (its stop ends on the loop), and nothing
        // restarts it.
        ASSERT_TRUE(spinUntil(app_, [&] { return !controller_->stopsPending(); }));
        for (const auto& [key, managed] : controller_->liveUnits()) {
            EXPECT_FALSE(managed.unit()->isRunning()) << key;
            EXPECT_TRUE(managed.unit()->isStopping()) << key;
        }
        for (const std::string& line : startMarks()) {
            const int pid = std::stoi(line.substr(6));
            EXPECT_TRUE(processGone(pid)) << line;
        }
    }
}

TEST_F(JxLaunchController, ListenerAnswersItsRoutesAndReportsABusyPort)
{
    const std::uint16_t port = jx::test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(startController(desired({}), port, "secret")) << error_;
    EXPECT_TRUE(log_.contains("[launcher] control API listening on 127.0.0.1:" + std::to_string(port)));

    std::string answer;
    std::thread client([&] {
        const int fd = jx::test::connectLoopback(port, std::chrono::seconds(10));
        if (fd >= 0) {
            const std::string request = "GET /api/launch/state HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n";
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    bool done = false;
    std::thread waiter([&] {
        client.join();
        done = true;
    });
    const bool finished = spinUntil(app_, [&] { return done; }, 20000);
    waiter.join();
    ASSERT_TRUE(finished);
    // The state route is there and wants the token.
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;

    // A second launcher on the same port: the start fails with the address and the cause
    // in the text, and none of its units started.
    auto second = std::make_unique<launch::JxLaunchController>(
        &app_, desired({entry("late", {"mark=" + marks(), "sleep=60000"})}), JxString(dir_), JxString(),
        JxString(kSys), 0, false, JxString(), port, JxString("secret"));
    JxString error;
    EXPECT_FALSE(second->start(error));
    EXPECT_EQ(std::string(error), "failed to start control API on 127.0.0.1:" + std::to_string(port) +
                                      ": bind failed: EADDRINUSE (Address already in use)");
    EXPECT_TRUE(second->liveUnits().empty());
    for (const std::string& line : startMarks())
        EXPECT_EQ(line.find("--name=late"), std::string::npos) << line;
}

TEST_F(JxLaunchController, ARequestDuringTheStartsWaitsForAFewOfThem)
{
    // The storm's shape: units that exit at once and restart after 1 ms, so the early
    // ones leave their exits and restarts queued while the later ones start.
    constexpr int kUnits = 120;
    constexpr int kSendAfter = 20;
    const std::uint16_t port = jx::test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    std::vector<JxJsonObject> nodes;
    for (int i = 0; i < kUnits; ++i)
        nodes.push_back(entry("u" + std::to_string(i), {"exit=1"}, R"({"reloadOnCrash":true,"restartDelayMs":1})"));
    // Units started once so far, whatever restarted meanwhile.
    const auto started = [&] {
        std::set<std::string> names;
        for (const std::string& line : log_.matching("[launcher] start node=t/u"))
            names.insert(line.substr(line.find("node=t/u"), line.find(" exe=") - line.find("node=t/u")));
        return static_cast<int>(names.size());
    };
    int atSend = -1;
    int atAnswer = -1;
    std::string answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        // The crashing units' SIGCHLD would cut this thread's calls short (EINTR).
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::scaledMs(60000));
        while (started() < kSendAfter && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        const int fd = jx::test::connectLoopback(port, std::chrono::seconds(30));
        if (fd >= 0) {
            atSend = started();
            const std::string request = "GET /api/launch/help HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n";
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            atAnswer = started();
            answer = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "recv: " + std::to_string(errno);
        }
        ::close(fd);
        done = true;
    });
    controller_ = std::make_unique<launch::JxLaunchController>(&app_, desired(nodes), JxString(dir_), JxString(),
                                                               JxString(kSys), 0, false, JxString(), port,
                                                               JxString("secret"));
    controller_->setServeWhileStarting(true);
    const bool ok = controller_->start(error_);
    // The starts may all be done before the answer is: the loop goes on serving.
    const bool finished = spinUntil(app_, [&] { return done.load(); }, 60000);
    client.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(ok) << error_;
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    ASSERT_GE(atSend, kSendAfter);
    // Accepting, reading and answering take a few turns; they run after the next start,
    // not after the queue of exits the earlier units left.
    EXPECT_LE(atAnswer - atSend, 3) << "sent after " << atSend << " starts, answered after " << atAnswer;
    controller_->stopAll();
}

TEST_F(JxLaunchController, StoppedUnitsLeaveAndStartAgainUnderTheSameId)
{
    const JxJsonObject state = desired({entry("n1", {"mark=" + marks(), "sleep=60000"})});
    ASSERT_TRUE(startController(state)) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    const int first = unit("node:t/n1")->processId();
    bool stopped = false;
    launch::JxLaunchControllerTestAccess::stopManagedUnits(*controller_, {"node:t/n1", "node:t/none"},
                                                           [&] { stopped = true; });
    EXPECT_TRUE(controller_->liveUnits().empty()); // at once; the child ends on the loop
    ASSERT_TRUE(spinUntil(app_, [&] { return stopped; }));
    EXPECT_TRUE(processGone(first));

    // The plan again: a fresh unit writes its config file afresh and runs.
    JxString error;
    std::map<JxString, launch::DesiredUnit> plan;
    std::vector<JxString> order;
    ASSERT_TRUE(launch::collectDesiredUnits(state, JxString(dir_), JxString(kSys), false, plan, order, error)) << error;
    ASSERT_TRUE(launch::JxLaunchControllerTestAccess::startManagedUnits(*controller_, plan, order, order, error))
        << error;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 2; }));
    ASSERT_NE(unit("node:t/n1"), nullptr);
    EXPECT_TRUE(unit("node:t/n1")->isRunning());
    // A key outside the selection is left alone.
    stopped = false;
    launch::JxLaunchControllerTestAccess::stopManagedUnits(*controller_, {"node:t/n1"}, [&] { stopped = true; });
    ASSERT_TRUE(spinUntil(app_, [&] { return stopped; }));
    ASSERT_TRUE(launch::JxLaunchControllerTestAccess::startManagedUnits(*controller_, plan, order, {}, error)) << error;
    EXPECT_TRUE(controller_->liveUnits().empty());
}

// The body time-out counts from the last byte received: an upload that keeps coming is
// not cut by it; one that stalls past the time-out is. The time-out is
// scaled down here so that a trickle far longer than it takes seconds, not minutes.
TEST_F(JxLaunchController, BodyTimeOutCountsFromTheLastByte)
{
    const std::uint16_t port = jx::test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    const std::string config = dir_ + "/launch.json";
    std::ofstream(config) << "{}";
    controller_ = std::make_unique<launch::JxLaunchController>(&app_, desired({}), JxString(dir_), JxString(config),
                                                               JxString(kSys), 0, false, JxString(), port,
                                                               JxString("secret"));
    const int timeoutMs = jx::test::scaledMs(2000);
    http::SessionTimeouts timeouts = controller_->httpServer().timeouts();
    timeouts.body = timeoutMs;
    // Past the whole upload: the trickle bound (a KiB per window once the body time-out
    // has passed) is the session's to test; here the progress rule alone counts.
    timeouts.trickleWindow = 6 * timeoutMs;
    controller_->httpServer().setTimeouts(timeouts);
    ASSERT_TRUE(controller_->start(error_)) << error_;

    const std::string body = "{\"nodes\":[]}" + std::string(12, ' ');
    const std::string head = "PUT /api/launch/state HTTP/1.1\r\nhost: x\r\nauthorization: Bearer secret\r\n"
                             "content-type: application/json\r\nconnection: close\r\ncontent-length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    // Sends the head and the body's first `stallAfter` bytes one by one, gapMs apart,
    // then waits stallMs and sends the rest; the answer as it came.
    const auto upload = [&](std::size_t stallAfter, int gapMs, int stallMs) {
        std::string answer;
        std::atomic<bool> done{false};
        std::thread client([&] {
            const int fd = jx::test::connectLoopback(port, std::chrono::seconds(60));
            if (fd >= 0) {
                (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                for (std::size_t i = 0; i < body.size(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(i == stallAfter ? stallMs : gapMs));
                    if (::send(fd, body.data() + i, 1, MSG_NOSIGNAL) != 1)
                        break;
                }
                char buffer[4096];
                ssize_t n;
                while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                    answer.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
            done = true;
        });
        const bool finished = spinUntil(app_, [&] { return done.load(); }, 120000);
        client.join();
        EXPECT_TRUE(finished);
        return answer;
    };

    // About four time-outs in all, a sixth of one between bytes.
    const auto started = std::chrono::steady_clock::now();
    const std::string steady = upload(body.size(), timeoutMs / 6, 0);
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2 * timeoutMs));
    EXPECT_EQ(steady.rfind("HTTP/1.1 200", 0), 0u) << steady;
    EXPECT_NE(steady.find("\"ok\": true"), std::string::npos) << steady;

    // The same upload stalling for twice the time-out after a few bytes.
    const std::string stalled = upload(4, 10, 2 * timeoutMs);
    EXPECT_EQ(stalled.rfind("HTTP/1.1 408", 0), 0u) << stalled;
}

} // namespace
