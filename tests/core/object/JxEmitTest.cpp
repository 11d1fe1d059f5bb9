/*
 * Checks how an emission reaches its slots: in what order, with which arguments, on which thread,
 * and what still arrives when a sender, receiver or connection goes away midway. Tests connect
 * lambdas that write to local variables, emit, and compare. Objects belong to the thread record
 * attached where they are built, so a record scope has to be opened before them. LoopThread runs
 * its tasks by itself, while a bare record holds them until takePendingTasks hands them to the
 * test.
 */
#include "core/object/JxObject.h"

#include "ObjectTestAccess.h"
#include "ObjectTestSupport.h"
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

using jx::JxObject;
using jx::JxString;
using jxtest::LoopThread;
using jxtest::Receiver;
using jxtest::ScopedHooks;
using jxtest::Sender;
using jxtest::spinUntil;

TEST(JxObjectEmitTest, ByNameRunsBeforeByKeyInConnectionOrder)
{
    Sender s;
    std::vector<std::string> order;
    JxObject::connect(&s, &Sender::valueChanged, [&](int v) { order.push_back("key1 " + std::to_string(v)); });
    // Connected second yet expected first: an emission serves the by-name links before the keyed
    // ones, and within the keyed step key1 and key2 keep their connection order.
    s.connect("valueChanged", [&](int v) { order.push_back("name " + std::to_string(v)); });
    JxObject::connect(&s, &Sender::valueChanged, [&](int v) { order.push_back("key2 " + std::to_string(v)); });
    s.valueChanged(7);
    EXPECT_EQ(order, (std::vector<std::string>{"name 7", "key1 7", "key2 7"}));
}

TEST(JxObjectEmitTest, DisconnectInsideASlotDoesNotStopALaterConnection)
{
    Sender s;
    Receiver later;
    int laterRuns = 0;
    // Runs first and cuts the link that the same ping has yet to serve. The links were gathered
    // before this slot ran, so that ping still counts 1; the next finds the link gone and adds
    // nothing.
    JxObject::connect(&s, &Sender::ping, [&] { JxObject::disconnect(&s, &later); });
    JxObject::connect(&s, &Sender::ping, &later, [&] { ++laterRuns; });
    s.ping();
    EXPECT_EQ(laterRuns, 1);
    s.ping();
    EXPECT_EQ(laterRuns, 1);
}

TEST(JxObjectEmitTest, AConnectionMadeDuringAnEmissionWaitsForTheNext)
{
    Sender s;
    int added = 0;
    bool once = false;
    JxObject::connect(&s, &Sender::ping, [&] {
        if (!once) {
            once = true;
            JxObject::connect(&s, &Sender::ping, [&] { ++added; });
        }
    });
    s.ping();
    EXPECT_EQ(added, 0);
    s.ping();
    EXPECT_EQ(added, 1);
}

TEST(JxObjectEmitTest, ASlotThatDestroysALaterReceiverStopsThatDelivery)
{
    Sender s;
    auto* victim = new Receiver;
    int victimRuns = 0;
    // Unlike a disconnect, the receiver's death cancels a delivery still ahead in the running
    // emission. The test emits just once, as another ping would delete victim again.
    JxObject::connect(&s, &Sender::ping, [&] { delete victim; });
    JxObject::connect(&s, &Sender::ping, victim, [&] { ++victimRuns; });
    s.ping();
    EXPECT_EQ(victimRuns, 0);
}

TEST(JxObjectEmitTest, ASenderDestroyedByItsOwnSlotSkipsTheKeyStep)
{
    auto* s = new Sender;
    int keyRuns = 0, laterNameRuns = 0;
    // After this slot the sender is gone, so the test reads only local counters from then on.
    s->connect("ping", [s] { delete s; });
    s->connect("ping", [&] { ++laterNameRuns; }); // same step: still delivered
    JxObject::connect(s, &Sender::ping, [&] { ++keyRuns; });
    s->ping();
    EXPECT_EQ(laterNameRuns, 1);
    EXPECT_EQ(keyRuns, 0);
}

TEST(JxObjectEmitTest, AThrowingSlotEndsTheEmission)
{
    Sender s;
    int after = 0;
    // By-name slots run first, so the exception leaves ping before the keyed slot gets its turn.
    s.connect("ping", [] { throw std::runtime_error("boom"); });
    JxObject::connect(&s, &Sender::ping, [&] { ++after; });
    EXPECT_THROW(s.ping(), std::runtime_error);
    EXPECT_EQ(after, 0);

    Sender t;
    JxObject::connect(&t, &Sender::ping, std::function<void()>());
    EXPECT_THROW(t.ping(), std::bad_function_call);
}

TEST(JxObjectEmitTest, SlotsOfAnotherSignatureAreSkipped)
{
    Sender s;
    int boolRuns = 0, intRuns = 0;
    // By-name links are matched on argument type with no conversion from bool to int, so this slot
    // is passed over. The expected 2 is one by-name bool run plus one keyed run.
    s.connect("flagged", [&](int) { ++intRuns; });
    s.connect("flagged", [&](bool b) { boolRuns += b ? 1 : 0; });
    JxObject::connect(&s, &Sender::flagged, [&](bool b) { boolRuns += b ? 1 : 0; }); // const bool& -> bool
    s.flagged(true);
    EXPECT_EQ(intRuns, 0);
    EXPECT_EQ(boolRuns, 2);
}

TEST(JxObjectEmitTest, ByNameSlotsTakingConstReferencesAreCalled)
{
    Sender s;
    Receiver r;
    std::vector<std::string> seen;
    s.connect("textChanged", [&](const JxString& t) { seen.push_back("free " + t); });
    s.connect("textChanged", &r, [&](const JxString& t) { seen.push_back("receiver " + t); });
    // The signal's int fits both this form and the plain int slot of the first test.
    s.connect("valueChanged", [&](const int& v) { seen.push_back("int " + std::to_string(v)); });
    s.textChanged(JxString("a"));
    s.valueChanged(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"free a", "receiver a", "int 3"}));
}

TEST(JxObjectEmitTest, SlotsGetTheirOwnCopies)
{
    Sender s;
    std::vector<JxString> seen;
    JxObject::connect(&s, &Sender::textChanged, [&](JxString t) {
        // Changes the slot's own parameter; were the argument shared between slots, seen[1] would
        // carry the extra mark too.
        t += "!";
        seen.push_back(t);
    });
    JxObject::connect(&s, &Sender::textChanged, [&](JxString t) { seen.push_back(t); });
    const JxString text("a fairly long text that does not fit a short buffer");
    s.textChanged(text);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], text);
    EXPECT_EQ(seen[0], text + "!");
}

TEST(JxObjectEmitTest, CurrentSenderIsSetAndNullDuringDestroyed)
{
    Receiver r;
    auto* s = new Sender;
    JxObject* seenPing = nullptr;
    // Starts non-null, so the final null can only come from the destroyed slot having run.
    JxObject* seenDestroyed = s;
    JxObject::connect(s, &Sender::ping, &r, [&] { seenPing = r.currentSender(); });
    JxObject::connect(s, &JxObject::destroyed, &r, [&] { seenDestroyed = r.currentSender(); });
    s->ping();
    EXPECT_EQ(seenPing, s);
    delete s;
    EXPECT_EQ(seenDestroyed, nullptr);
}

TEST(JxObjectEmitTest, UnknownTypeValuesBehaveAsAuto)
{
    Sender s;
    Receiver r;
    int runs = 0;
    JxObject::connect(&s, &Sender::ping, &r, [&] { ++runs; }, 7);
    s.ping();
    EXPECT_EQ(runs, 1);
}

TEST(JxObjectEmitTest, QueuedToOwnThreadRunsLaterFromTheQueue)
{
    // Attached before s and r are built, which binds them to it. The record runs nothing on its
    // own, so the delivery waits until the test calls it.
    jx::atomic::Thread record("MainThread");
    jx::test::JxThreadRecordScope attached(record);
    Sender s;
    Receiver r;
    int runs = 0;
    JxObject::connect(&s, &Sender::valueChanged, &r, [&](int v) { runs += v; }, jx::QueuedConnection);
    s.valueChanged(3);
    EXPECT_EQ(runs, 0);
    JxObject::disconnect(&s, &r); // a delivery already handed on still runs
    auto tasks = jx::atomic::ThreadTestAccess::takePendingTasks(record);
    ASSERT_EQ(tasks.size(), 1u);
    tasks[0]();
    EXPECT_EQ(runs, 3);
}

TEST(JxObjectEmitTest, QueuedDeliveryChecksTheReceiverBySerial)
{
    jx::atomic::Thread record("MainThread");
    jx::test::JxThreadRecordScope attached(record);
    Sender s;
    auto* r = new Receiver;
    int runs = 0;
    JxObject::connect(&s, &Sender::ping, r, [&] { ++runs; }, jx::QueuedConnection);
    s.ping();
    delete r;
    auto* other = new Receiver; // likely at the same address: must not be taken for r
    auto tasks = jx::atomic::ThreadTestAccess::takePendingTasks(record);
    ASSERT_EQ(tasks.size(), 1u);
    tasks[0]();
    EXPECT_EQ(runs, 0);
    // A receiver keeps its last sender after a delivery, so null shows that the task did not take
    // the newcomer for r.
    EXPECT_EQ(other->currentSender(), nullptr);
    delete other;
}

TEST(JxObjectEmitTest, QueuedDeliveryAfterTheSenderDiedRunsWithNullSender)
{
    jx::atomic::Thread record("MainThread");
    jx::test::JxThreadRecordScope attached(record);
    Receiver r;
    auto* s = new Sender;
    // Preset to the sender, so a final null shows both that the slot ran and that it was given no
    // sender.
    JxObject* seen = s;
    JxObject::connect(s, &Sender::ping, &r, [&] { seen = r.currentSender(); }, jx::QueuedConnection);
    s->ping();
    delete s;
    for (auto& t : jx::atomic::ThreadTestAccess::takePendingTasks(record))
        t();
    EXPECT_EQ(seen, nullptr);
}

TEST(JxObjectEmitTest, AutoAcrossThreadsQueuesToTheReceiversThread)
{
    ScopedHooks hooks;
    LoopThread loop;
    auto* r = loop.call([] { return new Receiver; });
    Sender s; // no record on this thread
    // Written on the loop's thread and polled here, hence atomic; zero means the slot has not run
    // yet.
    std::atomic<std::uint32_t> ranOn{0};
    JxObject::connect(&s, &Sender::ping, r, [&] { ranOn = jx::os::currentThreadId(); });
    s.ping();
    ASSERT_TRUE(spinUntil([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), loop.osId());

    // From a thread with its own record, too.
    ranOn = 0;
    jx::atomic::Thread mine("MainThread");
    jx::test::JxThreadRecordScope attached(mine);
    s.ping();
    ASSERT_TRUE(spinUntil([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), loop.osId());
    attached.detach();
    loop.call([r] { delete r; });
}

TEST(JxObjectEmitTest, AutoRunsAtOnceOnTheReceiversOwnThreadWhateverTheSendersAffinity)
{
    ScopedHooks hooks;
    LoopThread loop;
    jx::atomic::Thread mine("MainThread");
    jx::test::JxThreadRecordScope attached(mine);
    Sender s; // bound to this thread
    auto* r = loop.call([] { return new Receiver; });
    std::uint32_t ranOn = 0;
    bool insideEmission = false;
    JxObject::connect(&s, &Sender::ping, r, [&] { ranOn = jx::os::currentThreadId(); });
    loop.call([&] {
        s.ping();
        // Read within the same loop task as the ping. A queued delivery could not have run yet, as
        // the loop is still busy here, so a non-zero id means an inline call.
        insideEmission = ranOn != 0;
    });
    EXPECT_TRUE(insideEmission);
    EXPECT_EQ(ranOn, loop.osId());

    // A receiver on this thread, emitted from the loop: queued here, not run there.
    Receiver local;
    int localRuns = 0;
    JxObject::connect(&s, &Sender::valueChanged, &local, [&](int) { ++localRuns; });
    loop.call([&] { s.valueChanged(1); });
    EXPECT_EQ(localRuns, 0);
    for (auto& t : jx::atomic::ThreadTestAccess::takePendingTasks(mine))
        t();
    EXPECT_EQ(localRuns, 1);
    loop.call([r] { delete r; });
}

TEST(JxObjectEmitTest, BlockingQueuedWaitsForTheSlotOnItsThread)
{
    ScopedHooks hooks;
    LoopThread loop;
    auto* r = loop.call([] { return new Receiver; });
    Sender s;
    // A plain integer will do: the emitter is blocked until the slot has finished, so it reads the
    // value after the write.
    std::uint32_t ranOn = 0;
    JxObject::connect(&s, &Sender::ping, r, [&] { ranOn = jx::os::currentThreadId(); },
                      jx::BlockingQueuedConnection);
    s.ping();
    EXPECT_EQ(ranOn, loop.osId()); // visible as soon as the emission returns

    // On the receiver's own thread it runs inline instead of waiting for itself.
    ranOn = 0;
    loop.call([&] { s.ping(); });
    EXPECT_EQ(ranOn, loop.osId());
    loop.call([r] { delete r; });
}

TEST(JxObjectEmitTest, BlockingQueuedToAStoppedThreadRunsInline)
{
    jx::atomic::Thread idle("Idle"); // never running
    Sender s;
    std::uint32_t ranOn = 0;
    {
        std::thread([&] {
            auto* r = [&] {
                // Covers only the construction, which binds r to idle; the helper thread has no
                // record afterwards.
                jx::test::JxThreadRecordScope attached(idle);
                return new Receiver;
            }();
            JxObject::connect(&s, &Sender::ping, r, [&] { ranOn = jx::os::currentThreadId(); },
                              jx::BlockingQueuedConnection);
            // Nothing serves idle, so a wait for it would never end; the slot is called on the
            // emitting thread instead.
            std::thread([&] { s.ping(); }).join();
            delete r;
        }).join();
    }
    EXPECT_NE(ranOn, 0u);
}

TEST(JxObjectEmitTest, BlockingQueuedCarriesTheSlotsExceptionBackToTheEmitter)
{
    ScopedHooks hooks;
    LoopThread loop;
    auto* r = loop.call([] { return new Receiver; });
    Sender s;
    JxObject::connect(&s, &Sender::ping, r, [] { throw std::runtime_error("slot failed"); },
                      jx::BlockingQueuedConnection);
    // Returns instead of hanging, and the emitter gets what the slot threw.
    EXPECT_THROW(s.ping(), std::runtime_error);
    // Acts as a barrier: once it returns, the loop has got past the delivery and would have
    // counted a failure.
    loop.call([] {});
    EXPECT_EQ(loop.failedTasks.load(), 0); // not reported a second time on the target
    loop.call([r] { delete r; });
}

TEST(JxObjectEmitTest, BlockingQueuedReleasesTheWaiterWhenTheTaskIsDropped)
{
    auto record = std::make_unique<jx::atomic::Thread>("NoApplication");
    record->setRunning(true); // running, but posts stay pending: no application
    record->setOsThreadId(1);
    Sender s;
    // Bind r to the record by creating it there.
    JxObject* bound = nullptr;
    std::thread([&] {
        jx::test::JxThreadRecordScope attached(*record);
        bound = new Receiver;
    }).join();
    record->setOsThreadId(1);
    bool ran = false;
    JxObject::connect(&s, &Sender::ping, static_cast<Receiver*>(bound), [&] { ran = true; },
                      jx::BlockingQueuedConnection);
    // The ping blocks until its task is run or destroyed, so on this thread the code that drops
    // the task would never be reached.
    std::thread emitter([&] { s.ping(); });
    // Taking the tasks also drops them: the returned list is a temporary, destroyed uncalled once
    // its size is compared. The poll repeats because the emitter may not have posted yet.
    ASSERT_TRUE(spinUntil([&] { return jx::atomic::ThreadTestAccess::takePendingTasks(*record).size() == 1; }));
    emitter.join(); // the dropped task released it
    EXPECT_FALSE(ran);
    delete bound;
}

// A first slot deletes a receiver and makes another at the same address: the dead
// receiver's later connection must not run on the newcomer, whatever its type, while
// the newcomer's own connections are delivered.
TEST(JxObjectEmitTest, ANewObjectAtADeadReceiversAddressGetsNoneOfItsDeliveries)
{
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"Auto", jx::AutoConnection},
        {"Direct", jx::DirectConnection},
        {"Queued", jx::QueuedConnection},
        {"BlockingQueued", jx::BlockingQueuedConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jx::atomic::Thread record("MainThread");
        jx::test::JxThreadRecordScope attached(record);
        // Matters for the queued type; inline calls leave nothing pending.
        auto runPending = [&] {
            for (auto& task : jx::atomic::ThreadTestAccess::takePendingTasks(record))
                task();
        };
        // One storage, so that the newcomer takes the dead one's address in every build
        // (a sanitizer's allocator would not hand the freed block back at once).
        alignas(Receiver) unsigned char storage[sizeof(Receiver)];
        auto* first = new (storage) Receiver;
        Receiver* second = nullptr;
        Sender s;
        int firstRuns = 0, secondRuns = 0;
        JxObject::connect(&s, &Sender::ping, [&] {
            // Swaps the receivers during the first ping only, before the link to first, connected
            // later, is served.
            if (second == nullptr) {
                first->~Receiver();
                second = new (storage) Receiver;
            }
        });
        JxObject::connect(&s, &Sender::ping, first, [&] { ++firstRuns; }, c.type);
        s.ping();
        runPending();
        // Makes sure the address really was reused, since the checks below mean little otherwise.
        ASSERT_EQ(static_cast<JxObject*>(second), static_cast<JxObject*>(first));
        EXPECT_EQ(firstRuns, 0);
        EXPECT_EQ(second->currentSender(), nullptr);
        EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(*second, &s), 0);

        // Same address and type, but made for the living newcomer: it has to arrive, which shows
        // that the refusal is tied to the dead object and not to its address.
        JxObject::connect(&s, &Sender::ping, second, [&] { ++secondRuns; }, c.type);
        s.ping();
        runPending();
        EXPECT_EQ(secondRuns, 1);
        EXPECT_EQ(firstRuns, 0);
        EXPECT_EQ(second->currentSender(), &s);
        // An object placed in storage is ended by calling its destructor, not by delete; this also
        // removes its link from the sender.
        second->~Receiver();
        EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 1u); // the receiver-less first slot
    }
}

// A parent's "childAdded" handler connects to the child while the child is being built on
// its thread, and another thread emits then: the child is already bound to its thread, so
// the Auto delivery is queued there instead of running on the emitting thread.
TEST(JxObjectEmitTest, AChildSeenDuringItsConstructionAlreadyHasItsThread)
{
    ScopedHooks hooks;
    LoopThread loop;
    Sender s; // no record on this thread
    auto* parent = loop.call([] { return new JxObject; });
    std::atomic<std::uint32_t> ranOn{0};
    JxObject::connect(parent, &JxObject::childAdded, [&](JxObject* child) {
        EXPECT_EQ(child->thread(), loop.record());
        JxObject::connect(&s, &Sender::ping, child, [&] { ranOn = jx::os::currentThreadId(); });
        // Runs while the loop is still inside the child's constructor, so the queued slot can run
        // only after construction has ended; hence the polling below.
        std::thread([&] { s.ping(); }).join();
    });
    loop.call([parent] { return new JxObject(parent); });
    ASSERT_TRUE(spinUntil([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), loop.osId());
    loop.call([parent] { delete parent; });
}
