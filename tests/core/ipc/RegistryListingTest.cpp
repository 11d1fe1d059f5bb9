// The registry listing in one process (plus a peer that proves the mutex is free).
#include "core/ipc/RegistryListing.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/IpcTypeId.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/os/Time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <stdexcept>

using jx::JxString;
using jx::test::Child;
namespace d = jx::ipc::detail;

namespace {

// Seeds domain tables in shared memory, then checks what listing, interface lookup, pid lookup and
// stale checks read back from them. Data goes in either through registerSignal, which also lists
// the registry-change channel that ownEntries takes out again, or as raw entries that fillTable
// writes under a TableLock. The table is the only state the steps of a test share, and the tests
// that touch one use domain names of their own. A lock taken here must be gone before the listing
// runs, since the listing takes the registry mutex itself.
class RegistryListingTest : public IpcTest {
protected:
    static void add(const JxString& domain, const JxString& object, const JxString& signal, std::uint64_t typeId = 7)
    {
        d::Registry::registerSignal(domain, object, signal, d::signalShmName(domain, object, signal), typeId, "u64");
    }
    // Without the registry-change channel that announcing a registration opens.
    static jx::JxJsonArray ownEntries(const jx::JxJsonArray& snapshot)
    {
        jx::JxJsonArray out;
        for (const jx::JxJsonValue& v : snapshot) {
            // One add() in a new domain leaves two entries, so a check for a size of 1 would see 2
            // without this filter.
            if (v.asObject().value("object").toString() != d::reservedObjectName()) {
                out.append(v);
            }
        }
        return out;
    }
    // Writes count entries owned by this process straight into the table, and the header
    // count given (which may pass the capacity).
    static void fillTable(const JxString& domain, std::uint32_t count, std::uint32_t headerCount)
    {
        auto mapping = d::Registry::open(domain);
        ASSERT_TRUE(mapping);
        // Growing comes before the writes, so that slots up to count - 1 exist; the pointer is
        // that of the grown table.
        auto* table = d::RegistryTablesTestAccess::grownTo<d::RegistryLayout>(mapping, count);
        d::TableLock lock(mapping, d::LockMode::Wait);
        for (std::uint32_t i = 0; i < count; ++i) {
            d::RegistryEntry& e = table->entries[i];
            // The zeroes also end the signal text, as the memcpy below copies no NUL, and leave
            // ownerStart at 0, which means that no start stamp was kept.
            std::memset(&e, 0, sizeof e);
            e.hash = i + 1;
            // A live owner and a fresh tick keep the entry through the sweep that a snapshot
            // makes.
            e.ownerPid = me();
            e.lastSeenMs = jx::os::tickMs();
            const std::string signal = "ch" + std::to_string(i);
            std::memcpy(e.signal, signal.data(), signal.size());
        }
        table->header.count = headerCount;
    }
};

} // namespace

TEST_F(RegistryListingTest, SnapshotListsEveryFieldUnderItsKey)
{
    add("snap", "/agent", "state", 0x1234);
    const jx::JxJsonArray snapshot = ownEntries(d::registrySnapshot("snap"));
    ASSERT_EQ(snapshot.size(), 1u);
    ASSERT_TRUE(snapshot[0].isObject());
    const jx::JxJsonObject& o = snapshot[0].asObject();
    std::vector<std::string> keys;
    for (const auto& member : o) {
        keys.push_back(member.first);
    }
    // The comparison is exact, order included, so an added, missing or renamed key fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"domain", "hash", "lastSeenMs", "object", "pid", "shmName", "signal",
                                              "typeId", "typeName"}));
    // The 64-bit ids are listed as 16 hex digits, zero-padded: 0x1234 becomes 0000000000001234. A
    // JSON double could not hold them all exactly, being exact only up to 2^53.
    EXPECT_EQ(o.value("hash").toString(), d::toHex16(d::hash64(d::channelKeyText("snap", "/agent", "state"))));
    EXPECT_EQ(o.value("typeId").toString(), "0000000000001234");
    EXPECT_TRUE(o.value("pid").isInteger() && !o.value("pid").isDouble());
    EXPECT_EQ(o.value("pid").toLongLong(), static_cast<long long>(me()));
    EXPECT_TRUE(o.value("lastSeenMs").isDouble());
    EXPECT_GT(o.value("lastSeenMs").toDouble(), 0.0);
    EXPECT_EQ(o.value("shmName").toString(), d::signalShmName("snap", "/agent", "state"));
    EXPECT_EQ(o.value("domain").toString(), "snap");
    EXPECT_EQ(o.value("object").toString(), "/agent");
    EXPECT_EQ(o.value("signal").toString(), "state");
    EXPECT_EQ(o.value("typeName").toString(), "u64");
}

TEST_F(RegistryListingTest, UnopenedDomainGivesAnEmptySnapshot)
{
    // The unfiltered snapshot is checked, so this also shows that listing a domain registers
    // nothing in it, not even the registry-change channel.
    EXPECT_TRUE(d::registrySnapshot("fresh").empty());
}

TEST_F(RegistryListingTest, HeaderCountAboveTheCapacityListsTheCapacity)
{
    // A table grown to hold 256 entries; a header count past them lists the 256.
    fillTable("many", 256, 300);
    const jx::JxJsonArray snapshot = d::registrySnapshot("many");
    ASSERT_EQ(snapshot.size(), 256u);
    // Slot 255 is the last one that exists. Finding ch255 there shows that the cut to the capacity
    // loses no entry, while the 44 further ones the header claims are never listed.
    EXPECT_EQ(snapshot[255].asObject().value("signal").toString(), "ch255");
}

TEST_F(RegistryListingTest, EntryTextsStopAtTheFieldAndTheFirstNul)
{
    d::RegistryEntry e;
    // With every byte set to x the text fields hold no NUL, so only the field's size can end the
    // text.
    std::memset(&e, 'x', sizeof e);
    // The pid is listed as a signed 32-bit value: 0x80000005 is 2147483653, less 4294967296 gives
    // -2147483643.
    e.ownerPid = 0x80000005u;
    std::memcpy(e.object, "ab\0cd", 5);
    const jx::JxJsonObject o = d::registryEntryJson(e).toObject();
    EXPECT_EQ(o.value("pid").toLongLong(), -2147483643LL); // listed as such
    EXPECT_EQ(o.value("object").toString(), "ab");
    EXPECT_EQ(o.value("shmName").toString(), std::string(sizeof e.shmName, 'x'));
    EXPECT_EQ(o.value("typeName").toString(), std::string(sizeof e.typeName, 'x'));
}

TEST_F(RegistryListingTest, RpcChannelMethodFollowsTheCapacity)
{
    // The capacity must be present and all digits, and everything after the bar that follows it is
    // the method, further bars included: 8|a/b|c gives a/b|c. An empty result stands for a channel
    // that names no method.
    const std::pair<const char*, const char*> cases[] = {
        {"__rpc__|100|name", "name"}, {"__rpc__|8|a/b|c", "a/b|c"}, {"__rpc__|name", ""},
        {"__rpc__||name", ""},        {"__rpc__|10x|name", ""},     {"__rpc_ret__|100|name|7", ""},
        {"state", ""},                {"__rpc__|100|", ""},
    };
    for (const auto& [signal, method] : cases) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(d::rpcChannelMethod(signal), method);
    }
}

TEST_F(RegistryListingTest, FindObjectsByInterfaceNeedsEveryMethod)
{
    add("itf", "ab", "__rpc__|100|a", 1);
    add("itf", "ab", "__rpc__|100|b", 2);
    add("itf", "abc", "__rpc__|100|a", 1);
    add("itf", "abc", "__rpc__|100|b", 2);
    add("itf", "abc", "__rpc__|100|c", 3);
    add("itf", "abd", "__rpc__|100|a", 1);
    add("itf", "abd", "__rpc__|100|b", 99); // another type id for b
    add("itf", "abd", "__rpc__|100|d", 4);
    // With no RPC channel this object is not listed even for the empty interface, which every
    // object with a method satisfies.
    add("itf", "plain", "state", 1);
    add("itf", "abc", "__rpc_ret__|100|a|1", 1);
    using List = std::vector<JxString>;
    struct Case {
        std::vector<d::InterfaceMethod> interface;
        bool matchTypeIds;
        List paths;
    };
    // Paths are domain/object, and the order in which the methods are asked for does not matter.
    // Without type ids, a and b are found on all three objects; with them abd drops out, as its b
    // has id 99 and not 2. Asking for d as well leaves only abd, and with type ids nothing, again
    // because of its b.
    const Case cases[] = {
        {{{"a", 1}, {"b", 2}}, false, {"itf/ab", "itf/abc", "itf/abd"}},
        {{{"b", 2}, {"a", 1}}, true, {"itf/ab", "itf/abc"}},
        {{{"a", 1}, {"b", 2}, {"d", 4}}, false, {"itf/abd"}},
        {{{"a", 1}, {"b", 2}, {"d", 4}}, true, {}},
        {{{"a", 1}, {"b", 5}, {"b", 2}}, true, {"itf/ab", "itf/abc"}}, // the later record wins
        {{}, true, {"itf/ab", "itf/abc", "itf/abd"}},
        {{{"e", 1}}, false, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d::findObjectsByInterface("itf", cases[i].interface, cases[i].matchTypeIds), cases[i].paths);
    }
    EXPECT_TRUE(d::findObjectsByInterface("", {}, false).empty());
}

TEST_F(RegistryListingTest, ObjectServedOnlyHereHasNoRemotePid)
{
    jx::JxRemoteObject object("own", "", "rpc");
    (void)object.exposeRpc("yes", [] { return true; });
    // 0 means that no other process serves the object. An empty object or domain name gives the
    // same 0.
    EXPECT_EQ(d::findRemotePid("own", "rpc"), 0u);
    EXPECT_EQ(d::findRemotePid("own", ""), 0u);
    EXPECT_EQ(d::findRemotePid("", "rpc"), 0u);
}

TEST_F(RegistryListingTest, SnapshotFailingPartWayReleasesTheMutex)
{
    add("fail", "o", "s");
    // The visitor runs while the registry mutex is held, so the exception has to release it on its
    // way out.
    EXPECT_THROW((void)d::visitRegistryEntries_("fail",
                                                [](const d::RegistryEntry*, std::uint32_t) {
                                                    throw std::runtime_error("copy failed");
                                                }),
                 std::runtime_error);
    // A peer process takes the same mutex and reports "held" only once it has it. The wait of five
    // seconds turns a mutex that was not released into a failure instead of a hang.
    Child holder(JX_IPC_PEER);
    ASSERT_TRUE(holder.start({"hold", "registry", "fail"}));
    std::string line;
    ASSERT_TRUE(holder.readLine(line, std::chrono::seconds(5))) << "the registry mutex is still held";
    EXPECT_EQ(line, "held");
    // The peer must let go before the last snapshot, which needs the mutex too. That snapshot then
    // shows that the entry outlived the failed visit.
    ASSERT_TRUE(holder.writeLine("release"));
    ASSERT_TRUE(holder.readLine(line));
    EXPECT_EQ(line, "released");
    EXPECT_EQ(ownEntries(d::registrySnapshot("fail")).size(), 1u);
}

TEST_F(RegistryListingTest, SnapshotSweepsEntriesOfDeadOwners)
{
    fillTable("dead", 3, 3);
    {
        // The inner scope ends the lock before the snapshot asks for the same mutex. The dead
        // owner is put in the middle slot, so the sweep has a live entry on either side to keep.
        auto mapping = d::Registry::open("dead");
        d::TableLock lock(mapping, d::LockMode::Wait);
        static_cast<d::RegistryLayout*>(mapping->data())->entries[1].ownerPid = kNoSuchPid;
    }
    const jx::JxJsonArray snapshot = d::registrySnapshot("dead");
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot[0].asObject().value("signal").toString(), "ch0");
    EXPECT_EQ(snapshot[1].asObject().value("signal").toString(), "ch2"); // the last took its place
}

TEST_F(RegistryListingTest, StaleEntryCheckNeedsNoLock)
{
    const std::uint64_t now = jx::os::tickMs();
    struct Case {
        std::uint32_t pid;
        std::uint64_t lastSeenMs;
        bool stale;
        int stamp = 0; // 0: none kept; 1: the owner's own; -1: another process's
    };
    // A pid of 0, a dead pid or a tick of 0 makes an entry stale, however fresh the rest is. A
    // live owner silent for 20 seconds is not stale, unless its start stamp differs. The
    // comparison with 20000 keeps the unsigned subtraction from wrapping on a small tick.
    const Case cases[] = {
        {me(), now, false},           {0, now, true},
        {me(), 0, true},              {me(), now > 20000 ? now - 20000 : 0, false}, // alive: silence alone is no staleness
        {kNoSuchPid, now, true},      {static_cast<std::uint32_t>(::getppid()), now, false},
        {static_cast<std::uint32_t>(::getppid()), now > 20000 ? now - 20000 : 1, false},
        {0x80000005u, now, true},
        {static_cast<std::uint32_t>(::getppid()), now, false, 1},
        {static_cast<std::uint32_t>(::getppid()), now, true, -1}, // its pid went to another process
        {me(), now, false, 1},
        {me(), now, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        d::RegistryEntry e{};
        e.ownerPid = c.pid;
        e.lastSeenMs = c.lastSeenMs;
        const std::uint32_t own = d::startStamp(c.pid);
        // A stamp one above the real one stands for a pid that now belongs to another process.
        // With 0 there is nothing to compare, and the pid and tick alone decide.
        e.ownerStart = c.stamp == 0 ? 0 : c.stamp == 1 ? own : own + 1;
        EXPECT_EQ(d::anyStaleEntry_({e}), c.stale);
        if (c.stamp != 0) {
            // The same owner twice: one look at the process, both judged alike.
            EXPECT_EQ(d::anyStaleEntry_({e, e}), c.stale);
        }
    }
    EXPECT_FALSE(d::anyStaleEntry_({}));
}
