#include "core/types/JxAny.h"

#include "core/types/JxJsonDocument.h"
#include "core/types/JxWidgetEnums.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace jx {
namespace {

using detail::typeName;

TEST(JxAnyTest, EmptyValue)
{
    JxAny empty;
    EXPECT_TRUE(empty.typeName().empty());
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_FALSE(empty.toBool());
    // Starts as true so that the check below proves toInt wrote false; the returned 0 alone could
    // not be told from a stored 0.
    bool ok = true;
    EXPECT_EQ(empty.toInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(empty.toDouble(), 0.0);
    EXPECT_EQ(empty.toString(), "");
    EXPECT_TRUE(empty.canConvert(""));
    try {
        (void)empty.get<int>();
        // Reached only when get returns normally. The try block is used instead of EXPECT_THROW
        // because the message is checked too.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Type mismatch in JxAny::get");
    }
}

TEST(JxAnyTest, TypedGetDoesNotWiden)
{
    JxAny five(5);
    EXPECT_EQ(five.get<int>(), 5);
    // get matches the stored type exactly: an int 5 is refused as long long although the value
    // would fit. Widening is the job of convert, see the IntToLongLong row.
    EXPECT_THROW((void)five.get<long long>(), std::runtime_error);
    // A string literal is stored as std::string, not as a pointer. Tests that need a stored const
    // char* therefore go through setValue.
    EXPECT_EQ(JxAny("text").typeName(), typeName<std::string>());
    EXPECT_EQ(JxAny(JxString("text")).typeName(), typeName<JxString>());
}

TEST(JxAnyTest, CopiesAreIndependent)
{
    JxAny a(JxString("one"));
    JxAny b(a);
    // get returns a reference into the JxAny, so this assignment changes the value held by b; a
    // must still read "one".
    b.get<JxString>() = "two";
    EXPECT_EQ(a.get<JxString>(), "one");
    a.clear();
    EXPECT_EQ(b.get<JxString>(), "two");
    JxAny v(std::vector<unsigned char>{1, 2});
    JxAny w;
    w = v;
    // Grows the copy to three elements. If w shared its vector with v, the size of v would become
    // 3 as well.
    w.get<std::vector<unsigned char>>().push_back(3);
    EXPECT_EQ(v.get<std::vector<unsigned char>>().size(), 2u);
    JxAny& self = w; // the same object under another name
    // An assignment that released the old value before copying the source would lose the vector
    // here; all three elements must survive.
    w = self;
    EXPECT_EQ(w.get<std::vector<unsigned char>>().size(), 3u);
    JxAny moved(std::move(w));
    // A moved-from JxAny reads as empty, so the vector has exactly one owner after the move.
    EXPECT_TRUE(w.isEmpty());
    EXPECT_EQ(moved.get<std::vector<unsigned char>>().size(), 3u);
}

TEST(JxAnyTest, ValuesOfUnregisteredTypesAreOwnedToo)
{
    // A type declared inside the test, which no conversion table can know. Its shared_ptr makes
    // copies and destructions of the held value countable.
    struct Local {
        std::shared_ptr<int> alive;
    };
    auto counter = std::make_shared<int>(1);
    {
        JxAny a(Local{counter});
        JxAny b(a);
        // Three owners: counter itself, the Local inside a and the Local inside b. The temporary
        // Local is already gone.
        EXPECT_EQ(counter.use_count(), 3);
        b.get<Local>().alive.reset();
        // Resetting through b drops one owner, from 3 to 2, which shows that a kept its own Local.
        EXPECT_EQ(counter.use_count(), 2);
    }
    EXPECT_EQ(counter.use_count(), 1); // nothing leaked, nothing freed twice
    const char* text = "keep";
    JxAny pointer;
    pointer.setValue(text);
    EXPECT_EQ(pointer.typeName(), typeName<const char*>());
    JxAny copy(pointer);
    // Compares addresses, not characters: copying a stored const char* copies the pointer, so the
    // text must outlive both JxAny objects.
    EXPECT_EQ(copy.get<const char*>(), text);
}

TEST(JxAnyTest, ReadersByType)
{
    // toBool ignores surrounding blanks and letter case and knows several words. The table's text
    // to bool conversion is stricter: there " true" and "True" give false.
    for (const char* t : {" Yes ", "ON", "1", "true"})
        EXPECT_TRUE(JxAny(JxString(t)).toBool()) << t;
    for (const char* t : {"y", "2", "truex", ""})
        EXPECT_FALSE(JxAny(JxString(t)).toBool()) << t;
    // Values very close to zero count as false. For double the limit lies between 1e-17 and 1e-15;
    // float has a coarser one, since 1e-8f is still false.
    EXPECT_FALSE(JxAny(1e-17).toBool());
    EXPECT_TRUE(JxAny(1e-15).toBool());
    EXPECT_FALSE(JxAny(1e-8f).toBool());
    bool ok = true;
    // 2147483648 is one above the largest int. The result is 0 with ok false, not a value wrapped
    // to -2147483648.
    EXPECT_EQ(JxAny(2147483648LL).toInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(JxAny(2147483648u).toInt(&ok), 0);
    EXPECT_FALSE(ok);
    // Fractions are cut toward zero, so -2.9 gives -2 rather than -3, and losing the fraction does
    // not count as a failure.
    EXPECT_EQ(JxAny(-2.9).toInt(&ok), -2);
    EXPECT_TRUE(ok);
    // The largest int, 2147483647, rounds up to this very value as a float, so a range check done
    // in float with "not greater than" would let it through.
    EXPECT_EQ(JxAny(2147483648.0f).toInt(&ok), 0);
    EXPECT_FALSE(ok);
    // NaN compares false with any bound, so a check that only looks for too small or too large
    // would miss it.
    EXPECT_EQ(JxAny(std::nan("")).toInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(JxAny(JxString(" 42 ")).toInt(&ok), 42);
    EXPECT_TRUE(ok);
    EXPECT_EQ(JxAny(CursorType::Hand).toInt(&ok), 0); // no conversion to int
    EXPECT_FALSE(ok);
    EXPECT_EQ(JxAny(std::string(" 2.5xyz")).toDouble(), 2.5);
    // Must equal the double 0.1 exactly; a detour through float would give about 0.1000000015.
    EXPECT_EQ(JxAny(JxString("0.1")).toDouble(), 0.1);
    EXPECT_EQ(JxAny(true).toDouble(), 1.0);
    EXPECT_EQ(JxAny(7).toString(), "7");
    EXPECT_EQ(JxAny(CursorType::IBeam).toString(), "IBeam");
}

TEST(JxAnyTest, ConversionsDoNotChain)
{
    test::JxLogCapture log;
    const char* text = "abc";
    JxAny pointer;
    pointer.setValue(text);
    EXPECT_TRUE(pointer.canConvert<JxString>());
    // The table has rules from const char* to JxString and from JxString to std::string, but they
    // are not joined into a path: without a direct rule the answer is no.
    EXPECT_FALSE(pointer.canConvert<std::string>());
    const JxAny none = pointer.convertTo<std::string>();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(log.contains("No conversion rule registered from " + std::string(typeName<const char*>()) + " to "
                             + std::string(typeName<std::string>())));
    EXPECT_TRUE(JxAny().convert("x").isEmpty());
    // The two blanks in a row are intended: an empty JxAny has an empty type name, which the
    // message prints between "from" and "to".
    EXPECT_TRUE(log.contains("No conversion rule registered from  to x"));
    // A value converts to its own type without a rule, also for unregistered types.
    JxAny flags(JxFlagSet<DrawTextFormat>(36u));
    EXPECT_TRUE(flags.canConvert<JxFlagSet<DrawTextFormat>>());
    EXPECT_EQ(flags.convertTo<JxFlagSet<DrawTextFormat>>().get<JxFlagSet<DrawTextFormat>>().mask(), 36u);
    EXPECT_FALSE(flags.canConvert<JxString>());
    // The missing rule makes convertTo return an empty JxAny without throwing; the exception comes
    // from calling get on that empty result.
    EXPECT_THROW((void)flags.convertTo<JxString>().get<JxString>(), std::runtime_error);
}

// One row of the built-in conversion table.
struct ConversionCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    // A function rather than a finished JxAny, so that the value is built while the test runs and
    // not during static initialization.
    std::function<JxAny()> source;
    std::string target;
    // Receives the converted value and makes the assertions itself; most rows build it with is().
    std::function<void(const JxAny&)> check;
};

// Builds a check for a table row: the result must hold exactly type T and equal the expected
// value. The value is captured by copy because the row outlives the call.
template <class T>
std::function<void(const JxAny&)> is(T expected)
{
    return [expected](const JxAny& result) {
        // Has to stop here on a mismatch, since get<T> would throw for another type. ASSERT_EQ
        // returns from the lambda only, which is why the lambda returns nothing.
        ASSERT_EQ(result.typeName(), typeName<T>());
        EXPECT_EQ(result.get<T>(), expected);
    };
}

class JxAnyConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(JxAnyConversionTest, ConvertsAsTheTableSays)
{
    const ConversionCase& c = GetParam();
    const JxAny source = c.source();
    // Asks whether a rule exists for the two types, not whether this value is readable:
    // BadTextToInt passes here and then converts "abc" to 0.
    ASSERT_TRUE(source.canConvert(c.target));
    c.check(source.convert(c.target));
}

using Strings = std::vector<std::string>;
template <class T>
std::string nameOf()
{
    return std::string(typeName<T>());
}

// Enum names are read without regard to case, blanks, hyphens or underscores: " I-Beam " gives
// IBeam. A number without a name passes both ways, 42 as "42", while unknown cursor text falls
// back to Default. A float prints with ten significant digits (0.1f as 0.1000000015), a double
// with fifteen. Lists trim their items and keep inner empty ones, so "a, b ,,c" gives four items,
// but a trailing comma adds none. The smallest int is written as -2147483647 - 1 because
// 2147483648 does not fit an int literal.
const ConversionCase conversionCases[] = {
    {"CursorToText", [] { return JxAny(CursorType::SizeNWSE); }, nameOf<JxString>(), is(JxString("SizeNWSE"))},
    {"UnlistedCursorToText", [] { return JxAny(static_cast<CursorType>(42)); }, nameOf<JxString>(), is(JxString("42"))},
    {"TextToCursor", [] { return JxAny(JxString(" I-Beam ")); }, nameOf<CursorType>(), is(CursorType::IBeam)},
    {"NumberTextToCursor", [] { return JxAny(JxString("42")); }, nameOf<CursorType>(), is(static_cast<CursorType>(42))},
    {"UnknownTextToCursor", [] { return JxAny(JxString("pointer")); }, nameOf<CursorType>(), is(CursorType::Default)},
    {"CursorToStdString", [] { return JxAny(CursorType::Wait); }, nameOf<std::string>(), is(std::string("Wait"))},
    {"StdStringToCursor", [] { return JxAny(std::string("HAND")); }, nameOf<CursorType>(), is(CursorType::Hand)},
    {"FocusToText", [] { return JxAny(FocusPolicyEnum::NoFocus); }, nameOf<JxString>(), is(JxString("NoFocus"))},
    {"TextToFocus", [] { return JxAny(JxString("No-Focus")); }, nameOf<FocusPolicyEnum>(), is(FocusPolicyEnum::NoFocus)},
    {"NumberToFocus", [] { return JxAny(JxString("7")); }, nameOf<FocusPolicyEnum>(), is(static_cast<FocusPolicyEnum>(7))},
    {"EmptyToFocus", [] { return JxAny(JxString("")); }, nameOf<FocusPolicyEnum>(), is(FocusPolicyEnum::Accept)},
    {"FocusToStdString", [] { return JxAny(FocusPolicyEnum::Strong); }, nameOf<std::string>(), is(std::string("Strong"))},
    {"StdStringToFocus", [] { return JxAny(std::string("no_focus")); }, nameOf<FocusPolicyEnum>(), is(FocusPolicyEnum::NoFocus)},
    {"EchoToText", [] { return JxAny(static_cast<EchoModeEnum>(5)); }, nameOf<JxString>(), is(JxString("5"))},
    {"TextToEcho", [] { return JxAny(JxString("PASSWORDECHO")); }, nameOf<EchoModeEnum>(), is(EchoModeEnum::PasswordEcho)},
    {"EchoToStdString", [] { return JxAny(EchoModeEnum::NoEcho); }, nameOf<std::string>(), is(std::string("NoEcho"))},
    {"StdStringToEcho", [] { return JxAny(std::string("passwordechoonedit")); }, nameOf<EchoModeEnum>(),
     is(EchoModeEnum::PasswordEchoOnEdit)},
    {"CStringToText", [] { JxAny a; a.setValue(static_cast<const char*>("c")); return a; }, nameOf<JxString>(), is(JxString("c"))},
    {"NullCStringToText", [] { JxAny a; a.setValue(static_cast<const char*>(nullptr)); return a; }, nameOf<JxString>(),
     is(JxString(""))},
    {"StdStringToText", [] { return JxAny(std::string("s")); }, nameOf<JxString>(), is(JxString("s"))},
    {"TextToStdString", [] { return JxAny(JxString("t")); }, nameOf<std::string>(), is(std::string("t"))},
    {"TextToCString", [] { return JxAny(JxString("ptr")); }, nameOf<const char*>(),
     [](const JxAny& r) {
         ASSERT_EQ(r.typeName(), typeName<const char*>());
         // Compares the characters. The is() helper would compare the two addresses, which differ.
         EXPECT_STREQ(r.get<const char*>(), "ptr");
     }},
    {"TextToBytes", [] { return JxAny(JxString("ab")); }, nameOf<std::vector<unsigned char>>(),
     is(std::vector<unsigned char>{'a', 'b'})},
    {"EmptyTextToBytes", [] { return JxAny(JxString()); }, nameOf<std::vector<unsigned char>>(),
     is(std::vector<unsigned char>{})},
    {"TextToInt", [] { return JxAny(JxString("0x1F")); }, nameOf<int>(), is(31)},
    {"BadTextToInt", [] { return JxAny(JxString("abc")); }, nameOf<int>(), is(0)},
    {"IntToText", [] { return JxAny(-42); }, nameOf<JxString>(), is(JxString("-42"))},
    {"TextToLongLong", [] { return JxAny(JxString("9000000000")); }, nameOf<long long>(), is(9000000000LL)},
    {"LongLongToText", [] { return JxAny(-9000000000LL); }, nameOf<JxString>(), is(JxString("-9000000000"))},
    {"IntToLongLong", [] { return JxAny(-5); }, nameOf<long long>(), is(-5LL)},
    {"LongLongToInt", [] { return JxAny(-2147483648LL); }, nameOf<int>(), is(-2147483647 - 1)},
    {"LongLongOutOfIntRange", [] { return JxAny(2147483648LL); }, nameOf<int>(), is(0)},
    {"TextToFloat", [] { return JxAny(JxString("0.5")); }, nameOf<float>(), is(0.5f)},
    {"FloatToText", [] { return JxAny(0.1f); }, nameOf<JxString>(), is(JxString("0.1000000015"))},
    {"WholeFloatToText", [] { return JxAny(3.0f); }, nameOf<JxString>(), is(JxString("3"))},
    // Read at double precision.
    {"TextToDouble", [] { return JxAny(JxString("0.1")); }, nameOf<double>(), is(0.1)},
    {"LargeTextToDouble", [] { return JxAny(JxString("1e300")); }, nameOf<double>(), is(1e300)},
    {"ThirdToText", [] { return JxAny(1.0 / 3.0); }, nameOf<JxString>(), is(JxString("0.333333333333333"))},
    {"HugeDoubleToText", [] { return JxAny(1e20); }, nameOf<JxString>(), is(JxString("1e+20"))},
    {"HundredToText", [] { return JxAny(100.0); }, nameOf<JxString>(), is(JxString("100"))},
    {"TrueTextToBool", [] { return JxAny(JxString("true")); }, nameOf<bool>(), is(true)},
    {"BlankTrueTextToBool", [] { return JxAny(JxString(" true")); }, nameOf<bool>(), is(false)},
    {"CapitalTrueToBool", [] { return JxAny(JxString("True")); }, nameOf<bool>(), is(false)},
    {"FalseToText", [] { return JxAny(false); }, nameOf<JxString>(), is(JxString("false"))},
    {"TextToList", [] { return JxAny(JxString("a, b ,,c")); }, nameOf<Strings>(), is(Strings{"a", "b", "", "c"})},
    {"TrailingCommaToList", [] { return JxAny(JxString("a,")); }, nameOf<Strings>(), is(Strings{"a"})},
    {"EmptyTextToList", [] { return JxAny(JxString("")); }, nameOf<Strings>(), is(Strings{})},
    {"ListToText", [] { return JxAny(Strings{"a", "b", "", "c"}); }, nameOf<JxString>(), is(JxString("a,b,,c"))},
    {"EmptyListToText", [] { return JxAny(Strings{}); }, nameOf<JxString>(), is(JxString(""))},
};

INSTANTIATE_TEST_SUITE_P(Table, JxAnyConversionTest, ::testing::ValuesIn(conversionCases),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(JxAnyTest, EveryCursorTextReadsBack)
{
    for (int v = 0; v <= 10; ++v) {
        const JxString text = cursorTypeToString(static_cast<CursorType>(v));
        // Parsing unknown text gives Default, so a name that is written but not understood shows
        // up as a wrong number here. The range 0 to 10 must grow with the enum.
        EXPECT_EQ(static_cast<int>(cursorTypeFromString(text)), v) << text;
    }
}

TEST(JxAnyTest, TextToCStringUsesAPerThreadBuffer)
{
    const JxAny first = JxAny(JxString("first")).convertTo<const char*>();
    const char* p = first.get<const char*>();
    const JxAny second = JxAny(JxString("second")).convertTo<const char*>();
    // Compares addresses. A const char* from a conversion is good only until the next such
    // conversion on the same thread, so callers that keep the text must copy it.
    EXPECT_EQ(second.get<const char*>(), p); // the same buffer, now the second text
    EXPECT_STREQ(p, "second");
    std::thread([p] {
        const JxAny other = JxAny(JxString("other")).convertTo<const char*>();
        // Runs while the first thread and its buffer are still alive, so equal addresses would
        // mean that both threads share one buffer.
        EXPECT_NE(other.get<const char*>(), p);
    }).join();
    EXPECT_STREQ(p, "second");
}

TEST(JxAnyTest, FromVoidPtr)
{
    test::JxLogCapture log;
    double d = 2.5;
    EXPECT_EQ(JxAny::fromVoidPtr(&d, JxString(typeName<double>())).get<double>(), 2.5);
    JxString s = "heap";
    // The overload with the type name first and the pointer second; both orders must work.
    const JxAny text = JxAny::fromVoidPtr(JxString(typeName<JxString>()), &s);
    EXPECT_EQ(text.get<JxString>(), "heap");
    // The JxAny holds its own copy, so it does not depend on s staying alive.
    EXPECT_NE(text.data(), &s);
    JxJsonObject o;
    o["k"] = JxJsonValue(1);
    EXPECT_EQ(JxAny::fromVoidPtr(&o, JxString(typeName<JxJsonObject>())).get<JxJsonObject>().size(), 1u);

    EXPECT_TRUE(JxAny::fromVoidPtr(&d, "no-such-type").isEmpty());
    EXPECT_TRUE(log.contains("Error: Type 'no-such-type' not found in dynamic type map."));
    EXPECT_TRUE(log.contains("Available types in the map:"));
    // One line per registered type (the logger trims the message's leading blanks).
    EXPECT_TRUE(log.contains("- " + std::string(typeName<JxString>())));
    // Counts the listed types. Registering another type for fromVoidPtr adds a line, and this
    // number has to follow.
    EXPECT_EQ(log.matching("[jx.core.types.jxany] - ").size(), 12u);

    // The type name is a known one, so the null pointer alone causes the refusal.
    EXPECT_TRUE(JxAny::fromVoidPtr(nullptr, JxString(typeName<double>())).isEmpty());
    EXPECT_TRUE(log.contains("Error: Null pointer or empty type name provided to fromVoidPtr."));
}

TEST(JxAnyTest, RegisteredTypesHoldTheirValues)
{
    JxAny doc(JxJsonDocument::fromJson(R"({"a":1})"));
    JxAny copy(doc);
    // Changes the document inside the copy; the original must still print 1, so the copy has to
    // reach down to the JSON values.
    copy.get<JxJsonDocument>().findOrCreate("a") = JxJsonValue(2);
    EXPECT_EQ(doc.get<JxJsonDocument>().toJson(), R"({"a": 1})");
    JxAny flags;
    flags = JxFlagSet<DrawTextFormat>(DrawTextFormat::VCenter | DrawTextFormat::SingleLine);
    EXPECT_EQ(flags.get<JxFlagSet<DrawTextFormat>>().mask(), 36u);
    EXPECT_TRUE(flags.get<JxFlagSet<DrawTextFormat>>().testFlag(DrawTextFormat::SingleLine));
}

TEST(JxAnyTest, FirstValuesOnManyThreadsSeeAllConversions)
{
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // The threads start close together, each with its own number, so a mixed-up or missing result
    // shows. i is captured by value because the loop goes on changing it.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&good, i] {
            if (JxAny(i).toString() == JxString::number(i))
                ++good;
        });
    // All threads must have ended before the count is read, and destroying a thread that was not
    // joined would end the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 8);
}

} // namespace
} // namespace jx
