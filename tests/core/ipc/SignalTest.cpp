#include "core/ipc/Signal.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/NamedMutex.h"
#include "core/os/NamedSemaphore.h"
#include "core/os/ObjectNames.h"
#include "core/os/SharedSection.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLogCapture.h"
#include "support/JxStatusCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using jx::JxCoreApplication;
using jx::JxString;
namespace d = jx::ipc::detail;
using jx::ipc::ObjectAddress;
using jx::ipc::Signal;

namespace {

class SignalTest : public IpcChannelTest {
protected:
    void TearDown() override
    {
        d::setWakeByAddressAllAvailable_(true);
        IpcChannelTest::TearDown();
    }
    void spinFor(JxCoreApplication& app, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        (void)spinUntil(app, [&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
    }
    ObjectAddress address_{"sigdom", "/obj"};
};

TEST_F(SignalTest, FreshSectionAndPublishedBytes)
{
    Signal<std::uint64_t> s(&address_, "tick");
    d::SignalLayout& l = *s.mapping()->layout();
    EXPECT_EQ(l.magic, 0x53494731u);
    EXPECT_EQ(l.version, 2u);
    EXPECT_EQ(l.typeId, d::type_id<std::uint64_t>());
    EXPECT_EQ(d::loadSeq(l), 1u);
    EXPECT_EQ(l.len, 0u);
    EXPECT_EQ(s.sectionName(), d::signalShmName("sigdom", "/obj", "tick"));
    ASSERT_TRUE(s.publish(0x0102030405060708ull));
    EXPECT_EQ(d::loadSeq(l), 2u);
    EXPECT_EQ(l.len, 8u);
    EXPECT_EQ(l.data[0], 0x08);
    EXPECT_EQ(l.data[7], 0x01);

    Signal<std::uint64_t, JxString> cfg(&address_, "__config__|/obj");
    EXPECT_TRUE(cfg.publish(1, JxString(4084, 'x')));
    EXPECT_EQ(cfg.mapping()->layout()->len, 4096u);
    const std::uint64_t seq = d::loadSeq(*cfg.mapping()->layout());
    EXPECT_FALSE(cfg.publish(1, JxString(4085, 'x')));
    EXPECT_EQ(d::loadSeq(*cfg.mapping()->layout()), seq);
}

// A value over the limit is dropped (the limit is the wire contract), but never silently:
// one warning per size, again after a publish went through.
TEST_F(SignalTest, OversizedValueWarnsOncePerSize)
{
    jx::test::JxLogCapture log;
    Signal<JxString> catalog(&address_, "catalog");
    auto warnings = [&] {
        int n = 0;
        for (const std::string& line : log.lines())
            n += line.find("signal catalog of sigdom /obj not published") != std::string::npos ? 1 : 0;
        return n;
    };
    const std::uint64_t seq = d::loadSeq(*catalog.mapping()->layout());
    const jx::ipc::IpcStatus refused = catalog.publish(JxString(5000, 'x'));
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.reason(), jx::ipc::IpcFailure::TooLarge);
    EXPECT_EQ(refused.text(), "publish: payload larger than 4096 bytes");
    EXPECT_TRUE(log.contains("signal catalog of sigdom /obj not published: 5004 bytes, the channel carries 4096"));
    EXPECT_FALSE(catalog.publish(JxString(5000, 'y')));
    EXPECT_EQ(warnings(), 1);
    EXPECT_FALSE(catalog.publish(JxString(6000, 'x')));
    EXPECT_EQ(warnings(), 2);
    EXPECT_EQ(d::loadSeq(*catalog.mapping()->layout()), seq); // nothing went out
    const jx::ipc::IpcStatus fits = catalog.publish(JxString(4092, 'x')); // the largest that fits
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits.text(), "");
    EXPECT_FALSE(catalog.publish(JxString(6000, 'x')));
    EXPECT_EQ(warnings(), 3);
    // Another signal keeps its own count.
    Signal<JxString> users(&address_, "users");
    EXPECT_FALSE(users.publish(JxString(6000, 'x')));
    EXPECT_TRUE(log.contains("signal users of sigdom /obj not published: 6004 bytes"));
}

// A refused publish and one that goes through, on two threads at once: the refusal reads
// its own text and the success reads none.
TEST_F(SignalTest, ConcurrentPublishesEachKeepTheirOwnResult)
{
    Signal<JxString> s(&address_, "crossed");
    constexpr int kRounds = 2000;
    int wrongRefused = 0, wrongSent = 0;
    std::latch start(2);
    std::thread refuser([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            const jx::ipc::IpcStatus r = s.publish(JxString(5000, 'x'));
            wrongRefused += r.ok() || r.reason() != jx::ipc::IpcFailure::TooLarge ||
                                    r.text() != "publish: payload larger than 4096 bytes"
                                ? 1
                                : 0;
        }
    });
    std::thread sender([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            const jx::ipc::IpcStatus r = s.publish("fits");
            wrongSent += !r.ok() || r.reason() != jx::ipc::IpcFailure::None || !r.text().empty() ? 1 : 0;
        }
    });
    refuser.join();
    sender.join();
    EXPECT_EQ(wrongRefused, 0);
    EXPECT_EQ(wrongSent, 0);
    EXPECT_EQ(d::loadSeq(*s.mapping()->layout()), 1u + kRounds); // only the good ones went out
}

TEST_F(SignalTest, OpeningRefusesOtherLayoutsAndTypes)
{
    struct Case {
        const char* name;
        std::uint32_t magic, version;
        const char* error; // null: initialised
    } cases[] = {
        {"ZeroZeroInitialises", 0, 0, nullptr},
        {"ZeroMagicVersionOne", 0, 1, "SHM layout mismatch (magic/version)"},
        {"OldVersion", 0x53494731, 1, "SHM layout mismatch (magic/version)"},
        {"QueueSection", 0x51554531, 1, "SHM layout mismatch (magic/version)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JxString name = JxString("jx_sig_case") + JxString::number(n++);
        jx::os::SharedSection raw;
        jx::os::SectionView view;
        std::string error;
        ASSERT_TRUE(raw.createOrOpen(name, sizeof(d::SignalLayout)));
        ASSERT_TRUE(raw.map(0, view));
        auto* l = static_cast<d::SignalLayout*>(view.data());
        l->magic = c.magic;
        l->version = c.version;
        try {
            auto m = jx::ipc::ShmMapping<4096>::openOrCreate(name, 5);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(l->magic, 0x53494731u);
            EXPECT_EQ(d::loadSeq(*l), 1u);
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_EQ(l->magic, c.magic); // never changed
        }
    }
    Signal<std::uint64_t> u(&address_, "typed");
    try {
        Signal<JxString> wrong(&address_, "typed");
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SHM type mismatch (subscriber/publisher types differ)");
    }
    // A valid section is used as found: the last value stays.
    ASSERT_TRUE(u.publish(9));
    Signal<std::uint64_t> again(&address_, "typed");
    EXPECT_EQ(d::loadSeq(*again.mapping()->layout()), 2u);
    // A smaller section of that name cannot be mapped.
    jx::os::SharedSection small;
    ASSERT_TRUE(small.createOrOpen("jx_sig_small", 64));
    EXPECT_THROW(jx::ipc::ShmMapping<4096>::openOrCreate("jx_sig_small", 5), std::runtime_error);
}

// A name held by another kind of object, or by a directory: the text names the object
// and says why.
TEST_F(SignalTest, CompanionObjectsThatCannotBeMadeThrow)
{
    struct Case {
        const char* suffix;
        const char* kind;
        bool directory;
        const char* reason; // a part of what follows the name
    } cases[] = {{"_mtx", "mutex", false, "already exists as another kind of object"},
                 {"_sem", "semaphore", false, "already exists as another kind of object"},
                 {"_mtx", "mutex", true, "directory"},
                 {"_sem", "semaphore", true, "directory"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + (c.directory ? " directory" : " section"));
        const JxString signal = JxString("blocked") + JxString::number(n++) + c.suffix;
        const std::string name = d::signalShmName("sigdom", "/obj", signal) + c.suffix;
        jx::os::SharedSection squatter;
        std::string error;
        if (c.directory) {
            std::string file;
            ASSERT_TRUE(jx::os::objectFileName(name, file));
            ASSERT_EQ(::mkdir(objectPath(file).c_str(), 0700), 0);
        } else {
            ASSERT_TRUE(squatter.createOrOpen(name, 64));
        }
        try {
            Signal<std::uint64_t> s(&address_, signal);
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            const std::string head = std::string("cannot create or open ") + c.kind + " " + name + ": ";
            EXPECT_EQ(text.rfind(head, 0), 0u) << text;
            EXPECT_NE(text.find(c.reason, head.size()), std::string::npos) << text;
        }
    }
}

TEST_F(SignalTest, LongNamesAreRefused)
{
    ObjectAddress longDomain{JxString(64, 'd'), "/o"};
    EXPECT_THROW(Signal<std::uint64_t>(&longDomain, "s"), std::runtime_error);
    EXPECT_THROW(Signal<std::uint64_t>(&address_, JxString(160, 's')), std::runtime_error);
    Signal<std::uint64_t> s(&address_, JxString(150, 's'));
    d::ScopedThreadClientId as(JxString(9, 'c')); // 150 + 1 + 9 = 160 > 159
    try {
        auto sub = s.connect([](std::uint64_t) {});
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "IPC name too long");
    }
}

TEST_F(SignalTest, ThreePublishesBetweenPollsDeliverTheThirdOnce)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<std::uint64_t> s(&address_, "burst");
    std::vector<std::uint64_t> got;
    auto sub = s.connect([&](std::uint64_t v) { got.push_back(v); }, false);
    spinFor(app, 10); // the pass add posts: nothing new
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(s.publish(1));
    ASSERT_TRUE(s.publish(2));
    ASSERT_TRUE(s.publish(3));
    ASSERT_TRUE(spinUntil(app, [&] { return !got.empty(); }));
    spinFor(app, 20);
    EXPECT_EQ(got, std::vector<std::uint64_t>{3});
}

// The counting form tells, with each delivery, how many publications it stands for
// besides its own: the ones overwritten before a pass came and the ones that did not
// decode. The plain form beside it sees the same values.
TEST_F(SignalTest, CountingMissedTellsWhatEachDeliveryStandsFor)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<JxString> s(&address_, "lines");
    ASSERT_TRUE(s.publish("before"));
    std::vector<std::pair<std::uint64_t, JxString>> got;
    std::vector<JxString> plain;
    auto counting = s.connectCountingMissed([&](std::uint64_t missed, JxString v) { got.emplace_back(missed, v); });
    auto other = s.connect([&](JxString v) { plain.push_back(v); }, false);
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 1; }));
    using Got = std::pair<std::uint64_t, JxString>;
    EXPECT_EQ(got.back(), Got(0, "before")) << "what was there at connect is not a gap";

    // Three between two passes: the third stands for two more.
    for (const char* v : {"a", "b", "c"}) {
        ASSERT_TRUE(s.publish(v));
    }
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 2; }));
    EXPECT_EQ(got.back(), Got(2, "c"));
    ASSERT_TRUE(s.publish("d"));
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 3; }));
    EXPECT_EQ(got.back(), Got(0, "d"));

    // A value that does not decode (a count past its bytes), and one with no bytes, are
    // publications that no call stood for: the next delivery counts them.
    d::SignalLayout& l = *s.mapping()->layout();
    for (std::uint32_t len : {8u, 0u}) {
        jx::os::NamedMutex m;
        ASSERT_TRUE(m.createOrOpen(s.sectionName() + "_mtx"));
        ASSERT_NE(m.lock(jx::os::kInfinite).status, jx::os::WaitStatus::Failed);
        const std::uint32_t count = 100;
        std::memcpy(l.data, &count, sizeof count);
        l.len = len;
        std::atomic_ref<std::uint64_t>(l.seq).fetch_add(1);
        (void)m.unlock();
        d::notifyProcess(me());
        spinFor(app, 15);
    }
    EXPECT_EQ(got.size(), 3u);
    ASSERT_TRUE(s.publish("e"));
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 4; }));
    EXPECT_EQ(got.back(), Got(2, "e"));
    ASSERT_TRUE(spinUntil(app, [&] { return plain.size() == 3; }));
    EXPECT_EQ(plain, (std::vector<JxString>{"c", "d", "e"}));
}

// The process's notify event goes with its last subscription, though a publisher still
// holds it; the publisher then wakes the event of the next watch, not the old one.
TEST_F(SignalTest, AWatchThatEndsTakesItsNotifyEventAlongAndTheNextIsWoken)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<std::uint64_t> s(&address_, "rewatch");
    std::string file, error;
    ASSERT_TRUE(jx::test::succeeded(jx::os::objectFileName(d::notifyEventName(me()), file)));
    const std::string path = jx::os::objectFolderPath() + "/" + file;
    std::vector<std::uint64_t> got;
    for (std::uint64_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto sub = s.connect([&](std::uint64_t v) { got.push_back(v); }, false);
        spinFor(app, 10); // the pass add posts: nothing new
        ASSERT_EQ(::access(path.c_str(), F_OK), 0) << "no notify event watched";
        ASSERT_TRUE(s.publish(round)); // the publisher keeps the event it woke
        ASSERT_TRUE(spinUntil(app, [&] { return got.size() == round; })) << "the wake-up was lost";
        EXPECT_EQ(got.back(), round);
        sub.disconnect();
        ASSERT_EQ(d::LoopPollerTestAccess::taskCount(), 0u);
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the ended watch's event stayed";
    }
}

TEST_F(SignalTest, DrainAtStartOnAndOff)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<JxString> s(&address_, "state");
    std::vector<JxString> on, off;
    {
        auto never = s.connect([&](JxString v) { on.push_back(v); }, true);
        spinFor(app, 10); // never published: len 0, no call
    }
    EXPECT_TRUE(on.empty());
    ASSERT_TRUE(s.publish("before"));
    auto a = s.connect([&](JxString v) { on.push_back(v); }, true);
    auto b = s.connect([&](JxString v) { off.push_back(v); }, false);
    ASSERT_TRUE(spinUntil(app, [&] { return on.size() == 1; }));
    spinFor(app, 10);
    EXPECT_EQ(on, std::vector<JxString>{"before"});
    EXPECT_TRUE(off.empty());
    ASSERT_TRUE(s.publish(""));
    ASSERT_TRUE(spinUntil(app, [&] { return on.size() == 2 && off.size() == 1; }));
    EXPECT_EQ(off, std::vector<JxString>{""}); // an empty text is a value
}

TEST_F(SignalTest, TwoSubscriptionsAreListedTwiceAndBothDeliver)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<std::uint64_t> s(&address_, "two");
    int first = 0, second = 0;
    auto a = s.connect([&](std::uint64_t) { ++first; }, false);
    jx::ipc::SignalSubscription b;
    {
        d::ScopedThreadClientId as("/other");
        b = s.connect([&](std::uint64_t) { ++second; }, false);
    }
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("sigdom", "/obj", "two", pids);
    EXPECT_EQ(pids.size(), 2u);
    ASSERT_TRUE(s.publish(1));
    ASSERT_TRUE(spinUntil(app, [&] { return first == 1 && second == 1; }));
    ASSERT_TRUE(s.publish(2));
    ASSERT_TRUE(spinUntil(app, [&] { return first == 2 && second == 2; }));
}

TEST_F(SignalTest, ThrowingHandlerIsLoggedAndKept)
{
    jx::test::JxLogCapture log;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<std::uint64_t> s(&address_, "throws");
    std::vector<std::uint64_t> got;
    auto sub = s.connect(
        [&](std::uint64_t v) {
            got.push_back(v);
            if (v == 1) {
                throw std::runtime_error("boom");
            }
        },
        false);
    ASSERT_TRUE(s.publish(1));
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 1; }));
    ASSERT_TRUE(s.publish(2));
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 2; }));
    EXPECT_TRUE(log.contains("IPC signal handler threw: boom"));
    // The mutex was released: another thread can take it at once.
    jx::os::NamedMutex m;
    ASSERT_TRUE(m.createOrOpen(s.sectionName() + "_mtx"));
    std::thread([&] {
        EXPECT_NE(m.lock(0).status, jx::os::WaitStatus::TimedOut);
        (void)m.unlock();
    }).join();
}

TEST_F(SignalTest, LostTryLockIsRetriedWithoutANewPublish)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<std::uint64_t> s(&address_, "contended");
    std::vector<std::uint64_t> got;
    auto sub = s.connect([&](std::uint64_t v) { got.push_back(v); }, false);
    spinFor(app, 10);
    std::atomic<int> phase{0};
    std::thread holder([&] {
        jx::os::NamedMutex m;
        if (!m.createOrOpen(s.sectionName() + "_mtx") || m.lock(jx::os::kInfinite).status ==
                                                                     jx::os::WaitStatus::Failed) {
            phase = -1;
            return;
        }
        // Another process's publish, made while we hold the mutex.
        d::SignalLayout& l = *s.mapping()->layout();
        l.data[0] = 42;
        std::memset(l.data + 1, 0, 7);
        l.len = 8;
        std::atomic_ref<std::uint64_t>(l.seq).fetch_add(1);
        phase = 1;
        while (phase != 2) {
            std::this_thread::yield();
        }
        (void)m.unlock();
        phase = 3;
    });
    while (phase == 0) {
        std::this_thread::yield();
    }
    ASSERT_EQ(phase.load(), 1);
    d::notifyProcess(me()); // the one wake-up of that publish: the pass loses the lock
    spinFor(app, 20);
    EXPECT_TRUE(got.empty());
    phase = 2;
    holder.join();
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 1; })) << "the value stayed unseen";
    EXPECT_EQ(got[0], 42u);
}

// Locks held on a named object's file, as /proc/locks lists them: each open handle of a
// mutex is one.
int locksOnObject(const std::string& name)
{
    std::string file;
    struct stat st {};
    if (!jx::os::objectFileName(name, file) || ::stat((jx::os::objectFolderPath() + "/" + file).c_str(), &st) != 0) {
        return -1;
    }
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::ifstream locks("/proc/locks");
    int n = 0;
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        for (std::string field; fields >> field;) {
            if (field.size() > inode.size() && field.compare(field.size() - inode.size(), inode.size(), inode) == 0) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// Many subscriptions of one signal in a process share one handle of the channel mutex
// and one read of each value: a busy mutex holds every one of them back, and once free
// each gets the new value once, not a copy of the old one.
TEST_F(SignalTest, ManySubscriptionsShareOneMutexHandleAndEachGetsEveryValue)
{
    constexpr int kSubscriptions = 100;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<std::uint64_t> s(&address_, "many");
    const std::string mutexName = s.sectionName() + "_mtx";
    std::vector<std::uint64_t> last(kSubscriptions, 0);
    std::vector<int> calls(kSubscriptions, 0);
    std::vector<jx::ipc::SignalSubscription> subs;
    int withOne = 0;
    for (int i = 0; i < kSubscriptions; ++i) {
        d::ScopedThreadClientId as("/many/" + JxString::number(i));
        subs.push_back(s.connect(
            [&, i](std::uint64_t v) {
                last[i] = v;
                ++calls[i];
            },
            false));
        if (i == 0) {
            withOne = locksOnObject(mutexName);
            ASSERT_GT(withOne, 0);
        }
    }
    EXPECT_EQ(locksOnObject(mutexName), withOne) << "a handle of the mutex per subscription";
    auto allAt = [&](std::uint64_t v, int n) {
        for (int i = 0; i < kSubscriptions; ++i) {
            if (last[i] != v || calls[i] != n) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(s.publish(7));
    ASSERT_TRUE(spinUntil(app, [&] { return allAt(7, 1); }));

    // Another process's publish made while it holds the mutex: no pass may read it, nor
    // hand out the value read before it under the new seq.
    jx::os::NamedMutex holder;
    ASSERT_TRUE(holder.createOrOpen(mutexName));
    std::atomic<int> phase{0};
    std::thread other([&] {
        if (holder.lock(jx::os::kInfinite).status == jx::os::WaitStatus::Failed) {
            phase = -1;
            return;
        }
        d::SignalLayout& l = *s.mapping()->layout();
        const std::uint64_t v = 42;
        std::memcpy(l.data, &v, sizeof v);
        l.len = sizeof v;
        std::atomic_ref<std::uint64_t>(l.seq).fetch_add(1);
        phase = 1;
        while (phase != 2) {
            std::this_thread::yield();
        }
        (void)holder.unlock();
    });
    while (phase == 0) {
        std::this_thread::yield();
    }
    ASSERT_EQ(phase.load(), 1);
    d::notifyProcess(me());
    spinFor(app, 20);
    EXPECT_TRUE(allAt(7, 1));
    phase = 2;
    other.join();
    ASSERT_TRUE(spinUntil(app, [&] { return allAt(42, 2); })) << "a subscription missed the value or got it twice";
    ASSERT_TRUE(s.publish(8));
    ASSERT_TRUE(spinUntil(app, [&] { return allAt(8, 3); }));
}

// A wake looks at each channel once: of many channels with many subscriptions each, only
// the subscriptions of the channel published drain, each once per value, and a newcomer
// that asks for the value already there gets it from a channel all of whose others took it.
TEST_F(SignalTest, OnlyTheSubscriptionsOfTheChangedChannelDrain)
{
    constexpr int kChannels = 40;
    constexpr int kPerChannel = 25;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<std::unique_ptr<Signal<std::uint64_t>>> signals;
    std::vector<std::vector<int>> calls(kChannels, std::vector<int>(kPerChannel, 0));
    std::vector<jx::ipc::SignalSubscription> subs;
    for (int c = 0; c < kChannels; ++c) {
        signals.push_back(std::make_unique<Signal<std::uint64_t>>(&address_, "ch" + JxString::number(c)));
        for (int i = 0; i < kPerChannel; ++i) {
            d::ScopedThreadClientId as("/ch/" + JxString::number(c * kPerChannel + i));
            subs.push_back(signals.back()->connect([&calls, c, i](std::uint64_t) { ++calls[c][i]; }, false));
        }
    }
    EXPECT_EQ(d::LoopPollerTestAccess::taskCount(), static_cast<std::size_t>(kChannels));
    auto drains = [&] {
        std::vector<std::uint64_t> out;
        for (auto& s : signals) {
            out.push_back(d::SignalTestAccess::memberDrains(*s));
        }
        return out;
    };
    auto channelCalls = [&](int c) {
        int n = 0;
        for (int v : calls[c]) {
            n += v;
        }
        return n;
    };
    spinFor(app, 20); // the pass the connects posted: nothing new anywhere
    for (const int changed : {7, 31, 7}) {
        SCOPED_TRACE("channel " + std::to_string(changed));
        const std::vector<std::uint64_t> before = drains();
        const int callsBefore = channelCalls(changed);
        ASSERT_TRUE(signals[static_cast<std::size_t>(changed)]->publish(1));
        ASSERT_TRUE(spinUntil(app, [&] { return channelCalls(changed) == callsBefore + kPerChannel; }));
        d::LoopPollerTestAccess::pollAll(); // one more pass: nothing is new for anyone
        const std::vector<std::uint64_t> after = drains();
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_EQ(after[static_cast<std::size_t>(c)] - before[static_cast<std::size_t>(c)],
                      c == changed ? static_cast<std::uint64_t>(kPerChannel) : 0u)
                << "drains of channel " << c;
        }
        for (int i = 0; i < kPerChannel; ++i) {
            EXPECT_EQ(calls[changed][i], callsBefore / kPerChannel + 1) << "subscription " << i;
        }
    }
    int quiet = 0;
    for (int c = 0; c < kChannels; ++c) {
        quiet += c == 7 || c == 31 ? 0 : channelCalls(c);
    }
    EXPECT_EQ(quiet, 0);

    // Channel 31 has been taken by all of its subscriptions; a newcomer asks for the value.
    std::uint64_t newcomer = 0;
    {
        d::ScopedThreadClientId as("/ch/newcomer");
        subs.push_back(signals[31]->connect([&](std::uint64_t v) { newcomer = v; }, true));
    }
    ASSERT_TRUE(spinUntil(app, [&] { return newcomer == 1; }));
    EXPECT_EQ(channelCalls(31), kPerChannel) << "the others were given the value again";
    subs.clear();
    EXPECT_EQ(d::LoopPollerTestAccess::taskCount(), 0u);
}

// A handler that publishes and turns the loop until another subscription of its channel
// has the new value: the pass it started skips the handler's own subscription, which gets
// the value once its handler returns, without another publish.
TEST_F(SignalTest, AHandlerThatTurnsTheLoopGetsTheValueItsTurnBrought)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<std::uint64_t> s(&address_, "turns");
    std::vector<std::uint64_t> first, second;
    auto a = s.connect(
        [&](std::uint64_t v) {
            first.push_back(v);
            if (v == 1) {
                ASSERT_TRUE(s.publish(2));
                ASSERT_TRUE(spinUntil(app, [&] { return !second.empty() && second.back() == 2; }));
            }
        },
        false);
    jx::ipc::SignalSubscription b;
    {
        d::ScopedThreadClientId as("/second");
        b = s.connect([&](std::uint64_t v) { second.push_back(v); }, false);
    }
    ASSERT_TRUE(s.publish(1));
    ASSERT_TRUE(spinUntil(app, [&] { return first.size() == 2; })) << "the handler's own value never came";
    spinFor(app, 20);
    EXPECT_EQ(first, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(second, std::vector<std::uint64_t>{2});
}

// Publishes from another thread as fast as it can on a few channels, while passes run on
// the loop, on a thread of direct passes and from inside a handler that turns the loop:
// every subscription ends at every channel's last value, and what each delivery says it
// stands for adds up to every publish, none counted twice.
TEST_F(SignalTest, NoPublishIsMissedUnderPassesFromEverywhere)
{
    constexpr int kChannels = 4;
    constexpr int kPerChannel = 16;
    constexpr std::uint64_t kPublishes = 3000;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<std::unique_ptr<Signal<std::uint64_t>>> signals;
    struct Seen {
        std::atomic<std::uint64_t> last{0};
        std::atomic<std::uint64_t> accounted{0};
        std::atomic<int> backwards{0};
    };
    std::vector<Seen> seen(kChannels * kPerChannel);
    std::vector<jx::ipc::SignalSubscription> subs;
    int nested = 0;
    const std::thread::id loopThread = std::this_thread::get_id();
    for (int c = 0; c < kChannels; ++c) {
        signals.push_back(std::make_unique<Signal<std::uint64_t>>(&address_, "stress" + JxString::number(c)));
        for (int i = 0; i < kPerChannel; ++i) {
            Seen& mine = seen[static_cast<std::size_t>(c * kPerChannel + i)];
            const bool turnsTheLoop = i == 0;
            d::ScopedThreadClientId as("/stress/" + JxString::number(c * kPerChannel + i));
            subs.push_back(signals.back()->connectCountingMissed(
                [&, turnsTheLoop](std::uint64_t missed, std::uint64_t v) {
                    const std::uint64_t last = mine.last.load();
                    if (v <= last || v != last + missed + 1) {
                        ++mine.backwards;
                    }
                    mine.last = v;
                    mine.accounted += missed + 1;
                    if (turnsTheLoop && mine.accounted % 4 == 0 && std::this_thread::get_id() == loopThread) {
                        ++nested;
                        (void)app.processNextEvent(false);
                    }
                },
                false));
        }
    }
    std::atomic<bool> publishing{true};
    std::thread direct([&] {
        while (publishing) {
            d::LoopPollerTestAccess::pollAll();
            std::this_thread::yield();
        }
    });
    std::thread publisher([&] {
        for (std::uint64_t v = 1; v <= kPublishes; ++v) {
            for (auto& s : signals) {
                EXPECT_TRUE(s->publish(v));
            }
        }
        publishing = false;
    });
    const bool all = spinUntil(app, [&] {
        for (const Seen& s : seen) {
            if (s.last.load() != kPublishes) {
                return false;
            }
        }
        return true;
    });
    publishing = false;
    publisher.join();
    direct.join();
    ASSERT_TRUE(all) << "a subscription did not get the last value";
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].backwards.load(), 0) << "subscription " << k;
        EXPECT_EQ(seen[k].accounted.load(), kPublishes) << "subscription " << k;
    }
    RecordProperty("nestedPasses", nested);
}

// A file-size limit for the calling process, standing in for an object folder with
// little room: a section's file cannot get bytes past it. SIGXFSZ is ignored meanwhile,
// so the write fails instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        (void)::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// A subscription whose subscribers table cannot be made, or cannot grow, fails at
// connect and says why (it used to connect, then receive nothing); a domain's table
// starts small, so the subscriptions that fit work and keep receiving.
TEST_F(SignalTest, SubscriptionWithoutRoomFailsAtConnectWithTheReason)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    auto refusal = [&](Signal<std::uint64_t>& s, const char* client) {
        d::ScopedThreadClientId as(client);
        try {
            auto sub = s.connect([](std::uint64_t) {}, false);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("connected");
    };
    {
        const ObjectAddress roomless{"roomless", "/obj"};
        Signal<std::uint64_t> s(&roomless, "room");
        d::resetTableCaches_(); // the first sweep's tables go: the connect must make them
        const FileSizeLimit limit(8192); // below a domain's first subscribers table
        const std::string why = refusal(s, "/room/none");
        EXPECT_NE(why.find("cannot subscribe to room: the subscribers table of domain \"roomless\" cannot be had: "
                           "cannot open jx_ipc_subs_roomless: "),
                  std::string::npos)
                << why;
    }
    Signal<std::uint64_t> s(&address_, "room");
    const FileSizeLimit limit(64 * 1024); // the first table fits, the grown one does not
    std::vector<jx::ipc::SignalSubscription> subs;
    std::vector<std::uint64_t> last(d::kGrowingTableFirst, 0);
    for (std::uint32_t i = 0; i < d::kGrowingTableFirst; ++i) {
        d::ScopedThreadClientId as("/room/" + JxString::number(i));
        subs.push_back(s.connect([&, i](std::uint64_t v) { last[i] = v; }, false));
    }
    const std::string why = refusal(s, "/room/past");
    EXPECT_NE(why.find("cannot subscribe to room: the subscribers table of domain \"sigdom\" cannot grow: cannot "
                       "open jx_ipc_subs_sigdom_g1: "),
              std::string::npos)
            << why;
    ASSERT_TRUE(s.publish(5));
    ASSERT_TRUE(spinUntil(app, [&] { return std::all_of(last.begin(), last.end(), [](auto v) { return v == 5; }); }));
}

TEST_F(SignalTest, BadPayloadsAreConsumedWithoutACall)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<int, int, int> s(&address_, "stats");
    std::vector<int> got;
    auto sub = s.connect([&](int a, int, int) { got.push_back(a); }, false);
    d::SignalLayout& l = *s.mapping()->layout();
    struct Case {
        const char* name;
        std::uint32_t len;
    } cases[] = {{"Empty", 0}, {"Overlong", 5000}, {"Short", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        l.len = c.len;
        std::atomic_ref<std::uint64_t>(l.seq).fetch_add(1);
        d::notifyProcess(me());
        spinFor(app, 15);
        EXPECT_TRUE(got.empty());
    }
    ASSERT_TRUE(s.publish(7, 8, 9));
    ASSERT_TRUE(spinUntil(app, [&] { return got.size() == 1; }));
    EXPECT_EQ(got[0], 7);
}

TEST_F(SignalTest, SubscriptionOutlivesItsSignalAndDisconnectsOnce)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    int got = 0;
    jx::ipc::SignalSubscription sub;
    {
        Signal<std::uint64_t> s(&address_, "gone");
        sub = s.connect([&](std::uint64_t) { ++got; }, false);
    }
    Signal<std::uint64_t> publisher(&address_, "gone");
    ASSERT_TRUE(publisher.publish(1));
    ASSERT_TRUE(spinUntil(app, [&] { return got == 1; }));
    auto moved = std::move(sub);
    sub.disconnect(); // moved from: nothing
    auto& self = moved; // the same subscription under another name
    moved = std::move(self);
    EXPECT_NE(moved.pollerTaskId(), 0u);
    moved.disconnect();
    moved.disconnect();
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("sigdom", "/obj", "gone", pids);
    EXPECT_TRUE(pids.empty());
}

TEST_F(SignalTest, MoveAssignmentDisconnectsTheTargetFirst)
{
    Signal<std::uint64_t> s(&address_, "moved");
    auto a = s.connect([](std::uint64_t) {}, false);
    jx::ipc::SignalSubscription b;
    {
        d::ScopedThreadClientId as("/b");
        b = s.connect([](std::uint64_t) {}, false);
    }
    std::vector<std::uint32_t> pids;
    d::Subscribers::subscriberPids("sigdom", "/obj", "moved", pids);
    ASSERT_EQ(pids.size(), 2u);
    const auto bTask = b.pollerTaskId();
    a = std::move(b);
    EXPECT_EQ(a.pollerTaskId(), bTask);
    EXPECT_EQ(a.clientName(), "/b");
    EXPECT_EQ(b.pollerTaskId(), 0u);
    d::Subscribers::subscriberPids("sigdom", "/obj", "moved", pids);
    EXPECT_EQ(pids.size(), 1u); // a's own entry went first
    EXPECT_EQ(d::LoopPollerTestAccess::taskCount(), 1u);
}

TEST_F(SignalTest, ExpiryThenDisconnectKeepsANewerRegistration)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Signal<std::uint64_t> s(&address_, "brief");
    auto first = s.connect([](std::uint64_t) {}, false, 20);
    std::vector<std::uint32_t> pids;
    ASSERT_TRUE(spinUntil(app, [&] {
        d::Subscribers::subscriberPids("sigdom", "/obj", "brief", pids);
        return pids.empty();
    }));
    auto second = s.connect([](std::uint64_t) {}, false); // the same key again
    first.disconnect(); // the expiry gave it back already
    d::Subscribers::subscriberPids("sigdom", "/obj", "brief", pids);
    EXPECT_EQ(pids.size(), 1u);
    second.disconnect();
}

TEST_F(SignalTest, SemaphoreOnlyWithoutAddressWake)
{
    Signal<std::uint64_t> s(&address_, "waiters");
    jx::os::NamedSemaphore sem;
    ASSERT_TRUE(sem.createOrOpen(s.sectionName() + "_sem", 0, 0x7fffffff));
    s.mapping()->layout()->waiters = 3;
    ASSERT_TRUE(s.publish(1));
    EXPECT_FALSE(sem.tryTake()); // woken by address
    d::setWakeByAddressAllAvailable_(false);
    ASSERT_TRUE(s.publish(2));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sem.tryTake());
    }
    EXPECT_FALSE(sem.tryTake());
    s.mapping()->layout()->waiters = -1;
    ASSERT_TRUE(s.publish(3));
    EXPECT_FALSE(sem.tryTake());
}

} // namespace
