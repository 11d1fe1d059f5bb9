// The "VPNs" page's pure functions as tables: both state lines, the VPN key and name
// fall-backs, the look-up that skips non-objects, and the users card's detail line.
#include "vpn-console/CatalogText.h"

#include "vpn-console/views/VpnJson.h"

#include <gtest/gtest.h>

#include <string>

namespace jx {
namespace {

// Lets each case keep its input as JSON text, parsed where it is used.
JxJsonObject object(const char* json) { return parseJsonObject(JxString(json)); }

// An error outranks the state: "ready" with "Token expired" shows the error in both lines. "idle"
// and the empty state share the not-loaded texts.
TEST(CatalogTextTest, StateLines)
{
    struct Case {
        const char* state;
        const char* error;
        const char* catalog;
        const char* users; // with a selection
    };
    const Case cases[] = {
        {"ready", "Token expired", "Token expired", "Token expired"},
        {"loading", "", "Loading VPN catalog...", "Loading VPN users..."},
        {"ready", "", "VPN catalog ready", "VPN users ready"},
        {"idle", "", "No VPN catalog loaded", "VPN user inventory not loaded"},
        {"", "", "No VPN catalog loaded", "VPN user inventory not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " / " + c.error);
        EXPECT_EQ(catalogStatusText(c.state, c.error), JxString(c.catalog));
        EXPECT_EQ(usersStatusText("vpn-1", c.state, c.error), JxString(c.users));
        EXPECT_EQ(usersStatusText("", c.state, c.error), JxString("Select a VPN to inspect its users"))
            << "nothing selected wins over an error";
    }
}

// The key is the id, then the name; the display name goes the other way round. An empty text
// counts as absent, and a numeric id is turned into text: id 7 with an empty name gives "7" for
// both. Blanks around an id are cut, so " a " has the key "a".
TEST(CatalogTextTest, KeyAndNameFallBack)
{
    struct Case {
        const char* json;
        const char* key;
        const char* name;
    };
    const Case cases[] = {
        {R"({"id": " a ", "name": "Alpha"})", "a", "Alpha"},
        {R"({"name": "Beta"})", "Beta", "Beta"},
        {R"({"id": "c"})", "c", "c"},
        {R"({"id": 7, "name": ""})", "7", "7"},
        {R"({})", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(hotspotKey(object(c.json)), JxString(c.key));
        EXPECT_EQ(hotspotDisplayName(object(c.json)), JxString(c.name));
    }
}

TEST(CatalogTextTest, FindSkipsNonObjectsAndTakesTheFirstMatch)
{
    // The object named "a" stands before the one whose id is "a". Expecting "first" shows that the
    // order in the list decides, not a search of the ids before the names.
    const JxJsonArray list =
        jsonObjectArray(object(R"({"l": ["a", 3, {"name": "a", "subnet": "first"}, {"id": "a", "subnet": "second"},
                                         {"id": "", "name": ""}]})"),
                        "l");
    EXPECT_EQ(jsonObjectText(findHotspotById(list, "a"), "subnet"), JxString("first"));
    EXPECT_TRUE(containsHotspot(list, "a"));
    // A miss gives an object without members.
    EXPECT_EQ(findHotspotById(list, "zzz").size(), 0u);
    EXPECT_FALSE(containsHotspot(list, "zzz"));
    EXPECT_TRUE(containsHotspot(list, "")) << "an object with an empty key matches the empty id";

    // The one object here has a key, so only the string could match the empty id, and it must not.
    const JxJsonArray keyed = jsonObjectArray(object(R"({"l": [{"id": "a"}, "stray"]})"), "l");
    EXPECT_FALSE(containsHotspot(keyed, "")) << "a string element has no key";
}

// The local client part needs the selected id to equal the active one; ws 1 reads as connected, 0
// and 2 as selected. A part without text brings no separator, and an empty ownerLabel gives way to
// owner. An empty object gives an empty line even when both ids match.
TEST(CatalogTextTest, DetailLine)
{
    struct Case {
        const char* json;
        const char* selected;
        const char* active;
        int ws;
        const char* line;
    };
    const Case cases[] = {
        {R"({"id": "v", "subnet": "10.8.0.0/24", "ownerLabel": "", "owner": "ana"})", "v", "v", 1,
         "10.8.0.0/24  |  User ana  |  Local client connected"},
        {R"({"id": "v", "subnet": "10.8.0.0/24", "owner": "ana"})", "v", "v", 2,
         "10.8.0.0/24  |  User ana  |  Local client selected"},
        {R"({"id": "v", "owner": "ana", "ownerLabel": "Ana B."})", "v", "", 1, "User Ana B."},
        {R"({"id": "v", "subnet": "10.8.0.0/24"})", "v", "w", 1, "10.8.0.0/24"},
        {R"({"id": "v"})", "v", "v", 0, "Local client selected"},
        {R"({})", "v", "v", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(selectedVpnDetailText(object(c.json), c.selected, c.active, c.ws), JxString(c.line));
    }
}

} // namespace
} // namespace jx
