#include "core/ipc/RegistryOps.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryLog.h"
#include "core/ipc/Signal.h"
#include "core/os/Time.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

using jx::JxString;
namespace d = jx::ipc::detail;

namespace {

class RegistryOpsTest : public IpcTest {
protected:
    // Never spun: the heartbeats these operations start are posted to it and stay
    // queued, so no pass runs behind a test's back.
    jx::JxCoreApplication app_;

    d::RegistryLayout* registry(const JxString& domain)
    {
        registryHolder_ = d::Registry::open(domain);
        return static_cast<d::RegistryLayout*>(registryHolder_->data());
    }
    // capacity: the entries a test writes in by hand (the table grows to hold them).
    d::SubscribersLayout* subscribers(const JxString& domain, std::uint32_t capacity = 0)
    {
        subscribersHolder_ = d::Subscribers::open(domain);
        return d::RegistryTablesTestAccess::grownTo<d::SubscribersLayout>(subscribersHolder_, capacity);
    }
    d::AppsLayout* apps()
    {
        appsHolder_ = d::AppsTable::open();
        return static_cast<d::AppsLayout*>(appsHolder_->data());
    }
    // The seq of the domain's registry-change section (0 when it was never built).
    std::uint64_t changes(const JxString& domain)
    {
        jx::ipc::ObjectAddress a{domain, d::reservedObjectName()};
        jx::ipc::Signal<std::uint64_t> s(&a, d::registryChangedSignalName());
        return d::loadSeq(*s.mapping()->layout());
    }
    const d::AppsEntry* appsEntry(const JxString& domain)
    {
        auto* l = apps();
        for (std::uint32_t i = 0; i < l->header.count; ++i) {
            if (l->entries[i].domainHash == d::hash64(domain)) {
                return &l->entries[i];
            }
        }
        return nullptr;
    }
    std::shared_ptr<d::TableMapping> registryHolder_, subscribersHolder_, appsHolder_;
};

TEST_F(RegistryOpsTest, RegisterTwiceKeepsOneEntryAndAnnouncesEachTime)
{
    d::Registry::registerSignal("dom", "/obj", "sig", "jx_sig_1", 11, "t1");
    const std::uint64_t c1 = changes("dom");
    d::Registry::registerSignal("dom", "/obj", "sig", "jx_sig_1", 22, "t2");
    EXPECT_GT(changes("dom"), c1);
    auto* l = registry("dom");
    ASSERT_EQ(l->header.count, 2u); // the channel and the registry-change channel itself
    const d::RegistryEntry* e = nullptr;
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (l->entries[i].hash == d::hash64("dom|/obj|sig")) {
            e = &l->entries[i];
        }
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->typeId, 22u);
    EXPECT_EQ(d::fixedText(e->typeName, 256), "t2");
    EXPECT_EQ(e->ownerPid, me());
    // The process is listed in the domain's apps entry.
    const d::AppsEntry* a = appsEntry("dom");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pidCount, 1u);
    EXPECT_EQ(a->pids[0], me());
    EXPECT_EQ(d::fixedText(a->registryShmName, 64), "jx_ipc_registry_dom");
}

TEST_F(RegistryOpsTest, ReservedChannelAnnouncesNothing)
{
    const std::uint64_t before = changes("quiet");
    d::Registry::registerSignal("quiet", d::reservedObjectName(), d::registryChangedSignalName(), "x", 1, "t");
    EXPECT_EQ(changes("quiet"), before);
    d::Registry::registerSignal("quiet", d::reservedObjectName(), "other", "x", 1, "t");
    EXPECT_GT(changes("quiet"), before);
}

TEST_F(RegistryOpsTest, TakeOverRules)
{
    const std::uint64_t key = d::hash64("own|/o|s");
    struct Case {
        const char* name;
        std::uint32_t owner;
        std::int64_t ageMs; // negative: a tick in the future
        bool zeroTick;
        bool takesOver;
        int stamp = 0; // 0: the owner's own start stamp; 1: none kept; -1: another process's
    } cases[] = {
        {"LiveFresh", 1, 1000, false, false},
        {"LiveNearLimit", 1, 14000, false, false},
        {"LiveSilent", 1, 15001, false, false}, // alive: silence alone takes nothing
        {"LiveLongSilent", 1, 600000, false, false},
        {"LiveZeroTick", 1, 0, true, false},
        {"LiveFutureTick", 1, -5000, false, false},
        {"Dead", kNoSuchPid, 0, false, true},
        {"LiveUnstamped", 1, 1000, false, false, 1},
        {"LiveUnderAReusedPid", 1, 1000, false, true, -1}, // the owner's pid went to another process
        {"LiveUnderAReusedPidSilent", 1, 600000, false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d::Registry::registerSignal("own", "/o", "s", "x", 1, "t");
        auto* l = registry("own");
        d::RegistryEntry* e = nullptr;
        for (std::uint32_t i = 0; i < l->header.count; ++i) {
            if (l->entries[i].hash == key) {
                e = &l->entries[i];
            }
        }
        ASSERT_NE(e, nullptr);
        e->ownerPid = c.owner;
        const std::uint32_t stamp = d::startStamp(c.owner);
        e->ownerStart = c.stamp == 0 ? stamp : c.stamp == 1 ? 0 : stamp + 1;
        e->lastSeenMs = c.zeroTick ? 0 : jx::os::tickMs() - c.ageMs;
        d::Registry::registerSignal("own", "/o", "s", "x", 1, "t");
        EXPECT_EQ(e->ownerPid, c.takesOver ? me() : c.owner);
    }
}

TEST_F(RegistryOpsTest, FullRegistryGrowsThenTakesNothing)
{
    jx::test::JxLogCapture log;
    d::resetRegistryFailureLog_();
    auto* l = registry("full");
    d::Registry::registerSignal("full", "/o", "first", "x", 1, "t");
    // Filled by hand up to each section's capacity, the table grows at the next channel
    // until it holds kCapacity; there the next one is refused by name.
    std::uint32_t next = 0;
    for (;;) {
        l = static_cast<d::RegistryLayout*>(registryHolder_->data());
        const std::uint32_t capacity = registryHolder_->capacity();
        for (std::uint32_t i = l->header.count; i < capacity; ++i) {
            l->entries[i] = {};
            l->entries[i].hash = 1000 + i;
            l->entries[i].ownerPid = me();
            l->entries[i].lastSeenMs = jx::os::tickMs();
        }
        l->header.count = capacity;
        if (capacity == d::Registry::kCapacity) {
            break;
        }
        const JxString signal = "grow" + JxString::number(next++);
        d::Registry::registerSignal("full", "/o", signal, "x", 1, "t");
        l = static_cast<d::RegistryLayout*>(registryHolder_->data());
        ASSERT_GT(registryHolder_->capacity(), capacity) << "no room made for " << signal;
        ASSERT_EQ(l->header.count, capacity + 1);
        EXPECT_EQ(l->entries[capacity].hash, d::hash64(d::channelKeyText("full", "/o", signal)));
        EXPECT_EQ(l->entries[0].hash, d::hash64(d::channelKeyText("full", "/o", "first"))) << "moved as it was";
    }
    EXPECT_EQ(next, 3u); // 64, 256, 1024, 4096
    EXPECT_FALSE(log.contains("no room"));
    const std::uint64_t before = changes("full");
    d::Registry::registerSignal("full", "/o", "4097th", "x", 1, "t");
    EXPECT_EQ(l->header.count, d::Registry::kCapacity);
    EXPECT_TRUE(log.contains("the registry of domain \"full\" has no room for /o 4097th (it holds 4096 entries, "
                             "its largest; at most 4096 channels); it is not listed until one goes"));
    EXPECT_EQ(changes("full"), before); // not registered, not announced
    d::Registry::registerSignal("full", "/o", "first", "x", 2, "t"); // present: refreshed
    EXPECT_GT(changes("full"), before);
}

// A registry failure's log line says which operation met it and in which domain.
TEST_F(RegistryOpsTest, FailureLinesNameTheOperationAndTheDomain)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
        void (*operation)();
        const char* line;
    } cases[] = {
        {"ChannelTableDamaged", [this] { registry("dmg")->header.magic = 0x12345678; },
         [] { d::Registry::registerSignal("dmg", "/o", "s", "x", 1, "t"); },
         "IPC registry: registering a channel of domain \"dmg\": the registry table's header was damaged; "
         "re-initialised"},
        {"SubscribersTableDamaged", [this] { subscribers("dmgs")->header.version = 99; },
         [] { (void)d::Subscribers::addSubscriber("dmgs", "/o", "s", me(), "c"); },
         "IPC registry: adding a subscriber of domain \"dmgs\": the subscribers table's header was damaged; "
         "re-initialised"},
        {"AppsTableDamaged", [this] { apps()->header.magic = 0x12345678; },
         [] { d::AppsTable::touchDomain("dmga"); },
         "IPC registry: touching the domain of domain \"dmga\": the apps table's header was damaged; re-initialised"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jx::test::JxLogCapture log;
        d::resetRegistryFailureLog_();
        c.damage();
        c.operation();
        EXPECT_TRUE(log.contains(c.line));
    }
}

TEST_F(RegistryOpsTest, SubscriberCountsAndListing)
{
    EXPECT_TRUE(d::Subscribers::addSubscriber("sub", "/o", "s", me(), ""));
    EXPECT_TRUE(d::Subscribers::addSubscriber("sub", "/o", "s", me(), ""));
    EXPECT_TRUE(d::Subscribers::addSubscriber("sub", "/o", "s", me(), "client"));
    auto* l = subscribers("sub");
    ASSERT_EQ(l->header.count, 2u);
    EXPECT_EQ(l->entries[0].refCount, 2u);
    EXPECT_EQ(d::fixedText(l->entries[1].signal + 2, 158), "client"); // after "s" and its NUL
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("sub", "/o", "s", pids);
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{me(), me()})); // once per subscriber object
    d::Subscribers::removeSubscriber("sub", "/o", "s", me(), "");
    EXPECT_EQ(l->entries[0].refCount, 1u);
    d::Subscribers::removeSubscriber("sub", "/o", "s", me(), "");
    ASSERT_EQ(l->header.count, 1u); // the last entry moved into slot 0
    EXPECT_EQ(l->entries[0].keyHash, d::RegistryTablesTestAccess::subscriberKey("sub", "/o", "s", me(), "client"));
    d::Subscribers::removeSubscriber("sub", "/o", "nope", me(), "");
    EXPECT_EQ(l->header.count, 1u);
    l->entries[0].refCount = 0xFFFFFFFFu;
    EXPECT_TRUE(d::Subscribers::addSubscriber("sub", "/o", "s", me(), "client"));
    EXPECT_EQ(l->entries[0].refCount, 0xFFFFFFFFu);
    // Keys: an empty subscriber object adds no separator.
    EXPECT_EQ(d::RegistryTablesTestAccess::subscriberKey("a", "b", "c", 0, ""), d::hash64("a|b|c|sub|0"));
    EXPECT_EQ(d::RegistryTablesTestAccess::subscriberKey("a", "b", "c", 7, "x"), d::hash64("a|b|c|sub|7|subObject|x"));
    pids.assign(3, 9);
    d::Subscribers::subscriberPids("other", "/o", "s", pids);
    EXPECT_TRUE(pids.empty());
}

// A publish walks the table once, then looks only at its channel's entries until the
// table changes: by an add or a removal, or by a writer that moved no change count.
TEST_F(RegistryOpsTest, PublishTargetsWalkTheTableOnlyAfterItChanged)
{
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(d::Subscribers::addSubscriber("pt", "/o", "other", me(), "c" + JxString::number(i)));
    }
    ASSERT_TRUE(d::Subscribers::addSubscriber("pt", "/o", "s", me(), "a"));
    ASSERT_TRUE(d::Subscribers::addSubscriber("pt", "/o", "s", me(), "b"));
    auto* l = subscribers("pt");
    const std::uint32_t parent = static_cast<std::uint32_t>(::getppid()); // alive, not us
    const std::vector<std::uint32_t> mine{me()};
    const std::vector<std::uint32_t> both{std::min(me(), parent), std::max(me(), parent)};
    d::ChannelIndex index;
    std::vector<std::uint32_t> pids;
    std::uint64_t walks = 0;
    auto publish = [&](const std::vector<std::uint32_t>& want, bool walked) {
        d::Subscribers::publishTargets("pt", "/o", "s", pids, index);
        EXPECT_EQ(pids, want);
        EXPECT_EQ(index.walks, walks + (walked ? 1 : 0));
        walks = index.walks;
    };
    publish(mine, true);
    EXPECT_EQ(index.slots.size(), 1u) << "two entries of one process: a publish looks at one";
    for (int i = 0; i < 10; ++i) {
        publish(mine, false);
    }
    // Another process's entry, added by hand as an old writer would (no change count).
    const std::uint32_t forged = l->header.count;
    l->entries[forged] = l->entries[forged - 1];
    l->entries[forged].keyHash = d::RegistryTablesTestAccess::subscriberKey("pt", "/o", "s", parent, "p");
    l->entries[forged].pid = parent;
    d::setSubscriberStamp(l->entries[forged], d::startStamp(parent));
    l->header.count = forged + 1;
    publish(both, true);
    EXPECT_EQ(index.slots.size(), 2u);
    publish(both, false);
    // Its key rewritten in place: the count is as it was, the key is not.
    l->entries[forged].keyHash ^= 1;
    publish(both, true);
    // Its process gone and its tick stale: the publish looks at it and drops it.
    l->entries[forged].pid = kNoSuchPid;
    l->entries[forged].lastSeenMs = jx::os::tickMs() - 10000;
    publish(mine, true);
    EXPECT_EQ(l->header.count, forged);
    publish(mine, false);
    // An add and a removal elsewhere in the table both move the change count.
    ASSERT_TRUE(d::Subscribers::addSubscriber("pt", "/o", "other", me(), "late"));
    publish(mine, true);
    d::Subscribers::removeSubscriber("pt", "/o", "other", me(), "c0");
    publish(mine, true);
    d::Subscribers::removeSubscriber("pt", "/o", "s", me(), "a");
    d::Subscribers::removeSubscriber("pt", "/o", "s", me(), "b");
    publish({}, true);
    publish({}, false);
}

// A subscribers heartbeat walks its table when the table changed since its last walk,
// and every so many beats; between, it refreshes its entries where it found them.
TEST_F(RegistryOpsTest, SubscriberBeatsWalkTheTableOnlyAfterItChanged)
{
    ASSERT_TRUE(d::Subscribers::addSubscriber("hb", "/o", "s", me(), "a"));
    ASSERT_TRUE(d::Subscribers::addSubscriber("hb", "/o", "s", me(), "b"));
    auto* l = subscribers("hb", 102);
    // Another live process's entries around ours, written as an old writer would.
    const std::uint32_t parent = static_cast<std::uint32_t>(::getppid());
    const std::uint64_t now = jx::os::tickMs();
    for (std::uint32_t i = 0; i < 100; ++i) {
        d::SubscriberEntry& e = l->entries[l->header.count];
        e = l->entries[0];
        e.keyHash = 1000 + i;
        e.pid = parent;
        e.lastSeenMs = now;
        d::setSubscriberStamp(e, d::startStamp(parent)); // a sweep finds it alive
        ++l->header.count;
    }
    auto ourTicks = [&] {
        std::vector<std::uint64_t> ticks;
        for (std::uint32_t i = 0; i < l->header.count; ++i) {
            if (l->entries[i].pid == me()) {
                ticks.push_back(l->entries[i].lastSeenMs);
            }
        }
        return ticks;
    };
    std::uint64_t walks = d::subscriberBeatWalks_();
    auto beat = [&](bool walked) {
        for (std::uint32_t i = 0; i < l->header.count; ++i) {
            if (l->entries[i].pid == me()) {
                l->entries[i].lastSeenMs = 1; // the beat puts a fresh tick back
            }
        }
        d::Subscribers::heartbeat("hb");
        EXPECT_EQ(d::subscriberBeatWalks_(), walks + (walked ? 1 : 0));
        walks = d::subscriberBeatWalks_();
        const auto ticks = ourTicks();
        EXPECT_EQ(ticks.size(), 2u);
        for (const std::uint64_t t : ticks) {
            EXPECT_GT(t, 1u);
        }
    };
    beat(true);
    int quiet = 0;
    for (; quiet < 40 && d::subscriberBeatWalks_() == walks; ++quiet) {
        d::Subscribers::heartbeat("hb");
    }
    EXPECT_GE(quiet, 7); // half of the beats per walk, less the one that walked
    EXPECT_LE(quiet, 16);
    walks = d::subscriberBeatWalks_();
    beat(false);
    // Our entry removed by a writer that moved no change count: the count tells, and the
    // walk puts it back.
    std::uint32_t ours = 0;
    while (l->entries[ours].pid != me()) {
        ++ours;
    }
    l->entries[ours] = l->entries[l->header.count - 1];
    --l->header.count;
    beat(true);
    beat(false);
    // A subscription added or given back in this process.
    ASSERT_TRUE(d::Subscribers::addSubscriber("hb", "/o", "s", me(), "c"));
    d::Subscribers::removeSubscriber("hb", "/o", "s", me(), "c");
    beat(true);
    beat(false);
}

TEST_F(RegistryOpsTest, SeventeenthProcessRefreshesTheTickOnly)
{
    d::AppsTable::touchDomain("crowd");
    auto* l = apps();
    d::AppsEntry* e = &l->entries[0];
    ASSERT_EQ(e->domainHash, d::hash64("crowd"));
    for (std::uint32_t j = 0; j < 16; ++j) {
        e->pids[j] = 1; // alive (init)
        e->pidLastSeenMs[j] = jx::os::tickMs();
    }
    e->pidCount = 16;
    e->lastSeenMs = 1;
    d::AppsTable::touchDomain("crowd");
    EXPECT_EQ(e->pidCount, 16u);
    EXPECT_GT(e->lastSeenMs, 1u);
}

TEST_F(RegistryOpsTest, RemoveProcessAndCleanup)
{
    d::AppsTable::touchDomain("leave");
    d::AppsTable::touchDomain("stay");
    auto* l = apps();
    ASSERT_EQ(l->header.count, 2u);
    // Another (alive) process in "stay": removing us keeps the entry with its slot.
    l->entries[1].pids[1] = 1;
    l->entries[1].pidLastSeenMs[1] = jx::os::tickMs();
    l->entries[1].pidCount = 2;
    d::cleanupProcessRegistrations_(true);
    ASSERT_NE(appsEntry("stay"), nullptr);
    EXPECT_EQ(appsEntry("leave"), nullptr);
    EXPECT_EQ(appsEntry("stay")->pidCount, 1u);
    EXPECT_EQ(appsEntry("stay")->pids[0], 1u);
    d::AppsTable::removeProcess("stay", d::LockMode::Wait); // not listed: only the tick
    EXPECT_EQ(appsEntry("stay")->pidCount, 1u);
    EXPECT_FALSE(d::consoleCleanupHandler_(0));
    EXPECT_FALSE(d::consoleCleanupHandler_(3));
}

} // namespace

namespace {

// Waking a process that watches no notify event has no effect: the publish and
// notifyProcess open the event only, and make none for it in the object folder.
TEST_F(RegistryOpsTest, NotifyingAProcessWithoutANotifyEventLeavesNothing)
{
    jx::ipc::ObjectAddress a{"nf", "/o"};
    jx::ipc::Signal<std::uint64_t> s(&a, "s");
    EXPECT_TRUE(d::Subscribers::addSubscriber("nf", "/o", "s", 1, "")); // pid 1 lives and watches nothing of ours
    ASSERT_TRUE(s.publish(1)); // keeps whatever event it opened for pid 1
    d::notifyProcess(1);
    const std::string notifyFile = d::notifyEventName(1).substr(d::notifyEventName(1).rfind('\\') + 1);
    EXPECT_NE(::access(objectPath(notifyFile).c_str(), F_OK), 0) << notifyFile << " was made";
}

} // namespace

namespace {

// The exit hook closes the heartbeats before static destruction: after closeHeartbeats_
// no pass runs, whichever thread's loop carries it.
TEST_F(RegistryOpsTest, ClosedHeartbeatsRunNoMorePasses)
{
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        jx::JxCoreApplication app;
        d::Registry::registerSignal("hb", "/o", "s", "x", 1, "t"); // its heartbeat runs here
        (void)spinUntil(app, [&] { return stop.load(); }, 60000);
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& loop;
        ~Join()
        {
            stop = true;
            loop.join();
        }
    } join{stop, loop};
    auto lastSeen = [&] {
        auto table = d::Registry::open("hb");
        d::TableLock lock(table, d::LockMode::Wait);
        auto* l = static_cast<d::RegistryLayout*>(table->data());
        for (std::uint32_t i = 0; i < l->header.count; ++i) {
            if (l->entries[i].hash == d::hash64("hb|/o|s")) {
                return l->entries[i].lastSeenMs;
            }
        }
        return std::uint64_t{0};
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::uint64_t first = 0;
    while ((first = lastSeen()) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(first, 0u);
    while (lastSeen() == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // until a second pass ran
    }
    ASSERT_NE(lastSeen(), first) << "the heartbeat never ran";
    d::closeHeartbeats_();
    const std::uint64_t closed = lastSeen();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // two periods and a half
    EXPECT_EQ(lastSeen(), closed);
}

} // namespace
