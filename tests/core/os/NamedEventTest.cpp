/*
 * Tests named events and semaphores through several handles, threads and child processes that meet
 * on one name. The first opener creates the object and sets its mode and state; later openers join
 * it as it is, and the name goes with the last holder or when an owner removes it. Each object is
 * a file at objectPath(name), so some tests look for that file or map its header to read the sync
 * word directly. A wait(0) serves as the probe throughout: it never blocks, but on an auto-reset
 * event or a semaphore a successful probe also uses up what it found.
 */
#include "core/os/NamedEvent.h"

#include "OsTestSupport.h"
#include "core/os/NamedSemaphore.h"
#include "support/JxTestTime.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

using jx::os::EventReset;
using jx::os::EventState;
using jx::os::WaitStatus;
using jx::os::test::Child;

class NamedEventTest : public jx::os::test::ObjectFolderTest {};

TEST_F(NamedEventTest, AutoResetIsConsumedByOneWaitManualStaysSet)
{
    std::string error;
    jx::os::NamedEvent autoEv, manualEv;
    ASSERT_TRUE(jx::test::succeeded(autoEv.createOrOpen("auto", EventReset::Auto, EventState::Signalled)));
    ASSERT_TRUE(jx::test::succeeded(manualEv.createOrOpen("manual", EventReset::Manual, EventState::NotSignalled)));
    // The initial Signalled state counts as one set: the first wait takes it and the second finds
    // nothing.
    EXPECT_EQ(jx::test::keepText(autoEv.wait(0), error).status, WaitStatus::Signalled);
    EXPECT_EQ(jx::test::keepText(autoEv.wait(0), error).status, WaitStatus::TimedOut);
    manualEv.set();
    EXPECT_EQ(jx::test::keepText(manualEv.wait(0), error).status, WaitStatus::Signalled);
    EXPECT_EQ(jx::test::keepText(manualEv.wait(0), error).status, WaitStatus::Signalled);
    manualEv.reset();
    EXPECT_EQ(jx::test::keepText(manualEv.wait(0), error).status, WaitStatus::TimedOut);
}

// A damaged auto-reset word (any value, with or without the sleepers bit) is one set:
// one take clears it, and the sleepers bit stays for those who announced it.
TEST_F(NamedEventTest, DamagedAutoResetWordCostsOneWake)
{
    const std::uint32_t kWords[] = {0x7FFFFFFFu, 0xFFFFFFFFu, 2u, 0x80000005u};
    for (const std::uint32_t damaged : kWords) {
        SCOPED_TRACE(damaged);
        std::string error;
        jx::os::NamedEvent ev;
        ASSERT_TRUE(jx::test::succeeded(ev.createOrOpen("damaged", EventReset::Auto, EventState::NotSignalled)));
        // Maps the same file the event uses. MAP_SHARED makes the store below visible to the
        // event, and the mapping outlives the descriptor, which can be closed at once.
        const int fd = ::open(objectPath("damaged").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        void* map = ::mmap(nullptr, jx::os::detail::kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(map, MAP_FAILED);
        auto& word = static_cast<jx::os::detail::ObjectHeader*>(map)->sync.word;
        word.store(damaged);
        // The take must clear the value as a whole and not count it down: a word of 2 lowered by
        // one would still be set, and the second wait would succeed as well.
        EXPECT_EQ(jx::test::keepText(ev.wait(0), error).status, WaitStatus::Signalled);
        EXPECT_EQ(word.load(), damaged & jx::os::detail::kSleepersBit);
        EXPECT_EQ(jx::test::keepText(ev.wait(0), error).status, WaitStatus::TimedOut);
        ::munmap(map, jx::os::detail::kHeaderBytes);
        ev.close();
    }
}

TEST_F(NamedEventTest, OpeningKeepsTheExistingModeAndState)
{
    std::string error;
    jx::os::NamedEvent first, second;
    ASSERT_TRUE(jx::test::keepText(first.createOrOpen("ev", EventReset::Manual, EventState::Signalled), error));
    // The mode and state asked for here are ignored, since the object exists. Had Auto won, the
    // first of the two waits below would have used up the signal.
    ASSERT_TRUE(jx::test::keepText(second.createOrOpen("ev", EventReset::Auto, EventState::NotSignalled), error));
    EXPECT_EQ(second.creation(), jx::os::Creation::OpenedExisting);
    EXPECT_TRUE(second.isManualReset());
    EXPECT_EQ(jx::test::keepText(second.wait(0), error).status, WaitStatus::Signalled);
    EXPECT_EQ(jx::test::keepText(first.wait(0), error).status, WaitStatus::Signalled);
}

// The notifying side opens only: a name nobody holds stays absent from the folder.
TEST_F(NamedEventTest, OpenExistingNeverCreates)
{
    std::string error;
    jx::os::NamedEvent notifier;
    // keepText passes the result on and leaves its message in error, which the next check reads.
    EXPECT_FALSE(jx::test::keepText(notifier.openExisting("absent"), error));
    EXPECT_EQ(error, "absent does not exist");
    EXPECT_FALSE(notifier.isOpen());
    EXPECT_NE(::access(objectPath("absent").c_str(), F_OK), 0);

    jx::os::NamedEvent watched;
    ASSERT_TRUE(jx::test::succeeded(watched.createOrOpen("watched", EventReset::Auto, EventState::NotSignalled)));
    ASSERT_TRUE(jx::test::succeeded(notifier.openExisting("watched")));
    EXPECT_EQ(notifier.creation(), jx::os::Creation::OpenedExisting);
    EXPECT_FALSE(notifier.isManualReset());
    notifier.set();
    EXPECT_EQ(jx::test::keepText(watched.wait(0), error).status, WaitStatus::Signalled);
    // The notifier still holds the object after this, so the name goes only with the close that
    // follows.
    watched.close();
    notifier.close(); // the last holder removes the name
    EXPECT_FALSE(jx::test::keepText(notifier.openExisting("watched"), error));
}

// The owner of an event that others only signal takes its name away when it is done,
// whoever else still holds it: they can tell, and the next owner starts afresh.
TEST_F(NamedEventTest, TheOwnersCloseRemovesTheNameWhileOthersHoldIt)
{
    std::string error;
    jx::os::NamedEvent owner, notifier;
    ASSERT_TRUE(jx::test::succeeded(owner.createOrOpen("owned", EventReset::Auto, EventState::NotSignalled)));
    ASSERT_TRUE(jx::test::succeeded(notifier.openExisting("owned")));
    EXPECT_TRUE(notifier.linked());
    owner.closeAndRemoveName();
    EXPECT_FALSE(owner.isOpen());
    EXPECT_NE(::access(objectPath("owned").c_str(), F_OK), 0) << "the name stayed";
    EXPECT_FALSE(notifier.linked());
    notifier.set(); // reaches nobody, and breaks nothing

    jx::os::NamedEvent next;
    // The notifier still has the old object open at this point. Created, and not OpenedExisting,
    // proves that the name now leads to a separate object.
    ASSERT_TRUE(jx::test::succeeded(next.createOrOpen("owned", EventReset::Auto, EventState::NotSignalled)));
    EXPECT_EQ(next.creation(), jx::os::Creation::Created);
    EXPECT_EQ(jx::test::keepText(next.wait(0), error).status, WaitStatus::TimedOut) << "the old object's set came through";
    EXPECT_TRUE(next.linked());
    notifier.close(); // the orphan's last holder: removes nothing of the new one's
    EXPECT_EQ(::access(objectPath("owned").c_str(), F_OK), 0);
    EXPECT_TRUE(next.linked());
}

TEST_F(NamedEventTest, SetWakesABlockedWaiterOnAnotherThread)
{
    std::string error;
    jx::os::NamedEvent ev;
    ASSERT_TRUE(jx::test::keepText(ev.createOrOpen("ev", EventReset::Auto, EventState::NotSignalled), error));
    std::atomic<bool> started{false};
    WaitStatus status = WaitStatus::Failed;
    std::thread waiter([&] {
        jx::os::NamedEvent mine;
        ASSERT_TRUE(mine.createOrOpen("ev", EventReset::Auto, EventState::NotSignalled));
        // Raised before the wait begins, so the set may come before the waiter sleeps. That is
        // harmless: the event stays set until a wait takes it, and the test passes either way.
        started = true;
        status = mine.wait(jx::os::kInfinite).status;
    });
    while (!started)
        std::this_thread::yield();
    ev.set();
    waiter.join();
    // The status is a plain variable written by the waiter thread; it may be read only after the
    // join.
    EXPECT_EQ(status, WaitStatus::Signalled);
    EXPECT_EQ(jx::test::keepText(ev.wait(0), error).status, WaitStatus::TimedOut);
}

TEST_F(NamedEventTest, AutoResetWakesOneWaiterPerSetAcrossProcesses)
{
    std::string error;
    jx::os::NamedEvent ev;
    ASSERT_TRUE(jx::test::keepText(ev.createOrOpen("ev", EventReset::Auto, EventState::NotSignalled), error));
    Child a, b;
    for (Child* c : {&a, &b}) {
        ASSERT_TRUE(c->start({"event-wait", "ev", "auto", "10000"}));
        // The line says that the child is about to wait, not that it already sleeps. A set made in
        // between is kept for it.
        ASSERT_TRUE(c->expectLine("waiting"));
    }
    ev.set();
    std::string line;
    Child* woken = nullptr;
    // Whichever child wakes first reports; the other stays asleep.
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
    // Either child may win, so both are polled in turn with a short read of 5 ms until one
    // reports.
    while (woken == nullptr && std::chrono::steady_clock::now() < deadline) {
        for (Child* c : {&a, &b}) {
            if (c->readLine(line, std::chrono::milliseconds(5))) {
                ASSERT_EQ(line, "signalled");
                woken = c;
                break;
            }
        }
    }
    ASSERT_NE(woken, nullptr);
    Child* other = woken == &a ? &b : &a;
    // Sent only after the first set is known to be taken. An auto-reset event holds no more than
    // one pending set, so two in a row could merge and leave the other child asleep.
    ev.set();
    EXPECT_TRUE(other->expectLine("signalled"));
    // Each set was taken by exactly one waiter: nothing is left over.
    EXPECT_EQ(jx::test::keepText(ev.wait(0), error).status, WaitStatus::TimedOut);
}

TEST_F(NamedEventTest, ManualResetWakesEveryWaiterAcrossProcesses)
{
    std::string error;
    jx::os::NamedEvent ev;
    ASSERT_TRUE(jx::test::keepText(ev.createOrOpen("ev", EventReset::Manual, EventState::NotSignalled), error));
    Child children[3];
    for (auto& c : children) {
        ASSERT_TRUE(c.start({"event-wait", "ev", "manual", "10000"}));
        ASSERT_TRUE(c.expectLine("waiting"));
    }
    // One set is enough for all three, in whatever order they wake, because no wait clears a
    // manual-reset event. The final probe finds it set for the same reason.
    ev.set();
    for (auto& c : children)
        EXPECT_TRUE(c.expectLine("signalled"));
    EXPECT_EQ(jx::test::keepText(ev.wait(0), error).status, WaitStatus::Signalled);
}

TEST_F(NamedEventTest, PerProcessNameOfADeadProcessStartsFresh)
{
    // A dead process's notify event, set and never consumed, must not leak into the
    // next process that gets the same name (for instance through a reused pid).
    const std::string name = "Local\\jx_ipc_notify_4242";
    Child child;
    ASSERT_TRUE(child.start({"event-set", name}));
    ASSERT_TRUE(child.expectLine("created"));
    // SIGKILL gives the child no chance to close its handle, so the object is left behind as it
    // was.
    child.kill(SIGKILL);
    int status = 0;
    // The child has to be gone before the name is opened again: with a living holder the open
    // below would join the old object.
    ASSERT_TRUE(child.wait(status));
    std::string error;
    jx::os::NamedEvent ev;
    ASSERT_TRUE(jx::test::succeeded(ev.createOrOpen(name, EventReset::Auto, EventState::NotSignalled)));
    EXPECT_EQ(ev.creation(), jx::os::Creation::Created);
    EXPECT_EQ(jx::test::keepText(ev.wait(0), error).status, WaitStatus::TimedOut);
}

TEST_F(NamedEventTest, WaitInAnotherProcessTimesOut)
{
    Child c;
    // Nobody sets this event, so the child's wait can only end by running out.
    ASSERT_TRUE(c.start({"event-wait", "ev", "auto", "50"}));
    ASSERT_TRUE(c.expectLine("waiting"));
    EXPECT_TRUE(c.expectLine("timeout"));
}

class NamedSemaphoreTest : public jx::os::test::ObjectFolderTest {};

TEST_F(NamedSemaphoreTest, ReleasePastMaximumFailsAndChangesNothing)
{
    std::string error;
    jx::os::NamedSemaphore sem;
    ASSERT_TRUE(jx::test::succeeded(sem.createOrOpen("sem", 1, 3)));
    std::uint32_t previous = 99;
    // The count goes from 1 to 3, exactly the maximum, and previous receives the count from before
    // the release.
    ASSERT_TRUE(jx::test::keepText(sem.release(2, &previous), error));
    EXPECT_EQ(previous, 1u);
    EXPECT_FALSE(jx::test::keepText(sem.release(1), error));
    EXPECT_NE(error.find("maximum"), std::string::npos) << error;
    // Exactly three takes succeed, which shows that the refused release added nothing, not even in
    // part.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(jx::test::keepText(sem.wait(0), error).status, WaitStatus::Signalled) << i;
    EXPECT_EQ(jx::test::keepText(sem.wait(0), error).status, WaitStatus::TimedOut);
    EXPECT_TRUE(jx::test::keepText(sem.release(3), error));
    // The count is back at 3 of 3 here, but adding zero would not pass the maximum: a release of
    // nothing is refused for its own sake.
    EXPECT_FALSE(jx::test::keepText(sem.release(0), error));
}

TEST_F(NamedSemaphoreTest, OpeningKeepsCountAndMaximum)
{
    std::string error;
    jx::os::NamedSemaphore a, b;
    ASSERT_TRUE(jx::test::keepText(a.createOrOpen("sem", 2, 2), error));
    // Count 0 and the large maximum are ignored in favour of the existing 2 of 2. That is why
    // releasing one more through b fails below.
    ASSERT_TRUE(jx::test::keepText(b.createOrOpen("sem", 0, 0x7fffffff), error));
    EXPECT_EQ(b.creation(), jx::os::Creation::OpenedExisting);
    EXPECT_EQ(b.maximum(), 2u);
    EXPECT_FALSE(jx::test::keepText(b.release(1), error));
    // One unit is taken through each handle and the third wait times out, so both draw on a single
    // shared count.
    EXPECT_EQ(jx::test::keepText(b.wait(0), error).status, WaitStatus::Signalled);
    EXPECT_EQ(jx::test::keepText(a.wait(0), error).status, WaitStatus::Signalled);
    EXPECT_EQ(jx::test::keepText(a.wait(0), error).status, WaitStatus::TimedOut);
}

TEST_F(NamedSemaphoreTest, InvalidCreationValuesThrow)
{
    std::string error;
    jx::os::NamedSemaphore sem;
    // Bad arguments throw instead of returning a failed status. The maximum must be at least 1 and
    // no more than 0x7fffffff, and the initial count must not exceed it.
    EXPECT_THROW((void)jx::test::keepText(sem.createOrOpen("sem", 0, 0), error), std::invalid_argument);
    EXPECT_THROW((void)jx::test::keepText(sem.createOrOpen("sem", 5, 4), error), std::invalid_argument);
    EXPECT_THROW((void)jx::test::keepText(sem.createOrOpen("sem", 0, 0x80000000u), error), std::invalid_argument);
}

// A waiter killed while asleep in its wait stops counting: the next set wakes once,
// and later sets and resets find no waiter (no system call).
TEST_F(NamedEventTest, WaiterKilledInsideWaitStopsCounting)
{
    for (const char* mode : {"auto", "manual"}) {
        SCOPED_TRACE(mode);
        const std::string name = std::string("ev-") + mode;
        jx::os::NamedEvent ev;
        ASSERT_TRUE(jx::test::succeeded(ev.createOrOpen(name, std::string(mode) == "auto" ? EventReset::Auto : EventReset::Manual,
                                    EventState::NotSignalled)));
        const int fd = ::open(objectPath(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A read-only view is enough, as this test just watches the word while the event and the
        // children change it.
        void* map = ::mmap(nullptr, jx::os::detail::kHeaderBytes, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(map, MAP_FAILED);
        const auto& sync = static_cast<const jx::os::detail::ObjectHeader*>(map)->sync;
        // Three waiters die one after another before any set. The word marks sleepers with a
        // single bit and not a count, so one later set can settle for all of them.
        for (int i = 0; i < 3; ++i) {
            Child waiter;
            ASSERT_TRUE(waiter.start({"event-wait", name, mode, "60000"}));
            ASSERT_TRUE(waiter.expectLine("waiting"));
            const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
            // The child prints its line before it sleeps, so the kill has to hold off until the
            // word shows a sleeper.
            while ((sync.word.load() & jx::os::detail::kSleepersBit) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_NE(sync.word.load() & jx::os::detail::kSleepersBit, 0u) << "the waiter never went to sleep";
            waiter.kill(SIGKILL);
            int status = 0;
            ASSERT_TRUE(waiter.wait(status));
        }
        ev.set();
        // Returns either kind of event to unset. Since the killed waiters could not clear the bit
        // themselves, the set and reset made here must have done it.
        ev.reset();
        EXPECT_EQ(sync.word.load() & jx::os::detail::kSleepersBit, 0u) << "dead waiters still counted";
        ::munmap(map, jx::os::detail::kHeaderBytes);
    }
}

} // namespace
