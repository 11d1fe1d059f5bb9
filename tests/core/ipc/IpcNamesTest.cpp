/*
 * Pins the exact strings and numbers that the IPC naming helpers produce, so that a change in one
 * of them shows up as a failed comparison. The number helpers come first because later
 * expectations are built from them: a shortened name, a signal's shared memory name and a type id
 * are compared with toHex16 or hash64 of a text spelled out in the test. The remaining cases cover
 * the client id kept per thread, the length limits and a type id asked for by several threads at
 * once.
 */
#include "core/ipc/IpcNames.h"
#include "core/ipc/IpcTypeId.h"
#include "core/types/JxStringTestAccess.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using jx::JxString;
namespace d = jx::ipc::detail;

TEST(IpcNamesTest, Hash64UsesTheFrameworkBasis)
{
    // An empty text has no byte to mix in, so this value is the hash's starting state; the next
    // line checks the mixing as well.
    EXPECT_EQ(d::hash64(""), 0x14650FB0739D0383ull);
    EXPECT_EQ(d::hash64("abc"), 0xE16801510DB89EFDull);
}

TEST(IpcNamesTest, ToHex16PadsAndLowersCase)
{
    EXPECT_EQ(d::toHex16(0), "0000000000000000");
    EXPECT_EQ(d::toHex16(~0ull), "ffffffffffffffff");
    EXPECT_EQ(d::toHex16(0xABCull), "0000000000000abc");
}

TEST(IpcNamesTest, FormatUnsignedServesTheNames)
{
    EXPECT_EQ(jx::JxStringTestAccess::formatUnsigned(0, 10), "0");
    EXPECT_EQ(jx::JxStringTestAccess::formatUnsigned(255, 16), "ff");
    // Base 1 has no usable digits, and the expected text is the decimal one.
    EXPECT_EQ(jx::JxStringTestAccess::formatUnsigned(10, 1), "10");
}

TEST(IpcNamesTest, SanitizeNameCases)
{
    // One length on each side of the limit: 32 allowed characters stay as they are, 33 are cut to
    // 32 and get an underscore and the hash of the whole input.
    const JxString allowed32(32, 'a');
    const JxString allowed33(33, 'b');
    struct Case {
        const char* name;
        JxString in;
        JxString out;
    } cases[] = {
        {"Empty", "", "root"},
        {"Underscores", "___", "root"},
        {"BlankAndSlash", "my domain/x", "my_domain_x"},
        {"TrimsUnderscores", "__a b__", "a_b"},
        {"MultibyteCharacter", "\xc3\xa9", "root"},
        {"Exactly32", allowed32, allowed32},
        {"Of33", allowed33, JxString(33 - 1, 'b') + "_" + d::toHex16(d::hash64(allowed33))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d::sanitizeName(c.in), c.out);
    }
    // 32 kept characters, one underscore and 16 hex digits make 49.
    EXPECT_EQ(d::sanitizeName(allowed33).size(), 49u);
    // Same first 32 bytes after replacement, different tails: different suffixes.
    EXPECT_NE(d::sanitizeName(allowed32 + "x/1"), d::sanitizeName(allowed32 + "x 1"));
}

TEST(IpcNamesTest, SignalShmNameDoesNotEscapeSeparators)
{
    // The parts are joined with a bar before hashing, so both triples become a|b|c|d and share one
    // name.
    EXPECT_EQ(d::signalShmName("a|b", "c", "d"), d::signalShmName("a", "b|c", "d"));
    EXPECT_EQ(d::signalShmName("", "", ""), "jx_sig_" + d::toHex16(d::hash64("||")));
    // 7 characters of prefix and 16 hex digits make 23, however long the parts are.
    EXPECT_EQ(d::signalShmName("vpn", "/agent", "authState").size(), 23u);
}

TEST(IpcNamesTest, ScopedClientIdRestoresOnUnwind)
{
    EXPECT_TRUE(d::threadClientId().empty());
    try {
        // Lives inside the try block, so the throw below destroys it by unwinding and the last
        // check sees the empty id again.
        d::ScopedThreadClientId outer("outer");
        {
            d::ScopedThreadClientId inner("inner");
            EXPECT_EQ(d::threadClientId(), "inner");
            // The id belongs to the thread that set it: a new thread starts without one even while
            // inner is in force here.
            std::thread([] { EXPECT_TRUE(d::threadClientId().empty()); }).join();
        }
        EXPECT_EQ(d::threadClientId(), "outer");
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(d::threadClientId().empty());
}

TEST(IpcNamesTest, NameLengthLimits)
{
    const JxString d63(63, 'd'), d64(64, 'd'), s159(159, 's'), s160(160, 's');
    // The longest texts that pass: 63 for domain and object, 159 for the signal. Each throw below
    // exceeds one limit by a single character.
    EXPECT_NO_THROW(d::checkNameLengths(d63, d63, s159));
    EXPECT_THROW(d::checkNameLengths(d64, "o", "s"), std::runtime_error);
    EXPECT_THROW(d::checkNameLengths("d", d64, "s"), std::runtime_error);
    EXPECT_THROW(d::checkNameLengths("d", "o", s160), std::runtime_error);
    const JxString sub(10, 'x');
    const JxString s148(148, 's'), s149(149, 's');
    EXPECT_NO_THROW(d::checkNameLengths("d", "o", s148, &sub)); // 148 + 1 + 10 = 159
    try {
        // 149 + 1 + 10 = 160, one too many. The exception is caught by hand because its message is
        // checked too.
        d::checkNameLengths("d", "o", s149, &sub);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "IPC name too long");
    }
}

// The fourteen argument lists of the system and their text lengths.
TEST(IpcTypeIdTest, FixedTextsOfTheFourteenLists)
{
    using S = JxString;
    using U64 = std::uint64_t;
    struct Row {
        const char* list;
        std::size_t length;
        std::uint64_t id;
        JxString name;
    } rows[] = {
        {"int,int,int", 68, d::type_id<int, int, int>(), d::type_name<int, int, int>()},
        {"int,class JxString", 75, d::type_id<int, S>(), d::type_name<int, S>()},
        {"class JxString", 71, d::type_id<S>(), d::type_name<S>()},
        {"class JxString,class JxString,class JxString", 101, d::type_id<S, S, S>(), d::type_name<S, S, S>()},
        {"class JxString,bool", 76, d::type_id<S, bool>(), d::type_name<S, bool>()},
        {"unsigned __int64", 73, d::type_id<U64>(), d::type_name<U64>()},
        {"bool,class JxString", 76, d::type_id<bool, S>(), d::type_name<bool, S>()},
        {"unsigned __int64,class JxString", 88, d::type_id<U64, S>(), d::type_name<U64, S>()},
        {"unsigned __int64,unsigned int,class JxString", 101, d::type_id<U64, unsigned, S>(),
         d::type_name<U64, unsigned, S>()},
        {"unsigned __int64,unsigned int,class JxString,class JxString", 116, d::type_id<U64, unsigned, S, S>(),
         d::type_name<U64, unsigned, S, S>()},
        {"unsigned __int64,unsigned int,class JxString,class JxString,class JxString", 131,
         d::type_id<U64, unsigned, S, S, S>(), d::type_name<U64, unsigned, S, S, S>()},
        {"unsigned __int64,unsigned int,class JxString,class JxString,class JxString,class JxString", 146,
         d::type_id<U64, unsigned, S, S, S, S>(), d::type_name<U64, unsigned, S, S, S, S>()},
        {"unsigned __int64,unsigned int,class JxString,class JxString,class JxString,bool", 136,
         d::type_id<U64, unsigned, S, S, S, bool>(), d::type_name<U64, unsigned, S, S, S, bool>()},
        {"unsigned __int64,bool,class JxString,bool", 98, d::type_id<U64, bool, S, bool>(),
         d::type_name<U64, bool, S, bool>()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.list);
        const JxString idText = JxString("unsigned __int64 __cdecl jx::ipc::detail::type_id<") + r.list + ">(void)";
        // The fixed part has 57 characters, so int,int,int with its 11 gives 68. The type_name
        // text is equally long: its return type is two characters shorter, its function name two
        // longer.
        EXPECT_EQ(idText.size(), r.length);
        EXPECT_EQ(r.id, d::hash64(idText));
        EXPECT_EQ(r.name, JxString("class JxString __cdecl jx::ipc::detail::type_name<") + r.list + ">(void)");
        EXPECT_EQ(r.name.size(), r.length);
    }
    // Const and reference are dropped before the text is formed, so both spellings of an argument
    // share one id.
    EXPECT_EQ(d::type_id<const JxString&>(), d::type_id<JxString>());
}

TEST(IpcTypeIdTest, ConcurrentFirstCallsAgree)
{
    // Sized before the threads start: each keeps a reference to its own element, which growth of
    // the vector would leave dangling.
    std::vector<std::uint64_t> ids(8);
    std::vector<std::thread> threads;
    for (auto& id : ids) {
        threads.emplace_back([&id] { id = d::type_id<bool, bool, int>(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (auto id : ids) {
        EXPECT_EQ(id, d::hash64("unsigned __int64 __cdecl jx::ipc::detail::type_id<bool,bool,int>(void)"));
    }
}
