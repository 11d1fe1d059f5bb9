#include "core/ipc/RegistryTables.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/SweepLooks.h"
#include "core/os/Time.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

using jx::JxString;
namespace d = jx::ipc::detail;

class RegistryTablesTest : public IpcTest {};

TEST_F(RegistryTablesTest, CopyAndAppendFixedStrings)
{
    char field[8];
    std::memset(field, 'z', sizeof field);
    d::copyFixedString(field, sizeof field, "abcdefghij"); // cut to 7 bytes and a NUL
    EXPECT_EQ(d::fixedText(field, sizeof field), "abcdefg");
    d::copyFixedString(field, sizeof field, "ab");
    EXPECT_EQ(std::string(field, 8), std::string("ab\0defg\0", 8)); // leftovers stay after the NUL
    d::appendFixedString(field, sizeof field, "XYZW");
    EXPECT_EQ(d::fixedText(field + 3, 5), "XYZW");
    d::copyFixedString(field, sizeof field, "abcdef");
    d::appendFixedString(field, sizeof field, "XYZ"); // only "" fits after "abcdef\0"
    EXPECT_EQ(field[7], '\0');
    std::memset(field, 'q', sizeof field);
    d::appendFixedString(field, sizeof field, "X"); // no NUL: terminated at the end, no room
    EXPECT_EQ(field[7], '\0');
    EXPECT_EQ(field[6], 'q');
    d::copyFixedString(nullptr, 4, "x");
    d::copyFixedString(field, 0, "x");
}

TEST_F(RegistryTablesTest, StalenessRule)
{
    const std::uint64_t now = 100000;
    struct Case {
        const char* name;
        std::uint32_t pid;
        std::uint64_t lastSeen;
        bool timestamped;
        bool stale;
        int stamp = 0; // 0: none kept; 1: the process's own; -1: another process's
    } cases[] = {
        {"TickZero", me(), 0, true, true},
        {"Future", me(), now + 5000, true, false},
        {"Silent15000", me(), now - 15000, true, false},
        {"Silent15001ButAlive", me(), now - 15001, true, false},
        {"Silent15001NoMarker", me(), now - 15001, false, false},
        {"OtherLiveLongSilent", 1, now - 600000, true, false}, // pid 1 lives
        {"DeadPid", kNoSuchPid, now, true, true},
        {"PidZero", 0, now, false, true},
        {"OwnStamp", me(), now, true, false, 1},
        {"OurPidOfAnEarlierProcess", me(), now, true, true, -1},
        {"OtherLiveStamped", 1, now - 600000, true, false, 1},
        {"OtherPidHandedOn", 1, now, true, true, -1},
        {"DeadStamped", kNoSuchPid, now, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t own = d::startStamp(c.pid);
        const std::uint32_t stamp = c.stamp == 0 ? 0 : c.stamp == 1 ? own : own + 1;
        EXPECT_EQ(d::isStaleRecord(c.pid, c.lastSeen, now, c.timestamped, stamp), c.stale);
    }
    EXPECT_NE(d::startStamp(me()), 0u);
    EXPECT_EQ(d::ownStartStamp(), d::startStamp(me()));
    EXPECT_EQ(d::startStamp(kNoSuchPid), 0u);
    EXPECT_TRUE(d::ownerLost(1, me(), now, now, d::startStamp(1) + 1)); // pid 1 is not who registered
    EXPECT_FALSE(d::ownerLost(1, me(), now, now, d::startStamp(1)));
    EXPECT_EQ(d::processLiveness(0), 1);
    EXPECT_EQ(d::processLiveness(kNoSuchPid), 1);
    EXPECT_EQ(d::processLiveness(me()), 0);
    // Take-over: an alive foreign owner keeps the entry however long it was silent.
    EXPECT_FALSE(d::ownerLost(1, me(), now - 15000, now)); // pid 1 lives
    EXPECT_FALSE(d::ownerLost(1, me(), now - 15001, now));
    EXPECT_FALSE(d::ownerLost(1, me(), now - 600000, now));
    EXPECT_TRUE(d::silentTooLong(now - 15001, now));
    EXPECT_FALSE(d::silentTooLong(now - 15000, now));
    EXPECT_FALSE(d::silentTooLong(0, now));
    EXPECT_FALSE(d::ownerLost(1, me(), 0, now));
    EXPECT_FALSE(d::ownerLost(1, me(), now + 10, now));
    EXPECT_TRUE(d::ownerLost(me(), me(), now, now));
    EXPECT_TRUE(d::ownerLost(kNoSuchPid, me(), now, now));
}

// A subscriber's stamp follows its two texts where there is room, survives a rewrite of
// the same texts, and is absent (0) where the texts fill the field; the texts read as
// before. An apps slot, which has no stamp, is another process's when its tick is older
// than the start of the process that has the pid now.
TEST_F(RegistryTablesTest, StampsBesideThePid)
{
    const std::uint32_t own = d::ownStartStamp();
    struct Case {
        const char* name;
        std::string signal, subscriberObject;
        bool stamped;
    } cases[] = {
        {"Short", "sig", "", true},
        {"WithObject", "sig", "client-7", true},
        {"JustFits", std::string(150, 's'), "abc", true},   // 150 + 1 + 3 + 1, then 5
        {"NoRoom", std::string(151, 's'), "abc", false},    // one byte short
        {"FilledBySignal", std::string(200, 's'), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JxString domain = JxString("stamp") + c.name;
        EXPECT_TRUE(d::Subscribers::addSubscriber(domain, "/o", JxString(c.signal), me(), JxString(c.subscriberObject)));
        EXPECT_TRUE(d::Subscribers::addSubscriber(domain, "/o", JxString(c.signal), me(), JxString(c.subscriberObject)));
        auto t = d::Subscribers::open(domain);
        ASSERT_TRUE(t);
        auto* l = static_cast<d::SubscribersLayout*>(t->data());
        ASSERT_EQ(l->header.count, 1u);
        const d::SubscriberEntry& e = l->entries[0];
        EXPECT_EQ(e.refCount, 2u);
        EXPECT_EQ(d::subscriberStamp(e), c.stamped ? own : 0u);
        const JxString signal = d::fixedText(e.signal, sizeof e.signal);
        EXPECT_EQ(std::string(signal), c.signal.substr(0, 159));
        std::vector<std::uint32_t> pids;
        d::Subscribers::subscriberPids(domain, "/o", signal, pids);
        EXPECT_EQ(pids, std::vector<std::uint32_t>{me()});
    }
    const std::uint64_t now = jx::os::tickMs();
    EXPECT_FALSE(d::tickPredatesProcess(me(), now));
    const std::uint64_t started = jx::os::processStartTickMs(me());
    ASSERT_GT(started, 10u);
    EXPECT_LE(started, now);
    EXPECT_TRUE(d::tickPredatesProcess(me(), started - 10)); // a slot left before we started
    EXPECT_FALSE(d::tickPredatesProcess(me(), started));
    EXPECT_FALSE(d::tickPredatesProcess(kNoSuchPid, 1)); // unknown start: no judgement
}

TEST_F(RegistryTablesTest, OpenInitialisesAndCaches)
{
    auto table = d::Registry::open("dom");
    ASSERT_TRUE(table);
    EXPECT_EQ(table, d::Registry::open("dom"));
    auto* layout = static_cast<d::RegistryLayout*>(table->data());
    EXPECT_EQ(layout->header.magic, 0x52454731u);
    EXPECT_EQ(layout->header.version, 3u);
    EXPECT_EQ(layout->header.count, 0u);
    EXPECT_EQ(layout->growth.capacity, d::kGrowingTableFirst); // a domain starts small
    EXPECT_EQ(layout->growth.generation, 0u);
    EXPECT_EQ(layout->header.timestampsMarker, 0x544D5331u);
    unsigned char raw[4];
    std::memcpy(raw, layout, 4);
    EXPECT_EQ(raw[0], 0x31); // "REG1" stored little-endian: the '1' first
    EXPECT_EQ(d::Registry::segmentName("my dom"), "jx_ipc_registry_my_dom");
    EXPECT_EQ(d::Subscribers::mutexName("x"), "jx_ipc_subs_x_mtx");
    EXPECT_EQ(d::AppsTable::segmentName(), "jx_ipc_registry");
    EXPECT_EQ(d::AppsTable::mutexName(), "jx_ipc_registry_mtx");
}

TEST_F(RegistryTablesTest, HeaderCheckResetsForeignAndMarkerlessTables)
{
    struct Case {
        const char* name;
        std::uint32_t magic, version, marker;
        bool kept;
    } cases[] = {
        {"Valid", 0x53554231, 4, 0x544D5331, true},
        {"OtherMagic", 0x52454731, 4, 0x544D5331, false},
        {"OldVersion", 0x53554231, 1, 0x544D5331, false}, // the 512-entry table
        {"NoChangeCount", 0x53554231, 2, 0x544D5331, false},
        {"FixedSize", 0x53554231, 3, 0x544D5331, false}, // 10240 entries, never grown
        {"NoMarker", 0x53554231, 4, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JxString domain = JxString("h") + JxString::number(n++);
        auto holder = d::Subscribers::open(domain); // keeps the section while we reopen
        ASSERT_TRUE(holder);
        auto* l = static_cast<d::SubscribersLayout*>(holder->data());
        l->header = {c.magic, c.version, 1, c.marker};
        l->entries[0].keyHash = 42;
        // A process opening the table for the first time checks the header.
        d::resetTableCaches_();
        auto t = d::Subscribers::open(domain);
        ASSERT_TRUE(t);
        auto* l2 = static_cast<d::SubscribersLayout*>(t->data());
        EXPECT_EQ(l2->header.magic, 0x53554231u);
        EXPECT_EQ(l2->header.version, 4u);
        EXPECT_EQ(l2->header.timestampsMarker, 0x544D5331u);
        EXPECT_EQ(l2->growth.capacity, d::kGrowingTableFirst);
        EXPECT_EQ(l2->header.count, c.kept ? 1u : 0u);
        EXPECT_EQ(l2->entries[0].keyHash, c.kept ? 42u : 0u);
    }
}

TEST_F(RegistryTablesTest, SwapRemovalAndWildCounts)
{
    auto t = d::Registry::open("swap");
    ASSERT_TRUE(t);
    auto* l = static_cast<d::RegistryLayout*>(t->data());
    for (std::uint32_t i = 0; i < 3; ++i) {
        l->entries[i].hash = 100 + i;
    }
    l->header.count = 3;
    d::RegistryTablesTestAccess::removeAt(l, 0); // the last moves into slot 0
    EXPECT_EQ(l->header.count, 2u);
    EXPECT_EQ(l->entries[0].hash, 102u);
    d::RegistryTablesTestAccess::removeAt(l, 1); // the last: only the count drops
    EXPECT_EQ(l->header.count, 1u);
    EXPECT_EQ(l->entries[0].hash, 102u);
    d::RegistryTablesTestAccess::removeAt(l, 5); // past count: nothing
    EXPECT_EQ(l->header.count, 1u);

    // A count far above the capacity: clamped before the copy, which stays inside.
    // The capacity is the section's (a domain's table starts small).
    const std::uint32_t capacity = t->capacity();
    ASSERT_EQ(capacity, l->growth.capacity);
    l->header.count = 0xfffffff0u;
    l->entries[capacity - 1].hash = 7;
    d::RegistryTablesTestAccess::removeAt(l, 3);
    EXPECT_EQ(l->header.count, capacity - 1);
    EXPECT_EQ(l->entries[3].hash, 7u);
    // Every sweep clamps too: all entries have pid 0 and go, without leaving the table.
    l->header.count = 100000;
    d::RegistryTablesTestAccess::sweepStale(l, jx::os::tickMs());
    EXPECT_EQ(l->header.count, 0u);

    auto s = d::Subscribers::open("swap");
    auto* sl = static_cast<d::SubscribersLayout*>(s->data());
    sl->header.count = 0x80000000u;
    d::RegistryTablesTestAccess::sweepStale(sl, jx::os::tickMs());
    EXPECT_EQ(sl->header.count, 0u);

    auto a = d::AppsTable::open();
    auto* al = static_cast<d::AppsLayout*>(a->data());
    al->header.count = 1000;
    for (auto& e : al->entries) {
        e.pidCount = 0xffffffffu; // wild, and every slot pid 0: dead
    }
    d::RegistryTablesTestAccess::sweepStale(al, jx::os::tickMs());
    EXPECT_EQ(al->header.count, 0u);
    d::RegistryTablesTestAccess::sweepStale(static_cast<d::AppsLayout*>(nullptr), 0);
}

TEST_F(RegistryTablesTest, AppsSweepDropsSlotsOneByOne)
{
    auto a = d::AppsTable::open();
    ASSERT_TRUE(a);
    auto* l = static_cast<d::AppsLayout*>(a->data());
    const std::uint64_t now = jx::os::tickMs();
    l->header.count = 2;
    l->entries[0] = {};
    l->entries[0].domainHash = 1;
    l->entries[0].pidCount = 3;
    l->entries[0].pids[0] = kNoSuchPid;
    l->entries[0].pids[1] = me();
    l->entries[0].pids[2] = kNoSuchPid - 1;
    for (auto& t : l->entries[0].pidLastSeenMs) {
        t = now;
    }
    l->entries[1] = {};
    l->entries[1].domainHash = 2;
    l->entries[1].pidCount = 1;
    l->entries[1].pids[0] = kNoSuchPid;
    l->entries[1].pidLastSeenMs[0] = now;
    d::RegistryTablesTestAccess::sweepStale(l, now);
    ASSERT_EQ(l->header.count, 1u); // the second entry lost its only slot
    EXPECT_EQ(l->entries[0].domainHash, 1u);
    ASSERT_EQ(l->entries[0].pidCount, 1u);
    EXPECT_EQ(l->entries[0].pids[0], me());
}

// A domain's pid slots are swept every beat by their holders. A process that holds none
// and gets none leaves them alone while their ticks are fresh: a thousand such processes
// asking about the same slots each beat was a core's tenth. A stale tick, a free slot or
// a slot of its own makes it sweep (the slots here are of dead pids: asked about, they go).
TEST_F(RegistryTablesTest, AppsBeatOfAProcessWithoutASlotAsksNothingWhileTicksAreFresh)
{
    auto a = d::AppsTable::open();
    ASSERT_TRUE(a);
    auto* l = static_cast<d::AppsLayout*>(a->data());
    const JxString domain("slots"); // few share it: a stale tick makes every beat sweep
    struct Case {
        const char* name;
        std::uint32_t slots;
        bool oneStale;
        bool oneOurs;
        bool sweeps;
    } cases[] = {
        {"FullAndFresh", d::kAppsPidSlots, false, false, false},
        {"FullOneStale", d::kAppsPidSlots, true, false, true},
        {"FullOneOurs", d::kAppsPidSlots, false, true, true},
        {"RoomLeft", d::kAppsPidSlots - 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t now = jx::os::tickMs();
        l->header.count = 1;
        l->entries[0] = {};
        l->entries[0].domainHash = d::hash64(domain);
        l->entries[0].pidCount = c.slots;
        for (std::uint32_t j = 0; j < c.slots; ++j) {
            l->entries[0].pids[j] = kNoSuchPid - j;
            l->entries[0].pidLastSeenMs[j] = c.oneStale && j == 0 ? now - 10000 : now;
        }
        if (c.oneOurs) {
            l->entries[0].pids[c.slots - 1] = me();
        }
        const std::uint64_t before = d::livenessChecks_();
        d::AppsTable::heartbeat(domain);
        const std::uint64_t asked = d::livenessChecks_() - before;
        if (c.sweeps) {
            EXPECT_GE(asked, 1u);
            ASSERT_EQ(l->header.count, 1u);
            ASSERT_EQ(l->entries[0].pidCount, 1u); // the dead went, we came in
            EXPECT_EQ(l->entries[0].pids[0], me());
        } else {
            EXPECT_EQ(asked, 0u);
            EXPECT_EQ(l->entries[0].pidCount, c.slots);
        }
    }
}

// The channel table's owners are few, but every process of the domain beats on it: a
// subscriber's beat sweeps it as often as it sweeps the subscribers table, in turns among
// all the domain's subscriber processes, so that a thousand of them do not each ask about
// the owners every beat. Where few share the domain every beat still sweeps.
TEST_F(RegistryTablesTest, ChannelSweepsAreSharedOutAmongTheDomainsSubscribers)
{
    struct Case {
        const char* domain;
        std::uint32_t subscriberProcesses;
        int beats;
        std::uint64_t minAsks, maxAsks;
    } cases[] = {{"few", 0, 1, 1, 1}, {"crowd", 1000, 200, 0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        const JxString domain(c.domain);
        if (c.subscriberProcesses > 0) {
            auto s = d::Subscribers::open(domain);
            ASSERT_TRUE(s);
            auto* sl = d::RegistryTablesTestAccess::grownTo<d::SubscribersLayout>(s, c.subscriberProcesses);
            sl->header.count = c.subscriberProcesses;
            for (std::uint32_t i = 0; i < c.subscriberProcesses; ++i) {
                sl->entries[i] = {};
                sl->entries[i].keyHash = i + 1;
                sl->entries[i].pid = kNoSuchPid - i;
                sl->entries[i].refCount = 1;
                sl->entries[i].lastSeenMs = jx::os::tickMs();
            }
            d::Subscribers::heartbeat(domain); // counts the processes
            sl->header.count = 0;              // its own sweeps ask nothing from here on
        }
        auto r = d::Registry::open(domain);
        ASSERT_TRUE(r);
        auto* l = static_cast<d::RegistryLayout*>(r->data());
        l->header.count = 1;
        l->entries[0] = {};
        l->entries[0].hash = 1;
        l->entries[0].ownerPid = 1; // lives: asked about, it stays
        l->entries[0].lastSeenMs = jx::os::tickMs();
        const std::uint64_t before = d::livenessChecks_();
        for (int i = 0; i < c.beats; ++i) {
            d::Registry::heartbeat(domain);
        }
        const std::uint64_t asked = d::livenessChecks_() - before;
        EXPECT_GE(asked, c.minAsks);
        EXPECT_LE(asked, c.maxAsks);
        EXPECT_EQ(l->header.count, 1u);
    }
}

// A sweep of a large table asks the system about a bounded number of processes whose
// entries are fresh (every process of the table sweeps, so between them they still look
// at each), and about every one whose tick looks stale; a small table asks about all.
TEST_F(RegistryTablesTest, SweepAsksAboutFewFreshProcessesOfALargeTable)
{
    auto s = d::Subscribers::open("many");
    ASSERT_TRUE(s);
    auto* l = d::RegistryTablesTestAccess::grownTo<d::SubscribersLayout>(s, 400);
    const std::uint64_t now = jx::os::tickMs();
    struct Case {
        std::uint32_t entries;
        std::uint32_t staleTicks; // the first ones are 10 s old
        std::uint64_t maxAsks;
    } cases[] = {{400, 0, d::SweepLooks::kFreshAsks}, {400, 50, d::SweepLooks::kFreshAsks + 50}, {20, 0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.staleTicks) + " stale");
        l->header.count = c.entries;
        for (std::uint32_t i = 0; i < c.entries; ++i) {
            l->entries[i] = {};
            l->entries[i].keyHash = i + 1;
            l->entries[i].pid = kNoSuchPid - i; // dead: any entry asked about goes
            l->entries[i].refCount = 1;
            l->entries[i].lastSeenMs = i < c.staleTicks ? now - 10000 : now;
        }
        const std::uint64_t before = d::livenessChecks_();
        d::RegistryTablesTestAccess::sweepStale(l, now);
        const std::uint64_t asked = d::livenessChecks_() - before;
        EXPECT_LE(asked, c.maxAsks);
        EXPECT_GE(asked, c.entries <= d::SweepLooks::kAskAllUpTo ? c.entries : c.staleTicks);
        EXPECT_EQ(l->header.count, c.entries - asked); // what was asked about went
    }
}

namespace {

// What the looks keep about a live process holds only while that very process runs: a
// kill ends it at once, whatever the number.
TEST_F(RegistryTablesTest, KnownProcessesAreForgottenWhenTheyEnd)
{
    jx::test::Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startIpcPeer(peer, {"subscribe", "kp", "/a", "s", "u64", "0"}));
    const auto pid = static_cast<std::uint32_t>(peer.pid());
    EXPECT_EQ(d::processLiveness(pid), 0);
    const std::uint32_t stamp = d::startStamp(pid);
    EXPECT_NE(stamp, 0u);
    for (int i = 0; i < 3; ++i) { // kept: the same answers
        EXPECT_EQ(d::processLiveness(pid), 0);
        EXPECT_EQ(d::startStamp(pid), stamp);
        EXPECT_FALSE(d::tickPredatesProcess(pid, jx::os::tickMs()));
    }
    peer.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(peer.wait(status));
    EXPECT_EQ(d::processLiveness(pid), 1);
    EXPECT_EQ(d::startStamp(pid), 0u);
}

} // namespace
