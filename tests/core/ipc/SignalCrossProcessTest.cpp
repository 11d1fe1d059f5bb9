// Typed signals and the registry across real processes; the other process is
// jx_ipc_peer, driven by line commands. Every wait is bounded: line reads time out and
// loop spins run under a watchdog.
#include "core/ipc/Signal.h"

#include "IpcTestSupport.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryListing.h"
#include "core/ipc/RegistryLog.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedMutex.h"
#include "core/os/Time.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLogCapture.h"
#include "support/JxTestTime.h"
#include "support/JxThreadIdReuse.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <thread>

using jx::JxCoreApplication;
using jx::JxString;
namespace d = jx::ipc::detail;
using jx::ipc::ObjectAddress;
using jx::ipc::Signal;
using jx::test::Child;
using namespace std::chrono_literals;

namespace {

class SignalCrossProcessTest : public IpcTest {
protected:
    // Never spun: the heartbeats our own registrations start stay queued on it, so no
    // sweep of ours runs behind a test's back (tests that spin make their own).
    JxCoreApplication quiet_;

    // Starts a peer and waits for its first line (ready, held or waiting).
    static ::testing::AssertionResult startPeer(Child& peer, const std::vector<std::string>& args)
    {
        return startIpcPeer(peer, args, {"ready ", "held", "waiting"});
    }
    ::testing::AssertionResult ask(Child& peer, const std::string& command, const std::string& answer,
                                   std::chrono::milliseconds timeout = 10s)
    {
        if (!peer.writeLine(command)) {
            return ::testing::AssertionFailure() << "cannot write \"" << command << "\"";
        }
        return peer.expectLine(answer, timeout);
    }
    static std::uint32_t pidOf(const Child& c) { return static_cast<std::uint32_t>(c.pid()); }

    // Stops a peer at a point where it holds none of the domain's table mutexes: its
    // heartbeats take them for a moment, and stopped inside one it would keep every other
    // process out of that table (opening it gives up after 2000 ms).
    static ::testing::AssertionResult stopOutsideTables(Child& peer, const JxString& domain)
    {
        const std::shared_ptr<d::TableMapping> tables[] = {d::AppsTable::open(), d::Registry::open(domain),
                                                           d::Subscribers::open(domain)};
        std::vector<std::unique_ptr<d::TableLock>> held;
        for (const auto& table : tables) {
            if (!table) {
                return ::testing::AssertionFailure() << "a table of " << domain << " cannot be opened";
            }
            held.push_back(std::make_unique<d::TableLock>(table, d::LockMode::Wait));
            if (!held.back()->locked()) {
                return ::testing::AssertionFailure() << "a table mutex of " << domain << " stayed busy";
            }
        }
        peer.kill(SIGSTOP);
        siginfo_t info{};
        int rc;
        do {
            rc = ::waitid(P_PID, static_cast<id_t>(peer.pid()), &info, WSTOPPED);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0 || info.si_code != CLD_STOPPED) {
            return ::testing::AssertionFailure() << "the peer did not stop";
        }
        return ::testing::AssertionSuccess();
    }

    // Read under the table mutexes, without sweeping.
    bool appsLists(const JxString& domain, std::uint32_t pid)
    {
        auto t = d::AppsTable::open();
        if (!t) {
            ADD_FAILURE() << "the apps table cannot be opened";
            return false;
        }
        d::TableLock lock(t, d::LockMode::Wait);
        auto* l = static_cast<d::AppsLayout*>(t->data());
        for (std::uint32_t i = 0; i < l->header.count; ++i) {
            const auto& e = l->entries[i];
            for (std::uint32_t j = 0; e.domainHash == d::hash64(domain) && j < e.pidCount; ++j) {
                if (e.pids[j] == pid) {
                    return true;
                }
            }
        }
        return false;
    }
    d::RegistryEntry* registryEntry(const JxString& domain, const JxString& object, const JxString& signal)
    {
        registry_ = d::Registry::open(domain);
        if (!registry_) {
            ADD_FAILURE() << "the registry of " << domain << " cannot be opened";
            return nullptr;
        }
        auto* l = static_cast<d::RegistryLayout*>(registry_->data());
        for (std::uint32_t i = 0; i < l->header.count; ++i) {
            if (l->entries[i].hash == d::hash64(d::channelKeyText(domain, object, signal))) {
                return &l->entries[i];
            }
        }
        return nullptr;
    }
    d::SubscriberEntry* subscriberEntry(const JxString& domain, std::uint32_t pid)
    {
        subscribers_ = d::Subscribers::open(domain);
        if (!subscribers_) {
            ADD_FAILURE() << "the subscribers table of " << domain << " cannot be opened";
            return nullptr;
        }
        auto* l = static_cast<d::SubscribersLayout*>(subscribers_->data());
        for (std::uint32_t i = 0; i < l->header.count; ++i) {
            if (l->entries[i].pid == pid) {
                return &l->entries[i];
            }
        }
        return nullptr;
    }
    d::TableHeader& subscribersHeader(const JxString& domain)
    {
        subscribers_ = d::Subscribers::open(domain);
        return static_cast<d::SubscribersLayout*>(subscribers_->data())->header;
    }
    std::shared_ptr<d::TableMapping> registry_, subscribers_;
};

TEST_F(SignalCrossProcessTest, PeerPublishesWeGetTheNewestOnce)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    ObjectAddress agent{"xp1", "/agent"};
    Signal<std::uint64_t, JxString> s(&agent, "state");
    std::vector<std::string> got;
    auto sub = s.connect([&](std::uint64_t v, JxString t) { got.push_back(std::to_string(v) + " " + std::string(t)); }, false);
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(peer, {"publish", "xp1", "/agent", "state", "u64text"}));
    ASSERT_TRUE(ask(peer, "pub 5 five", "published 5"));
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 1; }));
    // The peer's loop is frozen while it publishes three times: we see the third, once.
    ASSERT_TRUE(ask(peer, "pub 6 six", "published 6"));
    ASSERT_TRUE(ask(peer, "pub 7 seven", "published 7"));
    ASSERT_TRUE(spinUntil(app, [&] { return !got.empty() && got.back() == "7 seven"; }));
    const auto until = std::chrono::steady_clock::now() + 50ms;
    (void)spinUntil(app, [&] { return std::chrono::steady_clock::now() >= until; });
    for (std::size_t i = 1; i < got.size(); ++i) {
        EXPECT_NE(got[i], got[i - 1]) << "a value came twice";
    }
    EXPECT_EQ(got.front(), "5 five");
    ASSERT_TRUE(ask(peer, "exit", "bye"));
}

TEST_F(SignalCrossProcessTest, PeerSubscribesWePublish)
{
    ObjectAddress agent{"xp2", "/agent"};
    Signal<std::uint64_t> s(&agent, "tick");
    ASSERT_TRUE(s.publish(3)); // before the peer connects: drainAtStart delivers it
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(peer, {"subscribe", "xp2", "/agent", "tick", "u64", "1"}));
    EXPECT_TRUE(peer.expectLine("got 3"));
    ASSERT_TRUE(s.publish(4));
    EXPECT_TRUE(peer.expectLine("got 4"));
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("xp2", "/agent", "tick", pids);
    EXPECT_EQ(pids, std::vector<std::uint32_t>{pidOf(peer)});
}

// A subscriber started with & or from a script has no input: it watches on after its
// stdin ends, until SIGTERM.
TEST_F(SignalCrossProcessTest, ASubscriberWatchesOnAfterItsInputEnds)
{
    ObjectAddress agent{"xp12", "/agent"};
    Signal<std::uint64_t> s(&agent, "tick");
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(peer, {"subscribe", "xp12", "/agent", "tick", "u64", "0"}));
    // Its last command, then the end: once it has answered, the end is read too.
    ASSERT_TRUE(peer.writeLine("pid"));
    peer.closeInput();
    ASSERT_TRUE(peer.expectLine("pid " + std::to_string(pidOf(peer))));
    for (std::uint64_t v : {7u, 8u}) {
        ASSERT_TRUE(s.publish(v));
        EXPECT_TRUE(peer.expectLine("got " + std::to_string(v)));
    }
    peer.kill(SIGTERM);
    int status = 0;
    ASSERT_TRUE(peer.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::hex << status;
}

// 10,000 subscriptions of one channel in one domain, held by four processes; a process
// that subscribes after them gets the publishes, and so do the holders. Past the table's
// 10240 a connect fails and says why.
TEST_F(SignalCrossProcessTest, TenThousandSubscriptionsAndOneMore)
{
    // Each subscription holds its own handle of the channel's mutex, and the kernel looks
    // through every lock of that file to take the next: the last holder's 2500 cost it
    // about 6 s of CPU in a sanitizer build, 17-25 s on two busy cores. These waits only
    // guard against a hung peer.
    constexpr auto kSubscribing = 120s;
    ObjectAddress agent{"xp10k", "/agent"};
    Signal<std::uint64_t> s(&agent, "tick");
    Child holders[4] = {Child(JX_IPC_PEER), Child(JX_IPC_PEER), Child(JX_IPC_PEER), Child(JX_IPC_PEER)};
    for (Child& h : holders) {
        ASSERT_TRUE(startPeer(h, {"subscribe", "xp10k", "/agent", "tick", "u64", "0"}));
        ASSERT_TRUE(ask(h, "more 2499", "more 2500", kSubscribing));
    }
    Child later(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(later, {"subscribe", "xp10k", "/agent", "tick", "u64", "0"}));
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("xp10k", "/agent", "tick", pids);
    EXPECT_EQ(pids.size(), 10001u);
    ASSERT_TRUE(s.publish(7));
    EXPECT_TRUE(later.expectLine("got 7"));
    for (Child& h : holders) {
        EXPECT_TRUE(h.expectLine("got 7"));
    }
    ASSERT_TRUE(later.writeLine("more 300"));
    EXPECT_TRUE(later.expectLine("more error cannot subscribe to tick: the subscribers table of domain \"xp10k\" is "
                                 "full (10240 subscriptions)",
                                 kSubscribing));
}

TEST_F(SignalCrossProcessTest, KilledPublisherIsSweptAndTheChannelGoesOn)
{
    const char* fixed = std::getenv("JX_IPC_TEST_SEED");
    const unsigned seed = fixed != nullptr ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10))
                                           : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (JX_IPC_TEST_SEED repeats it)");
    std::mt19937 random(seed);
    JxCoreApplication app;
    LoopWatchdog dog(app);
    ObjectAddress agent{"xp3", "/agent"};
    Signal<std::uint64_t> s(&agent, "counter");
    std::vector<std::uint64_t> got;
    auto sub = s.connect([&](std::uint64_t v) { got.push_back(v); }, false);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child peer(JX_IPC_PEER);
        ASSERT_TRUE(startPeer(peer, {"publish", "xp3", "/agent", "counter", "u64"}));
        const std::uint32_t pid = pidOf(peer);
        ASSERT_TRUE(ask(peer, "loop " + std::to_string(1 + round * 100000000ull), "looping"));
        const std::size_t before = got.size();
        const int wanted = 1 + static_cast<int>(random() % 40);
        ASSERT_TRUE(spinUntil(app, [&] { return got.size() >= before + static_cast<std::size_t>(wanted); }));
        const auto extra = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 5000);
        while (std::chrono::steady_clock::now() < extra) {
        }
        peer.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(peer.wait(status));
        EXPECT_TRUE(WIFSIGNALED(status));
        // However fresh its tick, the next sweep drops the dead peer's entries.
        d::RegistryEntry* e = registryEntry("xp3", "/agent", "counter");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ownerPid, me()); // we registered first and stay the owner
        EXPECT_TRUE(appsLists("xp3", pid));
        d::AppsTable::heartbeat("xp3");
        EXPECT_FALSE(appsLists("xp3", pid));
    }
    for (std::size_t i = 1; i < got.size(); ++i) {
        ASSERT_NE(got[i], got[i - 1]) << "value " << got[i] << " delivered twice";
    }
    // A mutex the dead peer may have held is taken (as abandoned at worst): the channel
    // still works.
    ASSERT_TRUE(s.publish(7));
    ASSERT_TRUE(spinUntil(app, [&] { return !got.empty() && got.back() == 7; }));
}

// A killed server and subscriber whose pids go to other processes: the pid names a live
// process again, but not the one that wrote the entries, so one heartbeat of each table
// drops them, and a new server of the object takes its channel over and is the one
// findRemotePid names. The subscriber's reuser is idle; the server's uses the domain
// itself, as a subscriber, and so runs heartbeats of its own there.
TEST_F(SignalCrossProcessTest, EntriesOfADeadProcessGoWhenItsPidIsReused)
{
    const JxString domain = "xp12";
    const JxString config = "__config__|probe";
    Child server(JX_IPC_PEER), subscriber(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"publish", domain, "/agent", config, "u64"}));
    ASSERT_TRUE(startPeer(subscriber, {"subscribe", domain, "/agent", "tick", "u64", "0"}));
    const std::uint32_t serverPid = pidOf(server), subscriberPid = pidOf(subscriber);
    ASSERT_EQ(d::findRemotePid(domain, "/agent"), serverPid);
    ASSERT_NE(subscriberEntry(domain, subscriberPid), nullptr);
    ASSERT_TRUE(appsLists(domain, serverPid));
    // An apps slot keeps no stamp: its tick must be older than the reuser's start, which
    // the kernel counts in 10 ms steps; stopped, the peers write no tick.
    for (Child* peer : {&server, &subscriber}) {
        ASSERT_TRUE(stopOutsideTables(*peer, domain));
    }
    const std::uint64_t stopped = jx::os::tickMs();
    while (jx::os::tickMs() < stopped + 30) {
        std::this_thread::yield();
    }
    for (Child* peer : {&server, &subscriber}) {
        peer->kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(peer->wait(status));
    }

    // Another process of the machine may take a freed id first.
    Child idle(JX_IPC_PEER), member(JX_IPC_PEER);
    for (const jx::test::IdReuse reused :
         {jx::test::startChildWithId(idle, subscriberPid, {"dump", domain}),
          jx::test::startChildWithId(member, serverPid, {"subscribe", domain, "/agent", "other", "u64", "0"})}) {
        if (reused != jx::test::IdReuse::Ran) {
            GTEST_SKIP() << (reused == jx::test::IdReuse::NoRight ? "the next process id cannot be set here"
                                                                   : "other processes kept taking the id");
        }
    }
    ASSERT_TRUE(idle.expectLine("ready " + std::to_string(subscriberPid)));
    ASSERT_TRUE(member.expectLine("ready " + std::to_string(serverPid)));

    d::Registry::heartbeat(domain);
    d::Subscribers::heartbeat(domain);
    d::AppsTable::heartbeat(domain);
    EXPECT_EQ(registryEntry(domain, "/agent", config), nullptr);
    EXPECT_EQ(d::findRemotePid(domain, "/agent"), 0u);
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids(domain, "/agent", "tick", pids);
    EXPECT_TRUE(pids.empty());
    EXPECT_FALSE(appsLists(domain, subscriberPid));
    EXPECT_TRUE(appsLists(domain, serverPid)); // the reuser that uses the domain is listed

    Child next(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(next, {"publish", domain, "/agent", config, "u64"}));
    EXPECT_EQ(d::findRemotePid(domain, "/agent"), pidOf(next));
}

// A domain where nobody subscribes any more: the killed subscribers' entries go with the
// publisher's next heartbeat, though no process runs the subscribers' own.
TEST_F(SignalCrossProcessTest, DeadSubscribersGoInAnIdleDomain)
{
    const JxString domain = "xp13";
    ObjectAddress agent{domain, "/agent"};
    Signal<std::uint64_t> s(&agent, "state");
    std::vector<std::uint32_t> pids;
    Child peers[3] = {Child(JX_IPC_PEER), Child(JX_IPC_PEER), Child(JX_IPC_PEER)};
    for (Child& peer : peers) {
        ASSERT_TRUE(startPeer(peer, {"subscribe", domain, "/agent", "state", "u64", "0"}));
        pids.push_back(pidOf(peer));
    }
    // Stopped first: a subscriber's own heartbeat would sweep the others that died first.
    for (Child& peer : peers) {
        ASSERT_TRUE(stopOutsideTables(peer, domain));
    }
    for (Child& peer : peers) {
        peer.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(peer.wait(status));
    }
    for (const std::uint32_t pid : pids) {
        ASSERT_NE(subscriberEntry(domain, pid), nullptr);
    }
    d::Registry::heartbeat(domain);
    for (const std::uint32_t pid : pids) {
        EXPECT_EQ(subscriberEntry(domain, pid), nullptr) << pid;
    }
}

TEST_F(SignalCrossProcessTest, MutexOfAKilledHolderIsTakenAsAbandoned)
{
    ObjectAddress agent{"xp4", "/agent"};
    Signal<std::uint64_t> s(&agent, "held");
    struct Case {
        const char* kind;
        JxString mutexName;
    } cases[] = {
        {"section", s.sectionName() + "_mtx"},
        {"registry", d::Registry::mutexName("xp4")},
        {"subs", d::Subscribers::mutexName("xp4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Child holder(JX_IPC_PEER);
        ASSERT_TRUE(startPeer(holder, {"hold", c.kind, "xp4", "/agent", "held"}));
        jx::os::NamedMutex m;
        ASSERT_TRUE(m.createOrOpen(c.mutexName));
        EXPECT_EQ(m.lock(0).status, jx::os::WaitStatus::TimedOut);
        holder.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(holder.wait(status));
        EXPECT_EQ(m.lock(5000).status, jx::os::WaitStatus::Abandoned);
        ASSERT_TRUE(m.unlock());
    }
    ASSERT_TRUE(s.publish(1));
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("xp4", "/agent", "held", pids);
    EXPECT_TRUE(pids.empty());

    // A heartbeat skips its pass while another process holds the table's mutex, and
    // proceeds once that holder died with it.
    d::RegistryEntry* e = registryEntry("xp4", "/agent", "held");
    ASSERT_NE(e, nullptr);
    const std::uint64_t old = jx::os::tickMs() - 5000; // fresh enough to stay
    e->lastSeenMs = old;
    Child holder(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(holder, {"hold", "registry", "xp4"}));
    d::Registry::heartbeat("xp4");
    EXPECT_EQ(e->lastSeenMs, old);
    holder.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(holder.wait(status));
    d::Registry::heartbeat("xp4");
    ASSERT_EQ(e->hash, d::hash64("xp4|/agent|held"));
    EXPECT_GE(e->lastSeenMs, old + 5000);
}

// A mutex held by a live process that never lets go (stopped, or forged) stalls nobody:
// a publish fails with its text after its bounded wait, a registration gives up and the
// registrar's heartbeat adds the channel once the mutex is free; each kind of registry
// failure is logged once.
TEST_F(SignalCrossProcessTest, HeldMutexesBoundPublishAndRegistration)
{
    jx::test::JxLogCapture log;
    d::resetRegistryFailureLog_();
    ObjectAddress agent{"xp11", "/agent"};
    Signal<std::uint64_t> s(&agent, "busy");
    Child holder(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(holder, {"hold", "section", "xp11", "/agent", "busy"}));
    const jx::ipc::IpcStatus held = s.publish(1);
    EXPECT_FALSE(held);
    EXPECT_EQ(held.reason(), jx::ipc::IpcFailure::Busy);
    EXPECT_EQ(held.text(), "publish: the channel mutex was not free within 1000 ms");
    ASSERT_TRUE(ask(holder, "release", "released"));
    const jx::ipc::IpcStatus freed = s.publish(2);
    EXPECT_TRUE(freed);
    EXPECT_EQ(freed.text(), "");

    Child registryHolder(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(registryHolder, {"hold", "registry", "xp11"}));
    d::Registry::registerSignal("xp11", "/agent", "late", "x", 1, "t");
    d::Registry::registerSignal("xp11", "/agent", "later", "x", 1, "t");
    EXPECT_EQ(registryEntry("xp11", "/agent", "late"), nullptr);
    EXPECT_EQ(log.matching("registry table's mutex was not free").size(), 1u) << log.text();
    ASSERT_TRUE(ask(registryHolder, "release", "released"));
    d::Registry::heartbeat("xp11");
    for (const char* name : {"late", "later"}) {
        d::RegistryEntry* e = registryEntry("xp11", "/agent", name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->ownerPid, me());
    }
}

TEST_F(SignalCrossProcessTest, ZombiePeerCountsAsDead)
{
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(peer, {"subscribe", "xp5", "/agent", "z", "u64", "0"}));
    const std::uint32_t pid = pidOf(peer);
    ASSERT_NE(subscriberEntry("xp5", pid), nullptr); // and we hold the table from now on
    peer.kill(SIGKILL); // no clean-up of its own, and nobody reaps it yet
    std::string line;
    EXPECT_FALSE(peer.readLine(line)); // its stdout closed: it is ending
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(5s);
    while (d::processLiveness(pid) != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield(); // the kernel finishes the exit; the zombie stays unreaped
    }
    ASSERT_EQ(d::processLiveness(pid), 1);
    ASSERT_NE(subscriberEntry("xp5", pid), nullptr);
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("xp5", "/agent", "z", pids); // sweeps first
    EXPECT_TRUE(pids.empty());
    EXPECT_EQ(subscriberEntry("xp5", pid), nullptr);
    int status = 0;
    ASSERT_TRUE(peer.wait(status));
}

TEST_F(SignalCrossProcessTest, SilentLivePeerKeepsItsEntries)
{
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(peer, {"subscribe", "xp6", "/agent", "quiet", "u64", "0"}));
    const std::uint32_t pid = pidOf(peer);
    ASSERT_TRUE(ask(peer, "freeze", "frozen")); // no more heartbeats from it
    // Subscribers: however long the silence, with the marker or without, a live
    // process stays listed.
    d::SubscriberEntry* e = subscriberEntry("xp6", pid);
    ASSERT_NE(e, nullptr);
    for (const std::uint32_t marker : {0u, d::kTimestampsMarker}) {
        {
            d::TableLock lock(subscribers_, d::LockMode::Wait);
            e->lastSeenMs = jx::os::tickMs() - 600000;
            subscribersHeader("xp6").timestampsMarker = marker;
        }
        std::vector<std::uint32_t> pids;
        d::Subscribers::subscriberPids("xp6", "/agent", "quiet", pids);
        EXPECT_EQ(pids, std::vector<std::uint32_t>{pid});
    }

    // Registry: the peer built the signal first and owns the channel; a silent live
    // owner keeps it when another process registers the channel.
    d::RegistryEntry* r = registryEntry("xp6", "/agent", "quiet");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->ownerPid, pid);
    ObjectAddress agent{"xp6", "/agent"};
    {
        d::TableLock lock(registry_, d::LockMode::Wait);
        r->lastSeenMs = jx::os::tickMs() - 600000;
    }
    Signal<std::uint64_t> s(&agent, "quiet");
    EXPECT_EQ(r->ownerPid, pid);
    ASSERT_TRUE(peer.writeLine("thaw"));
    EXPECT_TRUE(peer.expectLine("thawed"));
}

// A subscriber stopped (SIGSTOP) for longer than the silence limit, shortened to 1000 ms
// for the peers, is still listed by the publisher's sweeps and gets the value published
// meanwhile once it goes on.
TEST_F(SignalCrossProcessTest, StoppedSubscriberKeepsItsChannelAndGetsLaterValues)
{
    const std::vector<std::string> env = {"JX_IPC_TEST_SILENCE_MS=1000", JX_IPC_PEER};
    auto withEnv = [&](std::vector<std::string> args) {
        args.insert(args.begin(), env.begin(), env.end());
        return args;
    };
    Child subscriber("/usr/bin/env");
    ASSERT_TRUE(startPeer(subscriber, withEnv({"subscribe", "xp9", "/agent", "s", "u64", "0"})));
    const std::uint32_t pid = pidOf(subscriber);
    Child publisher("/usr/bin/env");
    ASSERT_TRUE(startPeer(publisher, withEnv({"publish", "xp9", "/agent", "s", "u64"})));
    ASSERT_TRUE(ask(publisher, "pub 1", "published 1"));
    ASSERT_TRUE(subscriber.expectLine("got 1"));

    ASSERT_TRUE(stopOutsideTables(subscriber, "xp9"));
    // Until its entry has been silent for twice the limit (its heartbeat stopped with it).
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        std::uint64_t seen = 0;
        {
            auto table = d::Subscribers::open("xp9");
            d::TableLock lock(table, d::LockMode::Wait);
            if (d::SubscriberEntry* e = subscriberEntry("xp9", pid)) {
                seen = e->lastSeenMs;
            }
        }
        if (seen != 0 && jx::os::tickMs() - seen > 2000) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stopped subscriber's entry went";
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(ask(publisher, "pub 2", "published 2")); // sweeps the subscribers first
    EXPECT_NE(subscriberEntry("xp9", pid), nullptr) << "a live process was swept for silence";
    subscriber.kill(SIGCONT);
    EXPECT_TRUE(subscriber.expectLine("got 2"));
    ASSERT_TRUE(ask(publisher, "pub 3", "published 3"));
    EXPECT_TRUE(subscriber.expectLine("got 3"));
}

// Entries a process made and then lost (a sweep, a table re-initialised after damage)
// are put back by its heartbeats.
TEST_F(SignalCrossProcessTest, HeartbeatsPutBackLostEntries)
{
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(peer, {"subscribe", "xp10", "/agent", "lost", "u64", "0"}));
    const std::uint32_t pid = pidOf(peer);
    ASSERT_NE(subscriberEntry("xp10", pid), nullptr);
    d::RegistryEntry* r = registryEntry("xp10", "/agent", "lost");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->ownerPid, pid);
    {
        d::TableLock lock(subscribers_, d::LockMode::Wait);
        subscribersHeader("xp10").count = 0;
    }
    {
        d::TableLock lock(registry_, d::LockMode::Wait);
        static_cast<d::RegistryLayout*>(registry_->data())->header.count = 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        bool back = false;
        {
            d::TableLock a(subscribers_, d::LockMode::Wait);
            back = subscriberEntry("xp10", pid) != nullptr;
        }
        {
            d::TableLock b(registry_, d::LockMode::Wait);
            d::RegistryEntry* again = registryEntry("xp10", "/agent", "lost");
            back = back && again != nullptr && again->ownerPid == pid;
        }
        if (back) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the peer's heartbeats never put its entries back";
        std::this_thread::sleep_for(50ms);
    }
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("xp10", "/agent", "lost", pids);
    EXPECT_EQ(pids, std::vector<std::uint32_t>{pid});
    ASSERT_TRUE(ask(peer, "exit", "bye"));
}

TEST_F(SignalCrossProcessTest, InterruptAndExitLeaveTheAppsEntry)
{
    for (const char* how : {"SIGINT", "exit"}) {
        SCOPED_TRACE(how);
        const JxString domain = JxString("xp7") + how;
        Child peer(JX_IPC_PEER);
        ASSERT_TRUE(startPeer(peer, {"publish", domain, "/agent", "s", "u64"}));
        const std::uint32_t pid = pidOf(peer);
        EXPECT_TRUE(appsLists(domain, pid));
        ASSERT_NE(registryEntry(domain, "/agent", "s"), nullptr); // held open by us now
        if (std::string(how) == "SIGINT") {
            peer.kill(SIGINT);
        } else {
            ASSERT_TRUE(ask(peer, "exit", "bye"));
        }
        int status = 0;
        ASSERT_TRUE(peer.wait(status));
        EXPECT_TRUE(WIFEXITED(status)) << "the application's handler still stops the loop";
        EXPECT_FALSE(appsLists(domain, pid));
        d::RegistryEntry* r = registryEntry(domain, "/agent", "s");
        ASSERT_NE(r, nullptr) << "channel entries stay for the others to sweep";
        EXPECT_EQ(r->ownerPid, pid);
    }
}

TEST_F(SignalCrossProcessTest, ManyCreatorsInitialiseTheHeaderOnce)
{
    jx::os::NamedEvent gate;
    ASSERT_TRUE(gate.createOrOpen("xp8_gate", jx::os::EventReset::Manual, jx::os::EventState::NotSignalled));
    constexpr int kPeers = 6;
    std::vector<std::unique_ptr<Child>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<Child>(JX_IPC_PEER));
        ASSERT_TRUE(startPeer(*peers.back(), {"create", "xp8", "/agent", "race", "xp8_gate", std::to_string(i + 1)}));
    }
    gate.set();
    for (auto& p : peers) {
        ASSERT_TRUE(p->expectLine("created"));
    }
    // Every creator published once after it opened the section: no later initialisation
    // threw a value away.
    ObjectAddress agent{"xp8", "/agent"};
    Signal<std::uint64_t> s(&agent, "race");
    EXPECT_EQ(d::loadSeq(*s.mapping()->layout()), 1u + kPeers);
    EXPECT_EQ(s.mapping()->layout()->typeId, d::type_id<std::uint64_t>());
}

} // namespace

// A publish asks the system about no subscriber whose tick its heartbeat keeps fresh
// (that cost three calls per entry on every publish); an entry whose tick is stale is
// looked at, and goes when its process is dead.
TEST_F(SignalCrossProcessTest, PublishLooksOnlyAtStaleSubscribers)
{
    ObjectAddress agent{"xp10", "/agent"};
    Signal<std::uint64_t> s(&agent, "fresh");
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(peer, {"subscribe", "xp10", "/agent", "fresh", "u64", "0"}));
    const std::uint32_t pid = pidOf(peer);
    const std::uint64_t before = d::livenessChecks_();
    for (std::uint64_t v = 1; v <= 100; ++v) {
        ASSERT_TRUE(s.publish(v));
    }
    EXPECT_EQ(d::livenessChecks_(), before);
    std::string line;
    while (peer.readLine(line) && line != "got 100") {
    }
    EXPECT_EQ(line, "got 100"); // it sees the newest, maybe not every one

    peer.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(peer.wait(status));
    d::SubscriberEntry* e = subscriberEntry("xp10", pid);
    ASSERT_NE(e, nullptr);
    {
        d::TableLock lock(subscribers_, d::LockMode::Wait);
        e->lastSeenMs = jx::os::tickMs() - 10000; // its heartbeats stopped with it
    }
    ASSERT_TRUE(s.publish(101));
    EXPECT_GT(d::livenessChecks_(), before);
    EXPECT_EQ(subscriberEntry("xp10", pid), nullptr);
}
