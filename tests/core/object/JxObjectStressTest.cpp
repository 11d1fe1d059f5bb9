// Many threads creating, connecting, emitting to and destroying objects at once; run
// under ASan/UBSan this catches lifetime and locking faults of the direct paths.
#include "core/object/JxObject.h"

#include "core/object/JxPointer.h"
#include "core/os/Thread.h"
#include "ObjectTestAccess.h"
#include "ObjectTestSupport.h"
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <random>
#include <thread>

using jx::JxObject;
using jx::JxPointer;
using jxtest::Receiver;
using jxtest::Sender;

TEST(JxObjectStressTest, CreateConnectEmitDestroyAcrossThreads)
{
    constexpr int Threads = 4;
    constexpr int Rounds = 300;
    constexpr int SharedSenders = 8;
    std::vector<std::unique_ptr<Sender>> shared;
    for (int i = 0; i < SharedSenders; ++i)
        shared.push_back(std::make_unique<Sender>());
    std::atomic<long> deliveries{0};

    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        auto pick = [&] { return shared[rng() % SharedSenders].get(); };
        for (int round = 0; round < Rounds; ++round) {
            auto* root = new Receiver;
            std::vector<Receiver*> nodes{root};
            for (int i = 0; i < 5; ++i)
                nodes.push_back(new Receiver(nodes[rng() % nodes.size()]));
            JxPointer<Receiver> guard(nodes.back());
            for (Receiver* r : nodes) {
                JxObject::connect(pick(), &Sender::valueChanged, r, [&deliveries](int v) { deliveries += v; });
                pick()->connect("ping", r, [&deliveries] { ++deliveries; });
            }
            // A local sender whose receivers live on other threads' trees too.
            Sender local(root);
            JxObject::connect(&local, &Sender::ping, pick(), [&deliveries] { ++deliveries; });
            for (int e = 0; e < 10; ++e) {
                pick()->valueChanged(1);
                pick()->ping();
                local.ping();
            }
            JxObject::disconnect(pick(), nodes[rng() % nodes.size()]);
            if (rng() % 2)
                delete nodes[1 + rng() % 5]; // a child dies before its parent
            local.setParent(nullptr);
            delete root;
            EXPECT_TRUE(guard.isNull());
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(worker, 1234u + t);
    for (auto& t : threads)
        t.join();

    EXPECT_GT(deliveries.load(), 0);
    for (auto& s : shared) {
        // Receivers are all gone; only the local senders' receiver-less links remain gone too.
        EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(*s), 0u);
    }
}

TEST(JxObjectStressTest, QueuedDeliveriesToDyingReceivers)
{
    jxtest::ScopedHooks hooks;
    jxtest::LoopThread loop;
    Sender s;
    std::atomic<int> runs{0};
    for (int round = 0; round < 200; ++round) {
        auto* r = loop.call([] { return new Receiver; });
        JxObject::connect(&s, &Sender::valueChanged, r, [&runs](int) { ++runs; });
        s.valueChanged(round);          // queued to the loop
        loop.push([r] { delete r; });   // may run before or after the delivery
        s.valueChanged(round);          // races with the deletion
    }
    loop.call([] {});
    EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 0u);
    EXPECT_LE(runs.load(), 400);
}

// A receiver destroyed and rebuilt at one address on its own thread while this thread
// emits an Auto signal to it: every delivery goes to the receiver's thread (where it
// finds its receiver gone), none runs on the emitting thread, whether the plan meets
// the dead receiver, the newcomer half-built, or the newcomer whole.
TEST(JxObjectStressTest, AutoToAReceiverRebuiltOnItsThreadNeverRunsOnTheEmitter)
{
    constexpr int Cycles = 20000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    Sender s; // this thread has no record
    // One storage, so that every newcomer takes the address of the one before it in
    // every build (a sanitizer's allocator would not hand a freed block back at once).
    alignas(Receiver) unsigned char storage[sizeof(Receiver)];
    jx::atomic::Thread record("Rebuilder"); // no application: deliveries wait in it
    const std::uint32_t emitter = jx::os::currentThreadId();
    std::atomic<int> runs{0}, runsOnEmitter{0};
    std::atomic<bool> done{false};
    std::thread rebuilder([&] {
        jx::test::JxThreadRecordScope attached(record);
        for (int i = 0; i < Cycles && std::chrono::steady_clock::now() < deadline; ++i) {
            auto* r = new (storage) Receiver;
            // Several links, so that an emission's copied list spends longer on them.
            for (int link = 0; link < 4; ++link) {
                JxObject::connect(&s, &Sender::ping, r, [&] {
                    ++runs;
                    if (jx::os::currentThreadId() == emitter)
                        ++runsOnEmitter;
                });
            }
            r->~Receiver();
        }
        done = true;
    });
    for (long n = 1; !done.load(); ++n) {
        s.ping();
        if (n % 4096 == 0)
            // Dropped unrun: keeps the test's memory small.
            (void)jx::atomic::ThreadTestAccess::takePendingTasks(record);
    }
    rebuilder.join();
    for (auto& task : jx::atomic::ThreadTestAccess::takePendingTasks(record))
        task(); // each finds its receiver gone
    EXPECT_EQ(runsOnEmitter.load(), 0);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 0u);
}
