/*
 * Pins the byte layout, queue names and type ids of RPC messages, so that a change which would
 * stop two processes from understanding each other fails here. Expected bytes are written out by
 * hand and compared with what the payload writer makes or what a queue slot holds after a push.
 * The same bytes then go back through the reader, also cut short, lengthened or with a damaged
 * marker. Queue names depend on a process-wide capacity setting, which the fixture puts back after
 * each test.
 */
#include "core/ipc/RpcWire.h"

#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using jx::JxString;
namespace d = jx::ipc::detail;

namespace {

class RpcWireTest : public IpcTest {
protected:
    void TearDown() override
    {
        // The capacity is global and becomes part of each queue name, so a value left at 75 would
        // change the names the next test expects.
        d::rpcQueueCapacityRef() = 100;
        IpcTest::TearDown();
    }
    jx::ipc::ObjectAddress address_{"wiredom", "obj"};
};

// The parameters are deduced by value, so the type of each argument at the call decides its width:
// std::uint64_t{3} takes 8 bytes, 912u takes 4. The buffer starts at full payload capacity and is
// cut to the writer's final position.
std::vector<std::uint8_t> encode(auto... args)
{
    std::vector<std::uint8_t> bytes(d::kPayloadCapacity);
    d::PayloadWriter w{bytes.data(), bytes.size(), 0};
    EXPECT_TRUE(w.writeArgs(args...));
    bytes.resize(w.pos);
    return bytes;
}

} // namespace

TEST_F(RpcWireTest, QueueNamesCarryCapacityMethodAndPid)
{
    EXPECT_EQ(d::rpcQueueCapacity(), 100);
    EXPECT_EQ(d::rpcRequestQueueName("setRemoteConfig"), "__rpc__|100|setRemoteConfig");
    EXPECT_EQ(d::rpcReplyQueueName("setRemoteConfig", 912), "__rpc_ret__|100|setRemoteConfig|912");
    d::rpcQueueCapacityRef() = 75;
    EXPECT_EQ(d::rpcRequestQueueName("m"), "__rpc__|75|m");
    EXPECT_EQ(d::rpcReplyQueueName("m", 7), "__rpc_ret__|75|m|7");
}

TEST_F(RpcWireTest, RingSizesFollowTheCapacity)
{
    // A capacity that is one of the supported ring sizes is used as it is; 75, 0 and -5 fall back
    // to 100 slots.
    const std::pair<int, std::uint32_t> cases[] = {{10, 10}, {25, 25}, {50, 50},  {100, 100},
                                                   {200, 200}, {500, 500}, {75, 100}, {0, 100}, {-5, 100}};
    for (const auto& entry : cases) {
        const int capacity = entry.first; // a lambda below captures it: no structured binding
        const std::uint32_t slots = entry.second;
        SCOPED_TRACE(capacity);
        EXPECT_EQ(d::rpcRingSlots(capacity), slots);
        const std::uint32_t opened = d::withRpcRing(capacity, [&](auto n) {
            // Slot count is a template argument, so it must come from the type of n, not its
            // value. Adding 10 gives each case its own ring name, from "ring5" for -5 to "ring510"
            // for 500.
            d::RpcReplyQueue<decltype(n)::value> q(&address_, "ring" + std::to_string(capacity + 10));
            return q.view().slotCount;
        });
        EXPECT_EQ(opened, slots);
    }
}

TEST_F(RpcWireTest, ProbeRequestIs21Bytes)
{
    // 8 bytes of id, 4 of pid, 4 of string length and 5 characters without a terminator make 21.
    // The pid 912 is 0x390, hence 0x90, 3 in little-endian order.
    const auto bytes = encode(std::uint64_t{3}, 912u, JxString("probe"));
    const std::vector<std::uint8_t> expected{3, 0, 0, 0, 0, 0, 0, 0, 0x90, 3, 0, 0, 5, 0, 0, 0, 'p', 'r', 'o', 'b', 'e'};
    EXPECT_EQ(bytes, expected);
}

TEST_F(RpcWireTest, OkReplyIs14BytesAndAnyNonZeroValueIsTrue)
{
    auto bytes = encode(std::uint64_t{9}, true, JxString(), true);
    const std::vector<std::uint8_t> expected{9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(bytes, expected);
    bytes[13] = 2;
    std::tuple<std::uint64_t, bool, JxString, bool> reply;
    d::PayloadReader r{bytes.data(), bytes.size(), 0};
    ASSERT_TRUE(r.readArgs(reply));
    EXPECT_TRUE(std::get<3>(reply));
    std::tuple<std::uint64_t, bool, JxString, bool> shortReply;
    // 8 + 1 + 4 bytes end just before the last bool, so the read must fail rather than leave a
    // default value there.
    d::PayloadReader cut{bytes.data(), 13, 0};
    EXPECT_FALSE(cut.readArgs(shortReply));
}

TEST_F(RpcWireTest, RequestOfExactly4096BytesIsSentOneMoreIsNot)
{
    d::RpcRequestQueue<100> q(&address_, d::rpcRequestQueueName("big"));
    // The id takes 8 bytes, the pid 4 and the string length 4, so 4080 characters fill the slot to
    // exactly 4096.
    EXPECT_TRUE(q.push(1, 2, JxString(4096 - 16, 'x')));
    EXPECT_FALSE(q.push(2, 2, JxString(4096 - 15, 'x')));
    // A refused push must not advance the sequence, or readers would look for a message that was
    // not written.
    EXPECT_EQ(q.view().header->writeSeq, 1u);
}

// The deadline goes after the arguments, where every reader stops: the request itself is
// byte for byte what it was, and a reader that does not know the tail decodes it as ever.
TEST_F(RpcWireTest, ADeadlineFollowsTheArgumentsAndLeavesThemAsTheyWere)
{
    d::RpcRequestQueue<100> q(&address_, d::rpcRequestQueueName("probe"));
    // Every byte of this deadline differs, so a wrong byte order shows up in the comparison below.
    const std::uint64_t seq = d::pushRpcRequest(q, d::RpcDeadline{0x0102030405060708ull}, 3, 912u, "probe").seq();
    ASSERT_EQ(seq, 1u);
    const d::QueueSlot& slot = q.view().slot(seq);
    // The tail is a 4-byte marker and an 8-byte time.
    ASSERT_EQ(slot.len, 21u + 12u);
    const std::vector<std::uint8_t> bytes(slot.data, slot.data + slot.len);
    std::vector<std::uint8_t> expected = encode(std::uint64_t{3}, 912u, JxString("probe"));
    for (std::uint8_t b : {0x52, 0x50, 0x44, 0x4C, 8, 7, 6, 5, 4, 3, 2, 1}) // "RPDL", then LE
        expected.push_back(b);
    EXPECT_EQ(bytes, expected);
    std::tuple<std::uint64_t, std::uint32_t, JxString> old;
    d::PayloadReader reader{slot.data, slot.len, 0};
    ASSERT_TRUE(reader.readArgs(old));
    EXPECT_EQ(std::get<2>(old), "probe");
    // No deadline, nothing after the arguments.
    ASSERT_EQ(d::pushRpcRequest(q, d::RpcDeadline{}, 4, 912u, "probe").seq(), 2u);
    EXPECT_EQ(q.view().slot(2).len, 21u);
}

TEST_F(RpcWireTest, OnlyAWholeMarkedTailIsADeadline)
{
    const d::RpcDeadlineTail tail = d::encodeRpcDeadline(d::RpcDeadline{42});
    EXPECT_EQ(d::readRpcDeadline(tail).atNs, 42u);
    std::vector<std::uint8_t> longer(tail.begin(), tail.end());
    longer.push_back(0);
    std::vector<std::uint8_t> otherMarker(tail.begin(), tail.end());
    otherMarker[0] ^= 1;
    // In turn: no bytes, 11 bytes, 13 bytes, and 12 bytes with one marker bit flipped.
    for (const std::vector<std::uint8_t>& bad :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(tail.begin(), tail.end() - 1), longer, otherMarker}) {
        EXPECT_EQ(d::readRpcDeadline(bad).atNs, 0u) << bad.size();
    }
    EXPECT_FALSE(d::RpcDeadline{}.passed(~0ull)) << "none never passes";
    // The limit is inclusive: a deadline of 5 has passed at 5.
    EXPECT_TRUE(d::RpcDeadline{5}.passed(5));
    EXPECT_FALSE(d::RpcDeadline{5}.passed(4));
    // Zero or negative timeouts give atNs 0, which means no deadline.
    EXPECT_EQ(d::rpcDeadlineAfter(0).atNs, 0u);
    EXPECT_EQ(d::rpcDeadlineAfter(-1).atNs, 0u);
}

// A caller of another pid namespace sends its namespace after the deadline (also without
// a deadline); one of the machine's first sends nothing more, and its queue name is as
// it always was.
TEST_F(RpcWireTest, TheCallersPidNamespaceFollowsTheDeadline)
{
    struct Case {
        d::RpcDeadline sent;
        // The namespace adds a marker and a 4-byte number to the 12 deadline bytes. With {0, 7}
        // the deadline part is still written, holding 0, so the namespace keeps its offset.
        std::size_t bytes;
    } cases[] = {{{42, 7}, 20}, {{0, 7}, 20}, {{42, 0}, 12}, {{0, 0}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sent.atNs) + "/" + std::to_string(c.sent.callerSpace));
        // Starts at a wrong value so that the empty case proves the encoder sets 0 itself.
        std::size_t bytes = 99;
        const d::RpcSpaceTail tail = d::encodeRpcTail(c.sent, bytes);
        ASSERT_EQ(bytes, c.bytes);
        const d::RpcDeadline got = d::readRpcDeadline(std::span<const std::uint8_t>(tail.data(), bytes));
        EXPECT_EQ(got.atNs, c.sent.atNs);
        EXPECT_EQ(got.callerSpace, c.sent.callerSpace);
    }
    std::size_t bytes = 0;
    d::RpcSpaceTail forged = d::encodeRpcTail({42, 7}, bytes);
    // Offset 12 is the first byte after the deadline part. A bad second marker rejects the whole
    // tail, including the intact deadline before it.
    forged[12] ^= 1; // not "RPNS"
    EXPECT_EQ(d::readRpcDeadline(forged).atNs, 0u);
    EXPECT_EQ(d::rpcReplyQueueName("m", 12, 0), "__rpc_ret__|100|m|12");
    EXPECT_EQ(d::rpcReplyQueueName("m", 1, 4026532000u), "__rpc_ret__|100|m|1|ns4026532000");
}

// A request that fills the slot goes without its deadline rather than not at all.
TEST_F(RpcWireTest, AFullSizeRequestIsSentWithoutItsDeadline)
{
    d::RpcRequestQueue<100> q(&address_, d::rpcRequestQueueName("big"));
    const d::RpcDeadline deadline = d::rpcDeadlineAfter(2000);
    // 16 + 4068 + 12 is exactly 4096, so the tail still fits.
    ASSERT_EQ(d::pushRpcRequest(q, deadline, 1, 2, JxString(4096 - 16 - 12, 'x')).seq(), 1u);
    EXPECT_EQ(q.view().slot(1).len, 4096u);
    // One character more makes 4085 bytes of arguments; with the tail that would be 4097, so only
    // the arguments go out.
    ASSERT_EQ(d::pushRpcRequest(q, deadline, 2, 2, JxString(4096 - 16 - 11, 'x')).seq(), 2u);
    EXPECT_EQ(q.view().slot(2).len, 4096u - 11u);
    // Here the arguments alone need 4097 bytes, and sequence 0 reports that nothing was sent.
    EXPECT_EQ(d::pushRpcRequest(q, deadline, 3, 2, JxString(4096 - 15, 'x')).seq(), 0u);
}

TEST_F(RpcWireTest, RequestListsHaveTheirTypeIdTexts)
{
    using S = JxString;
    using U64 = std::uint64_t;
    using U32 = std::uint32_t;
    const std::pair<std::uint64_t, const char*> cases[] = {
        {d::type_id<U64, U32, S>(), "unsigned __int64,unsigned int,class JxString"},
        {d::type_id<U64, U32, S, S>(), "unsigned __int64,unsigned int,class JxString,class JxString"},
        {d::type_id<U64, U32, S, S, S>(), "unsigned __int64,unsigned int,class JxString,class JxString,class JxString"},
        {d::type_id<U64, U32, S, S, S, S>(),
         "unsigned __int64,unsigned int,class JxString,class JxString,class JxString,class JxString"},
        {d::type_id<U64, U32, S, S, S, bool>(),
         "unsigned __int64,unsigned int,class JxString,class JxString,class JxString,bool"},
        {d::type_id<U64, bool, S, bool>(), "unsigned __int64,bool,class JxString,bool"},
    };
    for (const auto& [id, list] : cases) {
        SCOPED_TRACE(list);
        // The id hashes a complete function signature, so the type spelling, the order and the
        // commas without spaces all count.
        EXPECT_EQ(id, d::hash64(JxString("unsigned __int64 __cdecl jx::ipc::detail::type_id<") + list + ">(void)"));
    }
}

TEST_F(RpcWireTest, CallIdsAreProcessWideAndStartFromTheClock)
{
    // The two calls give neighbouring ids only while no other thread of the process draws one in
    // between.
    const std::uint64_t a = d::nextRpcCallId();
    const std::uint64_t b = d::nextRpcCallId();
    EXPECT_EQ(b, a + 1);
    // Nanoseconds since 1970: a restarted process with our pid starts far beyond our ids.
    EXPECT_GT(a, 1'600'000'000ull * 1'000'000'000ull);
}
