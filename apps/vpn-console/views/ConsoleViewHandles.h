// ConsoleViewHandles.h: the console's one record of the widgets its handlers reach.
//   ConsoleViewHandles views; // every member null
//   buildMainWindow(window, views); buildSignInDialog(signIn, views);
//   views.emailEdit->setText(state.lastEmail);
// The builders fill only their own members, so a member whose builder did not run (or
// stopped early) stays null, and every handler checks the members it uses. The record owns
// nothing: each widget belongs to its window or dialog; the two list models are made
// without a parent and belong to whoever built the main window.
#pragma once

namespace jx {

class JxWidget;
class JxTabWidget;
class JxMenu;
class JxDialog;
class JxLoadingOverlay;
class JxCheckBox;
class JxLineEdit;
class JxCompleter;
class JxPushButton;
class JxLabel;
class JxComboBox;
class JxSpinBox;
class JxStatusLight;
class JxCodeEditor;
class VpnHotspotListModel;
class VpnHotspotListView;
class VpnEndpointListModel;
class VpnEndpointListView;

struct ConsoleViewHandles {
    // Main window frame.
    JxWidget* centralWidget = nullptr;
    JxTabWidget* tabWidget = nullptr; // "VPNs", "Filtering", "Monitor"
    JxMenu* sessionMenu = nullptr;

    // Sign-in and connecting dialogs.
    JxDialog* signInDialog = nullptr;
    JxDialog* connectingDialog = nullptr;
    JxLoadingOverlay* connectingOverlay = nullptr;
    JxWidget* signInFormCard = nullptr;
    JxCheckBox* customBaseUrlCheckBox = nullptr;
    JxLineEdit* baseUrlEdit = nullptr;
    JxLineEdit* emailEdit = nullptr;
    JxCompleter* emailCompleter = nullptr;
    JxLineEdit* passwordEdit = nullptr;
    JxPushButton* signInButton = nullptr;
    JxLabel* signInStatusLabel = nullptr;

    // "VPNs" page.
    JxWidget* dashboardPanel = nullptr;
    JxLabel* vpnCatalogStatusLabel = nullptr;
    VpnHotspotListModel* vpnListModel = nullptr;
    VpnHotspotListView* vpnListView = nullptr;
    JxLabel* selectedVpnTitleLabel = nullptr;
    JxLabel* selectedVpnDetailLabel = nullptr;
    JxLabel* vpnUsersStatusLabel = nullptr;
    VpnEndpointListModel* vpnUserListModel = nullptr;
    VpnEndpointListView* vpnUserListView = nullptr;

    // "Filtering" page.
    JxCheckBox* filteringActiveCheckBox = nullptr;
    JxComboBox* protocolComboBox = nullptr;
    JxComboBox* forwardModeComboBox = nullptr;
    JxLineEdit* sourceIpEdit = nullptr;
    JxLineEdit* destinationIpEdit = nullptr;
    JxSpinBox* portMinimumSpinBox = nullptr;
    JxSpinBox* portMaximumSpinBox = nullptr;
    JxCheckBox* routeAllTrafficCheckBox = nullptr;
    JxComboBox* rangeModeComboBox = nullptr;
    JxLineEdit* allowedRangesEdit = nullptr;
    JxLineEdit* blockedRangesEdit = nullptr;

    // "Monitor" page and status bar.
    JxPushButton* clearLogButton = nullptr;
    JxLabel* monitorStatusLabel = nullptr;
    JxStatusLight* statusLight = nullptr;
    JxCodeEditor* monitorLogView = nullptr; // read-only
};

// Thirty-eight pointers and nothing else: the record is zero-filled and copied as a whole.
static_assert(sizeof(ConsoleViewHandles) == 38 * sizeof(void*));

} // namespace jx
