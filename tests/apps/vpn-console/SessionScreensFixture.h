// SessionScreensFixture.h: the widgets the session and catalog handlers reach, built
// off-screen as the console's screens hold them (a main window with its frame, the two
// parentless dialogs, the overlay, the sign-in fields, the two lists), a console state
// over a fresh settings file, and the loop to spin.
//   SessionScreensTest: views.signInStatusLabel->text(), state.currentScreen, ...
#pragma once
#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxMainWindow.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/views/ConsoleSettings.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnEndpointListView.h"
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnHotspotListView.h"

#include <filesystem>
#include <memory>

namespace jx::test {

// What both screen fixtures hold: a fresh settings file, the main window, the two
// parentless dialogs, the two list models and the console state, torn down state first
// and the settings file last. The fixture that derives fills the window and dialogs.
class SessionScreensBase : public OffscreenAppTest {
protected:
    void SetUp() override
    {
        OffscreenAppTest::SetUp();
        removeSettings();
        window = std::make_unique<JxMainWindow>("TARNEL VPN Console", 1260, 820);
        signIn = std::make_unique<JxDialog>();
        connecting = std::make_unique<JxDialog>();
    }

    void TearDown() override
    {
        state.reset();
        connecting.reset();
        signIn.reset();
        window.reset();
        endpointModel.reset();
        hotspotModel.reset();
        removeSettings();
        OffscreenAppTest::TearDown();
    }

    static void removeSettings()
    {
        std::error_code ignored;
        std::filesystem::remove(consoleSettings().fileName(), ignored);
    }

    std::unique_ptr<JxMainWindow> window;
    std::unique_ptr<JxDialog> signIn;
    std::unique_ptr<JxDialog> connecting;
    std::unique_ptr<VpnHotspotListModel> hotspotModel;
    std::unique_ptr<VpnEndpointListModel> endpointModel;
    ConsoleViewHandles views;
    std::unique_ptr<ConsoleState> state;
};

class SessionScreensTest : public SessionScreensBase {
protected:
    void SetUp() override
    {
        SessionScreensBase::SetUp();
        views.centralWidget = window->centralWidget();
        (void)window->statusBar();

        signIn->resize(440, 530);
        connecting->resize(340, 300);
        views.signInDialog = signIn.get();
        views.connectingDialog = connecting.get();
        views.connectingOverlay = new JxLoadingOverlay(connecting.get());

        JxWidget* form = signIn->contentWidget();
        views.signInFormCard = form;
        views.customBaseUrlCheckBox = new JxCheckBox(form);
        views.baseUrlEdit = new JxLineEdit(JxString(kDefaultServerBaseUrl), form);
        views.baseUrlEdit->setText(JxString(kDefaultServerBaseUrl));
        views.baseUrlEdit->setReadOnly(true);
        views.emailEdit = new JxLineEdit(JxString(), form);
        views.emailCompleter = new JxCompleter(form);
        views.emailCompleter->setWidget(views.emailEdit);
        views.passwordEdit = new JxLineEdit(JxString("Password"), form);
        views.passwordEdit->setEchoMode(EchoModeEnum::PasswordEcho);
        views.signInButton = new JxPushButton("Sign In", form);
        views.signInStatusLabel = new JxLabel("Sign in with your user account", form);

        JxWidget* page = views.centralWidget;
        views.vpnCatalogStatusLabel = new JxLabel("No VPN catalog loaded", page);
        hotspotModel = std::make_unique<VpnHotspotListModel>();
        views.vpnListModel = hotspotModel.get();
        views.vpnListView = new VpnHotspotListView(page);
        views.vpnListView->setModel(hotspotModel.get());
        views.selectedVpnTitleLabel = new JxLabel("Select a VPN", page);
        views.selectedVpnDetailLabel = new JxLabel(JxString(), page);
        views.vpnUsersStatusLabel = new JxLabel("Select a VPN to inspect its users", page);
        endpointModel = std::make_unique<VpnEndpointListModel>();
        views.vpnUserListModel = endpointModel.get();
        views.vpnUserListView = new VpnEndpointListView(page);
        views.vpnUserListView->setModel(endpointModel.get());
        views.clearLogButton = new JxPushButton("Clear Log", page);
        views.monitorStatusLabel = new JxLabel("No local VPN  |  TUN down  |  RX 0  |  TX 0  |  DROP 0", page);
        views.statusLight = new JxStatusLight(page);

        state = std::make_unique<ConsoleState>(false);
    }
};

} // namespace jx::test
