// The configuration of JxRemoteObject across real processes: this test's object and
// jx_ipc_peer config-object peers (ConfigPeerRoles.h) host an object of one name, each in a
// folder of its own or two in one. Waits are bounded: line reads time out, loop spins
// have a watchdog.
#include "core/ipc/JxRemoteObject.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "RemoteConfigTestSupport.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using jx::JxCoreApplication;
using jx::JxJsonObject;
using jx::JxJsonValue;
using jx::JxRemoteObject;
using RemoteObjectAccess = jx::JxRemoteObjectTestAccess;
using jx::JxString;
using jx::test::Child;
using jx::test::compact;
using jx::test::json;
using jx::test::readText;
using jx::test::settle;
using jx::test::writeText;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCrossConfigDomain = "cfgx";
constexpr const char* kLayerFile = "cfgx_ns_probe.json";

// The peer's JSON without the blank the writer puts after a key.
std::string squeezed(std::string line)
{
    for (std::size_t at = 0; (at = line.find("\": ", at)) != std::string::npos;) {
        line.erase(at + 2, 1);
    }
    return line;
}

// A config-object peer and every line it said so far.
class ConfigPeer {
public:
    ConfigPeer() : child_(JX_IPC_PEER) {}

    ::testing::AssertionResult start(const fs::path& folder, const std::string& name = "probe")
    {
        return startIpcPeer(child_, {"config-object", kCrossConfigDomain, "ns", name, folder.string()});
    }
    // Reads until a line that starts with prefix and holds part (in squeezed form);
    // false when none came in time.
    bool waitFor(const std::string& prefix, const std::string& part = {}, std::string* found = nullptr,
                 std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(limit);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            std::string line;
            if (left.count() <= 0 || !child_.readLine(line, left)) {
                return false;
            }
            lines_.push_back(squeezed(line));
            const std::string& l = lines_.back();
            if (l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos) {
                if (found != nullptr) {
                    *found = l;
                }
                return true;
            }
        }
    }
    // Sends command and waits for the line that answers it; empty when none came.
    std::string ask(const std::string& command, const std::string& answer)
    {
        std::string line;
        return child_.writeLine(command) && waitFor(answer, {}, &line) ? line : std::string();
    }
    // Lines said so far that start with prefix. Ask something first so that all lines
    // up to that answer have been read.
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& l : lines_) {
            n += l.rfind(prefix, 0) == 0;
        }
        return n;
    }
    std::string sender() { return ask("sender", "sender ").substr(7); }
    Child& child() { return child_; }

private:
    Child child_;
    std::vector<std::string> lines_;
};

class RemoteConfigCrossProcessTest : public IpcTest {
protected:
    void SetUp() override
    {
        IpcTest::SetUp();
        ASSERT_TRUE(here_.ok());
        for (const char* p : {"a", "b", "c"}) {
            fs::create_directories(at(p));
        }
        fs::current_path(at("a")); // this process is A
    }
    fs::path at(const std::string& process) const { return here_.path() / process; }
    fs::path layer(const std::string& process, const std::string& kind) const
    {
        return at(process) / "systemConfig" / kind / kLayerFile;
    }
    std::string userFile(const std::string& process) const { return compact(json(readText(layer(process, "user")))); }

    jx::test::ConfigFolder here_;
};

} // namespace

// A change in A reaches B and C; each keeps in its user file what differs from its own
// files or was touched; a later change in B reaches A and C.
TEST_F(RemoteConfigCrossProcessTest, ChangeReachesEveryProcessOfTheName)
{
    for (const char* p : {"a", "b", "c"}) {
        writeText(layer(p, "local"), R"({"net":{"port":80}})");
    }
    JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    JxRemoteObject a(kCrossConfigDomain, "ns", "probe");
    std::vector<std::uint64_t> aSenders;
    jx::JxObject::connect(&a, &JxRemoteObject::remoteConfigReceived,
                          [&](std::uint64_t s, const JxJsonObject&) { aSenders.push_back(s); });
    ConfigPeer b, c;
    ASSERT_TRUE(b.start(at("b")));
    ASSERT_TRUE(c.start(at("c")));
    const std::string bSender = b.sender();
    ASSERT_FALSE(bSender.empty());

    // B's factory port becomes 81; a reload publishes nothing.
    writeText(layer("b", "local"), R"({"net":{"port":81}})");
    ASSERT_TRUE(b.child().writeLine("reload"));
    ASSERT_TRUE(b.waitFor("configLoaded ", R"("port":81)"));

    ASSERT_TRUE(a.setConfigValue("trace/to_file", JxJsonValue(true), true));
    ASSERT_TRUE(b.waitFor("remoteConfigReceived " + std::to_string(a.senderId()) + " ", R"("to_file":true)"));
    ASSERT_TRUE(c.waitFor("remoteConfigReceived " + std::to_string(a.senderId()) + " ", R"("to_file":true)"));
    EXPECT_NE(b.ask("config", "config ").find(R"("net":{"port":80})"), std::string::npos);
    const std::string aWants = R"({"trace":{"to_file":true}})";
    const std::string bWants = R"({"net":{"port":80},"trace":{"to_file":true}})"; // 80 is not B's own
    const std::string cWants = R"({"trace":{"to_file":true}})";
    EXPECT_TRUE(spinUntil(app, [&] {
        return userFile("a") == aWants && userFile("b") == bWants && userFile("c") == cWants;
    }));
    EXPECT_EQ(userFile("a"), aWants);
    EXPECT_EQ(userFile("b"), bWants);
    EXPECT_EQ(userFile("c"), cWants);
    EXPECT_TRUE(aSenders.empty()); // nobody echoes a receipt

    // B's change carries its touched paths (net/port among them): A and C keep them.
    ASSERT_FALSE(b.ask("set level 3", "set level").empty());
    ASSERT_TRUE(spinUntil(app, [&] { return !aSenders.empty(); }));
    EXPECT_EQ(std::to_string(aSenders.front()), bSender);
    ASSERT_TRUE(c.waitFor("remoteConfigReceived " + bSender + " ", R"("level":3)"));
    const std::string all = R"({"level":3,"net":{"port":80},"trace":{"to_file":true}})";
    EXPECT_EQ(compact(a.userConfig()), all);
    EXPECT_TRUE(a.configValue("trace/to_file", false));
    EXPECT_TRUE(spinUntil(app, [&] { return userFile("a") == all && userFile("b") == all && userFile("c") == all; }));
    EXPECT_EQ(userFile("a"), all);
    EXPECT_EQ(userFile("b"), all);
    EXPECT_EQ(userFile("c"), all);
    settle(app, 100);
    EXPECT_EQ(aSenders.size(), 1u);
}

// A per-path value from B reaches the members bound to the path in A and in C, each hook
// running once; A publishes what it applied, so B and C see it in the whole configuration.
TEST_F(RemoteConfigCrossProcessTest, PerPathValueReachesTheBoundMembers)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    JxRemoteObject a(kCrossConfigDomain, "ns", "probe");
    int aReceipts = 0;
    std::vector<std::pair<std::string, JxString>> aValues;
    jx::JxObject::connect(&a, &JxRemoteObject::remoteConfigReceived,
                          [&](std::uint64_t, const JxJsonObject&) { ++aReceipts; });
    jx::JxObject::connect(&a, &JxRemoteObject::remoteConfigValueReceived,
                          [&](std::uint64_t s, const JxString& p) { aValues.emplace_back(std::to_string(s), p); });
    ConfigPeer b, c;
    ASSERT_TRUE(b.start(at("b")));
    ASSERT_TRUE(c.start(at("c")));
    const std::string bSender = b.sender();

    // Each binding publishes its default; wait until every process has taken each one, so
    // that no late default can overtake the values below.
    ASSERT_FALSE(c.ask("bind feature/fast", "bound feature/fast").empty());
    ASSERT_TRUE(spinUntil(app, [&] { return aReceipts == 1; }));
    ASSERT_TRUE(b.waitFor("remoteConfigReceived ", R"("fast":false)"));
    bool on = true;
    bool fast = true;
    int onHooks = 0;
    int fastHooks = 0;
    a.bindConfigValue("feature/fast", fast, false, [&](const bool&) { ++fastHooks; });
    a.bindConfigValue("feature/on", on, false, [&](const bool&) { ++onHooks; });
    EXPECT_FALSE(on);
    EXPECT_FALSE(fast);
    ASSERT_TRUE(b.waitFor("remoteConfigReceived ", R"("on":false)"));
    ASSERT_TRUE(c.waitFor("remoteConfigReceived ", R"("on":false)"));

    // Bound in A only.
    ASSERT_EQ(b.ask("send feature/on true", "sent "), "sent true");
    ASSERT_TRUE(spinUntil(app, [&] { return !aValues.empty(); }));
    EXPECT_EQ(aValues[0], (std::pair<std::string, JxString>{bSender, "feature/on"}));
    EXPECT_TRUE(on);
    EXPECT_EQ(onHooks, 1);
    ASSERT_TRUE(b.waitFor("remoteConfigReceived " + std::to_string(a.senderId()) + " ", R"("on":true)"));
    ASSERT_TRUE(c.waitFor("remoteConfigReceived " + std::to_string(a.senderId()) + " ", R"("on":true)"));

    // Bound in A and C: both apply it, whichever of the value and the other's publication
    // comes first.
    ASSERT_EQ(b.ask("send feature/fast true", "sent "), "sent true");
    ASSERT_TRUE(spinUntil(app, [&] { return fast; }));
    ASSERT_TRUE(c.waitFor("hook feature/fast true"));
    settle(app, 200);
    EXPECT_FALSE(c.sender().empty()); // every line before this answer is read
    EXPECT_EQ(c.count("hook feature/fast"), 1);
    EXPECT_EQ(fastHooks, 1);
    EXPECT_EQ(onHooks, 1);
    EXPECT_TRUE(on && fast);
    const std::string both = R"({"feature":{"fast":true,"on":true}})";
    EXPECT_TRUE(spinUntil(app, [&] { return userFile("a") == both && userFile("b") == both && userFile("c") == both; }));
    EXPECT_EQ(userFile("a"), both);
    EXPECT_EQ(userFile("b"), both);
    EXPECT_EQ(userFile("c"), both);
}

// B saves its user file in a loop and is killed at random moments: the file is always a
// whole one, whatever the kill left beside it is never taken for the layer and goes at the
// next load, and A and C keep exchanging changes.
TEST_F(RemoteConfigCrossProcessTest, KillDuringSavesLeavesAWholeUserFile)
{
    constexpr std::size_t kPad = 16384; // several pages: a file cut by the kill would show
    JxCoreApplication app;
    LoopWatchdog dog(app, 80000);
    JxRemoteObject a(kCrossConfigDomain, "ns", "probe");
    ConfigPeer c;
    ASSERT_TRUE(c.start(at("c")));
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> micros(0, 20000);
    const fs::path userDir = layer("b", "user").parent_path();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ConfigPeer b;
        ASSERT_TRUE(b.start(at("b")));
        ASSERT_TRUE(b.child().writeLine("save-forever " + std::to_string(kPad)));
        ASSERT_TRUE(b.waitFor("saving"));
        std::this_thread::sleep_for(std::chrono::microseconds(micros(random))); // the random moment
        b.child().kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(b.child().wait(status));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "B ended by itself: " << status;

        const JxJsonValue saved = json(readText(layer("b", "user")));
        ASSERT_TRUE(saved.isObject()) << readText(layer("b", "user")).size() << " bytes";
        JxJsonValue pad, count;
        ASSERT_TRUE(RemoteObjectAccess::valueAtPath(saved, "save/pad", pad));
        ASSERT_TRUE(RemoteObjectAccess::valueAtPath(saved, "save/count", count));
        EXPECT_EQ(pad.toString().size(), kPad);
        EXPECT_TRUE(count.isInteger());
        for (const auto& entry : fs::directory_iterator(userDir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == kLayerFile || name.rfind(std::string(kLayerFile) + ".tmp-", 0) == 0) << name;
        }
    }

    // The next B loads the last whole file and clears what the dead writers left (a file of
    // its own may be on its way).
    JxJsonValue count;
    ASSERT_TRUE(RemoteObjectAccess::valueAtPath(json(readText(layer("b", "user"))), "save/count", count));
    ConfigPeer b;
    ASSERT_TRUE(b.start(at("b")));
    EXPECT_TRUE(b.waitFor("loaded ", R"({"save":{"count":)" + std::to_string(count.toLongLong()) + ","));
    const std::string own = std::string(kLayerFile) + ".tmp-" + std::to_string(b.child().pid()) + "-";
    for (const auto& entry : fs::directory_iterator(userDir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == kLayerFile || name.rfind(own, 0) == 0) << name;
    }

    // B's configuration is too large for the channel, so A and C never saw it; they still
    // exchange.
    ASSERT_TRUE(a.setConfigValue("after/kill", JxJsonValue(true), true));
    ASSERT_TRUE(c.waitFor("remoteConfigReceived " + std::to_string(a.senderId()) + " ", R"("kill":true)"));
    EXPECT_TRUE(spinUntil(app, [&] { return userFile("c") == R"({"after":{"kill":true}})"; }));
    EXPECT_EQ(userFile("c"), R"({"after":{"kill":true}})");
}

// Two processes of one object each set 100 keys of their own back to back, while each
// receives the other's publishes; 50 rounds, each with an object name of its own. Every
// key ends in both processes and in what a fresh start of each loads from its file.
TEST_F(RemoteConfigCrossProcessTest, TwoWritersAtOnceLoseNoSet)
{
    constexpr int kRounds = 50;
    constexpr int kKeys = 100;
    const auto missing = [](const std::string& line, int value) {
        int n = 0;
        for (const char* writer : {"a", "b"}) {
            for (int i = 0; i < kKeys; ++i) {
                const std::string entry = "\"" + std::string(writer) + std::to_string(i) + "\":" + std::to_string(value);
                n += line.find(entry) == std::string::npos;
            }
        }
        return n;
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "w" + std::to_string(round);
        const int value = 1000 + round;
        const fs::path folders[2] = {here_.path() / name / "a", here_.path() / name / "b"};
        {
            ConfigPeer writers[2];
            for (int w = 0; w < 2; ++w) {
                ASSERT_TRUE(writers[w].start(folders[w], name));
                ASSERT_FALSE(writers[w].ask("quiet", "quiet").empty());
            }
            for (int w = 0; w < 2; ++w) {
                ASSERT_TRUE(writers[w].child().writeLine(std::string("burst ") + "ab"[w] + " " +
                                                         std::to_string(kKeys) + " " + std::to_string(value)));
            }
            for (auto& writer : writers) {
                ASSERT_TRUE(writer.waitFor("burst done"));
            }
            // A receipt may still be on its way: ask until both hold every key, bounded.
            const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(10s);
            int lost[2] = {-1, -1};
            do {
                for (int w = 0; w < 2; ++w) {
                    lost[w] = missing(writers[w].ask("config", "config "), value);
                }
            } while ((lost[0] != 0 || lost[1] != 0) && std::chrono::steady_clock::now() < deadline);
            ASSERT_EQ(lost[0], 0);
            ASSERT_EQ(lost[1], 0);
            for (auto& writer : writers) {
                ASSERT_EQ(writer.ask("save", "saved "), "saved true");
                writer.child().closeInput();
                int status = 0;
                ASSERT_TRUE(writer.child().wait(status));
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
        }
        for (const fs::path& folder : folders) {
            ConfigPeer fresh;
            ASSERT_TRUE(fresh.start(folder, name));
            std::string loaded;
            ASSERT_TRUE(fresh.waitFor("loaded ", {}, &loaded));
            EXPECT_EQ(missing(loaded, value), 0) << folder << ": " << loaded;
        }
    }
}

// The shape in which sets were lost: two processes of one object in ONE working folder (so
// one user file), each setting 100 values over 7 keys of its own back to back while it
// receives the other's. Both views end with every writer's last value of every key, and
// so does a fresh process that loads the file both saved; 200 rounds.
TEST_F(RemoteConfigCrossProcessTest, TwoWritersOfOneFolderLoseNoLaterSet)
{
    constexpr int kRounds = 200;
    constexpr int kSets = 100;
    constexpr int kKeys = 7;
    const char* const writerKeys[2] = {"alpha", "beta"};
    // How many of the final values a configuration line lacks (or holds older).
    const auto wrong = [&](const std::string& line, const std::string& prefix) {
        const JxJsonValue config = json(line.substr(prefix.size()));
        int n = 0;
        for (const char* writer : writerKeys) {
            for (int k = 0; k < kKeys; ++k) {
                const int last = kSets - ((kSets - k) % kKeys + kKeys) % kKeys; // the last i with i % 7 == k
                JxJsonValue v;
                const bool held = RemoteObjectAccess::valueAtPath(config, JxString(std::string(writer) + "/k" +
                                                                                   std::to_string(k)), v);
                n += !held || !v.isInteger() || v.toLongLong() != last;
            }
        }
        return n;
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "f" + std::to_string(round);
        const fs::path folder = here_.path() / name;
        {
            ConfigPeer writers[2];
            for (auto& writer : writers) {
                ASSERT_TRUE(writer.start(folder, name));
                ASSERT_FALSE(writer.ask("quiet", "quiet").empty());
            }
            for (int i = 1; i <= kSets; ++i) {
                for (int w = 0; w < 2; ++w) {
                    ASSERT_TRUE(writers[w].child().writeLine("set " + std::string(writerKeys[w]) + "/k" +
                                                             std::to_string(i % kKeys) + " " + std::to_string(i)));
                }
            }
            for (auto& writer : writers) {
                for (int i = 0; i < kSets; ++i) {
                    ASSERT_TRUE(writer.waitFor("set "));
                }
            }
            // Receipts may still be on their way: ask until both hold every final value.
            const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(10s);
            int lost[2] = {-1, -1};
            std::string views[2];
            do {
                for (int w = 0; w < 2; ++w) {
                    views[w] = writers[w].ask("config", "config ");
                    lost[w] = wrong(views[w], "config ");
                }
            } while ((lost[0] != 0 || lost[1] != 0) && std::chrono::steady_clock::now() < deadline);
            ASSERT_EQ(lost[0], 0) << views[0];
            ASSERT_EQ(lost[1], 0) << views[1];
            for (auto& writer : writers) {
                ASSERT_EQ(writer.ask("save", "saved "), "saved true");
            }
            for (auto& writer : writers) {
                writer.child().closeInput();
                int status = 0;
                ASSERT_TRUE(writer.child().wait(status));
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
        }
        ConfigPeer fresh;
        ASSERT_TRUE(fresh.start(folder, name));
        std::string loaded;
        ASSERT_TRUE(fresh.waitFor("loaded ", {}, &loaded));
        EXPECT_EQ(wrong(loaded, "loaded "), 0) << loaded;
        fs::remove_all(folder);
    }
}
