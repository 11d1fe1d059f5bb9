/*
 * Checks the object path helpers against tables of inputs and expected results. Matching and
 * splitting also take paths that are not in normal form, so rows with backslashes, doubled slashes
 * or outer blanks must give what the tidy path gives. A failed row is named by its trace and the
 * remaining rows still run.
 */
#include "core/ipc/ObjectPaths.h"

#include <gtest/gtest.h>

using jx::JxString;
namespace d = jx::ipc::detail;

TEST(ObjectPaths, NormalFormTrimsTurnsAndCollapses)
{
    // Blanks go only at the ends: the one inside "a/ b" belongs to its segment and stays.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},       {"  a/b  ", "a/b"}, {"\\a\\\\b\\", "a/b"}, {"//a///b//", "a/b"},
        {"/", ""},      {" / ", ""},        {"a", "a"},            {"a/ b", "a/ b"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(d::normalizeObjectPath(in), out);
    }
}

TEST(ObjectPaths, MatchObjectNamePatterns)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"anything/at/all", "*", true}, {"x", "", true},         {"a/b", "a/b", true},   {"a/b", "a/c", false},
        {"a/b", "a/*", true},           {"a/b/c", "a/*", true},  {"a", "a/*", false},    {"ab/c", "a/*", false},
        {"b", "*/b", true},             {"a/b", "*/b", true},    {"x/a/b", "*/b", true}, {"b/c", "*/b", false},
        {"a*", "a*", true},             {"ab", "a*", false},     {"a", "a*", false},     {"q/r", "*/*", true},
        {"A/b", "a/*", false},          {"/a//b/", "a/b", true}, {"a\\b", "a/*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(d::matchObjectName(c.name, c.pattern), c.match);
    }
}

TEST(ObjectPaths, SplitLastSegment)
{
    struct Case {
        const char* path;
        const char* head;
        const char* last;
    };
    const Case cases[] = {{"a/b/c", "a/b", "c"}, {"c", "", "c"}, {"/a/b/", "a", "b"}, {"", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [head, last] = d::splitLastSegment(c.path);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(last, c.last);
    }
}

TEST(ObjectPaths, SplitObjectPath)
{
    struct Case {
        const char* path;
        const char* nameSpace;
        const char* name;
        bool found;
    };
    // The cut is at the first slash, so "demo/a/b" gives "demo" and "a/b"; splitLastSegment cuts
    // at the last.
    const Case cases[] = {
        {"demo/rpc", "demo", "rpc", true}, {"demo/a/b", "demo", "a/b", true}, {" /demo//rpc/ ", "demo", "rpc", true},
        {"demo", "", "", false},           {"", "", "", false},               {"\\demo\\rpc", "demo", "rpc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const d::ObjectPathSplit split = d::splitObjectPath(c.path);
        EXPECT_EQ(split.found, c.found);
        if (c.found) {
            EXPECT_EQ(split.nameSpace, c.nameSpace);
            EXPECT_EQ(split.name, c.name);
        }
    }
}
