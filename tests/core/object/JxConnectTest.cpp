/*
 * Checks how JxObject connections are made, counted, delivered and removed. A connection shows up
 * in two places, the sender's connection count and the receiver's incoming count for that sender,
 * and the tests compare these with what a signal call really runs. They cover typed and by-name
 * connects, disconnects with and without a receiver, the death of either end, and refused
 * arguments. The last test builds a JxConnection directly to check how it recognises its receiver.
 */
#include "core/object/JxObject.h"

#include "ObjectTestAccess.h"
#include "ObjectTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>

using jx::JxObject;
using jx::JxString;
using jxtest::Receiver;
using jxtest::Sender;

TEST(JxObjectConnectTest, DoubleConnectCountsTwiceAndOneDisconnectRemovesBoth)
{
    Sender s;
    Receiver r;
    int runs = 0;
    auto slot = [&](int) { ++runs; };
    JxObject::connect(&s, &Sender::valueChanged, &r, slot);
    // The same slot is connected again and not merged with the first, so one signal call raises
    // runs by 2.
    JxObject::connect(&s, &Sender::valueChanged, &r, slot);
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(r, &s), 2);
    s.valueChanged(1);
    EXPECT_EQ(runs, 2);

    JxObject::disconnect(&s, &r);
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(r, &s), 0);
    EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 0u);
    s.valueChanged(2);
    EXPECT_EQ(runs, 2);
}

TEST(JxObjectConnectTest, OneDisconnectLeavesEverySignalAndKeepsOthersInOrder)
{
    Sender s;
    Receiver gone, kept;
    std::vector<std::string> order;
    JxObject::connect(&s, &Sender::ping, &kept, [&] { order.push_back("k1"); });
    JxObject::connect(&s, &Sender::ping, &gone, [&] { order.push_back("g"); });
    JxObject::connect(&s, &Sender::valueChanged, &gone, [&](int) { order.push_back("g"); });
    // A by-name connection enters the same incoming count as the typed ones: two typed plus this
    // one make 3.
    s.connect("ping", &gone, [&] { order.push_back("g"); });
    JxObject::connect(&s, &Sender::ping, &kept, [&] { order.push_back("k2"); });
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(gone, &s), 3);

    // Removes three of the five connections, across both signals and both ways of connecting; k1
    // and k2 still run in the order they were connected.
    JxObject::disconnect(&s, &gone);
    s.ping();
    s.valueChanged(0);
    EXPECT_EQ(order, (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(gone, &s), 0);
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(kept, &s), 2);
}

TEST(JxObjectConnectTest, NullReceiverDisconnectsFunctionSlotsOnly)
{
    Sender s;
    Receiver r;
    int free = 0, bound = 0;
    JxObject::connect(&s, &Sender::ping, [&] { ++free; });
    s.connect("ping", [&] { ++free; });
    JxObject::connect(&s, &Sender::ping, &r, [&] { ++bound; });
    JxObject::disconnect(&s, &r); // leaves the function slots
    // A null sender is accepted and changes nothing: the next ping still runs both function slots,
    // so free becomes 2.
    JxObject::disconnect(nullptr, &r);
    s.ping();
    EXPECT_EQ(free, 2);
    EXPECT_EQ(bound, 0);
    // With a null receiver the slots that have no receiver object go, typed and by-name alike, so
    // the second ping leaves free at 2.
    JxObject::disconnect(&s, nullptr);
    s.ping();
    EXPECT_EQ(free, 2);
    EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 0u);
}

TEST(JxObjectConnectTest, ReceiverDeathLeavesItsSenders)
{
    Sender s;
    int runs = 0;
    auto* r = new Receiver;
    JxObject::connect(&s, &Sender::ping, r, [&] { ++runs; });
    JxObject::connect(&s, &Sender::valueChanged, r, &Receiver::onValue);
    EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 2u);
    // Destroying the receiver removes its connections from the sender, lambda and member slot
    // alike, taking the count from 2 to 0.
    delete r;
    EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 0u);
    s.ping();
    EXPECT_EQ(runs, 0);
}

TEST(JxObjectConnectTest, SenderDeathLeavesItsReceiversCounts)
{
    Receiver r;
    auto* s = new Sender;
    JxObject::connect(s, &Sender::ping, &r, [] {});
    s->connect("ping", &r, [] {});
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(r, s), 2);
    // Converted to the base pointer while the sender is alive; after the delete the value only
    // tells which sender's count to look up.
    const JxObject* address = s;
    delete s;
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(r, address), 0);
}

TEST(JxObjectConnectTest, ADyingReceiverGetsNoCountAndNoDelivery)
{
    Sender s;
    int runs = 0;
    auto* r = new Receiver;
    // The slot runs while r is being destroyed and connects s to that same dying r. The sender
    // stores the connection, but a later ping must not run it.
    JxObject::connect(r, &JxObject::destroyed, [&s, r, &runs] {
        JxObject::connect(&s, &Sender::ping, r, [&runs] { ++runs; });
    });
    delete r;
    EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 1u); // kept until a matching disconnect or the sender's end
    s.ping();
    EXPECT_EQ(runs, 0);
}

TEST(JxObjectConnectTest, MemberFunctionSlotRunsOnTheReceiver)
{
    Sender s;
    Receiver r;
    JxObject::connect(&s, &Sender::valueChanged, &r, &Receiver::onValue);
    s.valueChanged(4);
    s.valueChanged(5);
    EXPECT_EQ(r.values, (std::vector<int>{4, 5}));
}

TEST(JxObjectConnectTest, SelfConnectionIsCountedOnItself)
{
    auto* s = new Sender;
    // Sender and receiver are one object, so its destruction has to clear both sides of the same
    // connection.
    JxObject::connect(s, &Sender::ping, s, [] {});
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(*s, s), 1);
    delete s; // must not touch freed tables
}

TEST(JxObjectConnectTest, NullSenderIsRejected)
{
    Receiver r;
    EXPECT_THROW(JxObject::connect(static_cast<Sender*>(nullptr), &Sender::ping, [] {}), std::invalid_argument);
    // The overload that takes a receiver must refuse a null sender too, even when the receiver is
    // valid.
    EXPECT_THROW(JxObject::connect(static_cast<Sender*>(nullptr), &Sender::ping, &r, [] {}), std::invalid_argument);
}

// A member function with no object to call it on is refused, whatever the type; a plain
// callable without a receiver still runs.
TEST(JxObjectConnectTest, MemberFunctionWithoutReceiverIsRefused)
{
    // Set up before the first connect so that it catches the message from each of the four
    // refusals.
    jx::test::JxLogCapture log;
    for (int type : {jx::AutoConnection, jx::DirectConnection, jx::QueuedConnection, jx::BlockingQueuedConnection}) {
        SCOPED_TRACE(type);
        Sender s;
        JxObject::connect(&s, &Sender::valueChanged, static_cast<Receiver*>(nullptr), &Receiver::onValue, type);
        s.valueChanged(1); // would run onValue on no object
        // The refused connect stores nothing, so the signal call above had no slot to run.
        EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 0u);
    }
    // One message for each connection type in the loop.
    EXPECT_EQ(log.matching("null receiver for a member function").size(), 4u);
    Sender s;
    int runs = 0;
    // Here the null receiver comes with a lambda, which needs no object, so the connection is kept
    // and the direct call raises runs to 1 before the check.
    JxObject::connect(&s, &Sender::valueChanged, static_cast<Receiver*>(nullptr), [&runs](int) { ++runs; },
                      jx::DirectConnection);
    s.valueChanged(2);
    EXPECT_EQ(runs, 1);
}

TEST(JxObjectConnectTest, ByNameMatchesExactly)
{
    Sender s;
    int runs = 0;
    // Differs from the signal ping only in case, which is enough not to match. Names that match no
    // signal are still stored, so the count is 2 although neither slot runs.
    s.connect("Ping", [&] { ++runs; });
    s.connect("noSuchSignal", [&] { ++runs; });
    s.ping();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(s), 2u);
}

TEST(JxConnectionTest, LiveReceiverIsTheObjectConnectedNotANewcomerAtItsAddress)
{
    // Raw storage lets two receivers live one after the other at the same address, which separate
    // heap allocations would not guarantee. Their destructors must therefore be called by hand.
    alignas(Receiver) unsigned char storage[sizeof(Receiver)];
    auto* first = new (storage) Receiver;
    auto slot = std::make_shared<jx::SlotFunctionReceiver<Receiver>>(first, std::function<void()>([] {}));
    // Records the serial of first beside the slot's pointer, so the connection can tell this
    // object from a later one at the same address.
    const jx::JxConnection connection(slot, jx::DirectConnection, nullptr, first->serial());
    EXPECT_EQ(connection.liveReceiver(), first);
    first->~Receiver();
    EXPECT_EQ(connection.liveReceiver(), nullptr);
    auto* second = new (storage) Receiver; // same address, another object
    // The slot's pointer matches the address of second, but the recorded serial belongs to first,
    // so the answer stays null.
    EXPECT_EQ(connection.liveReceiver(), nullptr);
    second->~Receiver();
    EXPECT_EQ(jx::JxConnection(slot, jx::DirectConnection).liveReceiver(), nullptr); // no serial: never
}
