/*
 * Feeds small JSON arrays to the hotspot and endpoint list models and reads the rows back through
 * index() and data(), as a view would. The table tests build a fresh model for each case and
 * expect exactly one row, so they pin how ids, titles, details and flags are derived. The later
 * tests cover what the two models share: a reset on each refill, row order, lookups outside the
 * rows, and class names.
 */
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnEndpointListModel.h"

#include "vpn-console/views/VpnJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace jx {
namespace {

// The array of a payload {"items": <json>}.
JxJsonArray itemsOf(const char* json)
{
    // The JxString stands first so that + joins strings; two plain char pointers cannot be added.
    return jsonObjectArray(parseJsonObject(JxString("{\"items\":") + json + "}"), "items");
}

// One element and the three ids it is compared with, followed by what its single row must show.
struct HotspotCase {
    const char* name;
    const char* items; // JSON array
    const char* pending;
    const char* selected;
    const char* active;
    const char* id;
    const char* title;
    const char* detail;
    bool isSelected;
    bool isActive;
    bool isPending;
};

TEST(VpnHotspotListModel, BuildsEachRowFromItsCatalogElement)
{
    const HotspotCase cases[] = {
        {"id from the name", R"([{"name":"Alpha"}])", "", "x", "", "Alpha", "Alpha", "", false, false, false},
        {"blank id counts as missing", R"([{"id":"   ","name":"Beta"}])", "", "", "", "Beta", "Beta", "", false, false, false},
        {"no id nor name, nothing selected", R"([{}])", "", "", "x", "", "Unnamed VPN", "", true, false, false},
        {"integer id", R"([{"id":42}])", "", "42", "", "42", "42", "", true, false, false},
        {"null name is a missing one", R"([{"id":"a","name":null}])", "", "", "a", "a", "a", "", false, true, false},
        {"subnet and owner", R"([{"id":"a","subnet":"10.0.0.0/24","ownerLabel":"","owner":"Olga"}])", "", "", "",
         "a", "a", "10.0.0.0/24  |  User Olga", false, false, false},
        {"owner alone", R"([{"id":"a","owner":"Olga"}])", "", "", "", "a", "a", "User Olga", false, false, false},
        {"owner label wins", R"([{"id":"a","ownerLabel":"Team","owner":"Olga"}])", "", "", "", "a", "a",
         "User Team", false, false, false},
        {"pending while not active", R"([{"id":"x"}])", "x", "", "y", "x", "x", "", false, false, true},
        {"not pending once active", R"([{"id":"x"}])", "x", "", "x", "x", "x", "", false, true, false},
        {"pending is another row", R"([{"id":"x"}])", "z", "", "", "x", "x", "", false, false, false},
        {"non-objects skipped", R"([1,"a",null,[],{"id":"k"}])", "", "", "", "k", "k", "", false, false, false},
        {"trimmed texts", "[{\"id\":\" k\\t\",\"name\":\"\\n N \"}]", "", "k", "", "k", "N", "", true, false, false},
    };
    for (const HotspotCase& c : cases) {
        SCOPED_TRACE(c.name);
        VpnHotspotListModel model;
        // Set while the model has no rows, so the pending flag must come from the id the model
        // kept, not from a row updated here.
        model.setPendingHotspotId(JxString(c.pending));
        model.setHotspots(itemsOf(c.items), JxString(c.selected), JxString(c.active));
        // The reads below use row 0, so a wrong count ends the test. For "non-objects skipped"
        // five elements must leave one row.
        ASSERT_EQ(model.rowCount({}), 1);
        const JxModelIndex i = model.index(0, 0, {});
        EXPECT_EQ(model.data(i, VpnHotspotListModel::kIdRole).get<JxString>(), JxString(c.id));
        EXPECT_EQ(model.data(i, 0).get<JxString>(), JxString(c.title));
        EXPECT_EQ(model.data(i, VpnHotspotListModel::kDetailRole).get<JxString>(), JxString(c.detail));
        // An empty selected id matches a row whose own id is empty, as in the [{}] case. It does
        // not match Beta, whose blank id was replaced by its name.
        EXPECT_EQ(model.data(i, VpnHotspotListModel::kSelectedRole).get<bool>(), c.isSelected);
        EXPECT_EQ(model.data(i, VpnHotspotListModel::kActiveRole).get<bool>(), c.isActive);
        // Pending needs a matching id on a row that is not active: pending "x" gives true with
        // active "y" and false with active "x".
        EXPECT_EQ(model.data(i, VpnHotspotListModel::kPendingRole).get<bool>(), c.isPending);
    }
}

// One device and its expected row; the id may come from either "id" or "clientId".
struct EndpointCase {
    const char* name;
    const char* items;
    const char* id;
    const char* title;
    const char* detail;
    bool enabled;
    bool online;
};

TEST(VpnEndpointListModel, BuildsEachRowFromItsDevice)
{
    const EndpointCase cases[] = {
        {"nothing known", R"([{}])", "", "Unknown device", "", false, false},
        {"user only, not repeated", R"([{"username":"U","platform":"P"}])", "", "U", "P", false, false},
        {"reserved ip fallback", R"([{"id":"c","machineName":"M","username":"U","platform":"P","currentIp":"","reservedIp":"R"}])",
         "c", "M", "P  |  R  |  U", false, false},
        {"current ip first", R"([{"clientId":"c","machineName":"M","currentIp":"I","reservedIp":"R"}])", "c", "M", "I",
         false, false},
        {"ip without platform", R"([{"id":"c","currentIp":"I","username":"U","machineName":"M"}])", "c", "M", "I  |  U",
         false, false},
        {"id as title", R"([{"clientId":"c"}])", "c", "c", "", false, false},
        {"integer 1 is on", R"([{"id":"c","vpnEnabled":1,"controlOnline":true}])", "c", "c", "", true, true},
        {"quoted true is off", R"([{"id":"c","vpnEnabled":"true","controlOnline":"1"}])", "c", "c", "", false, false},
        {"0.0 is off", R"([{"id":"c","vpnEnabled":0.0,"controlOnline":null}])", "c", "c", "", false, false},
        {"objects are off", R"([{"id":"c","vpnEnabled":{},"controlOnline":[1]}])", "c", "c", "", false, false},
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.name);
        VpnEndpointListModel model;
        model.setEndpoints(itemsOf(c.items));
        ASSERT_EQ(model.rowCount({}), 1);
        const JxModelIndex i = model.index(0, 0, {});
        EXPECT_EQ(model.data(i, VpnEndpointListModel::kIdRole).get<JxString>(), JxString(c.id));
        EXPECT_EQ(model.data(i, 0).get<JxString>(), JxString(c.title));
        // Platform, address and user are joined in that order, with absent parts leaving no
        // separator. An empty currentIp gives way to reservedIp, hence "P  |  R  |  U"; a user
        // already shown as the title is left out.
        EXPECT_EQ(model.data(i, VpnEndpointListModel::kDetailRole).get<JxString>(), JxString(c.detail));
        // A flag is on for true or the number 1. Strings, null, 0.0, objects and arrays are off,
        // even the text "true".
        EXPECT_EQ(model.data(i, VpnEndpointListModel::kVpnEnabledRole).get<bool>(), c.enabled);
        EXPECT_EQ(model.data(i, VpnEndpointListModel::kControlOnlineRole).get<bool>(), c.online);
    }
}

TEST(VpnEndpointListModel, ANaNFlagReadsOn)
{
    // JSON text cannot hold a NaN; a value built in the program can.
    JxJsonObject device;
    device["id"] = JxJsonValue("c");
    // NaN compares unequal to 0.0, so a not-zero check takes it as on.
    device["vpnEnabled"] = JxJsonValue(std::numeric_limits<double>::quiet_NaN());
    JxJsonArray devices;
    devices.append(JxJsonValue(device));
    VpnEndpointListModel model;
    model.setEndpoints(devices);
    EXPECT_TRUE(model.data(model.index(0, 0, {}), VpnEndpointListModel::kVpnEnabledRole).get<bool>());
}

TEST(VpnListModels, EveryRefillResetsAndKeepsTheOrder)
{
    VpnHotspotListModel hotspots;
    VpnEndpointListModel endpoints;
    int hotspotResets = 0;
    int endpointResets = 0;
    // Connected before the first fill so that it is counted too. The lambdas hold references, so
    // the counters must outlive the refills.
    JxObject::connect(&hotspots, &JxAbstractItemModel::modelReset, [&] { ++hotspotResets; });
    JxObject::connect(&endpoints, &JxAbstractItemModel::modelReset, [&] { ++endpointResets; });

    hotspots.setHotspots(itemsOf(R"([{"id":"a"},{"id":"b"},{"id":"c"}])"), JxString("b"), JxString());
    ASSERT_EQ(hotspots.rowCount({}), 3);
    // Plain role numbers pin the values themselves: 101 gives the id and 103 the selected flag.
    EXPECT_EQ(hotspots.data(hotspots.index(2, 0, {}), 101).get<JxString>(), JxString("c"));
    EXPECT_TRUE(hotspots.data(hotspots.index(1, 0, {}), 103).get<bool>());
    hotspots.setHotspots(itemsOf("[]"), JxString(), JxString());
    EXPECT_EQ(hotspots.rowCount({}), 0);
    // Filling with an empty array counts as a reset as well, so two calls give two.
    EXPECT_EQ(hotspotResets, 2);

    endpoints.setEndpoints(itemsOf(R"([{"id":"a"}])"));
    endpoints.setEndpoints(itemsOf("[]"));
    EXPECT_EQ(endpoints.rowCount({}), 0);
    EXPECT_EQ(endpointResets, 2);
}

TEST(VpnListModels, OutOfRangeLookupsAreInvalidOrEmpty)
{
    VpnHotspotListModel hotspots;
    VpnEndpointListModel endpoints;
    hotspots.setHotspots(itemsOf(R"([{"id":"a"}])"), JxString(), JxString());
    endpoints.setEndpoints(itemsOf(R"([{"id":"a"}])"));
    // Both models go through the base class interface, so one set of checks serves the two.
    const JxAbstractItemModel* models[] = {&hotspots, &endpoints};
    for (const JxAbstractItemModel* model : models) {
        SCOPED_TRACE(model->className());
        EXPECT_EQ(model->columnCount({}), 1);
        EXPECT_FALSE(model->index(0, 1, {}).isValid());
        EXPECT_FALSE(model->index(1, 0, {}).isValid());
        EXPECT_FALSE(model->index(-1, 0, {}).isValid());
        EXPECT_FALSE(model->parent(model->index(0, 0, {})).isValid());
        EXPECT_EQ(model->flags(model->index(0, 0, {})), 5);
        EXPECT_TRUE(model->data(JxModelIndex(), 0).isEmpty());
        // An index built by hand bypasses the range check in index(), so data() must itself refuse
        // row 1 of a one-row model, and column 1 on the next line.
        EXPECT_TRUE(model->data(JxModelIndex(1, 0, nullptr, model), 0).isEmpty());
        EXPECT_TRUE(model->data(JxModelIndex(0, 1, nullptr, model), 0).isEmpty());
        EXPECT_TRUE(model->data(model->index(0, 0, {}), 99).isEmpty());
        EXPECT_TRUE(model->data(model->index(0, 0, {}), 105).isEmpty());
    }
    EXPECT_TRUE(endpoints.data(endpoints.index(0, 0, {}), 104).isEmpty());
    // An index of the other model names no row here.
    EXPECT_TRUE(hotspots.data(endpoints.index(0, 0, {}), 0).isEmpty());
}

TEST(VpnListModels, ClassHierarchyEndsWithTheModelsOwnName)
{
    VpnHotspotListModel hotspots;
    VpnEndpointListModel endpoints;
    EXPECT_EQ(hotspots.className(), JxString("VpnHotspotListModel"));
    EXPECT_EQ(endpoints.className(), JxString("VpnEndpointListModel"));
    const std::vector<JxString> chain = hotspots.classHierarchy();
    // Must stop the test here: with fewer than two names, size() - 2 would wrap around and read
    // far outside the vector.
    ASSERT_GE(chain.size(), 2u);
    // Counted from the end, so the check does not depend on how many base classes come before.
    EXPECT_EQ(chain[chain.size() - 2], JxString("JxAbstractItemModel"));
    EXPECT_EQ(chain.back(), JxString("VpnHotspotListModel"));
    EXPECT_EQ(endpoints.classHierarchy().back(), JxString("VpnEndpointListModel"));
}

} // namespace
} // namespace jx
