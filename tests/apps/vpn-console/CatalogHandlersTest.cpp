// The catalog and users handlers fed with payload texts, no agent process: which VPNs are
// listed ("hotspots" or "nodes"), when the selection moves or is dropped, the users card's
// title, detail and state lines, and the pending spinner ended by a named local VPN.
#include "vpn-console/CatalogHandlers.h"

#include "SessionScreensFixture.h"
#include "vpn-console/SessionText.h"

#include <gtest/gtest.h>

#include <string>

namespace jx {
namespace {

class CatalogHandlersTest : public test::SessionScreensTest {
protected:
    // Reads the ids from the list model and not from the state, in row order, so the tests check
    // what the list is given to show.
    std::vector<JxString> listedIds() const
    {
        std::vector<JxString> ids;
        for (const VpnHotspotRow& row : hotspotModel->rows())
            ids.push_back(row.id);
        return ids;
    }
};

TEST_F(CatalogHandlersTest, CatalogListsHotspotsOrFallsBackToNodes)
{
    struct Case {
        const char* payload;
        std::vector<JxString> ids;
    };
    // Nodes are used when "hotspots" is missing, empty or not an array. Entries that are not
    // objects are skipped, and an entry without an id is listed under its name, so [7, {"name":
    // "Named"}, "x"] gives one row.
    const Case cases[] = {
        {R"({"status": "ready", "hotspots": [{"id": "a"}, {"id": "b"}], "nodes": [{"id": "n"}]})", {"a", "b"}},
        {R"({"status": "ready", "hotspots": [], "nodes": [{"id": "n"}]})", {"n"}},
        {R"({"status": "ready", "hotspots": "a", "nodes": [{"id": "n"}]})", {"n"}},
        {R"({"status": "ready", "nodes": [7, {"name": "Named"}, "x"]})", {"Named"}},
        {R"({"status": "ready", "hotspots": ["only", "strings"]})", {}},
        {R"(not json)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // The cases share one state, so each payload has to replace the list before it: the fifth
        // must clear the "Named" row left by the fourth.
        onVpnCatalogState(*state, views, c.payload);
        EXPECT_EQ(listedIds(), c.ids);
    }
    // These checks depend on the unreadable payload being the last case: it counts as an empty
    // catalog with an empty status, not as a reason to keep the old one.
    EXPECT_EQ(state->hotspots.size(), 0u);
    EXPECT_EQ(state->catalogState, JxString()) << "the status is taken also when empty";
    EXPECT_EQ(views.vpnCatalogStatusLabel->text(), JxString("No VPN catalog loaded"));
}

// The second and third payloads list the same single VPN "b" and differ only in status, so the
// status alone decides whether the selection "a" survives its absence from the list.
TEST_F(CatalogHandlersTest, AReadyCatalogWithoutTheSelectionDropsItAndALoadingOneKeepsIt)
{
    onVpnCatalogState(*state, views, R"({"status": "ready", "hotspots": [{"id": "a", "name": "Alpha"}]})");
    onVpnSelected(*state, views, "a");
    EXPECT_EQ(views.selectedVpnTitleLabel->text(), JxString("Alpha"));
    EXPECT_EQ(views.vpnUsersStatusLabel->text(), JxString("Loading VPN users..."));

    onVpnCatalogState(*state, views, R"({"status": "loading", "hotspots": [{"id": "b"}]})");
    EXPECT_EQ(state->selectedHotspotId, JxString("a")) << "a loading catalog keeps the selection";
    EXPECT_EQ(views.selectedVpnTitleLabel->text(), JxString("a")) << "not listed: the id itself";
    EXPECT_EQ(views.vpnCatalogStatusLabel->text(), JxString("Loading VPN catalog..."));

    onVpnCatalogState(*state, views, R"({"status": "ready", "hotspots": [{"id": "b"}]})");
    EXPECT_EQ(state->selectedHotspotId, JxString());
    // Dropping the selection also resets the users side: its state goes from "loading" back to
    // "idle", and title, status line and detail return to their unselected texts.
    EXPECT_EQ(state->endpointsState, JxString("idle"));
    EXPECT_EQ(views.selectedVpnTitleLabel->text(), JxString("Select a VPN"));
    EXPECT_EQ(views.vpnUsersStatusLabel->text(), JxString("Select a VPN to inspect its users"));
    EXPECT_EQ(views.selectedVpnDetailLabel->text(), JxString());
}

TEST_F(CatalogHandlersTest, UsersPayloadMovesTheSelectionUnlessItNamesNone)
{
    onVpnCatalogState(*state, views,
                      R"({"status": "ready", "hotspots": [{"id": "a", "name": "Alpha"}, {"id": "b", "name": "Beta"}]})");
    onVpnSelected(*state, views, "a");
    // The selected field is the selection expected after the payload, not a value to set
    // beforehand.
    struct Case {
        const char* payload;
        const char* selected;
        const char* usersLine;
        std::size_t rows;
        int tone;
    };
    // The cases build on each other. The first moves the selection from "a" to "b" and skips the
    // 5, leaving two rows; the second has an empty hotspotId, so nodeId moves it back to "a"; the
    // rest name no VPN and keep "a". An error replaces the status line although its device is
    // still listed, and a "devices" value that is not an array empties the rows.
    const Case cases[] = {
        {R"({"status": "ready", "hotspotId": "b", "devices": [{"clientId": "c1"}, 5, {"clientId": "c2"}]})", "b",
         "VPN users ready", 2, 2},
        {R"({"status": "ready", "hotspotId": "", "nodeId": "a", "devices": []})", "a", "VPN users ready", 0, 2},
        {R"({"status": "loading", "hotspotId": "", "nodeId": ""})", "a", "Loading VPN users...", 0, 0},
        {R"({"status": "ready", "error": "No access", "devices": [{"clientId": "c1"}]})", "a", "No access", 1, 3},
        {R"({"status": "ready", "devices": "none"})", "a", "VPN users ready", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        onVpnEndpointsState(*state, views, c.payload);
        EXPECT_EQ(state->selectedHotspotId, JxString(c.selected));
        EXPECT_EQ(views.vpnUsersStatusLabel->text(), JxString(c.usersLine));
        EXPECT_EQ(endpointModel->rows().size(), c.rows);
        // The label must carry exactly the style text made from the tone, so a right message in
        // the wrong tone still fails.
        EXPECT_EQ(views.vpnUsersStatusLabel->styleSheet(), makeStatusLabelStyle(c.tone, 12));
    }
}

// Selecting works on the state and the models alone: without an agent the pick still marks the row
// and puts the users into "loading" for that VPN.
TEST_F(CatalogHandlersTest, PickingWithoutAnAgentSelectsAndLoadsButPickingAgainDoesNothing)
{
    onVpnCatalogState(*state, views, R"({"status": "ready", "hotspots": [{"id": "a", "name": "Alpha"}]})");
    onVpnSelected(*state, views, "a");
    EXPECT_EQ(state->endpointsHotspotId, JxString("a"));
    EXPECT_EQ(state->endpointsState, JxString("loading"));
    ASSERT_EQ(hotspotModel->rows().size(), 1u);
    EXPECT_TRUE(hotspotModel->rows()[0].selected);

    // Brings the users to "ready" with one row first, so that a second pick of the same VPN has
    // something to lose; starting the load again would show as "loading".
    onVpnEndpointsState(*state, views, R"({"status": "ready", "hotspotId": "a", "devices": [{"clientId": "c"}]})");
    onVpnSelected(*state, views, "a");
    EXPECT_EQ(state->endpointsState, JxString("ready")) << "the same VPN: nothing is reset";
    EXPECT_EQ(endpointModel->rows().size(), 1u);
}

TEST_F(CatalogHandlersTest, DetailLineFollowsTheLocalClient)
{
    // An empty ownerLabel falls back to owner, which is how "User ana" gets into the detail line.
    onVpnCatalogState(*state, views,
                      R"({"status": "ready", "activeHotspotId": "v",
                          "hotspots": [{"id": "v", "subnet": "10.8.0.0/24", "ownerLabel": "", "owner": "ana"}]})");
    onVpnSelected(*state, views, "v");
    EXPECT_EQ(views.selectedVpnDetailLabel->text(), JxString("10.8.0.0/24  |  User ana  |  Local client selected"));
    state->wsState = 1;
    // Writing wsState does not change the label by itself; the selector has to be filled again
    // before the ending turns from "selected" to "connected".
    fillVpnSelector(*state, views);
    EXPECT_EQ(views.selectedVpnDetailLabel->text(), JxString("10.8.0.0/24  |  User ana  |  Local client connected"));
    onVpnCatalogState(*state, views, R"({"status": "ready", "activeHotspotId": "", "hotspots": [{"id": "v"}]})");
    EXPECT_EQ(state->activeHotspotId, JxString("v")) << "an empty active id is not taken";
}

// The pending id and the busy flag are set by hand because a switch does nothing without an agent.
TEST_F(CatalogHandlersTest, ANamedLocalVpnEndsThePendingSpinner)
{
    hotspotModel->setPendingHotspotId("a");
    views.vpnListView->setBusy(true);
    // The catalog lists the pending VPN but names no active one, so being listed is not enough:
    // the row stays pending and the list busy.
    onVpnCatalogState(*state, views, R"({"status": "ready", "hotspots": [{"id": "a"}]})");
    EXPECT_TRUE(views.vpnListView->isBusy()) << "no local VPN named yet";
    ASSERT_EQ(hotspotModel->rows().size(), 1u);
    EXPECT_TRUE(hotspotModel->rows()[0].pending);

    // Only the active id is new here. It clears the busy flag and the pending id, and the rebuilt
    // row changes from pending to active.
    onVpnCatalogState(*state, views, R"({"status": "ready", "activeHotspotId": "a", "hotspots": [{"id": "a"}]})");
    EXPECT_FALSE(views.vpnListView->isBusy());
    EXPECT_EQ(hotspotModel->pendingHotspotId(), JxString());
    EXPECT_TRUE(hotspotModel->rows()[0].active);
    EXPECT_FALSE(hotspotModel->rows()[0].pending);
}

TEST_F(CatalogHandlersTest, WithoutAnAgentTheSwitchesDoNothing)
{
    // Sets up a listed and selected VPN, a ready users list and a client config text, so that a
    // switch which went through would have something to disturb: the busy flag, the users state or
    // the rows.
    onVpnCatalogState(*state, views, R"({"status": "ready", "hotspots": [{"id": "a"}]})");
    onVpnSelected(*state, views, "a");
    onVpnEndpointsState(*state, views, R"({"status": "ready", "hotspotId": "a", "devices": [{"clientId": "c"}]})");
    state->clientConfigText = "client-1";
    onVpnToggled(*state, views, "a", true);
    onEndpointToggled(*state, views, "c", true);
    EXPECT_FALSE(views.vpnListView->isBusy());
    EXPECT_EQ(state->endpointsState, JxString("ready"));
    EXPECT_EQ(endpointModel->rows().size(), 1u);
}

} // namespace
} // namespace jx
