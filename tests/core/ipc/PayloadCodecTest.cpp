/*
 * Pins the byte layout of IPC payloads and how the writer and reader behave when space or data
 * runs out. Both work on a plain byte range with a position that moves as fields pass, and the
 * tests check that position after failures as well as the result. Numbers are little-endian and a
 * text is a 32-bit byte count followed by its bytes.
 */
#include "core/ipc/PayloadCodec.h"

#include <gtest/gtest.h>

#include <vector>

using jx::JxString;
namespace d = jx::ipc::detail;

namespace {

// Each writer() starts at position 0 of the same storage, so a second writer overwrites the first.
// The writer holds a bare pointer into bytes, which must not be resized while one is in use.
struct Buffer {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(d::kPayloadCapacity);
    d::PayloadWriter writer() { return d::PayloadWriter{bytes.data(), bytes.size(), 0}; }
};

// The size is passed apart from the vector, so a test can offer less than the storage holds, down
// to 0 bytes.
d::PayloadReader readerOf(const std::vector<std::uint8_t>& bytes, std::size_t size)
{
    return d::PayloadReader{bytes.data(), size, 0};
}

} // namespace

TEST(PayloadCodecTest, RpcHeaderLayout)
{
    Buffer b;
    auto w = b.writer();
    // 8 bytes of id, 4 of number and 4 + 2 of text make 18. 4660 is 0x1234, stored as 34 12 00 00.
    ASSERT_TRUE(w.writeArgs(std::uint64_t{1}, 4660u, JxString("ab")));
    ASSERT_EQ(w.pos, 18u);
    const std::vector<std::uint8_t> expected{1, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 2, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.begin() + 18), expected);
    std::tuple<std::uint64_t, unsigned, JxString> out;
    auto r = readerOf(b.bytes, w.pos);
    ASSERT_TRUE(r.readArgs(out));
    EXPECT_EQ(out, std::make_tuple(std::uint64_t{1}, 4660u, JxString("ab")));
}

TEST(PayloadCodecTest, ExactCapacityFitsOneMoreByteDoesNot)
{
    Buffer b;
    auto w = b.writer();
    // 8 for the number, 4 for the count and 4084 of text fill the 4096 bytes exactly; one more
    // character would need 4097.
    EXPECT_TRUE(w.writeArgs(std::uint64_t{7}, JxString(4084, 'x')));
    EXPECT_EQ(w.pos, 4096u);
    auto w2 = b.writer();
    EXPECT_FALSE(w2.writeArgs(std::uint64_t{7}, JxString(4085, 'x')));
}

TEST(PayloadCodecTest, StringWritesCheckBothParts)
{
    std::uint8_t small[10];
    d::PayloadWriter w{small, sizeof small, 4}; // 6 bytes left
    EXPECT_FALSE(w.writeString("abc"));         // 4 + 3 > 6: count written, text not
    EXPECT_EQ(w.pos, 8u);
    d::PayloadWriter w2{small, sizeof small, 7}; // 3 bytes left
    // Even an empty text needs its 4-byte count. With 3 bytes left nothing is written and the
    // position stays.
    EXPECT_FALSE(w2.writeString(""));
    EXPECT_EQ(w2.pos, 7u);
    d::PayloadWriter w3{small, sizeof small, 6};
    EXPECT_TRUE(w3.writeString("")); // an empty text is four zero bytes
    EXPECT_EQ(w3.pos, 10u);
}

TEST(PayloadCodecTest, ArgumentListsStopWhereTheirFieldsStop)
{
    // A list that fits is written at once; one that does not must leave the writer where
    // writing it field by field leaves it.
    struct Case {
        std::uint64_t room;
        bool fits;
        std::uint64_t pos;
    };
    // The fields end at 8, 9, 13, 20 and 24. With room for 19 the text's count still fits (13 to
    // 17) but its 3 characters do not, so the writer stops at 17; with room for 12 the 32-bit 7
    // fails and it stops at 9.
    const Case cases[] = {{24, true, 24}, {23, false, 20}, {20, false, 20}, {19, false, 17},
                          {12, false, 9},  {8, false, 8},   {7, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        // One guard byte beyond the room shows an overrun without the test itself writing out of
        // bounds.
        std::vector<std::uint8_t> bytes(c.room + 1, 0xee);
        d::PayloadWriter w{bytes.data(), c.room, 0};
        EXPECT_EQ(w.writeArgs(std::uint64_t{0x0102030405060708}, true, 7u, JxString("abc"), -2), c.fits);
        EXPECT_EQ(w.pos, c.pos);
        EXPECT_EQ(bytes[c.room], 0xee); // nothing past the room
        if (c.fits) {
            const std::vector<std::uint8_t> expected{8, 7, 6, 5, 4, 3, 2, 1, 1, 7, 0, 0, 0, 3, 0, 0, 0,
                                                     'a', 'b', 'c', 0xfe, 0xff, 0xff, 0xff};
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 24), expected);
        }
    }
}

TEST(PayloadCodecTest, BadLengthFieldsFailWithoutAllocating)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"LengthTenFiveBytes", {10, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'}},
        {"HugeLength", {0xff, 0xff, 0xff, 0xff, 'a'}},
        {"ShortCount", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxString out("kept");
        auto r = readerOf(c.bytes, c.bytes.size());
        // The count is checked against the bytes that remain before the text is touched: 10
        // against 5, or 4294967295 against 1. The output keeps its old value on failure.
        EXPECT_FALSE(r.readString(out));
        EXPECT_EQ(out, "kept");
        EXPECT_EQ(r.pos, c.bytes.size() >= 4 ? 4u : 0u); // after the count, or unmoved
    }
    // After a failed text the next 32-bit read starts after the length field.
    std::vector<std::uint8_t> b{10, 0, 0, 0, 5, 0, 0, 0, 9};
    auto r = readerOf(b, b.size());
    JxString s;
    EXPECT_FALSE(r.readString(s));
    std::uint32_t u = 0;
    EXPECT_TRUE(r.readU32(u));
    EXPECT_EQ(u, 5u);
}

TEST(PayloadCodecTest, FieldDecodingEdges)
{
    // Any nonzero byte, here 2, reads as true. The same four 0xff bytes give -1 signed and
    // 4294967295 unsigned.
    std::vector<std::uint8_t> b{2, 0xff, 0xff, 0xff, 0xff};
    auto r = readerOf(b, b.size());
    bool flag = false;
    ASSERT_TRUE(r.readBool(flag));
    EXPECT_TRUE(flag);
    std::int32_t i = 0;
    ASSERT_TRUE(r.readI32(i));
    EXPECT_EQ(i, -1);
    auto r2 = readerOf(b, b.size());
    // Skips the bool byte, so the 32-bit read starts at an odd offset.
    r2.pos = 1;
    std::uint32_t u = 0;
    ASSERT_TRUE(r2.readU32(u));
    EXPECT_EQ(u, 4294967295u);
}

TEST(PayloadCodecTest, ZeroLengthFailsExtraBytesDecode)
{
    std::vector<std::uint8_t> b(16, 0);
    std::tuple<JxString> s;
    std::tuple<int, int, int> three;
    std::tuple<std::uint64_t> one;
    auto r0 = readerOf(b, 0);
    EXPECT_FALSE(r0.readArgs(s));
    auto r1 = readerOf(b, 0);
    EXPECT_FALSE(r1.readArgs(three));
    auto r2 = readerOf(b, 0);
    EXPECT_FALSE(r2.readArgs(one));
    auto r3 = readerOf(b, 16); // 8 bytes of u64, 8 more ignored
    EXPECT_TRUE(r3.readArgs(one));
    // Three 32-bit fields need 12 bytes, so the third finds none left.
    auto r4 = readerOf(b, 8); // (int, int, int) of 8 bytes
    EXPECT_FALSE(r4.readArgs(three));
}
