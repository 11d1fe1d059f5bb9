// The session and catalog handlers over the screens as the console builds them: the
// connecting dialog first, the sign-in dialog once the agent is there, the error tone
// painted into the built sign-in label, and a ready session with its catalog on the main
// window.
#include "vpn-console/CatalogHandlers.h"
#include "vpn-console/SessionHandlers.h"

#include "SessionScreensFixture.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxWidgetShot.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxStatusBar.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/ScreenSwitch.h"
#include "vpn-console/views/ConsoleScreens.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnHotspotListModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// The screens as the console builds them; the fixture owns the models the window's
// lists were given.
class BuiltScreensSessionTest : public test::SessionScreensBase {
protected:
    void SetUp() override
    {
        SessionScreensBase::SetUp();
        buildMainWindow(*window, views);
        hotspotModel.reset(views.vpnListModel);
        endpointModel.reset(views.vpnUserListModel);
        signIn->setModal(false);
        buildSignInDialog(*signIn, views);
        connecting->setModal(false);
        buildConnectingDialog(*connecting, views);
        state = std::make_unique<ConsoleState>(false);
    }
    // Every text a label of the window or the dialogs shows, the status bar's, the
    // overlay's and the cards' titles and details.
    std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts{window->statusBar()->currentMessage(),
                                       views.connectingOverlay->text()};
        const auto walk = [&](auto& self, JxObject* o) -> void {
            if (auto* label = dynamic_cast<JxLabel*>(o))
                texts.push_back(label->text());
            for (JxObject* child : o->children())
                self(self, child);
        };
        for (JxObject* top : {static_cast<JxObject*>(window.get()), static_cast<JxObject*>(signIn.get()),
                              static_cast<JxObject*>(connecting.get())})
            walk(walk, top);
        for (const VpnHotspotRow& row : views.vpnListModel->rows())
            texts.insert(texts.end(), {row.title, row.detail});
        for (const VpnEndpointRow& row : views.vpnUserListModel->rows())
            texts.insert(texts.end(), {row.title, row.detail});
        return texts;
    }
    // Pixels of the sign-in label painted in exactly the error tone, on black.
    int errorTonePixels()
    {
        JxLabel& label = *views.signInStatusLabel;
        const test::WidgetShot shot(label, 0.0);
        int n = 0;
        for (int y = 0; y < label.height(); ++y)
            for (int x = 0; x < label.width(); ++x)
                n += shot.at(x, y) == 0xF8D6D6u ? 1 : 0;
        return n;
    }
};

TEST_F(BuiltScreensSessionTest, FromConnectingToSignInToTheMainWindow)
{
    refreshSessionUi(*state, views);
    EXPECT_EQ(state->currentScreen, kScreenConnecting);
    EXPECT_TRUE(isDialogOpen(views.connectingDialog));
    EXPECT_TRUE(views.connectingOverlay->active());
    EXPECT_EQ(views.connectingOverlay->text(), JxString("Looking for the local VPN agent"));
    EXPECT_FALSE(views.signInButton->enable());

    state->agentConnected = true;
    state->startupWaitOver = true;
    onAuthState(*state, views, R"({"status": "logged_out", "error": "Invalid credentials"})");
    EXPECT_EQ(state->currentScreen, kScreenSignIn);
    EXPECT_TRUE(isDialogOpen(views.signInDialog));
    EXPECT_FALSE(isDialogOpen(views.connectingDialog));
    EXPECT_EQ(views.signInStatusLabel->text(), JxString("Invalid credentials"));
    EXPECT_GT(errorTonePixels(), 10) << "the built label paints the error tone";
    EXPECT_TRUE(views.signInButton->enable());

    onAuthState(*state, views, R"({"status": "ready", "email": "ana@tarnel.example", "activeHotspotId": "v1"})");
    EXPECT_EQ(errorTonePixels(), 0);
    onVpnCatalogState(*state, views,
                      R"({"status": "ready", "hotspots": [{"id": "v1", "name": "Paris", "subnet": "10.8.0.0/24"}]})");
    onVpnEndpointsState(*state, views, R"({"status": "ready", "hotspotId": "v1", "devices": [{"clientId": "c1"}]})");
    EXPECT_EQ(state->currentScreen, kScreenMain);
    EXPECT_TRUE(window->visible());
    EXPECT_FALSE(isDialogOpen(views.signInDialog));
    EXPECT_EQ(window->statusBar()->currentMessage(),
              JxString("Signed in  |  VPN catalog ready  |  VPN users ready  |  Local VPN v1"));
    EXPECT_EQ(views.selectedVpnTitleLabel->text(), JxString("Paris"));
    EXPECT_EQ(views.selectedVpnDetailLabel->text(), JxString("10.8.0.0/24  |  Local client selected"));
    EXPECT_EQ(views.vpnListModel->rows().size(), 1u);
    EXPECT_EQ(views.vpnUserListModel->rows().size(), 1u);
}

// A refused sign-in goes through the connecting screen and back: the form returns with
// the password field focused for the next try.
TEST_F(BuiltScreensSessionTest, ARefusedSignInFocusesThePasswordField)
{
    state->agentConnected = true;
    state->startupWaitOver = true;
    onAuthState(*state, views, R"({"status": "logged_out"})");
    ASSERT_EQ(state->currentScreen, kScreenSignIn);
    EXPECT_FALSE(views.passwordEdit->focus()) << "a first sign-in screen leaves the focus alone";
    onAuthState(*state, views, R"({"status": "authenticating", "email": "ana@tarnel.example"})");
    ASSERT_EQ(state->currentScreen, kScreenConnecting);
    onAuthState(*state, views, R"({"status": "logged_out", "error": "Invalid credentials"})");
    ASSERT_EQ(state->currentScreen, kScreenSignIn);
    EXPECT_TRUE(views.passwordEdit->focus());
    EXPECT_EQ(views.signInDialog->focusWidget(), views.passwordEdit);
}

// An agent that publishes null for a field it has no value for: every status and card
// text shows what a missing field shows, never the word.
TEST_F(BuiltScreensSessionTest, NullFieldsShowAsMissingOnesInEveryText)
{
    state->agentConnected = true;
    state->startupWaitOver = true;
    const char* const sessions[] = {
        R"({"status": null, "email": null, "error": null, "activeHotspotId": null, "baseUrl": null})",
        R"({"status": "ready", "email": null, "displayName": null, "workspaceId": null, "role": null,
            "activeHotspotId": null, "error": null, "baseUrl": null})",
    };
    for (const char* session : sessions) {
        SCOPED_TRACE(session);
        onAuthState(*state, views, session);
        onVpnCatalogState(*state, views, R"({"status": null, "error": null, "activeHotspotId": null,
            "hotspots": [{"id": "v1", "name": null, "subnet": null, "ownerLabel": null, "owner": null},
                         {"id": null, "name": "Lab", "subnet": "10.9.0.0/24", "ownerLabel": null, "owner": "o"}]})");
        onVpnCatalogState(*state, views, R"({"status": "ready", "error": null, "activeHotspotId": null,
            "hotspots": [{"id": "v1", "name": null, "subnet": null, "ownerLabel": null, "owner": null}]})");
        onVpnSelected(*state, views, "v1");
        onVpnEndpointsState(*state, views, R"({"status": "ready", "error": null, "hotspotId": null, "nodeId": "v1",
            "activeHotspotId": null, "devices": [{"id": null, "clientId": "c1", "machineName": null,
            "username": null, "platform": null, "currentIp": null, "reservedIp": null}]})");
        refreshSessionUi(*state, views);
        EXPECT_EQ(state->activeHotspotId, JxString());
        const std::vector<std::string> texts = shownTexts();
        EXPECT_GT(texts.size(), 10u);
        for (const std::string& text : texts)
            EXPECT_EQ(text.find("null"), std::string::npos) << text;
    }
    EXPECT_EQ(window->statusBar()->currentMessage(), JxString("Signed in  |  VPN catalog ready  |  VPN users ready"));
}

} // namespace
} // namespace jx
