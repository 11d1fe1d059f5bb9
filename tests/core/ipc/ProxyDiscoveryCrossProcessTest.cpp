// Proxy discovery across real processes: jx_ipc_peer serves the objects (rpc-server,
// serve) and plays other clients (probe, browse). Every wait is bounded.
#include "core/ipc/JxProxyObjectBrowser.h"

#include "IpcTestSupport.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/ipc/RegistryListing.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "helpers/DiscoveryTestProxy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <random>

using jx::JxPointer;
using jx::JxString;
using jx::test::Child;
using jx::test::YesNoProxy;

namespace {

using YesNoBrowser = jx::JxProxyObjectBrowser<YesNoProxy>;
using YesNoInstance = YesNoBrowser::Instance;

// Receivers on the browser's thread: a departing instance is still alive for them.
struct DiscoveryEvents {
    // Both signals in one list, "+name" and "-name", so a test can check their order as well as
    // their counts.
    std::vector<std::string> lines;
    std::map<std::string, int> appeared;
    std::map<std::string, int> disappeared;
    // This flag and the next stay set once raised, so one check at the end of a test covers the
    // whole run.
    bool doubleArrival = false;
    bool departureOfUnknown = false;
    // A name never seen reads as false here, so a departure without an arrival is caught as well
    // as a second departure in a row.
    std::map<std::string, bool> present;

    // Records only what is signalled after the call. Objects the browser found in its constructor
    // leave no "+" line, and a later departure of one sets departureOfUnknown.
    void attach(YesNoBrowser& browser)
    {
        jx::JxObject::connect(&browser, &YesNoBrowser::remoteAppeared, [this](JxPointer<YesNoInstance> p) {
            const std::string name = p ? std::string(p->objectName()) : "null";
            lines.push_back("+" + name);
            ++appeared[name];
            // Must read present before the next line sets it; the other way round, every arrival
            // would count as double.
            doubleArrival = doubleArrival || present[name];
            present[name] = true;
        });
        jx::JxObject::connect(&browser, &YesNoBrowser::remoteDisappeared, [this](JxPointer<YesNoInstance> p) {
            const std::string name = p ? std::string(p->objectName()) : "null";
            lines.push_back("-" + name);
            ++disappeared[name];
            departureOfUnknown = departureOfUnknown || !present[name];
            present[name] = false;
        });
    }
};

class ProxyDiscoveryCrossProcessTest : public IpcTest {
protected:
    // A failed write or read comes back as text, so the caller's comparison fails and prints it
    // instead of needing a check of its own.
    static std::string ask(Child& peer, const std::string& command)
    {
        std::string line;
        return peer.writeLine(command) && peer.readLine(line) ? line : std::string("no answer");
    }
    // SIGKILL cannot be caught, so the peer gets no chance to withdraw its registry entries.
    // Waiting for its exit makes sure that whatever the caller checks next meets a dead process. A
    // failed assertion here leaves only this helper, not the calling test.
    static void kill9(Child& peer)
    {
        peer.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(peer.wait(status));
    }
};

} // namespace

TEST_F(ProxyDiscoveryCrossProcessTest, PeerAppearsDiesAndAppearsAgain)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    YesNoBrowser browser("discx", "*", "tests");
    EXPECT_TRUE(browser.instances().empty());
    DiscoveryEvents events;
    events.attach(browser);

    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(server, {"rpc-server", "discx"}));
    // The browser's signals arrive while the loop runs, so the test has to spin here rather than
    // sleep.
    ASSERT_TRUE(spinUntil(app, [&] { return events.appeared["rpc"] == 1; }, 20000));
    ASSERT_EQ(browser.instances().count("rpc"), 1u);
    EXPECT_EQ(browser.instances().at("rpc")->findRemotePid(), static_cast<std::uint32_t>(server.pid()));
    // Taken while the instance lives, to show below that the pointer turns null once the browser
    // drops it.
    JxPointer<YesNoInstance> first = browser.instances().at("rpc");

    kill9(server);
    // The checks that follow do not spin: refresh must have scanned, signalled the departure and
    // dropped the instance by the time it returns.
    browser.refresh();
    EXPECT_EQ(events.disappeared["rpc"], 1);
    EXPECT_TRUE(browser.instances().empty());
    EXPECT_TRUE(first.isNull());

    Child again(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(again, {"rpc-server", "discx"}));
    // The counts run on across both servers, so the second arrival under the same name makes 2.
    ASSERT_TRUE(spinUntil(app, [&] { return events.appeared["rpc"] == 2; }, 20000));
    EXPECT_EQ(events.lines, (std::vector<std::string>{"+rpc", "-rpc", "+rpc"}));
}

TEST_F(ProxyDiscoveryCrossProcessTest, ObjectsPresentAtConstructionAreOnlyAnnouncedLeaving)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(server, {"rpc-server", "discp"}));
    // Built after the server is up, so the constructor itself finds the object, before any
    // receiver is connected.
    YesNoBrowser browser("discp", "*", "tests");
    ASSERT_EQ(browser.instances().count("rpc"), 1u);
    DiscoveryEvents events;
    events.attach(browser);
    // A scan that finds nothing new must not announce the known object late.
    browser.refresh();
    EXPECT_TRUE(events.lines.empty());
    kill9(server);
    // Any later registry change (another process's heartbeat or ours) or a refresh scans.
    browser.refresh();
    EXPECT_EQ(events.lines, (std::vector<std::string>{"-rpc"}));
}

TEST_F(ProxyDiscoveryCrossProcessTest, ObjectServedByThisProcessIsNeverAnnounced)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::JxRemoteObject object("disco", "", "mine");
    (void)object.exposeRpc("yes", [] { return true; });
    (void)object.exposeRpc("no", [] { return false; });
    // The plain listing does report this process's own object, so its absence from the events
    // below is the browser's choice and not a failed registration.
    EXPECT_EQ(YesNoProxy::listMatchingObjects("disco", true), (std::vector<JxString>{"disco/mine"}));
    YesNoBrowser browser("disco", "*", "tests");
    DiscoveryEvents events;
    events.attach(browser);
    Child other(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(other, {"serve", "disco", "theirs"}));
    // Seeing "theirs" proves that a scan ran while "mine" was registered too; without it, a
    // browser that never scanned would also show no "+mine".
    ASSERT_TRUE(spinUntil(app, [&] { return events.appeared["theirs"] == 1; }, 20000));
    browser.refresh();
    EXPECT_EQ(events.lines, (std::vector<std::string>{"+theirs"}));
}

TEST_F(ProxyDiscoveryCrossProcessTest, DeadServerIsNotFoundThroughOtherClients)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(server, {"rpc-server", "discd"}));
    const std::string serverPid = std::to_string(server.pid());
    // Two clients of the object: the peer and this process, each with reply queues.
    Child client(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(client, {"probe", "discd"}));
    YesNoProxy proxy("discd", "rpc", "tests");
    EXPECT_EQ(proxy.findRemotePid(), static_cast<std::uint32_t>(server.pid()));
    EXPECT_EQ(ask(client, "remote"), "remote " + serverPid);

    kill9(server);
    // Both clients still have the object open. Neither may be taken for its server, so 0, meaning
    // no server, is the only right answer.
    EXPECT_EQ(proxy.findRemotePid(), 0u);
    EXPECT_EQ(ask(client, "remote"), "remote 0");
}

TEST_F(ProxyDiscoveryCrossProcessTest, RequestQueueServerCountsWithoutAConfigPublisher)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    // This client opens the queue first, so it owns its entry; the server only drains it.
    jx::JxRpcEndpoint<> echo("discq", "raw", "echo0", "tests");
    // With only the client's own queue entry present there is no server to report.
    EXPECT_EQ(jx::ipc::detail::findRemotePid("discq", "raw"), 0u);
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(server, {"raw-server", "discq"}));
    // Looked up without spinning, so the peer must be draining the queue by the time startIpcPeer
    // returns.
    EXPECT_EQ(jx::ipc::detail::findRemotePid("discq", "raw"), static_cast<std::uint32_t>(server.pid()));
    kill9(server);
    EXPECT_EQ(jx::ipc::detail::findRemotePid("discq", "raw"), 0u);
}

TEST_F(ProxyDiscoveryCrossProcessTest, PeersKilledAtRandomAreEachAnnouncedOnce)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 85000);
    YesNoBrowser browser("discr", "*", "tests");
    DiscoveryEvents events;
    events.attach(browser);
    // The fixed seed repeats the same kills, starts and spin lengths in each run; only the timing
    // between processes varies.
    std::mt19937 random(1234);
    constexpr int kPeers = 3;
    std::unique_ptr<Child> peers[kPeers];
    for (int round = 0; round < 12; ++round) {
        const int i = static_cast<int>(random() % kPeers);
        // Each round flips one slot: a running peer is killed, an empty slot gets a new one. The
        // name depends on the slot alone, so the same three names leave and return.
        if (peers[i]) {
            kill9(*peers[i]);
            peers[i].reset();
        } else {
            peers[i] = std::make_unique<Child>(JX_IPC_PEER);
            ASSERT_TRUE(startIpcPeer(*peers[i], {"serve", "discr", "n" + std::to_string(i)}));
        }
        // Spin a random while: scans come from registrations and heartbeats.
        const int spinMs = static_cast<int>(random() % 60);
        (void)spinUntil(app, [] { return false; }, spinMs);
        if (random() % 3 == 0) {
            browser.refresh();
        }
    }
    for (auto& peer : peers) {
        if (peer) {
            kill9(*peer);
            peer.reset();
        }
    }
    // After this scan no peer is alive, so the instances must be gone and each arrival must have
    // its departure.
    browser.refresh();
    EXPECT_TRUE(browser.instances().empty());
    EXPECT_FALSE(events.doubleArrival);
    EXPECT_FALSE(events.departureOfUnknown);
    for (const auto& [name, count] : events.appeared) {
        SCOPED_TRACE(name);
        // Compared with the arrivals, not with the number of starts: a peer that lived and died
        // between two scans may have been announced neither way.
        EXPECT_EQ(events.disappeared[name], count);
    }
    // And it still follows arrivals.
    Child last(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(last, {"serve", "discr", "last"}));
    ASSERT_TRUE(spinUntil(app, [&] { return events.appeared["last"] == 1; }, 20000));
}

// Each served object lists five channels and the browser's proxies more: sixty servers
// pass what a domain's first channel table holds, which grows for them, so the browser
// sees every one (a fixed table of 256 lost a few servers in silence).
TEST_F(ProxyDiscoveryCrossProcessTest, SixtyServersAreAllSeenByABrowser)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 120000);
    YesNoBrowser browser("disc60", "*", "tests");
    DiscoveryEvents events;
    events.attach(browser);
    constexpr int kServers = 60;
    std::vector<std::unique_ptr<Child>> servers;
    for (int i = 0; i < kServers; ++i) {
        servers.push_back(std::make_unique<Child>(JX_IPC_PEER));
        ASSERT_TRUE(startIpcPeer(*servers.back(), {"serve", "disc60", "s" + std::to_string(i)})) << i;
    }
    // The result is kept rather than asserted at once, so that the loop below can first name each
    // server that was missed.
    const bool all = spinUntil(app, [&] { return browser.instances().size() == kServers; }, 60000);
    for (int i = 0; i < kServers; ++i) {
        EXPECT_EQ(browser.instances().count(JxString("s" + std::to_string(i))), 1u) << "server s" << i << " unseen";
    }
    ASSERT_TRUE(all);
    EXPECT_FALSE(events.doubleArrival);
    // Sixty servers with five channels each make 300 entries, past 256 even before the browser's
    // proxies are counted.
    EXPECT_GT(jx::ipc::detail::registrySnapshot("disc60").size(), 256u) << "the shape passes the old table";
    for (auto& server : servers) {
        kill9(*server);
    }
}

TEST_F(ProxyDiscoveryCrossProcessTest, PeerBrowserPrintsArrivalsAndDepartures)
{
    // Started before the server, so that the object arrives while the peer is watching and gets
    // printed. This process runs no loop of its own; it only reads the peer's output.
    Child browser(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(browser, {"browse", "discb", "*"}));
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(server, {"rpc-server", "discb"}));
    std::string line;
    ASSERT_TRUE(browser.readLine(line, std::chrono::seconds(20)));
    EXPECT_EQ(line, "appeared rpc");
    kill9(server);
    // Our own registration is a registry change that makes the peer scan.
    Child nudge(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(nudge, {"fill", "discb", "1"}));
    ASSERT_TRUE(browser.readLine(line, std::chrono::seconds(20)));
    EXPECT_EQ(line, "disappeared rpc");
    // The answer comes on the same stream as the announcements, so a surplus "appeared" or
    // "disappeared" line would be read in its place and fail the comparison.
    EXPECT_EQ(ask(browser, "count"), "count 0");
}
