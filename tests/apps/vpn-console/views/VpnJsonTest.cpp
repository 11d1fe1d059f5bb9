/*
 * Runs a table of JSON texts through parseJsonObject and reads one key back with jsonObjectText,
 * covering texts that parse to an object and texts that must give an empty one.
 */
#include "vpn-console/views/VpnJson.h"

#include <gtest/gtest.h>

namespace jx {
namespace {

TEST(VpnJson, ParseJsonObjectGivesTheRootObjectOrAnEmptyOne)
{
    struct Case {
        const char* text;
        const char* key;      // nullptr: the result must be empty
        const char* expected; // jsonObjectText of key
    };
    const Case cases[] = {
        {R"({"id":" vpn-1 ","n":2})", "id", "vpn-1"},
        {R"({"nested":{"a":1}})", "nested", ""},
        {R"({"id":null,"n":2})", "id", ""},
        {R"({"n":2})", "id", ""},
        {R"({"n":2,"b":true,"d":0.5})", "n", "2"},
        {R"({"n":2,"b":true,"d":0.5})", "b", "true"},
        {"", nullptr, ""},
        {"not json", nullptr, ""},
        {"[1,2,3]", nullptr, ""},
        {"\"text\"", nullptr, ""},
        {"42", nullptr, ""},
        {"null", nullptr, ""},
        {R"({"id":)", nullptr, ""},
        {"\xff\xfe{", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JxJsonObject object = parseJsonObject(JxString(c.text));
        // These rows cover empty text, broken or cut-off JSON, and valid JSON whose root is no
        // object.
        if (c.key == nullptr) {
            EXPECT_TRUE(object.empty());
        } else {
            // Separates a parsed object whose key is null, absent or nested, which also reads as
            // "", from a failed parse.
            EXPECT_FALSE(object.empty());
            EXPECT_EQ(jsonObjectText(object, c.key), JxString(c.expected));
        }
    }
}

} // namespace
} // namespace jx
