/*
 * Exercises the request ring inside one process, often by reading or editing the shared header and
 * slots beside the public calls. A push fills the slot at its sequence number modulo the capacity
 * and then raises writeSeq; a drain walks from readSeq up to writeSeq, hands what decodes to the
 * handler and wipes the slot. Tests that must decide when a drain happens connect through
 * pollerConnect and call poll(); those about the event loop create an application before they
 * connect and turn it with spinUntil. Subscriptions are also counted in a table per domain, which
 * refCount reads.
 */
#include "core/ipc/RingQueue.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/ipc/RegistryLog.h"
#include "core/ipc/SignalSection.h"
#include "core/os/NamedMutex.h"
#include "core/os/ObjectNames.h"
#include "core/os/SharedSection.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLogCapture.h"
#include "support/JxStatusCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using jx::JxCoreApplication;
using jx::JxString;
namespace d = jx::ipc::detail;
using jx::ipc::ObjectAddress;
using jx::ipc::RingQueue;

namespace {

using Text10 = RingQueue<10, JxString>;
using Reply10 = RingQueue<10, std::uint64_t, bool, JxString, bool>;
using Request10 = RingQueue<10, std::uint64_t, std::uint32_t, JxString>;

class RingQueueTest : public IpcChannelTest {
protected:
    static void poll() { d::LoopPollerTestAccess::pollAll(); }
    // The poller form, whatever earlier tests left on this thread: connect where no
    // application is.
    template <class Q, class H>
    static jx::ipc::QueueSubscription pollerConnect(Q& q, H handler, bool drainAtStart)
    {
        // The join comes before sub is read, so the two threads do not race for it. The connect
        // must not throw here: an exception that leaves a std::thread's function ends the process.
        jx::ipc::QueueSubscription sub;
        std::thread([&] { sub = q.connect(std::move(handler), drainAtStart); }).join();
        return sub;
    }
    // The subscriber entry's count for this queue and subscriber object; 0 when absent.
    static std::uint32_t refCount(const JxString& queue, const JxString& client)
    {
        // The domain is the one in address_; the two have to change together, or each count would
        // read 0.
        auto subs = d::Subscribers::open("qdom");
        if (!subs) {
            return 0;
        }
        d::TableLock lock(subs, d::LockMode::Wait);
        auto* l = static_cast<d::SubscribersLayout*>(subs->data());
        // The count lies in shared memory, so it is cut to the capacity before it bounds the walk
        // over the entries.
        for (std::uint32_t i = 0; i < std::min(l->header.count, d::kSubscribersCapacity); ++i) {
            const auto& e = l->entries[i];
            const char* sig = e.signal;
            // An entry keeps two zero-terminated names back to back. With the queue "handles", 7
            // characters long, the subscriber's name begins at offset 8.
            const char* sub = sig + std::strlen(sig) + 1;
            if (queue == sig && client == sub) {
                return e.refCount;
            }
        }
        return 0;
    }
    // Writes a message straight into the next slot, as a foreign pusher would.
    static void writeRaw(d::QueueView v, const std::vector<std::uint8_t>& bytes, std::uint32_t len)
    {
        // The slot is complete before storeWriteSeq makes it visible to a drain. No mutex is taken
        // and no event is set, so nobody else may push meanwhile and the caller has to start the
        // drain. len is stored as given, even where it does not match the bytes, which is how
        // tests forge bad messages.
        const std::uint64_t s = v.header->writeSeq + 1;
        v.slot(s).seq = s;
        v.slot(s).len = len;
        std::memcpy(v.slot(s).data, bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
        d::storeWriteSeq(*v.header, s);
    }
    ObjectAddress address_{"qdom", "/obj"};
};

using Layout10 = jx::ipc::ShmQueueLayout<4096, 10>;

template <std::uint32_t N>
std::size_t layoutSize()
{
    return sizeof(jx::ipc::ShmQueueLayout<4096, N>);
}

TEST_F(RingQueueTest, LayoutSizesOfTheSixCapacities)
{
    // Each size is 4112 bytes per slot plus 104 fixed ones: 10 * 4112 + 104 = 41224 and 500 * 4112
    // + 104 = 2056104. They are written out as numbers because processes share this memory, and a
    // change of layout must not pass unnoticed.
    const std::pair<std::size_t, std::size_t> cases[] = {
        {layoutSize<10>(), 41224},   {layoutSize<25>(), 102904},  {layoutSize<50>(), 205704},
        {layoutSize<100>(), 411304}, {layoutSize<200>(), 822504}, {layoutSize<500>(), 2056104},
    };
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(offsetof(Layout10, slots), 40u);
}

TEST_F(RingQueueTest, FreshSectionAndFirstPush)
{
    Text10 q(&address_, "fresh");
    auto* l = q.mapping()->layout();
    EXPECT_EQ(l->header.magic, 0x51554531u);
    EXPECT_EQ(l->header.version, 1u);
    EXPECT_EQ(l->header.typeId, d::type_id<JxString>());
    EXPECT_EQ(l->header.writeSeq, 0u);
    EXPECT_EQ(q.sectionName(), d::signalShmName("qdom", "/obj", "fresh"));
    ASSERT_TRUE(q.push("ab"));
    // Sequence numbers start at 1, so the first message goes to slot 1; slot 0 is first used by
    // message 10.
    EXPECT_EQ(l->slots[1].seq, 1u);
    // A string is stored as a 4-byte length and its characters: 4 + 2 = 6. The comparison further
    // down skips those 4 bytes to reach "ab".
    EXPECT_EQ(l->slots[1].len, 6u);
    EXPECT_EQ(l->header.writeSeq, 1u);
    // A second opener sees the same bytes and changes none.
    Text10 again(&address_, "fresh");
    EXPECT_EQ(again.mapping()->layout()->header.writeSeq, 1u);
    EXPECT_EQ(std::memcmp(again.mapping()->layout()->slots[1].data + 4, "ab", 2), 0);
}

// A section counts as new when magic and version are both zero, and just then may an opener write
// its header. In the other cases the opener must throw and leave what it found, which the 77 in
// writeSeq makes visible.
TEST_F(RingQueueTest, OpeningRefusesOtherLayoutsTypesAndSmallerRings)
{
    struct Case {
        const char* name;
        std::uint32_t magic, version;
        const char* error; // null: initialised
    } cases[] = {
        {"ZeroZeroInitialises", 0, 0, nullptr},
        {"ZeroMagicVersionOne", 0, 1, "SHM layout mismatch (magic/version)"},
        {"VersionTwo", 0x51554531, 2, "SHM layout mismatch (magic/version)"},
        {"SignalSection", 0x53494731, 2, "SHM layout mismatch (magic/version)"},
    };
    using Mapping = jx::ipc::ShmMappingT<jx::ipc::ShmQueueLayout<4096, 10>>;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number gives each case a section of its own, so no header is left over from
        // the case before.
        const JxString name = JxString("jx_sig_qcase") + JxString::number(n++);
        jx::os::SharedSection raw;
        jx::os::SectionView view;
        std::string error;
        ASSERT_TRUE(raw.createOrOpen(name, layoutSize<10>()));
        ASSERT_TRUE(raw.map(0, view));
        auto* h = static_cast<d::QueueHeader*>(view.data());
        h->magic = c.magic;
        h->version = c.version;
        h->writeSeq = 77; // garbage behind a zero header
        try {
            auto m = Mapping::openOrCreate(name, 5);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(h->magic, 0x51554531u);
            // Initialising has to reset the counters too: a writeSeq of 77 left in place would
            // look like messages waiting in empty slots.
            EXPECT_EQ(h->writeSeq, 0u);
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_EQ(h->magic, c.magic);
            EXPECT_EQ(h->writeSeq, 77u);
        }
    }
    Text10 q(&address_, "typed");
    ASSERT_TRUE(q.push("x"));
    try {
        // The capacity is the same, so the size fits and the stored type id is what refuses this
        // opener.
        RingQueue<10, std::uint64_t> wrong(&address_, "typed");
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SHM type mismatch (subscriber/publisher types differ)");
    }
    try {
        // The types agree here, but 25 slots need 102904 bytes and the section was made with
        // 41224, so the mapping already fails.
        RingQueue<25, JxString> bigger(&address_, "typed");
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("cannot map shared section ", 0), 0u) << text;
        EXPECT_NE(text.find("made for a smaller layout"), std::string::npos) << text;
    }
    // The one message pushed before is still counted, so neither refused opener has initialised
    // the section anew.
    EXPECT_EQ(q.mapping()->layout()->header.writeSeq, 1u);
}

// A folder that another user could have made (open to others) is refused; the user must
// learn from the exception and the log what stands there and what to do, not only that
// a call failed.
TEST_F(RingQueueTest, ARefusedFolderTellsTheUserWhyAndWhatToDo)
{
    const std::string open = folder_ + "-open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // The mode given to mkdir is reduced by the process's umask; chmod sets 0777 exactly, as the
    // message checked below quotes it.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ::setenv("JX_OS_OBJECT_DIR", open.c_str(), 1);
    // The folder in use is remembered, so a changed environment variable takes effect after this
    // call. The same pair of steps at the end brings the fixture's folder back for the tests that
    // follow.
    jx::os::resetObjectFolder();
    d::resetRegistryFailureLog_();
    jx::test::JxLogCapture log;
    // rfind with position 0 asks whether the text begins with designed. The remaining checks want
    // the folder, its mode and the variable to set in the same message.
    auto expectReason = [&](const std::string& text, const char* designed) {
        EXPECT_EQ(text.rfind(designed, 0), 0u) << text;
        EXPECT_NE(text.find("object folder " + open + " is refused"), std::string::npos) << text;
        EXPECT_NE(text.find("mode 0777"), std::string::npos) << text;
        EXPECT_NE(text.find("JX_OS_OBJECT_DIR"), std::string::npos) << text;
    };
    try {
        Text10 q(&address_, "refused");
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        expectReason(e.what(), "cannot create or open shared section ");
    }
    try {
        auto mapping = jx::ipc::ShmMapping<4096>::openOrCreate("jx_sig_refused", 1);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        expectReason(e.what(), "cannot create or open shared section ");
    }
    // The registry reports the refusal with a null pointer and a log line, where the queue and the
    // mapping throw.
    EXPECT_EQ(d::Registry::open("qdom"), nullptr);
    bool logged = false;
    for (const std::string& line : log.lines()) {
        if (line.find("[jx.core.ipc.registry]") != std::string::npos) {
            expectReason(line.substr(line.find("cannot open")), "cannot open ");
            logged = true;
        }
    }
    EXPECT_TRUE(logged);
    ::setenv("JX_OS_OBJECT_DIR", folder_.c_str(), 1);
    jx::os::resetObjectFolder();
    // rmdir succeeds on an empty folder alone, so this also shows that nothing was created in the
    // refused one.
    ASSERT_EQ(::rmdir(open.c_str()), 0);
}

TEST_F(RingQueueTest, CompanionObjectsThatCannotBeMadeThrow)
{
    struct Case {
        const char* suffix;
        const char* kind;
    } cases[] = {{"_mtx", "mutex"}, {"_sem", "semaphore"}, {"_evt", "event"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        const JxString queue = JxString("blocked") + c.suffix;
        const std::string name = d::signalShmName("qdom", "/obj", queue) + c.suffix;
        jx::os::SharedSection squatter;
        std::string error;
        // A small section takes the name that the queue needs for its mutex, semaphore or event.
        // The suffix is also part of the queue's own name, so the cases do not disturb each other.
        ASSERT_TRUE(squatter.createOrOpen(name, 64));
        try {
            Text10 q(&address_, queue);
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("cannot create or open ") + c.kind + " " + name + ": " + name +
                                                 " already exists as another kind of object (section)");
        }
    }
}

TEST_F(RingQueueTest, LongNamesAreRefused)
{
    ObjectAddress longObject{"qdom", JxString(64, 'o')};
    EXPECT_THROW(Text10(&longObject, "q"), std::runtime_error);
    EXPECT_THROW(Text10(&address_, JxString(160, 'q')), std::runtime_error);
    // 150 characters are still accepted for the queue itself. The subscriber's name comes on top
    // when connecting, and with the 9 characters set here the two are too long together.
    Text10 q(&address_, JxString(150, 'q'));
    d::ScopedThreadClientId as(JxString(9, 'c'));
    try {
        auto sub = q.connect([](JxString) {});
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "IPC name too long");
    }
}

TEST_F(RingQueueTest, PushBoundsAndAFullRing)
{
    Text10 q(&address_, "bounds");
    auto* l = q.mapping()->layout();
    EXPECT_TRUE(q.push(JxString(4092, 'x'))); // 4 + 4092 = 4096
    EXPECT_EQ(l->slots[1].len, 4096u);
    // One character more makes 4 + 4093 = 4097 bytes. The checks that follow show a refused push
    // using up no sequence number and leaving slot 2 untouched.
    EXPECT_FALSE(q.push(JxString(4093, 'x')));
    EXPECT_EQ(l->header.writeSeq, 1u);
    EXPECT_EQ(l->slots[2].seq, 0u);
    // Starts at 1 for the message already in the ring. The limit of 100 ends the loop if the ring
    // should accept pushes without end.
    int accepted = 1;
    while (q.push("m") && accepted < 100) {
        ++accepted;
    }
    // All ten slots can be filled. None is kept free to tell full from empty, since the counters
    // keep rising and their difference, 10 or 0, says which it is.
    EXPECT_EQ(accepted, 10);
    EXPECT_EQ(l->header.writeSeq, 10u);
    EXPECT_FALSE(q.push(""));
    EXPECT_EQ(l->header.writeSeq, 10u);
}

// Two threads that fail at once, one on the full ring and one on a message too large for
// any slot, each read their own reason and text: a failure is the call's, not the queue's.
TEST_F(RingQueueTest, ConcurrentFailuresEachKeepTheirOwnText)
{
    Text10 q(&address_, "crossed");
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(q.push("fill"));
    }
    struct Case {
        JxString payload;
        jx::ipc::IpcFailure reason;
        const char* text;
    };
    // The ring is full for both threads, yet the second must get TooLarge: the size is judged
    // before the room. 5000 characters and their length need 5004 bytes.
    const Case cases[] = {
        {"one more", jx::ipc::IpcFailure::Full, "push: queue full"},
        {JxString(5000, 'x'), jx::ipc::IpcFailure::TooLarge, "push: payload larger than 4096 bytes"},
    };
    constexpr int kRounds = 2000;
    int wrong[2] = {0, 0};
    // Both threads wait here for each other, so that their calls overlap from the first round on.
    std::latch start(2);
    std::vector<std::thread> pushers;
    for (int t = 0; t < 2; ++t) {
        pushers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                const jx::ipc::IpcStatus s = q.push(cases[t].payload);
                // The condition as a whole decides between 1 and 0. Each thread adds to its own
                // element, and the sums are read after the join, so no lock is needed.
                wrong[t] += s.ok() || s.reason() != cases[t].reason || s.text() != cases[t].text ? 1 : 0;
            }
        });
    }
    for (std::thread& pusher : pushers) {
        pusher.join();
    }
    EXPECT_EQ(wrong[0], 0) << "full ring";
    EXPECT_EQ(wrong[1], 0) << "too large";
    EXPECT_EQ(q.view().header->writeSeq, 10u);
}

TEST_F(RingQueueTest, DrainDeliversInPushOrderAndWraps)
{
    Text10 q(&address_, "order");
    std::vector<JxString> got;
    auto sub = pollerConnect(q, [&](JxString s) { got.push_back(s); }, false);
    auto* l = q.mapping()->layout();
    ASSERT_TRUE(q.push("a"));
    ASSERT_TRUE(q.push("b"));
    ASSERT_TRUE(q.push("c"));
    poll();
    EXPECT_EQ(got, (std::vector<JxString>{"a", "b", "c"}));
    EXPECT_EQ(l->header.readSeq, l->header.writeSeq);
    // Messages 10, 20 and 30 land in slot 0.
    for (int round = 1; round <= 3; ++round) {
        // The text of each message equals its sequence number. Round 1 adds 4 to 10; rounds 2 and
        // 3 push ten each, which fills the ring exactly, so the poll at the end of a round has to
        // empty it before the next.
        while (l->header.writeSeq < static_cast<std::uint64_t>(round) * 10) {
            ASSERT_TRUE(q.push(JxString::number(static_cast<int>(l->header.writeSeq) + 1)));
        }
        EXPECT_EQ(l->slots[0].seq, static_cast<std::uint64_t>(round) * 10);
        poll();
    }
    // 3 from the first poll, then 7, 10 and 10.
    EXPECT_EQ(got.size(), 30u);
    EXPECT_EQ(got.back(), "30");
    EXPECT_EQ(got[9], "10");
}

TEST_F(RingQueueTest, ConsumedSlotsAreWiped)
{
    Text10 q(&address_, "wipe");
    JxString got;
    auto sub = pollerConnect(q, [&](JxString s) { got = s; }, false);
    ASSERT_TRUE(q.push("hunter2"));
    // A reference into the shared memory, not a copy, so the checks after the poll see what the
    // drain left there.
    auto& slot = q.mapping()->layout()->slots[1];
    poll();
    EXPECT_EQ(got, "hunter2");
    EXPECT_EQ(slot.seq, 1u);
    EXPECT_EQ(slot.len, 0u);
    const std::uint8_t zero[16] = {};
    // The message took 4 + 7 = 11 bytes, so 16 zero bytes cover it whole. The sequence number
    // stays in the slot; the length and the contents go.
    EXPECT_EQ(std::memcmp(slot.data, zero, sizeof zero), 0);
}

// A pusher takes back a message that no drain has taken: only that one, only while it
// waits, and only when its first bytes are what the pusher wrote.
TEST_F(RingQueueTest, WithdrawTakesBackOnlyAWaitingMessageOfItsOwn)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Request10 q(&address_, "withdraw");
    const std::uint64_t a = q.pushWithTail({}, 11, 1, "a").seq();
    const std::uint64_t b = q.pushWithTail({}, 12, 1, "b").seq();
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 2u);
    // The first eight bytes of a message hold its first argument with the lowest byte first, so 11
    // becomes an 11 and seven zeros. withdraw compares them to tell whose message is in the slot.
    const std::uint8_t headA[8] = {11}, headB[8] = {12};
    EXPECT_FALSE(q.withdraw(a, headB)) << "another message's head";
    // 0 is not a sequence number, since the first message has 1.
    EXPECT_FALSE(q.withdraw(0, headA));
    EXPECT_FALSE(q.withdraw(3, headA)) << "not pushed yet";
    EXPECT_TRUE(q.withdraw(a, headA));
    EXPECT_FALSE(q.withdraw(a, headA)) << "taken back already";
    // The slot keeps its place in the ring with length 0. The later drain cannot decode that and
    // passes over it, which is why just "b" arrives.
    EXPECT_EQ(q.view().slot(a).len, 0u);
    std::vector<JxString> got;
    // The true asks for a drain at the start, so "b" arrives although nothing is pushed after
    // connecting.
    auto sub = q.connect([&](std::uint64_t, std::uint32_t, JxString who) { got.push_back(who); }, true);
    ASSERT_TRUE(spinUntil(app, [&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<JxString>{"b"});
    EXPECT_FALSE(q.withdraw(b, headB)) << "drained";
}

// The bytes after the arguments reach a tail handler as they were pushed; the plain
// handler decodes the same message as ever; a tail that does not fit is left off.
TEST_F(RingQueueTest, TailsFollowTheArgumentsWhenTheyFit)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Request10 q(&address_, "tails");
    std::vector<std::pair<JxString, std::vector<std::uint8_t>>> tailed;
    std::vector<JxString> plain;
    auto withTail = q.connectWithTail(
        [&](std::span<const std::uint8_t> tail, std::uint64_t, std::uint32_t, JxString who) {
            tailed.emplace_back(who, std::vector<std::uint8_t>(tail.begin(), tail.end()));
        },
        true);
    const std::uint8_t extra[3] = {7, 8, 9};
    ASSERT_NE(q.pushWithTail(extra, 1, 1, "tailed").seq(), 0u);
    ASSERT_TRUE(q.push(2, 1, "bare"));
    // The arguments fill the slot by themselves: 8 + 4 + 4 + 4080 = 4096. No byte is left for the
    // three of the tail, and the message counts more than its tail.
    ASSERT_NE(q.pushWithTail(extra, 3, 1, JxString(4096 - 16, 'x')).seq(), 0u) << "sent without the tail";
    ASSERT_TRUE(spinUntil(app, [&] { return tailed.size() == 3; }));
    EXPECT_EQ(tailed[0], std::make_pair(JxString("tailed"), std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_EQ(tailed[1], std::make_pair(JxString("bare"), std::vector<std::uint8_t>{}));
    EXPECT_TRUE(tailed[2].second.empty());
    // The two handlers would drain the same ring, and a message taken by one is gone for the
    // other, so the first has to leave before the second connects.
    withTail.disconnect();
    auto bare = q.connect([&](std::uint64_t, std::uint32_t, JxString who) { plain.push_back(who); }, true);
    ASSERT_NE(q.pushWithTail(extra, 4, 1, "again").seq(), 0u);
    ASSERT_TRUE(spinUntil(app, [&] { return !plain.empty(); }));
    EXPECT_EQ(plain, std::vector<JxString>{"again"});
}

TEST_F(RingQueueTest, BadSlotsAreSkippedAndTheRestDelivered)
{
    struct Case {
        const char* name;
        bool wrongSeq;
        std::uint32_t len;
    } cases[] = {{"WrongSeq", true, 5}, {"LenPastCapacity", false, 4097}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text10 q(&address_, JxString("skip") + JxString::number(n++));
        std::vector<JxString> got;
        auto sub = pollerConnect(q, [&](JxString s) { got.push_back(s); }, false);
        ASSERT_TRUE(q.push("one"));
        ASSERT_TRUE(q.push("two"));
        ASSERT_TRUE(q.push("three"));
        auto& bad = q.mapping()->layout()->slots[2];
        if (c.wrongSeq) {
            // 12 belongs in slot 2 as well, since 12 modulo 10 is 2, but the drain is looking for
            // message 2 there and must not accept another one.
            bad.seq = 12;
        } else {
            bad.len = c.len;
        }
        poll();
        EXPECT_EQ(got, (std::vector<JxString>{"one", "three"}));
        // readSeq has to pass the bad slot; if it stopped there, that one message would block the
        // ring for good.
        EXPECT_EQ(q.mapping()->layout()->header.readSeq, 3u);
    }
}

TEST_F(RingQueueTest, ReplyPayloadsThatDoNotDecodeAreDropped)
{
    Reply10 q(&address_, "replies");
    std::vector<std::uint64_t> got;
    auto sub = pollerConnect(q, [&](std::uint64_t id, bool, JxString, bool) { got.push_back(id); }, false);
    // callId 7, ok 1, error "ab", value 1: 8 + 1 + 4 + 2 + 1 = 16 bytes.
    const std::vector<std::uint8_t> full = {7, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 'a', 'b', 1, 9, 9};
    struct Case {
        const char* name;
        std::uint32_t len;
        bool delivered;
    } cases[] = {
        {"CallIdOnly", 8, false},       {"StringPastTheEnd", 14, false}, {"NoValueByte", 15, false},
        {"Exact", 16, true},            {"ExtraBytes", 18, true},        {"ZeroLength", 0, false},
    };
    // The same bytes are sent with different lengths. At 14 the string wants two bytes after
    // offset 13 and one is left; at 15 the last bool is missing; at 18 the two surplus bytes are
    // ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        writeRaw(q.view(), full, c.len);
        poll();
        EXPECT_EQ(got.size(), c.delivered ? 1u : 0u);
        // A message that does not decode is used up all the same, so the next case starts with an
        // empty ring.
        EXPECT_EQ(q.view().header->readSeq, q.view().header->writeSeq);
    }
}

TEST_F(RingQueueTest, CorruptHeadersAreBoundedAndHealed)
{
    Text10 q(&address_, "corrupt");
    std::vector<JxString> got;
    auto sub = pollerConnect(q, [&](JxString s) { got.push_back(s); }, false);
    // A reference to the live header: each assignment below damages what the queue itself will
    // read next.
    d::QueueHeader& h = *q.view().header;
    // readSeq ahead of writeSeq: the push heals it and its message is delivered.
    h.writeSeq = 5;
    // With unsigned counters 5 - 50 would wrap to a huge number of waiting messages and the ring
    // would look full, so the push has to bring readSeq back first.
    h.readSeq = 50;
    ASSERT_TRUE(q.push("after"));
    EXPECT_EQ(h.writeSeq, 6u);
    poll();
    EXPECT_EQ(got, (std::vector<JxString>{"after"}));
    // The drain heals it on its own too.
    h.readSeq = 60;
    // Written past the queue, because a push would heal readSeq before the drain could meet it.
    writeRaw(q.view(), {0, 0, 0, 0}, 4);
    h.readSeq = 60;
    poll();
    EXPECT_EQ(h.readSeq, h.writeSeq);
    // writeSeq far ahead: one walk of at most N slots, then the ring works again.
    h.writeSeq = 1ull << 40;
    // Walking one by one up to 2^40 would take about a trillion steps while the loop stands still.
    // The drain looks at 10 slots at most and then sets readSeq to writeSeq.
    poll();
    EXPECT_EQ(h.readSeq, 1ull << 40);
    got.clear();
    ASSERT_TRUE(q.push("again"));
    poll();
    EXPECT_EQ(got, (std::vector<JxString>{"again"}));
}

TEST_F(RingQueueTest, EmptyDrainTakesNoLock)
{
    Text10 q(&address_, "empty");
    int calls = 0;
    auto sub = pollerConnect(q, [&](JxString) { ++calls; }, true);
    // The counter is shared by the queues of the process and earlier tests have raised it, so the
    // checks compare with this starting value.
    const std::uint64_t before = d::queueDrainLockCalls_();
    poll(); // the first pass takes the lock once, delivering nothing
    EXPECT_EQ(d::queueDrainLockCalls_(), before + 1);
    // With readSeq equal to writeSeq a pass can end before it asks for the mutex, so polling an
    // idle queue does not hold up its pushers.
    poll();
    poll();
    EXPECT_EQ(d::queueDrainLockCalls_(), before + 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(RingQueueTest, ThrowingHandlerLosesNothing)
{
    jx::test::JxLogCapture log;
    Text10 q(&address_, "throws");
    std::vector<JxString> got;
    auto sub = pollerConnect(q, 
        [&](JxString s) {
            got.push_back(s);
            if (s == "2") {
                throw std::runtime_error("boom");
            }
        },
        false);
    ASSERT_TRUE(q.push("1"));
    ASSERT_TRUE(q.push("2"));
    ASSERT_TRUE(q.push("3"));
    poll();
    EXPECT_EQ(got, (std::vector<JxString>{"1", "2", "3"}));
    // The exception stays inside the drain as a log line: "3" is still delivered in the same pass,
    // and the subscription goes on to take "4".
    EXPECT_TRUE(log.contains("IPC queue handler threw: boom"));
    ASSERT_TRUE(q.push("4"));
    poll();
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(RingQueueTest, LostTryLockIsRetriedOnALaterTurn)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Text10 q(&address_, "contended");
    std::vector<JxString> got;
    auto sub = q.connect([&](JxString s) { got.push_back(s); }, false);
    ASSERT_TRUE(q.push("first"));
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 1; }));
    // 0 at the start, 1 once the holder has the mutex, 2 when it may let go. Lock and unlock stay
    // in the one thread because a mutex is released by its owner.
    std::atomic<int> phase{0};
    std::thread holder([&] {
        jx::os::NamedMutex m;
        ASSERT_TRUE(m.createOrOpen(q.sectionName() + "_mtx"));
        (void)m.lock(jx::os::kInfinite).status;
        phase = 1;
        while (phase.load() != 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        (void)m.unlock();
    });
    while (phase.load() != 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A message written behind the holder's back, and one wake-up that loses the try-lock.
    writeRaw(q.view(), {6, 0, 0, 0, 's', 'e', 'c', 'o', 'n', 'd'}, 10);
    // writeRaw sets no event, so the wake-up is given by hand. A push could not be used here, as
    // it would wait for the mutex that the holder keeps.
    q.eventHandle().set();
    const auto before = d::queueDrainLockCalls_();
    // The counter also rises for an attempt that fails, and the mutex is not released before, so
    // the drain has certainly lost once. What delivers "second" afterwards is its own retry, since
    // no further event is set.
    ASSERT_TRUE(spinUntil(app, [&] { return d::queueDrainLockCalls_() > before; }));
    phase = 2;
    holder.join();
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 2; }));
    EXPECT_EQ(got[1], "second");
}

TEST_F(RingQueueTest, DispatcherFormDeliversOnTheConnectingThread)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Text10 q(&address_, "dispatch");
    std::vector<JxString> got;
    const auto me = std::this_thread::get_id();
    bool sameThread = true;
    auto sub = q.connect(
        [&](JxString s) {
            sameThread = sameThread && std::this_thread::get_id() == me;
            got.push_back(s);
        },
        true);
    // An application on the connecting thread leads to a watch in its dispatcher; without one
    // there is a poller task instead. The id of the form not used is 0.
    EXPECT_NE(sub.waitId(), 0u);
    EXPECT_EQ(sub.pollerTaskId(), 0u);
    EXPECT_EQ(sub.app(), &app);
    EXPECT_EQ(sub.clientName(), "");
    // Pushed from another thread, so that a handler run by the pusher itself would be noticed.
    std::thread([&] { ASSERT_TRUE(q.push("from afar")); }).join();
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 1; }));
    EXPECT_TRUE(sameThread);
}

TEST_F(RingQueueTest, HandleLifecycle)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Text10 q(&address_, "handles");
    // Two equal identities share one entry.
    auto a = q.connect([](JxString) {}, false);
    auto b = q.connect([](JxString) {}, false);
    EXPECT_EQ(refCount("handles", ""), 2u);
    b.disconnect();
    EXPECT_EQ(refCount("handles", ""), 1u);
    // Giving back twice must not take the count that belongs to the other handle.
    b.disconnect();
    EXPECT_EQ(refCount("handles", ""), 1u);
    EXPECT_EQ(b.app(), &app); // kept after disconnect
    EXPECT_FALSE(b.registered());
    // Self-assignment changes nothing; a move into a live handle gives the target back.
    auto& self = a;
    a = std::move(self);
    EXPECT_TRUE(a.registered());
    jx::ipc::QueueSubscription c;
    {
        // The name is read while connecting and kept by the subscription, so the entry stays under
        // "/c" after this scope has ended.
        d::ScopedThreadClientId as("/c");
        c = q.connect([](JxString) {}, false);
    }
    EXPECT_EQ(refCount("handles", "/c"), 1u);
    // The registration that a held until now is given back, which brings the count for the empty
    // name to 0. That of "/c" moves over and stays at 1, and c is left without anything to return.
    a = std::move(c);
    EXPECT_EQ(refCount("handles", ""), 0u);
    EXPECT_EQ(refCount("handles", "/c"), 1u);
    EXPECT_FALSE(c.registered());
    EXPECT_EQ(c.waitId(), 0u);
    // Through the remote object's holder: given back once.
    auto holder = std::make_shared<jx::JxRemoteObject::IpcSubscriptionHolder<jx::ipc::QueueSubscription>>(
        std::move(a));
    std::shared_ptr<jx::JxRemoteObject::IIpcSubscription> iface = holder;
    // iface is now the sole owner, so the calls below go through the interface alone. Its reset
    // after the disconnect destroys the handle, which must not give the entry back a second time.
    holder.reset();
    EXPECT_EQ(refCount("handles", "/c"), 1u);
    iface->disconnect();
    EXPECT_EQ(refCount("handles", "/c"), 0u);
    iface.reset();
}

// A heap handle given back through deleteHeld_, directly and as a shared reference's
// deleter: the entry goes once, and null is nothing.
TEST_F(RingQueueTest, DeleteHeldGivesTheHeapHandleBack)
{
    JxCoreApplication app;
    Text10 q(&address_, "held");
    // The empty name and "/s" make two separate entries, so each of the two ways of giving back
    // can be seen on its own.
    auto* bare = new jx::ipc::QueueSubscription(q.connect([](JxString) {}, false));
    std::shared_ptr<jx::ipc::QueueSubscription> shared;
    {
        d::ScopedThreadClientId as("/s");
        shared.reset(new jx::ipc::QueueSubscription(q.connect([](JxString) {}, false)),
                     &jx::ipc::QueueSubscriptionTestAccess::deleteHeld);
    }
    EXPECT_EQ(refCount("held", ""), 1u);
    EXPECT_EQ(refCount("held", "/s"), 1u);
    jx::ipc::QueueSubscriptionTestAccess::deleteHeld(bare);
    EXPECT_EQ(refCount("held", ""), 0u);
    shared.reset();
    EXPECT_EQ(refCount("held", "/s"), 0u);
    jx::ipc::QueueSubscriptionTestAccess::deleteHeld(nullptr);
}

TEST_F(RingQueueTest, PostedDrainRunsOnceAfterDisconnectAndOutlivesTheQueue)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    int calls = 0;
    jx::ipc::QueueSubscription sub;
    {
        Text10 q(&address_, "outlive");
        ASSERT_TRUE(q.push("early"));
        // The loop has not turned yet, so the first drain is still waiting when the queue object
        // is destroyed at the end of this block.
        sub = q.connect([&](JxString) { ++calls; }, true);
    }
    // The queue object is gone; the subscription's state keeps the section.
    Text10 pusher(&address_, "outlive");
    ASSERT_TRUE(pusher.push("late"));
    // "early" was in the ring before the connect and "late" came through a second queue object on
    // the same section, so both must reach the one handler.
    ASSERT_TRUE(spinUntil(app, [&] { return calls == 2; }));
    // A first drain posted before disconnect still runs, once.
    sub.disconnect();
    int second = 0;
    auto other = pusher.connect([&](JxString) { ++second; }, true);
    ASSERT_TRUE(pusher.push("x"));
    // Disconnected before the loop has turned, so "x" can reach the handler just through the drain
    // that connect had posted.
    other.disconnect();
    ASSERT_TRUE(spinUntil(app, [&] { return second == 1; }));
    // Another 30 ms of turning the loop give an unwanted second delivery the time to show.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    (void)spinUntil(app, [&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_EQ(second, 1);
}

// The counter belongs to the queue type's connect and lives as long as the process, so
// a type that only this test uses starts at "|1" and takes two numbers per run.
TEST_F(RingQueueTest, AnonymousPollerIdentitiesCount)
{
    using Only = RingQueue<25, JxString, std::uint32_t>;
    Only q(&address_, "anon");
    auto connectOne = [&] { return pollerConnect(q, [](JxString, std::uint32_t) {}, false); };
    auto a = connectOne();
    auto b = connectOne();
    // Without an application the subscriber gets a made-up name of prefix, process number, a bar
    // and a running number, so two pollers do not share an entry as two equal names in the
    // dispatcher form do.
    const JxString prefix = JxString("__rqsub__") + JxString::number(static_cast<long long>(me())) + "|";
    ASSERT_TRUE(a.clientName().startsWith(prefix)) << a.clientName();
    bool ok = false;
    const long long first = a.clientName().mid(static_cast<int>(prefix.size())).toLongLong(&ok);
    ASSERT_TRUE(ok) << a.clientName();
    EXPECT_EQ(first % 2, 1); // "|1" on the first run, "|3" on the second, ...
    EXPECT_EQ(b.clientName(), prefix + JxString::number(first + 1));
    EXPECT_NE(a.pollerTaskId(), 0u);
    EXPECT_EQ(a.waitId(), 0u);
    EXPECT_EQ(refCount("anon", a.clientName()), 1u);
}

TEST_F(RingQueueTest, RefusedWatchThrowsAndLeavesNoEntry)
{
    JxCoreApplication app;
    Text10 q(&address_, "refused");
    // A dispatcher that has been shut down accepts no new watch, so the connect fails at that
    // step.
    app.ioDispatcher().shutdown();
    try {
        auto sub = q.connect([](JxString) {}, true);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot watch event " + std::string(q.sectionName()) +
                                             "_evt: the loop's dispatcher refused it (shut down, or see its log)");
    }
    // A connect that throws hands out no handle that could give the entry back later, so it must
    // not leave one behind.
    EXPECT_EQ(refCount("refused", ""), 0u);
}

TEST_F(RingQueueTest, SubscriberCompanionsHeldByOtherKindsThrow)
{
    struct Case {
        const char* suffix;
        // Chooses the form of connect: with an application the dispatcher form, without one the
        // poller form. The mutex is tried with both.
        bool withApp;
        const char* error;
    } cases[] = {{"_evt", true, "cannot create or open event "},
                 {"_mtx", true, "cannot create or open mutex "},
                 {"_mtx", false, "cannot create or open mutex "}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const JxString queue = JxString("subblock") + JxString::number(n++);
        Text10 q(&address_, queue);
        // The queue keeps its handle; the name now belongs to a section.
        std::string file, error;
        ASSERT_TRUE(jx::os::objectFileName(std::string(q.sectionName() + c.suffix), file));
        // Removing the file takes away the name but not the object that the queue has open. The
        // section made next can therefore have the name, and the connect, which opens it anew,
        // meets the wrong kind.
        ASSERT_EQ(::unlink(objectPath(file).c_str()), 0);
        jx::os::SharedSection squatter;
        ASSERT_TRUE(jx::test::succeeded(squatter.createOrOpen(q.sectionName() + c.suffix, 64)));
        std::unique_ptr<JxCoreApplication> app;
        // Created after the queue and before the connect, which looks for an application at that
        // moment.
        if (c.withApp) {
            app = std::make_unique<JxCoreApplication>();
        }
        try {
            auto sub = q.connect([](JxString) {}, true);
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error + std::string(q.sectionName() + c.suffix) + ": " +
                                                 std::string(q.sectionName() + c.suffix) +
                                                 " already exists as another kind of object (section)");
        }
        EXPECT_EQ(refCount(queue, ""), 0u);
    }
}

TEST_F(RingQueueTest, DisconnectAfterTheApplicationIsGone)
{
    jx::ipc::QueueSubscription sub;
    auto q = std::make_unique<Text10>(&address_, "appgone");
    {
        JxCoreApplication app;
        sub = q->connect([](JxString) {}, false);
        EXPECT_EQ(refCount("appgone", ""), 1u);
    }
    // The subscription notices the end of its application and returns null, where a plain
    // disconnect with the application still alive keeps the pointer.
    EXPECT_EQ(sub.app(), nullptr);
    sub.disconnect(); // no unwatch through a freed application
    // The entry in the table does not depend on the application, so it is given back all the same.
    EXPECT_EQ(refCount("appgone", ""), 0u);
}

TEST_F(RingQueueTest, ExpiryThenDisconnectKeepsANewerRegistration)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Text10 q(&address_, "brief");
    // The last argument lets the registration end by itself after 20 ms; the wait below sees its
    // entry go without a disconnect.
    auto first = q.connect([](JxString) {}, false, 20);
    ASSERT_TRUE(spinUntil(app, [&] { return refCount("brief", "") == 0; }));
    auto second = q.connect([](JxString) {}, false);
    // Both handles use the empty name and so the same entry. The first has lost its share through
    // the expiry, and taking one off now would remove the registration of the second.
    first.disconnect();
    EXPECT_EQ(refCount("brief", ""), 1u);
}

} // namespace
