/*
 * Checks the JSON value, object and document types as C++ objects: copying and moving, conversions
 * between kinds, equality, and lookup or insertion by path. parse() turns short texts into values
 * for many of the tests, and results are compared through the readers or as compact text. Copies
 * must be independent in content even where they share memory. Tests that expect a log message
 * create a JxLogCapture first, because the calls they check return null or an empty object and
 * give the reason in the log.
 */
#include "core/types/JxJsonValue.h"

#include "core/types/JxAny.h"
#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonPath.h"
#include "core/types/JxWidgetEnums.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace jx {
namespace {

// Uses EXPECT because ASSERT needs a function returning void; after a bad text the test goes on
// with the root as the parser left it. The root is returned by value, as doc ends here.
JxJsonValue parse(const char* text)
{
    JxString error;
    JxJsonDocument doc;
    EXPECT_TRUE(doc.loadFromJson(text, error)) << error;
    return doc.root();
}

TEST(JxJsonValueTest, CopiesAreDeepAndSharedHandlesShare)
{
    JxJsonDocument first(parse(R"({"a": {"b": [1, 2]}})"));
    JxJsonDocument copy(first);
    // The path leads through the existing object a to b, so the assignment replaces the array
    // where it stands, in the copy alone.
    copy.findOrCreate("a/b") = JxJsonValue("changed");
    EXPECT_EQ(first.toJson(), R"({"a": {"b": [1,2]}})");
    EXPECT_EQ(copy.toJson(), R"({"a": {"b": "changed"}})");

    // Values made from one shared_ptr use the same object, so a change through the handle of one
    // is seen through two. Copying a value breaks that link: deep keeps k = 1 when one is set to 2
    // afterwards.
    auto shared = std::make_shared<JxJsonObject>();
    JxJsonValue one(shared);
    JxJsonValue two(shared);
    (*one.objectHandle())["k"] = JxJsonValue(1);
    EXPECT_TRUE(two.asObject().contains("k"));
    JxJsonValue deep(one); // a copy no longer shares
    (*one.objectHandle())["k"] = JxJsonValue(2);
    EXPECT_EQ(deep.asObject().value("k").toInt(), 1);
}

// A long text is held once by all its copies, each of which may change or go on its own,
// on any thread.
TEST(JxJsonValueTest, CopiesShareALongTextThatOutlivesEachHolder)
{
    const JxString text(1000, 'x');
    auto first = std::make_unique<JxJsonValue>(text);
    JxJsonObject object;
    object["t"] = *first;
    JxJsonValue copy(object);
    // Equal addresses show one block behind both values, even across a copy of the object around
    // it.
    EXPECT_EQ(copy.asObject().value("t").stringRef().data(), first->stringRef().data());
    first.reset();
    EXPECT_EQ(copy.asObject().value("t").stringRef(), text);
    object["t"] = JxJsonValue("other");
    EXPECT_EQ(copy.asObject().value("t").stringRef(), text);
    std::vector<std::thread> threads;
    // Each thread gets its own copy and then takes and drops another 1000 times, so holders of one
    // block come and go on four threads at once.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([held = copy] {
            for (int round = 0; round < 1000; ++round) {
                JxJsonValue again(held);
                EXPECT_EQ(again.asObject().value("t").stringRef().size(), 1000u);
            }
        });
    // A std::thread destroyed while still joinable would end the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(copy.asObject().value("t").stringRef(), text);
    // A short text is no block of its own.
    const JxJsonValue small("short");
    const JxJsonValue smallCopy(small);
    EXPECT_NE(smallCopy.stringRef().data(), small.stringRef().data());
}

TEST(JxJsonValueTest, MoveLeavesNull)
{
    JxJsonValue source(parse("[1]"));
    JxJsonValue target(std::move(source));
    // The moved-from value is null by rule, not merely unspecified, and its handle is empty.
    EXPECT_TRUE(source.isNull());
    EXPECT_FALSE(source.arrayHandle());
    EXPECT_EQ(target.asArray().size(), 1u);
    // The reference makes the next line a self-move, which must not empty the value.
    JxJsonValue& self = target;
    target = std::move(self);
    EXPECT_EQ(target.asArray().size(), 1u);
}

TEST(JxJsonValueTest, AssigningAChildToItsParentKeepsTheChild)
{
    JxJsonValue v = parse(R"({"inner": {"x": 1}})");
    // The right side lies inside the object that this assignment replaces, so the child has to be
    // secured before the old content goes. The second half does the same with a move.
    v = v.asObject().value("inner");
    // For a container toJsonText() gives the kind and not the JSON, so this checks the kind alone.
    EXPECT_EQ(v.toJsonText(), "JxJsonValue(Object)");
    EXPECT_EQ(v.asObject().value("x").toInt(), 1);
    JxJsonValue w = parse(R"({"inner": [3]})");
    w = std::move((*w.objectHandle())["inner"]);
    EXPECT_EQ(w.asArray().at(0).toInt(), 3);
}

// Conversions follow fixed rules even where a C++ cast would be undefined: 1e300 as int and NaN as
// long long give the smallest value of the type. Strings are not parsed, so "42" reads as the
// default 0.
TEST(JxJsonValueTest, ReadingsByKind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(JxJsonValue(2.5).toString(), "2.500000");
    EXPECT_EQ(JxJsonValue(-7).toString(), "-7");
    // null has a text of its own and ignores the default; an object has none and gives the
    // default.
    EXPECT_EQ(JxJsonValue().toString("d"), "null");
    EXPECT_EQ(JxJsonValue(JxJsonObject()).toString("d"), "d");
    EXPECT_EQ(JxJsonValue(-2.9).toLongLong(), -2);
    EXPECT_EQ(JxJsonValue(-2.9).toInt(), -2);
    EXPECT_EQ(JxJsonValue(4294967297LL).toInt(), 1); // the low 32 bits
    EXPECT_EQ(JxJsonValue(1e300).toInt(), std::numeric_limits<int>::min());
    EXPECT_EQ(JxJsonValue(nan).toLongLong(), std::numeric_limits<long long>::min());
    EXPECT_TRUE(JxJsonValue("x").toBool(true));
    EXPECT_FALSE(JxJsonValue("true").toBool()); // a string reads as the default
    EXPECT_TRUE(JxJsonValue(nan).toBool());
    // The second argument is the number of decimals. 2.25 is exact in binary, so it is a true tie,
    // and it rounds away from zero to 2.3, where rounding to even would give 2.2.
    EXPECT_EQ(JxJsonValue(2.25).toDouble(0, 1), 2.3);
    EXPECT_EQ(JxJsonValue(-2.25).toDouble(0, 1), -2.3);
    EXPECT_EQ(JxJsonValue(3).toDouble(0, 1), 3.0);
    EXPECT_EQ(JxJsonValue("1.5").toDouble(9.0), 9.0);
    EXPECT_EQ(JxJsonValue("42").toInt(), 0);
    EXPECT_TRUE(JxJsonValue(2.0).isInteger());
    // Infinity counts as an integer, so isInteger() does not promise that the value fits an
    // integer type.
    EXPECT_TRUE(JxJsonValue(std::numeric_limits<double>::infinity()).isInteger());
    EXPECT_FALSE(JxJsonValue(nan).isInteger());
}

TEST(JxJsonValueTest, JsonTextOfScalars)
{
    EXPECT_EQ(JxJsonValue().toJsonText(), "null");
    EXPECT_EQ(JxJsonValue(false).toJsonText(), "false");
    EXPECT_EQ(JxJsonValue(0.1).toJsonText(), "0.1");
    EXPECT_EQ(JxJsonValue(1e20).toJsonText(), "1e+20");
    EXPECT_EQ(JxJsonValue(1234567.25).toJsonText(), "1234567.25");
    // JSON has no NaN, so it is written as null.
    EXPECT_EQ(JxJsonValue(std::nan("")).toJsonText(), "null");
    EXPECT_EQ(JxJsonValue("a\"b").toJsonText(), R"("a\"b")");
    EXPECT_EQ(JxJsonValue(JxJsonArray()).toJsonText(), "JxJsonValue(Array)");
}

TEST(JxJsonValueTest, StructuralAndTextualEquality)
{
    // equals() compares numbers by value across the two number kinds, but a bool equals no number,
    // and NaN differs from itself as in C++.
    EXPECT_TRUE(JxJsonValue(3).equals(JxJsonValue(3.0)));
    EXPECT_FALSE(JxJsonValue(0.5).equals(JxJsonValue(0)));
    EXPECT_TRUE(JxJsonValue(JxJsonObject()).equals(JxJsonValue(std::shared_ptr<JxJsonObject>())));
    EXPECT_FALSE(parse(R"({"a":1})").equals(parse(R"({"a":1,"b":2})")));
    EXPECT_FALSE(parse(R"({"a":1})").equals(parse(R"({"b":1})")));
    EXPECT_FALSE(JxJsonValue(true).equals(JxJsonValue(1)));
    EXPECT_FALSE(JxJsonValue(std::nan("")).equals(JxJsonValue(std::nan(""))));
    // 1e19 is beyond the largest long long, about 9.22e18; a comparison that first forced the
    // double into that range could call the two equal.
    EXPECT_FALSE(JxJsonValue(1e19).equals(JxJsonValue(std::numeric_limits<long long>::max())));
    EXPECT_TRUE(parse("[1,[2,{\"x\":null}]]").equals(parse("[1.0,[2,{\"x\":null}]]")));
    EXPECT_TRUE(JxJsonValue(3) == JxJsonValue(3.0));
    // The compact text holds every digit, so nearby doubles differ.
    EXPECT_FALSE(JxJsonValue(0.1234561) == JxJsonValue(0.1234564));
}

TEST(JxJsonValueTest, ObjectKeepsByteOrderAndValueNeverInserts)
{
    JxJsonObject o;
    for (const char* k : {"b", "B", "a", "ab"})
        o[k] = JxJsonValue(1);
    EXPECT_EQ(o.keys(), (std::vector<JxString>{"B", "a", "ab", "b"}));
    EXPECT_TRUE(o.value("missing").isNull());
    EXPECT_FALSE(o.contains("missing"));
    // Subscripting adds the member even when the result is unused, so a read that must not change
    // the object goes through value().
    o["missing"];
    EXPECT_TRUE(o.contains("missing"));
    // A null pointer stands for the empty key, here and in remove().
    o[static_cast<const char*>(nullptr)] = JxJsonValue(5);
    EXPECT_EQ(o.value(""), JxJsonValue(5));
    o.remove(nullptr);
    EXPECT_FALSE(o.contains(""));
    o.insert("a", JxJsonValue("x"));
    EXPECT_EQ(o.value("a").stringRef(), "x");
    JxJsonArray a;
    // EXPECT_THROW looks at the type alone, so the inner try checks the message and throws again
    // for the outer check.
    EXPECT_THROW(
        {
            try {
                (void)a.at(0);
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "Index out of bounds");
                throw;
            }
        },
        std::out_of_range);
}

TEST(JxJsonValueTest, MemberReaders)
{
    // Strings lose the blanks at their ends and numbers read as toString() gives them, hence
    // 1.500000; an object or a missing member gives an empty text.
    const JxJsonObject o = parse(R"({"n":5,"s":"  x ","d":1.5,"o":{},"a":[1],"b":true,"z":0})").asObject();
    EXPECT_EQ(jsonObjectText(o, "n"), "5");
    EXPECT_EQ(jsonObjectText(o, "s"), "x");
    EXPECT_EQ(jsonObjectText(o, "d"), "1.500000");
    EXPECT_EQ(jsonObjectText(o, "o"), "");
    EXPECT_EQ(jsonObjectText(o, "missing"), "");
    EXPECT_EQ(jsonObjectArray(o, "a").size(), 1u);
    EXPECT_TRUE(jsonObjectArray(o, "n").empty());
    EXPECT_TRUE(jsonObjectBool(o, "b", false));
    // z is 0 and so reads as false in spite of the default; a string or a missing member takes the
    // default.
    EXPECT_FALSE(jsonObjectBool(o, "z", true));
    EXPECT_TRUE(jsonObjectBool(o, "s", true));
    EXPECT_TRUE(jsonObjectBool(o, "missing", true));
}

TEST(JxJsonDocumentTest, FindReadsWithoutChangingAndCreatesOnRequest)
{
    test::JxLogCapture log;
    JxJsonDocument doc;
    // A backslash parts a path as a slash does. Missing steps are made as objects, the last one
    // included, so a caller that wants another kind assigns to the reference.
    JxJsonValue& created = doc.findOrCreate("a\\b");
    EXPECT_TRUE(created.isObject());
    EXPECT_EQ(doc.toJson(), R"({"a": {"b": {}}})");
    EXPECT_EQ(&doc.findOrCreate(""), &doc.root());

    const JxJsonDocument five(parse(R"({"a":5})"));
    // The search stops at b because 5 has no members, and the log names that step, not the whole
    // path.
    EXPECT_TRUE(five.find("a/b").isNull());
    EXPECT_TRUE(log.contains("Path not found: 'b' - Current value is not an object."));
    EXPECT_TRUE(five.find("x").isNull());
    EXPECT_TRUE(log.contains("Path not found: 'x' - Key does not exist."));
    EXPECT_EQ(five.find("a").toInt(), 5);
    EXPECT_EQ(&five.find(""), &five.root());

    // A root that is not an object is replaced to make room for the path, so the 1 is lost.
    JxJsonDocument scalarRoot(JxJsonValue(1));
    scalarRoot.findOrCreate("k") = JxJsonValue(2);
    EXPECT_EQ(scalarRoot.toJson(), R"({"k": 2})");
}

TEST(JxJsonDocumentTest, ObjectOfANonObjectRootIsEmptyAndLogged)
{
    test::JxLogCapture log;
    EXPECT_TRUE(JxJsonDocument(JxJsonValue(1)).object().empty());
    EXPECT_TRUE(log.contains("Root is not a JSON object."));
    JxJsonDocument doc;
    doc.setObject(parse(R"({"k":1})").asObject());
    EXPECT_EQ(doc.object().value("k").toInt(), 1);
}

TEST(JxJsonPathTest, InsertPathBuildsObjectsAndReplacesScalars)
{
    JxJsonObject root;
    detail::insertJsonPath("x\\y", JxJsonValue(1), root);
    EXPECT_EQ(JxJsonDocument(root).toJson(), R"({"x": {"y": 1}})");
    // Replaces the whole object at x. The next insert then turns the scalar 2 into an object to
    // hold z, so old content is lost both ways.
    detail::insertJsonPath("x", JxJsonValue(2), root);
    EXPECT_EQ(JxJsonDocument(root).toJson(), R"({"x": 2})");
    detail::insertJsonPath("x/z", JxJsonValue(3), root);
    EXPECT_EQ(JxJsonDocument(root).toJson(), R"({"x": {"z": 3}})");
    JxJsonObject other;
    // With two separators at the end, a becomes an empty object and the 9 is stored nowhere; with
    // one, as in b/ below, the value goes to b.
    detail::insertJsonPath("a//", JxJsonValue(9), other);
    EXPECT_EQ(JxJsonDocument(other).toJson(), R"({"a": {}})");
    detail::insertJsonPath("b/", JxJsonValue(9), other);
    EXPECT_EQ(JxJsonDocument(other).toJson(), R"({"a": {},"b": 9})");
}

TEST(JxJsonPathTest, FlattenGivesOneEntryPerLeaf)
{
    std::map<JxString, JxJsonValue> flat;
    // Keys on the way down are joined with a slash. The array is a leaf and stays whole, and the
    // empty object has no leaf, which leaves three entries.
    detail::flattenJson("", parse(R"({"login":{"baseUrl":"u","lastEmail":"e"},"n":[1],"empty":{}})"), flat);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat["login/baseUrl"].stringRef(), "u");
    EXPECT_EQ(flat["login/lastEmail"].stringRef(), "e");
    EXPECT_TRUE(flat["n"].isArray());
}

TEST(JxJsonValueTest, FromAny)
{
    EXPECT_TRUE(JxJsonValue::fromAny(JxAny()).isNull());
    EXPECT_EQ(JxJsonValue::fromAny(JxAny(true)).type(), JxJsonValue::Bool);
    EXPECT_EQ(JxJsonValue::fromAny(JxAny(7)).toInt(), 7);
    // 1.5 is exact as a float, so widening it to double changes nothing and the comparison can be
    // exact.
    EXPECT_EQ(JxJsonValue::fromAny(JxAny(1.5f)).toDouble(), 1.5);
    EXPECT_EQ(JxJsonValue::fromAny(JxAny(JxString("t"))).stringRef(), "t");
    EXPECT_EQ(JxJsonValue::fromAny(JxAny(std::string("s"))).stringRef(), "s");
    EXPECT_TRUE(JxJsonValue::fromAny(JxAny(parse("[1]").asArray())).isArray());
    EXPECT_TRUE(JxJsonValue::fromAny(JxAny(parse("{}").asObject())).isObject());
    EXPECT_EQ(JxJsonValue::fromAny(JxAny(JxJsonValue(2.5))).toDouble(), 2.5);
    // A type with no JSON form gives null.
    EXPECT_TRUE(JxJsonValue::fromAny(JxAny(JxFlagSet<DrawTextFormat>())).isNull());
}

// Every integer type is a number, its value whole; an unsigned one beyond the signed
// 64-bit range is the nearest double, which is what its digits read back as.
TEST(JxJsonValueTest, FromAnyOfEveryIntegerTypeIsANumber)
{
    // 9223372036854775807 still fits the signed range and keeps its digits, while
    // 18446744073709551615 is 2^64 - 1, which no double holds, and becomes 2^64. A char counts as
    // its number, so 'A' gives 65.
    const struct {
        const char* name;
        JxAny any;
        const char* text;
    } cases[] = {
        {"unsigned int max", JxAny(4294967295u), "4294967295"},
        {"unsigned int", JxAny(7u), "7"},
        {"long long", JxAny(5LL), "5"},
        {"long long min", JxAny(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {"long", JxAny(-123456789012L), "-123456789012"},
        {"unsigned long long in range", JxAny(9223372036854775807ULL), "9223372036854775807"},
        {"unsigned long long max", JxAny(18446744073709551615ULL), "18446744073709551616.0"},
        {"unsigned long", JxAny(42UL), "42"},
        {"short", JxAny(static_cast<short>(-32768)), "-32768"},
        {"unsigned short", JxAny(static_cast<unsigned short>(65535)), "65535"},
        {"signed char", JxAny(static_cast<signed char>(-5)), "-5"},
        {"unsigned char", JxAny(static_cast<unsigned char>(200)), "200"},
        {"char", JxAny('A'), "65"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JxJsonValue value = JxJsonValue::fromAny(c.any);
        EXPECT_TRUE(value.isNumber());
        JxString text;
        JxJsonDocument::toJson(value, text);
        EXPECT_EQ(text, c.text);
        // The written text must read back as an equal value, whichever of the two number kinds it
        // was.
        EXPECT_TRUE(JxJsonDocument::fromJson(text).root().equals(value));
    }
}

} // namespace
} // namespace jx
