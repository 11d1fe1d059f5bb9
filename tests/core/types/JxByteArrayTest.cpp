/*
 * Checks JxByteArray as a byte buffer that tells "null" from "empty but present" and keeps a zero
 * byte behind its contents. A default, moved-from or zero-length cut array is null, while data,
 * reserve, clear and remove leave one that is present even with no bytes. Other tests cover edits
 * that read from the array's own buffer, clamped positions and the exact texts of exceptions.
 */
#include "core/types/JxByteArray.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using jx::JxByteArray;

namespace {

// Copies by size, so bytes after an embedded zero take part in comparisons; EXPECT_STREQ would
// stop at the first zero.
std::string bytesOf(const JxByteArray& array)
{
    return array.toStdString();
}

// Exception is named by the caller and Fn is deduced. An exception of an unrelated type is not
// caught here and fails the test through GoogleTest.
template <class Exception, class Fn>
void expectThrowWithText(Fn&& fn, const char* text)
{
    try {
        fn();
        FAIL() << "no exception, expected: " << text;
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), text);
    }
}

} // namespace

TEST(JxByteArrayTest, DefaultIsNullAndDataDetaches)
{
    JxByteArray array;
    EXPECT_TRUE(array.isNull());
    EXPECT_EQ(array.size(), 0u);
    // Even a null array gives a readable pointer to a zero byte, so callers may pass it on as a C
    // string without a check.
    ASSERT_NE(array.constData(), nullptr);
    EXPECT_EQ(*array.constData(), '\0');
    // Asking for writable bytes turns the null array into an empty, present one, although nothing
    // is written.
    char* p = array.data();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(array.isNull());
    EXPECT_TRUE(array.isEmpty());
}

TEST(JxByteArrayTest, ConstructionFromPointerAndString)
{
    EXPECT_TRUE(JxByteArray(nullptr, 0).isNull());
    const char* text = "abc";
    // With length 0 the pointer decides: a null pointer gives a null array, any other gives an
    // empty one.
    JxByteArray empty(text, 0);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    expectThrowWithText<std::invalid_argument>([] { JxByteArray bad(nullptr, 3); },
                                               "JxByteArray: null data with length.");
    EXPECT_FALSE(JxByteArray(std::string()).isNull());
    // The explicit length 3 keeps the zero and the 'b'; without it the string would end after 'a'.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(bytesOf(JxByteArray(withNul)), withNul);
}

TEST(JxByteArrayTest, AppendKeepsTerminatingZero)
{
    JxByteArray array;
    array.append("abc", 3);
    EXPECT_FALSE(array.isNull());
    EXPECT_EQ(array.size(), 3u);
    EXPECT_STREQ(array.constData(), "abc");
    array.append('d');
    EXPECT_STREQ(array.constData(), "abcd");
    expectThrowWithText<std::invalid_argument>([&] { array.insert(0, nullptr, 2); },
                                               "JxByteArray: null pointer with positive length.");
    // The refused insert must leave the old contents untouched.
    EXPECT_STREQ(array.constData(), "abcd");
}

TEST(JxByteArrayTest, InsertOfOwnBytesCopiesFirst)
{
    JxByteArray array(std::string("abcd"));
    // The source lies in the buffer that is about to grow. If that buffer were replaced before the
    // bytes were copied, they would be read from freed memory.
    array.insert(array.size(), array.constData(), 2);
    EXPECT_EQ(bytesOf(array), "abcdab");
    // Inserting at the front shifts the source bytes "ab" from offset 4 to 6, so they must be
    // saved before the shift.
    array.insert(0, array.constData() + 4, 2);
    EXPECT_EQ(bytesOf(array), "ababcdab");
}

TEST(JxByteArrayTest, RemovesFromAnyPosition)
{
    struct Case { int position; int count; const char* expected; };
    // A count past the end is cut: {2, 10} leaves "ab". A position outside the bytes or a count
    // below 1 changes nothing.
    const Case cases[] = {
        {0, 2, "cd"}, {0, 10, ""}, {0, 0, "abcd"}, {0, -1, "abcd"},
        {1, 2, "ad"}, {2, 10, "ab"}, {3, 1, "abc"}, {4, 1, "abcd"}, {9, 1, "abcd"}, {-1, 2, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + "," + std::to_string(c.count));
        JxByteArray array(std::string("abcd"));
        array.remove(c.position, c.count);
        EXPECT_EQ(bytesOf(array), c.expected);
        EXPECT_FALSE(array.isNull());
        // The zero byte has to move down with the new end; otherwise C string readers would see
        // removed bytes.
        EXPECT_EQ(array.constData()[array.size()], '\0');
    }
}

TEST(JxByteArrayTest, LeftAndMidNeverGiveEmptyNonNull)
{
    JxByteArray abc(std::string("abc"));
    // A cut without bytes gives null, unlike remove, which leaves an empty array that is not null.
    EXPECT_TRUE(abc.left(0).isNull());
    EXPECT_TRUE(JxByteArray().left(3).isNull());
    EXPECT_EQ(bytesOf(abc.left(10)), "abc");
    EXPECT_EQ(bytesOf(abc.mid(1, 2)), "bc");
    EXPECT_TRUE(abc.mid(1, 0).isNull());
    EXPECT_TRUE(JxByteArray().mid(0, 1).isNull());
}

TEST(JxByteArrayTest, StartsWith)
{
    JxByteArray ab(std::string("ab"));
    JxByteArray abc(std::string("abc"));
    JxByteArray empty(std::string(""));
    // A prefix without bytes matches, whether it is null or empty, and also on a null array.
    EXPECT_TRUE(ab.startsWith(JxByteArray()));
    EXPECT_TRUE(JxByteArray().startsWith(JxByteArray()));
    EXPECT_FALSE(ab.startsWith(abc));
    EXPECT_TRUE(abc.startsWith(ab));
    EXPECT_TRUE(empty.startsWith(empty));
    EXPECT_TRUE(JxByteArray().startsWith(empty));
    EXPECT_FALSE(JxByteArray(std::string("xb")).startsWith(ab));
}

TEST(JxByteArrayTest, IndexRangeChecks)
{
    JxByteArray array(std::string("ab"));
    array[1] = 'z';
    EXPECT_EQ(bytesOf(array), "az");
    // Index 2 equals the size. The terminating zero is stored there, but the operator does not
    // give access to it.
    expectThrowWithText<std::out_of_range>([&] { array[2] = 'x'; }, "JxByteArray::operator[] out of range.");
    // Reading through a const reference selects the const operator, which has its own message.
    const JxByteArray& view = array;
    expectThrowWithText<std::out_of_range>([&] { (void)view[2]; },
                                           "JxByteArray::operator[] const out of range.");
    const JxByteArray null;
    expectThrowWithText<std::out_of_range>([&] { (void)null[0]; },
                                           "JxByteArray::operator[] const out of range.");
}

TEST(JxByteArrayTest, CopyAndMove)
{
    JxByteArray a(std::string("hello"));
    JxByteArray b(a);
    EXPECT_EQ(bytesOf(b), "hello");
    JxByteArray& self = b; // the same object under another name
    b = self;
    EXPECT_EQ(bytesOf(b), "hello");
    JxByteArray c(std::move(a));
    EXPECT_EQ(bytesOf(c), "hello");
    EXPECT_TRUE(a.isNull());
    // A moved-from array is null but stays usable: appending starts a new buffer.
    a.append("x", 1);
    EXPECT_EQ(bytesOf(a), "x");
    JxByteArray d;
    d = std::move(c);
    EXPECT_EQ(bytesOf(d), "hello");
    EXPECT_TRUE(c.isNull());
    EXPECT_EQ(*c.constData(), '\0');
    JxByteArray n;
    JxByteArray copyOfNull(n);
    EXPECT_TRUE(copyOfNull.isNull());
}

TEST(JxByteArrayTest, ReserveKeepsSizeAndClearLeavesEmpty)
{
    JxByteArray array;
    array.reserve(100);
    EXPECT_FALSE(array.isNull());
    EXPECT_EQ(array.size(), 0u);
    array.append("abc", 3);
    // Asks for more room while bytes are present; they must be carried over.
    array.reserve(200);
    EXPECT_EQ(bytesOf(array), "abc");
    array.clear();
    EXPECT_FALSE(array.isNull());
    EXPECT_TRUE(array.isEmpty());
    EXPECT_EQ(*array.constData(), '\0');
}

TEST(JxByteArrayTest, ToStdStringTakesLogicalSize)
{
    EXPECT_EQ(JxByteArray().toStdString(), "");
    JxByteArray array(std::string("abcdef"));
    array.remove(0, 0);
    // The length comes from the cut's own size, and the six bytes of the source stay as they were,
    // as the next check shows.
    EXPECT_EQ(array.left(3).toStdString(), "abc");
    EXPECT_EQ(array.toStdString().size(), 6u);
}
