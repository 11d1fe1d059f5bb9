// The console's three screens built off-screen: the record filled, the starting values,
// the frame bars or the dialog content gone, the fixed extents at two window widths,
// and the style texts as written.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "vpn-console/views/ConsoleScreens.h"

#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/style/JxStyleSheet.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxStatusBar.h"
#include "core/gui/windows/JxTabWidget.h"
#include "vpn-console/views/ConsoleSettings.h"
#include "vpn-console/views/ConsoleStyles.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/ConsoleWidgets.h"
#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"
#include "vpn-console/views/VpnEndpointItemDelegate.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnEndpointListView.h"
#include "vpn-console/views/VpnHotspotItemDelegate.h"
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnHotspotListView.h"

#include "core/gui/platform/JxOffscreenPlatformIntegration.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// The record's members in order, for the "every one is set" walk.
const char* const kMemberNames[38] = {
    "centralWidget", "tabWidget", "sessionMenu", "signInDialog", "connectingDialog", "connectingOverlay",
    "signInFormCard", "customBaseUrlCheckBox", "baseUrlEdit", "emailEdit", "emailCompleter", "passwordEdit",
    "signInButton", "signInStatusLabel", "dashboardPanel", "vpnCatalogStatusLabel", "vpnListModel", "vpnListView",
    "selectedVpnTitleLabel", "selectedVpnDetailLabel", "vpnUsersStatusLabel", "vpnUserListModel", "vpnUserListView",
    "filteringActiveCheckBox", "protocolComboBox", "forwardModeComboBox", "sourceIpEdit", "destinationIpEdit",
    "portMinimumSpinBox", "portMaximumSpinBox", "routeAllTrafficCheckBox", "rangeModeComboBox", "allowedRangesEdit",
    "blockedRangesEdit", "clearLogButton", "monitorStatusLabel", "statusLight", "monitorLogView",
};

// Reads the record as a plain array of pointers, so it holds only while the record is nothing but
// 38 object pointers in the order of kMemberNames. A new member needs its name in the same place
// there, the 38 in the loops raised, and the index 3 that one test skips checked again. The index
// must lie within 0 to 37.
const void* member(const ConsoleViewHandles& h, int i)
{
    const void* const* slots = reinterpret_cast<const void* const*>(&h);
    return slots[i];
}

// Gives each test an application on the offscreen platform, a main window and an empty record.
// Tests that need the screens call buildAll(); others run a single builder on a window or dialog
// of their own. The dialogs are made without a parent, so the fixture owns them alongside the
// window.
class ConsoleScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Named before the application is constructed, so that it comes up on the offscreen
        // platform. The rounded-shape test casts the application's platform integration to the
        // offscreen type on the strength of this.
        setDefaultPlatformName("offscreen");
        app_ = std::make_unique<JxGuiApplication>();
        window_ = std::make_unique<JxMainWindow>(u"TARNEL VPN Console", 1260, 820);
    }
    void TearDown() override
    {
        // The window's widgets go first, then the models nothing else deletes.
        connecting_.reset();
        signIn_.reset();
        window_.reset();
        // The models have no parent, so destroying the window leaves them behind, and they go
        // after the views that point at them. A test that never builds the main window into h_
        // leaves both null, and deleting null does nothing. The record's other pointers are stale
        // by now and are not read again.
        delete h_.vpnListModel;
        delete h_.vpnUserListModel;
        // Last, so that the application outlives the windows, dialogs and models made under it.
        app_.reset();
    }
    // The three builders fill one shared record, each its own part of it, so no member is set for
    // sure until the last has run. The window comes from SetUp; the dialogs are created here, just
    // before their builders.
    void buildAll()
    {
        buildMainWindow(*window_, h_);
        signIn_ = std::make_unique<JxDialog>();
        buildSignInDialog(*signIn_, h_);
        connecting_ = std::make_unique<JxDialog>();
        buildConnectingDialog(*connecting_, h_);
    }

    std::unique_ptr<JxGuiApplication> app_;
    std::unique_ptr<JxMainWindow> window_;
    std::unique_ptr<JxDialog> signIn_;
    std::unique_ptr<JxDialog> connecting_;
    // Starts with its members null, which is what lets the tests tell a member that a builder set
    // from one it left alone. It owns nothing: the pointers lead into the window and the dialogs,
    // except for the two models.
    ConsoleViewHandles h_;
};

TEST_F(ConsoleScreensTest, EveryMemberIsSetAfterTheThreeBuilders)
{
    buildAll();
    // The walk goes by position, not by name, so that a member someone forgets to set in a builder
    // shows up here without a line of its own. The trace turns the failing position back into a
    // name.
    for (int i = 0; i < 38; ++i) {
        SCOPED_TRACE(kMemberNames[i]);
        EXPECT_NE(member(h_, i), nullptr);
    }
    EXPECT_EQ(h_.centralWidget, window_->centralWidget());
    // An assertion rather than an expectation, since the lines below ask for the text of pages 0
    // to 2 and must not run on a missing page.
    ASSERT_EQ(h_.tabWidget->count(), 3);
    EXPECT_EQ(h_.tabWidget->tabText(0), "VPNs");
    EXPECT_EQ(h_.tabWidget->tabText(1), "Filtering");
    EXPECT_EQ(h_.tabWidget->tabText(2), "Monitor");
    EXPECT_EQ(h_.tabWidget->tabStyle(), JxTabWidget::kUnderline);
    EXPECT_TRUE(h_.tabWidget->fullBleed());
    EXPECT_FALSE(h_.tabWidget->tabsFillSpace());
    EXPECT_FALSE(h_.tabWidget->usesScrollButtons());
    // "Session" joins the "?" menu on the bar.
    JxMenuBar* bar = window_->menuBar();
    // The count leaves room for one other menu only; the order of the two is left open, so either
    // place will do for "Session".
    ASSERT_EQ(bar->count(), 2);
    EXPECT_TRUE(bar->menuAt(0) == h_.sessionMenu || bar->menuAt(1) == h_.sessionMenu);
    EXPECT_EQ(h_.signInDialog, signIn_.get());
    EXPECT_EQ(h_.connectingDialog, connecting_.get());
    EXPECT_EQ(h_.connectingOverlay->parent(), connecting_.get());

    // The pages' widgets hang in the right trees; the models in none.
    EXPECT_TRUE(h_.dashboardPanel->isWidgetAncestorOf(h_.vpnListView));
    EXPECT_TRUE(h_.dashboardPanel->isWidgetAncestorOf(h_.vpnUserListView));
    EXPECT_TRUE(h_.tabWidget->widget(1)->isWidgetAncestorOf(h_.blockedRangesEdit));
    EXPECT_TRUE(h_.tabWidget->widget(2)->isWidgetAncestorOf(h_.monitorLogView));
    EXPECT_TRUE(h_.signInFormCard->isWidgetAncestorOf(h_.passwordEdit));
    // A null parent means that whoever holds the record must delete the models. Giving them a
    // parent in the builder would make TearDown delete them a second time, so the two have to
    // change together.
    EXPECT_EQ(h_.vpnListModel->JxObject::parent(), nullptr);
    EXPECT_EQ(h_.vpnUserListModel->JxObject::parent(), nullptr);
    EXPECT_EQ(h_.vpnListView->model(), h_.vpnListModel);
    EXPECT_EQ(h_.vpnUserListView->model(), h_.vpnUserListModel);
    // The delegates, unlike the models, are children of their views and so have no delete in
    // TearDown. The cast checks the concrete type, because a view with some other delegate would
    // still pass a plain test for null.
    EXPECT_NE(dynamic_cast<VpnHotspotItemDelegate*>(h_.vpnListView->itemDelegate()), nullptr);
    EXPECT_EQ(h_.vpnListView->itemDelegate()->parent(), h_.vpnListView);
    EXPECT_NE(dynamic_cast<VpnEndpointItemDelegate*>(h_.vpnUserListView->itemDelegate()), nullptr);
    EXPECT_EQ(h_.vpnUserListView->itemDelegate()->parent(), h_.vpnUserListView);
    // The highlighter hangs on the document, not on the editor view, and its parent is compared as
    // a JxObject pointer for that reason. The assertion keeps the next line from reading through a
    // failed cast.
    auto* highlighter = dynamic_cast<TarnelVpnLogSyntaxHighlighter*>(h_.monitorLogView->highlighter());
    ASSERT_NE(highlighter, nullptr);
    EXPECT_EQ(highlighter->parent(), static_cast<JxObject*>(h_.monitorLogView->document()));
    // Ownership and use differ here: the sign-in card owns the completer, while the field it
    // serves is the email edit, reported both as its widget and as its line edit.
    EXPECT_EQ(h_.emailCompleter->parent(), h_.signInFormCard);
    EXPECT_EQ(h_.emailCompleter->widget(), h_.emailEdit);
    EXPECT_EQ(h_.emailCompleter->lineEdit(), h_.emailEdit);
}

// The connecting dialog's own window is cut to its 24 px corners: outside the rounded face
// the screen below shows, not the window's light clear colour.
TEST_F(ConsoleScreensTest, TheConnectingDialogsWindowHasItsRoundedShape)
{
    buildAll();
    // Opened first, so that there is a native window to look up; the handle then leads from the
    // dialog to the offscreen platform's own record of that window, where the shape can be read.
    connecting_->open();
    JxPlatformWindow* native = connecting_->platformWindow();
    ASSERT_NE(native, nullptr);
    auto* offscreen = static_cast<JxOffscreenPlatformIntegration*>(app_->platformIntegration());
    const JxOffscreenPlatformWindow* w = offscreen->find(native->nativeHandle());
    ASSERT_NE(w, nullptr);
    // One radius for each of the four corners. The 24 has to agree with the border-radius in
    // kConnectingDialogStyle, or the painted face and the cut of the window would part at the
    // corners.
    EXPECT_EQ(std::vector<int>(w->cornerRadii(), w->cornerRadii() + 4), (std::vector<int>{24, 24, 24, 24}));
    // Closes the dialog again before TearDown destroys it.
    connecting_->done(0);
}

// Checks what the builders alone leave behind: nothing is typed, clicked or loaded between
// building and checking. A change to a starting value, a prompt or a size in the builders
// therefore has to be made here too.
TEST_F(ConsoleScreensTest, ControlsStartAtTheirFirstValues)
{
    buildAll();
    const struct {
        JxComboBox* box;
        std::vector<std::string> items;
    } combos[] = {
        {h_.protocolComboBox, {"All", "TCP", "UDP", "ICMP"}},
        {h_.forwardModeComboBox, {"Bridge", "Log only"}},
        {h_.rangeModeComboBox, {"Allow All", "Allow Only listed", "Block Only listed"}},
    };
    // The order of the items matters as well as their texts, because the boxes start at index 0:
    // "All", "Bridge" and "Allow All". Putting another item in front would change what the console
    // starts with, and the check of the current text would report it.
    for (const auto& c : combos) {
        SCOPED_TRACE(c.items.front());
        EXPECT_EQ(std::vector<std::string>(c.box->items().begin(), c.box->items().end()), c.items);
        EXPECT_EQ(c.box->currentIndex(), 0);
        EXPECT_EQ(c.box->currentText(), c.items.front());
        EXPECT_EQ(c.box->styleSheet(), kComboBoxStyle);
    }
    // The two boxes start at opposite ends of one and the same range, so the pair spans 0 to 65535
    // before anyone touches it. Swapped handles would fail here, though both have equal limits and
    // styles.
    EXPECT_EQ(h_.portMinimumSpinBox->value(), 0);
    EXPECT_EQ(h_.portMaximumSpinBox->value(), 65535);
    for (JxSpinBox* box : {h_.portMinimumSpinBox, h_.portMaximumSpinBox}) {
        EXPECT_EQ(box->minimum(), 0);
        EXPECT_EQ(box->maximum(), 65535);
        EXPECT_EQ(box->styleSheet(), kSpinBoxStyle);
        // The edit inside a spin box has a sheet of its own, with a transparent background and no
        // border, so that the frame drawn by the box is not doubled by the edit's.
        EXPECT_EQ(box->lineEdit()->styleSheet(), kSpinBoxEditStyle);
    }
    for (JxCheckBox* box : {h_.filteringActiveCheckBox, h_.routeAllTrafficCheckBox, h_.customBaseUrlCheckBox})
        EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(h_.filteringActiveCheckBox->text(), "Filtering active");
    EXPECT_EQ(h_.routeAllTrafficCheckBox->text(), "Route all traffic through TUN");
    EXPECT_EQ(h_.sourceIpEdit->placeholder(), "Any source IP");
    EXPECT_EQ(h_.destinationIpEdit->placeholder(), "Any destination IP");
    EXPECT_EQ(h_.allowedRangesEdit->placeholder(), "10.0.0.0/8, 192.168.0.0/16");
    EXPECT_EQ(h_.blockedRangesEdit->placeholder(), "172.16.0.0/12");
    // The prompt is not a value: the field shows "Any source IP" while its text is empty, and code
    // that reads the text gets the empty string.
    EXPECT_TRUE(h_.sourceIpEdit->text().empty());

    EXPECT_EQ(window_->statusBar()->currentMessage(), "Native console ready");
    EXPECT_EQ(h_.monitorStatusLabel->text(), "No local VPN  |  TUN down  |  RX 0  |  TX 0  |  DROP 0");
    EXPECT_EQ(h_.vpnCatalogStatusLabel->text(), "No VPN catalog loaded");
    EXPECT_EQ(h_.selectedVpnTitleLabel->text(), "Select a VPN");
    EXPECT_TRUE(h_.selectedVpnDetailLabel->text().empty());
    EXPECT_EQ(h_.vpnUsersStatusLabel->text(), "Select a VPN to inspect its users");
    EXPECT_EQ(h_.clearLogButton->text(), "Clear Log");
    EXPECT_EQ(h_.statusLight->state(), JxStatusLight::kOff);
    EXPECT_EQ(h_.statusLight->diameter(), 14);
    // The minimum is 4 px more than the diameter in both directions, which leaves room around the
    // lamp. If the diameter changes, this pair should be looked at with it.
    EXPECT_EQ(h_.statusLight->minimumSize().width, 18);
    EXPECT_EQ(h_.statusLight->minimumSize().height, 18);
    // The light belongs to the status bar, so it goes with the bar, and a window without one has
    // no light at all.
    EXPECT_EQ(h_.statusLight->parent(), window_->statusBar());

    EXPECT_TRUE(h_.monitorLogView->isReadOnly());
    EXPECT_TRUE(h_.monitorLogView->lineNumbersVisible());
    EXPECT_FALSE(h_.monitorLogView->lineWrap());
    EXPECT_FALSE(h_.monitorLogView->foldingEnabled());
    // Compares the whole theme at once; the single colours are spelled out in the theme's own test
    // further down.
    EXPECT_EQ(h_.monitorLogView->theme(), makeMonitorEditorTheme());

    // The sign-in form.
    EXPECT_EQ(h_.baseUrlEdit->text(), kDefaultServerBaseUrl);
    EXPECT_EQ(h_.baseUrlEdit->placeholder(), kDefaultServerBaseUrl);
    // Goes with the custom address box, which starts unchecked: the default address can be read
    // but not edited, whereas the email field takes input from the start.
    EXPECT_TRUE(h_.baseUrlEdit->readOnly());
    EXPECT_TRUE(h_.emailEdit->text().empty());
    EXPECT_EQ(h_.emailEdit->placeholder(), kEmailPlaceholder);
    EXPECT_FALSE(h_.emailEdit->readOnly());
    EXPECT_EQ(h_.passwordEdit->echoMode(), EchoModeEnum::PasswordEcho);
    EXPECT_EQ(h_.passwordEdit->placeholder(), "Password");
    EXPECT_EQ(h_.signInButton->text(), "Sign In");
    // The look is kept in the button's default sheet and its own sheet stays empty. Both are
    // checked, since setting the same text through the other call would look alike but fill the
    // wrong one.
    EXPECT_EQ(h_.signInButton->defaultStyleSheet(), kSignInButtonStyle);
    EXPECT_TRUE(h_.signInButton->styleSheet().empty());
    EXPECT_EQ(h_.signInStatusLabel->text(), "Sign in with your user account");
    // Zero means that letter case is ignored, as the completion test shows when "al" finds "Alan".
    EXPECT_EQ(h_.emailCompleter->caseSensitivity(), 0);
    EXPECT_EQ(h_.emailCompleter->maxVisibleItems(), 6);
    JxListView* popup = h_.emailCompleter->popup();
    EXPECT_EQ(popup->rowHeight(), 28);
    EXPECT_EQ(popup->contentPadding(), 2);
    EXPECT_EQ(popup->styleSheet(), kCompleterPopupStyle);

    // The dialogs.
    struct DialogCase {
        JxDialog* dialog;
        int width, height;
        const char* style;
    };
    // The widths differ, 440 and 340, so the width alone serves as the trace that tells which
    // dialog failed.
    for (const DialogCase& d : {DialogCase{signIn_.get(), 440, 530, kSignInDialogStyle},
                                DialogCase{connecting_.get(), 340, 300, kConnectingDialogStyle}}) {
        SCOPED_TRACE(d.width);
        EXPECT_EQ(d.dialog->windowTitle(), "TARNEL VPN");
        EXPECT_TRUE(d.dialog->isFrameless());
        EXPECT_EQ(d.dialog->width(), d.width);
        EXPECT_EQ(d.dialog->height(), d.height);
        EXPECT_EQ(d.dialog->styleSheet(), d.style);
        // The button bar still exists and is only hidden, so the builders must hide it rather than
        // delete it: this line calls through its pointer.
        EXPECT_FALSE(d.dialog->buttonBar()->visible());
    }
    JxLoadingOverlay* o = h_.connectingOverlay;
    // Building the dialog does not start the animation; the overlay stays inactive until someone
    // switches it on.
    EXPECT_FALSE(o->active());
    EXPECT_TRUE(o->autoFillParent());
    EXPECT_TRUE(o->blockInput());
    EXPECT_FALSE(o->showBackdrop());
    EXPECT_FALSE(o->showPanel());
    EXPECT_EQ(o->spinnerStyle(), "ring");
    EXPECT_EQ(o->spinnerSizeProperty(), 112);
    EXPECT_EQ(o->segmentCount(), 18);
    EXPECT_EQ(o->spinnerSweepDegreesProperty(), 260);
    EXPECT_EQ(o->spinnerThicknessProperty(), 8);
    EXPECT_EQ(o->animationInterval(), 18);
    // Together with the missing backdrop and panel, an alpha of 0 leaves the dialog's own face
    // visible behind the spinner.
    EXPECT_EQ(o->overlayColor(), "rgba(0, 0, 0, 0)");
    // Trail and glow are the spinner's own colour, 220, 154, 84, at alphas of 0.16 and 0.24. A new
    // spinner colour has to be carried into all three.
    EXPECT_EQ(o->spinnerTrailColor(), "rgba(220, 154, 84, 0.16)");
    EXPECT_EQ(o->spinnerGlowColor(), "rgba(220, 154, 84, 0.24)");
    EXPECT_EQ(o->textColor(), "rgb(226, 232, 235)");
    EXPECT_EQ(o->spinnerColor(), "rgb(220, 154, 84)");
    EXPECT_EQ(o->text(), "Connecting...");
    EXPECT_EQ(o->boxPaddingProperty(), 28);
    EXPECT_EQ(o->boxSpacingProperty(), 20);
}

TEST_F(ConsoleScreensTest, TheEmailFieldCompletesFromItsCompleter)
{
    buildAll();
    // Two of the three begin with "al" once letter case is ignored, and they differ in the case of
    // their first letter, so a completer that minds case would find one and fail the count below.
    h_.emailCompleter->setStringList({JxString("alice@tarnel.example"), JxString("Alan@tarnel.example"),
                                      JxString("bob@tarnel.example")});
    // The focus comes before the text, as it does when someone types into the field, and the popup
    // is expected as a result of setting the text.
    h_.emailEdit->setFocus(true);
    h_.emailEdit->setText("al");
    ASSERT_TRUE(h_.emailCompleter->isPopupVisible());
    EXPECT_EQ(h_.emailCompleter->completionModel()->rowCount({}), 2); // letter case ignored
    // The keys are sent to the dialog, not to the popup or the field, so the test also covers the
    // way they reach the popup from there.
    constexpr int kDown = 40, kEnter = 13;
    (void)JxWidgetTestAccess::onNativeKeyPress(*signIn_, kDown, false, false, false, 0, true);
    (void)JxWidgetTestAccess::onNativeKeyPress(*signIn_, kEnter, false, false, false, 0, true);
    // The chosen entry replaces the typed "al" whole and keeps its own capital: the result is
    // "Alan", not "alan". Accepting it must also close the popup, although the field's text has
    // just changed again.
    EXPECT_EQ(h_.emailEdit->text(), "Alan@tarnel.example");
    EXPECT_FALSE(h_.emailCompleter->isPopupVisible());
}

// Deleted bars read as none: the builder skips their members and builds the rest.
TEST_F(ConsoleScreensTest, AWindowWithoutAMenuBarOrStatusBarLeavesTheirMembersNull)
{
    // Each bar is left out alone and then both together, so a builder that gives up at the first
    // missing bar is caught as well as one that reads through it.
    const struct {
        const char* name;
        bool menuBar;
        bool statusBar;
    } cases[] = {{"no menu bar", false, true}, {"no status bar", true, false}, {"neither", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the window from SetUp, or the one of the case before, because a deleted bar
        // cannot be put back.
        window_ = std::make_unique<JxMainWindow>(u"TARNEL VPN Console", 1260, 820);
        if (!c.menuBar)
            delete window_->menuBar();
        if (!c.statusBar)
            delete window_->statusBar();
        // A record of its own for each case: members left from an earlier case would hide a null
        // that is expected now. It also keeps h_ empty, so that TearDown has no models to delete
        // twice.
        ConsoleViewHandles h;
        buildMainWindow(*window_, h);
        // Comparing against the flag checks both directions: the menu is there with its bar and
        // null without it.
        EXPECT_EQ(h.sessionMenu != nullptr, c.menuBar);
        EXPECT_EQ(h.statusLight != nullptr, c.statusBar);
        // Guarded, since without a status bar there is no object to ask for its message.
        if (c.statusBar) {
            EXPECT_EQ(window_->statusBar()->currentMessage(), "Native console ready");
        }
        EXPECT_NE(h.tabWidget, nullptr);
        EXPECT_EQ(h.tabWidget->count(), 3);
        EXPECT_NE(h.monitorLogView, nullptr);
        EXPECT_NE(h.blockedRangesEdit, nullptr);
        EXPECT_EQ(window_->styleSheet(), kWindowStyle);
        // The same order as in TearDown, window before models, because the views in the window
        // still point at them. TearDown then finds no window left to destroy.
        window_.reset();
        delete h.vpnListModel;
        delete h.vpnUserListModel;
    }
}

TEST_F(ConsoleScreensTest, ASignInDialogWithoutContentSetsOnlyItsOwnMember)
{
    JxDialog dialog;
    delete dialog.contentWidget();
    // The dialog has to notice that its content was deleted. If it still returned the old pointer,
    // the builder would go on to use a dead widget and the rest of the test would prove nothing.
    ASSERT_EQ(dialog.contentWidget(), nullptr);
    buildSignInDialog(dialog, h_);
    EXPECT_EQ(h_.signInDialog, &dialog);
    // Title, frame, size and sheet belong to the dialog itself, so they are expected even though
    // there is nothing to put the form into.
    EXPECT_EQ(dialog.windowTitle(), "TARNEL VPN");
    EXPECT_TRUE(dialog.isFrameless());
    EXPECT_EQ(dialog.width(), 440);
    EXPECT_EQ(dialog.height(), 530);
    EXPECT_EQ(dialog.styleSheet(), kSignInDialogStyle);
    // No other builder has run in this test, so a member that is not null here was set by the
    // sign-in builder in spite of the missing content.
    for (int i = 0; i < 38; ++i) {
        if (i == 3)
            continue; // signInDialog
        SCOPED_TRACE(kMemberNames[i]);
        EXPECT_EQ(member(h_, i), nullptr);
    }
}

TEST_F(ConsoleScreensTest, FixedExtentsHoldAtTwoWindowWidths)
{
    buildAll();
    // Takes the fields of the Filtering page from several kinds of control, since combo boxes,
    // edits, spin boxes and a check box would each have a natural height of their own and have to
    // line up at 34.
    std::vector<JxWidget*> fields = {h_.protocolComboBox,   h_.forwardModeComboBox, h_.sourceIpEdit,
                                     h_.destinationIpEdit,  h_.portMinimumSpinBox,  h_.portMaximumSpinBox,
                                     h_.routeAllTrafficCheckBox, h_.rangeModeComboBox, h_.allowedRangesEdit,
                                     h_.blockedRangesEdit};
    for (int width : {1260, 900}) {
        SCOPED_TRACE(width);
        window_->resize(width, 820);
        // Makes each page current once after the resize, so that what is measured below does not
        // depend on which page happened to be showing. The Monitor page stays in front, and the
        // widgets of the other two are measured behind it.
        for (int tab = 0; tab < 3; ++tab)
            h_.tabWidget->setCurrentIndex(tab);
        JxWidget* catalogCard = h_.vpnListView->parentWidget();
        // The catalog card keeps its 320 at both widths and the users card takes up the
        // difference. At 900 it must still be the wider of the two, which is why the next check
        // asks for more than 320.
        EXPECT_EQ(catalogCard->width(), 320);
        JxWidget* usersCard = h_.vpnUserListView->parentWidget();
        EXPECT_GT(usersCard->width(), 320);
        EXPECT_EQ(h_.filteringActiveCheckBox->width(), 180);
        EXPECT_EQ(h_.clearLogButton->width(), 82);
        // The class name in the message tells the kind of control that is off, as the loop itself
        // gives no other hint.
        for (JxWidget* field : fields)
            EXPECT_EQ(field->height(), 34) << field->className();
    }
    // The sign-in fields alike.
    for (JxLineEdit* edit : {h_.baseUrlEdit, h_.emailEdit, h_.passwordEdit})
        EXPECT_EQ(edit->height(), 34);
}

// "At 400 x 300 the users pane is cut": the window keeps a minimum at which every page
// has the room its layout asks for and the users' cards are as wide as the catalog's.
TEST_F(ConsoleScreensTest, AtItsMinimumSizeEveryPageShowsWhole)
{
    buildAll();
    EXPECT_EQ(window_->minimumSize(), (JxSize{kConsoleMinimumWidth, kConsoleMinimumHeight}));
    ASSERT_NE(window_->windowIcon(), nullptr) << "the console's own icon, not the generic one";
    EXPECT_EQ(window_->windowIcon()->width, 32);
    // Asks for less than the minimum in both directions, so the size that comes back can only be
    // the minimum itself, and the pages below are measured at the tightest size the window allows.
    window_->resize(400, 300);
    EXPECT_EQ(window_->size(), (JxSize{kConsoleMinimumWidth, kConsoleMinimumHeight})) << "held at its minimum";
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        h_.tabWidget->setCurrentIndex(tab);
        JxWidget* page = h_.tabWidget->currentWidget();
        ASSERT_NE(page, nullptr);
        // The hint comes from the page's layout, so adding a row or a wider control raises it.
        // When that makes this fail, the room is missing in kConsoleMinimumWidth or
        // kConsoleMinimumHeight.
        const JxSize wanted = page->minimumSizeHint();
        EXPECT_GE(page->width(), wanted.width);
        EXPECT_GE(page->height(), wanted.height);
    }
    // Back to the first page before its two cards are compared. Equal widths are enough here,
    // while the test at 1260 and 900 wants the users card strictly wider.
    h_.tabWidget->setCurrentIndex(0);
    EXPECT_GE(h_.vpnUserListView->parentWidget()->width(), h_.vpnListView->parentWidget()->width());
}

// Runs without the fixture, so it names the platform and makes the application itself. The
// application is declared before the parent widget and is therefore destroyed after it.
TEST(ConsoleWidgetsTest, BoldLabelMinimumHeightIsTheFontSizePlusEight)
{
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    JxWidget parent;
    // The sum is kept within 0 and INT_MAX. 17 gives 25 and -7 gives 1; -40 would give -32 and is
    // held at 0, and INT_MAX plus eight would overflow, so it stays INT_MAX.
    const struct {
        int fontSize;
        int minHeight;
    } cases[] = {{17, 25}, {20, 28}, {0, 8}, {-7, 1}, {-8, 0}, {-40, 0}, {INT_MAX, INT_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontSize);
        JxLabel* label = makeBoldLabel("Visible VPNs", c.fontSize, &parent);
        EXPECT_EQ(label->minimumSize().height, c.minHeight);
        EXPECT_EQ(label->minimumSize().width, 0);
        // The style takes the font size as given, even where the height is clamped: for -40 the
        // text still says -40px. The three numbers after it are the colour the helper picks on its
        // own.
        EXPECT_EQ(label->styleSheet(), makeBoldLabelStyle(c.fontSize, 241, 245, 246));
        EXPECT_EQ(label->parent(), &parent);
    }
    // A section label has a fixed minimum of 18, not one derived from a font size.
    EXPECT_EQ(makeSectionLabel("VPN USERS", &parent)->minimumSize().height, 18);
    EXPECT_EQ(makeCaptionLabel("Console", &parent)->styleSheet(), captionLabelStyle());
    // A captioned field without a control is the caption alone.
    JxWidget* bare = makeLabeledField("Email", nullptr, &parent);
    ASSERT_NE(bare->layout(), nullptr);
    EXPECT_EQ(static_cast<JxBoxLayout*>(bare->layout())->count(), 1);
    // There is nothing to expect afterwards: the call passes if it returns from a null box without
    // touching it.
    styleConsoleSpinBox(nullptr);
}

// The texts as the screens set them: a line break, then per rule the selector, " {", one
// declaration a line four spaces in, "}". Each declaration also reads back through the
// style-sheet parser.
TEST(ConsoleStylesTest, StyleTextsAreWrittenByteForByte)
{
    // One selector and its declarations, without the semicolons and the indent, which the loop
    // below adds. The selector includes its state, as in "JxLineEdit:disabled".
    struct Rule {
        const char* selector;
        std::vector<std::string> declarations;
    };
    struct Case {
        const char* name;
        const char* text;
        std::vector<Rule> rules;
    };
    // The spacing inside the values counts. Some texts write rgba(0,0,0,0) and others rgba(0, 0,
    // 0, 0), and the comparison is of bytes, so evening them out here or in the constants alone
    // breaks the test. Rules and declarations also have to stand in the order of the text.
    const Case cases[] = {
        {"window", kWindowStyle, {{"JxMainWindow", {"background-color: rgb(8, 18, 24)"}}}},
        {"menu bar", kMenuBarStyle,
         {{"JxMenuBar",
           {"background-color: rgb(12, 24, 31)", "border-color: rgb(33, 52, 61)", "border-width: 0px",
            "color: rgb(221, 229, 231)", "font-size: 12px"}}}},
        {"status bar", kStatusBarStyle,
         {{"JxStatusBar",
           {"background-color: rgb(243, 246, 247)", "border-color: rgb(214, 221, 224)", "border-width: 0px",
            "border-radius: 0px"}}}},
        {"page", kPageStyle, {{"JxWidget", {"background-color: rgb(10, 22, 30)", "border-width: 0px"}}}},
        {"transparent", kTransparentStyle,
         {{"JxWidget", {"background-color: rgba(0, 0, 0, 0)", "border-width: 0px"}}}},
        {"card", kCardStyle,
         {{"JxWidget",
           {"background-color: rgb(16, 31, 40)", "border-color: rgb(47, 72, 82)", "border-width: 1px",
            "border-radius: 12px"}}}},
        {"form card", kFormCardStyle,
         {{"JxWidget",
           {"background-color: rgb(20, 37, 46)", "border-color: rgb(52, 81, 92)", "border-width: 1px",
            "border-radius: 12px"}}}},
        {"header", kHeaderStyle, {{"JxWidget", {"background-color: rgb(12, 24, 32)", "border-width: 0px"}}}},
        {"divider", kDividerStyle, {{"JxWidget", {"background-color: rgb(26, 46, 56)", "border-width: 0px"}}}},
        {"accent bar", kAccentBarStyle,
         {{"JxWidget",
           {"background-color: rgb(220, 154, 84)", "border-color: rgb(194, 134, 70)", "border-width: 1px",
            "border-radius: 10px"}}}},
        {"section label", kSectionLabelStyle,
         {{"JxLabel",
           {"background-color: rgba(0,0,0,0)", "border-width: 0px", "color: rgb(220, 154, 84)", "font-size: 12px",
            "font-weight: 600"}}}},
        {"list", kListStyle, {{"JxListView", {"background-color: rgba(0,0,0,0)", "border-width: 0px"}}}},
        {"completer popup", kCompleterPopupStyle,
         {{"JxListView",
           {"background-color: rgb(16, 31, 40)", "border-color: rgb(47, 72, 82)", "border-width: 1px",
            "border-radius: 10px", "color: rgb(224, 231, 233)"}}}},
        {"line edit", kLineEditStyle,
         {{"JxLineEdit",
           {"background-color: rgb(11, 24, 31)", "border-color: rgb(47, 72, 82)", "border-width: 1px",
            "border-radius: 9px", "padding: 7px 10px", "color: rgb(224, 231, 233)", "font-size: 12px"}},
          {"JxLineEdit:disabled",
           {"background-color: rgb(17, 28, 35)", "border-color: rgb(38, 56, 63)", "color: rgb(101, 119, 125)"}}}},
        {"combo box", kComboBoxStyle,
         {{"JxComboBox",
           {"background-color: rgb(11, 24, 31)", "border-color: rgb(47, 72, 82)", "border-width: 1px",
            "border-radius: 9px", "color: rgb(224, 231, 233)", "font-size: 12px", "padding: 7px 10px",
            "popup-background-color: rgb(16, 31, 40)", "popup-border-color: rgb(47, 72, 82)",
            "popup-border-width: 1px"}}}},
        {"spin box", kSpinBoxStyle,
         {{"JxSpinBox",
           {"background-color: rgb(11, 24, 31)", "border-color: rgb(47, 72, 82)", "border-width: 1px",
            "border-radius: 9px", "color: rgb(224, 231, 233)", "font-size: 12px",
            "divider-color: rgb(47, 72, 82)"}}}},
        {"spin box edit", kSpinBoxEditStyle,
         {{"JxLineEdit",
           {"background-color: rgba(0,0,0,0)", "border-width: 0px", "padding: 7px 10px",
            "color: rgb(224, 231, 233)", "font-size: 12px"}}}},
        {"check box", kCheckBoxStyle,
         {{"JxCheckBox",
           {"background-color: rgba(0,0,0,0)", "border-width: 0px", "color: rgb(216, 225, 228)", "font-size: 12px",
            "font-weight: 600", "background-color-checked: rgb(220, 154, 84)",
            "border-color-checked: rgb(220, 154, 84)", "background-color-unchecked: rgb(19, 34, 43)",
            "border-color-unchecked: rgb(61, 87, 95)", "indicator-color-checked: rgb(11, 18, 22)"}}}},
        {"button", kButtonStyle,
         {{"JxPushButton",
           {"background-color: rgb(22, 40, 49)", "border-color: rgb(56, 84, 94)", "border-width: 1px",
            "border-radius: 9px", "color: rgb(216, 225, 228)", "font-size: 12px", "font-weight: 600",
            "padding: 6px 12px"}},
          {"JxPushButton:hover", {"background-color: rgb(30, 52, 62)"}},
          {"JxPushButton:pressed", {"background-color: rgb(18, 34, 42)"}},
          {"JxPushButton:disabled",
           {"background-color: rgb(16, 26, 33)", "color: rgb(103, 116, 121)", "border-color: rgb(34, 50, 57)"}}}},
        {"sign-in button", kSignInButtonStyle,
         {{"JxPushButton",
           {"background-color: rgba(0, 0, 0, 0)", "border-width: 0px", "color: rgb(10, 14, 18)", "font-size: 13px",
            "font-weight: 700", "padding: 8px 16px"}},
          {"JxPushButton:hover", {"background-color: rgba(255, 255, 255, 0.10)"}},
          {"JxPushButton:pressed", {"background-color: rgba(0, 0, 0, 0.12)"}},
          {"JxPushButton:disabled", {"background-color: rgba(0, 0, 0, 0)", "color: rgb(100, 112, 118)"}}}},
        {"sign-in dialog", kSignInDialogStyle,
         {{"JxDialog",
           {"background-color: rgb(8, 16, 22)", "border-color: rgb(14, 28, 36)", "border-width: 1px",
            "border-radius: 18px"}}}},
        {"connecting dialog", kConnectingDialogStyle,
         {{"JxDialog",
           {"background-color: rgba(8, 16, 22, 0.96)", "border-color: rgb(26, 46, 56)", "border-width: 1px",
            "border-radius: 24px"}}}},
        {"tab widget", kTabWidgetStyle,
         {{"JxTabWidget",
           {"background-color: rgba(0, 0, 0, 0)", "border-width: 0px", "surface-color: rgb(10, 22, 30)",
            "border-color: rgb(10, 22, 30)", "tab-bar-color: rgb(16, 31, 40)", "accent-color: rgb(220, 154, 84)",
            "text-color: rgb(229, 235, 237)", "muted-text-color: rgb(143, 160, 167)",
            "shadow-color-1: rgb(10, 22, 30)", "shadow-color-2: rgb(10, 22, 30)", "outer-padding: 0px",
            "page-padding: 0px", "tab-content-gap: 0px", "corner-radius: 0px", "tab-bar-radius: 0px",
            "tab-item-radius: 16px", "tab-bar-height: 28px", "bar-padding: 0px", "tab-padding-x: 8px",
            "tab-spacing: 4px", "tab-item-height: 24px", "min-tab-width: 68px", "indicator-thickness: 2px",
            "indicator-padding: 10px", "tab-bar-full-bleed: true", "tabs-fill-space: false"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the window case this grows into a line break, "JxMainWindow {", a line break, four
        // spaces, "background-color: rgb(8, 18, 24);", a line break, "}" and a last line break.
        std::string expected = "\n";
        for (const Rule& r : c.rules) {
            expected += std::string(r.selector) + " {\n";
            for (const std::string& d : r.declarations)
                expected += "    " + d + ";\n";
            expected += "}\n";
        }
        EXPECT_EQ(std::string(c.text), expected);
        // A new sheet for each case, so that the rules are numbered from 0 and none are left from
        // the text before.
        JxStyleSheet sheet;
        sheet.parse(c.text);
        // The parser files a check box's "-checked" and "-unchecked" keys under rules of
        // their own after the written ones; the written rules come first, in order.
        ASSERT_GE(sheet.rules().size(), c.rules.size());
        for (std::size_t i = 0; i < c.rules.size(); ++i) {
            const JxStyleRule& parsed = sheet.rules()[i];
            // The parser splits the state off the selector and keeps it as a bit, so the suffix is
            // put back for the comparison: "JxLineEdit" with mask 4 becomes "JxLineEdit:disabled".
            // A mask other than 1, 2 or 4 adds nothing and would fail against a selector that has
            // a state.
            const char* state = parsed.stateMask == 1 ? ":hover"
                                : parsed.stateMask == 2 ? ":pressed"
                                : parsed.stateMask == 4 ? ":disabled"
                                                        : "";
            EXPECT_EQ(std::string(parsed.selectorText) + state, c.rules[i].selector);
            for (const std::string& d : c.rules[i].declarations) {
                // The first colon ends the key and the value starts two characters later, past the
                // blank: in "padding: 7px 10px" the colon is at 7, the key is "padding" and the
                // value "7px 10px" starts at 9.
                const std::size_t colon = d.find(':');
                // Catches "unchecked:" too, since that ends in "checked:". These keys are not in
                // the written rule after parsing, so looking them up would fail; their text has
                // already been compared above.
                if (d.find("checked:") != std::string::npos)
                    continue;
                const auto found = parsed.declarations.find(JxString(d.substr(0, colon)));
                // Stops the test when the key is missing, because the next line reads through the
                // iterator. The declaration in the message names the one that was lost.
                ASSERT_NE(found, parsed.declarations.end()) << d;
                EXPECT_EQ(found->second, d.substr(colon + 2));
            }
        }
    }
    // The label texts made from numbers are a single line without the leading line break, unlike
    // the constants above, so they are written out in full and not put through the table.
    EXPECT_EQ(std::string(makeCaptionLabelStyle(11, 147, 167, 174)),
              "JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: rgb(147, 167, 174); "
              "font-size: 11px; }");
    // The ready-made caption style has to stay equal to the general one at size 11 with this
    // colour; changing either alone shows up here.
    EXPECT_EQ(std::string(captionLabelStyle()), std::string(makeCaptionLabelStyle(11, 147, 167, 174)));
    EXPECT_EQ(std::string(makeBoldLabelStyle(17, 241, 245, 246)),
              "JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: rgb(241, 245, 246); "
              "font-size: 17px; font-weight: 600; }");
    // Any four ints fit the buffer.
    EXPECT_EQ(std::string(makeBoldLabelStyle(INT_MIN, INT_MIN, INT_MIN, INT_MIN)),
              "JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: rgb(-2147483648, "
              "-2147483648, -2147483648); font-size: -2147483648px; font-weight: 600; }");
}

// The theme starts from the dark preset and is expected to replace its colours. The thickness is
// compared with the preset rather than with a number, so a change to the preset carries over
// without failing here.
TEST(ConsoleStylesTest, MonitorThemeOverwritesThePresetButItsScrollBarThickness)
{
    const JxCodeEditorTheme dark = JxCodeEditorTheme::dark();
    const JxCodeEditorTheme t = makeMonitorEditorTheme();
    EXPECT_EQ(t.scrollBarThickness, dark.scrollBarThickness);
    EXPECT_EQ(t.borderRadius, 12);
    // Background, gutter and scroll bar track share 11, 24, 31, so the three run together as one
    // surface. It is also the background that the line edits have in their style, and the border
    // 47, 72, 82 is theirs as well.
    const struct {
        const char* name;
        JxColor got;
        JxColor want;
    } colours[] = {
        {"background", t.backgroundColor, {11, 24, 31}},
        {"border", t.borderColor, {47, 72, 82}},
        {"accent", t.accentColor, {220, 154, 84}},
        {"text", t.textColor, {223, 231, 233}},
        {"disabled text", t.disabledTextColor, {115, 126, 130}},
        {"gutter", t.gutterBackgroundColor, {11, 24, 31}},
        {"line number", t.lineNumberColor, {124, 141, 147}},
        {"current line number", t.currentLineNumberColor, {232, 238, 239}},
        {"guide", t.guideColor, {38, 56, 63}},
        {"current line", t.currentLineColor, {17, 33, 42}},
        {"selection", t.selectionColor, {51, 76, 88}},
        {"placeholder", t.placeholderColor, {114, 132, 138}},
        {"error", t.errorColor, {203, 102, 102}},
        {"warning", t.warningColor, {212, 168, 93}},
        {"info", t.infoColor, {94, 156, 194}},
        {"track", t.scrollBarTrackColor, {11, 24, 31}},
        {"thumb", t.scrollBarThumbColor, {60, 87, 97}},
        {"active thumb", t.scrollBarThumbActiveColor, {86, 118, 130}},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.name);
        // Channel by channel, so a failure shows which one is off. Alpha is not compared.
        EXPECT_EQ(c.got.r, c.want.r);
        EXPECT_EQ(c.got.g, c.want.g);
        EXPECT_EQ(c.got.b, c.want.b);
    }
}

} // namespace
} // namespace jx
