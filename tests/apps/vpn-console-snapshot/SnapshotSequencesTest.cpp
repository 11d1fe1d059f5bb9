/*
 * Calls the renderer's view builders and picture sequences inside the test process and checks the
 * state they leave in the widgets, not the pixels. The fixture owns an application, a dialog and,
 * on request, a main window, while the builders record what they make in one shared handles
 * struct. Both sequence tests write to a folder that does not exist, so their pictures fail and
 * the tests can show which steps still happen. The sample rows are checked without any
 * application.
 */
#include "vpn-console-snapshot/SnapshotSequences.h"

#include "vpn-console-snapshot/SnapshotSamples.h"
#include "vpn-console-snapshot/SnapshotSignInView.h"

#include "SnapshotTestSupport.h"

#include "vpn-console/views/ConsoleScreens.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnHotspotListModel.h"

#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxLoadingOverlayTestAccess.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxTabWidget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace jx {
namespace {

// Every test starts with a dialog; only those that call buildWindow also get the main window and
// its models.
class SnapshotSequencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application comes before any widget and goes after the last one, which TearDown
        // keeps to.
        app_ = std::make_unique<JxGuiApplication>();
        dialog_ = std::make_unique<JxDialog>();
        dialog_->setModal(false);
        dialog_->setUseNativeWindow(false);
    }
    void TearDown() override
    {
        // The order matters: the widgets go first, then the models their views show, then the
        // application. The handles hold the models as plain pointers, so the fixture deletes them.
        // In a test without buildWindow they must be null, which makes the deletes do nothing.
        dialog_.reset();
        window_.reset();
        delete handles_.vpnListModel;
        delete handles_.vpnUserListModel;
        app_.reset();
    }
    void buildWindow()
    {
        window_ = std::make_unique<JxMainWindow>("TARNEL VPN Console", 1260, 820);
        buildMainWindow(*window_, handles_);
    }

    std::unique_ptr<JxGuiApplication> app_;
    std::unique_ptr<JxMainWindow> window_;
    std::unique_ptr<JxDialog> dialog_;
    ConsoleViewHandles handles_;
    test::TempFolder dir_;
};

TEST_F(SnapshotSequencesTest, SignInViewCarriesItsOwnLoadingOverlay)
{
    buildSnapshotSignInView(*dialog_, handles_);
    EXPECT_EQ(handles_.signInDialog, dialog_.get());
    EXPECT_EQ(handles_.connectingDialog, nullptr);
    JxLoadingOverlay* overlay = handles_.connectingOverlay;
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parent(), dialog_.get());
    EXPECT_FALSE(overlay->active());
    EXPECT_EQ(overlay->text(), "Connecting...");
    EXPECT_NE(handles_.signInFormCard, nullptr);
    // The properties decide the look: no sheet of the overlay's own overrides them.
    EXPECT_EQ(overlay->resolvedSpinnerStyle(), "minimal-ring");
    EXPECT_EQ(overlay->spinnerSize(), 42);
    EXPECT_EQ(overlay->spinnerThickness(), 4);
    EXPECT_EQ(overlay->boxMinHeight(), 140);
    EXPECT_EQ(overlay->boxRadius(), 16);
    // Worked out from the spinner size and padding passed in, so a change to either can move it
    // away from 220, the width the picture test also measures.
    EXPECT_EQ(overlay->boxWidth(overlay->spinnerSize(), overlay->boxPadding()), 220);
    const JxLoadingOverlayColor backdrop{6, 12, 18, 0.72f};
    EXPECT_EQ(JxLoadingOverlayTestAccess::backdropColor(overlay), backdrop);
}

TEST_F(SnapshotSequencesTest, DialogWithoutContentGetsNoOverlay)
{
    // Takes away the content before building. The builder must still record the dialog, yet leave
    // the overlay and form card handles null instead of using a widget that is gone.
    delete dialog_->contentWidget();
    buildSnapshotSignInView(*dialog_, handles_);
    EXPECT_EQ(handles_.signInDialog, dialog_.get());
    EXPECT_EQ(handles_.connectingOverlay, nullptr);
    EXPECT_EQ(handles_.signInFormCard, nullptr);
}

TEST_F(SnapshotSequencesTest, FailedSignInPictureStopsTheSequence)
{
    buildSnapshotSignInView(*dialog_, handles_);
    // Never created, so the picture cannot be written. The last check, that the temporary folder
    // is still empty, also shows that the sequence does not make the folder itself.
    const std::string missing = dir_.path() + "/missing/";
    EXPECT_FALSE(renderLoginSnapshots(*dialog_, handles_, missing));
    // The overlay still went through its loading state and is off again; the dialog closed.
    EXPECT_EQ(handles_.connectingOverlay->text(), "Restoring your last session...");
    EXPECT_FALSE(handles_.connectingOverlay->active());
    EXPECT_EQ(dialog_->presentation(), JxDialog::kHidden);
    EXPECT_EQ(handles_.signInStatusLabel->text(), "Sign in with your user account");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(SnapshotSequencesTest, DashboardFillsGoOnAfterAFailedPicture)
{
    buildWindow();
    // The result reports the failure, but the fills go on: the checks below find the third tab
    // current, the light green and the log filled.
    EXPECT_FALSE(renderDashboardSnapshots(*window_, handles_, dir_.path() + "/missing/"));
    EXPECT_EQ(handles_.tabWidget->currentIndex(), 2);
    EXPECT_EQ(handles_.statusLight->state(), JxStatusLight::kGreen);
    EXPECT_EQ(handles_.blockedRangesEdit->text(), "172.16.0.0/12");
    // The first 43 characters are the first log line up to the end of the operator's name: 8 for
    // the time, 1 space and 34 for the rest.
    EXPECT_EQ(handles_.monitorLogView->toPlainText().substr(0, 43), "09:14:22 Authenticated user Sample Operator");
    EXPECT_EQ(handles_.vpnListModel->rows().size(), 3u);
    // The empty braces are an invalid parent index, which asks for the top-level rows.
    EXPECT_EQ(handles_.vpnUserListModel->rowCount({}), 3);
    EXPECT_EQ(handles_.selectedVpnDetailLabel->text(), "10.44.0.0/24  |  User ops.owner  |  Local client connected");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// The JSON type counts as well as the value: an address that is not there must be an empty string,
// not null or a missing member. Each argument passed for the device has its counterpart in the
// nine members.
TEST(SnapshotSamplesTest, RowsCarryTheAgentsTypes)
{
    const JxJsonObject vpn = makeSampleVpn("node-audit-lab", "Audit-Lab", "10.88.12.0/24", "audit.owner", 4, 4, false,
                                           "offline");
    EXPECT_TRUE(vpn.value("id").isString());
    EXPECT_TRUE(vpn.value("deviceCount").isNumber());
    EXPECT_TRUE(vpn.value("assignedClients").isNumber());
    EXPECT_TRUE(vpn.value("active").isBool());
    EXPECT_EQ(vpn.value("health").toString(), "offline");
    const JxJsonObject device = makeSampleEndpoint("client-par-009", "Warehouse-Terminal", "warehouse", "10.44.0.29", "",
                                                   false, false, false, "windows");
    EXPECT_TRUE(device.value("currentIp").isString());
    EXPECT_EQ(device.value("currentIp").toString(), "");
    EXPECT_TRUE(device.value("tunOpen").isBool());
    EXPECT_EQ(device.size(), 9u);
}

} // namespace
} // namespace jx
