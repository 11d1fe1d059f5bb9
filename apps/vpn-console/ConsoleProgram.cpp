#include "vpn-console/ConsoleProgram.h"

#include "core/crash/JxCrashReport.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMessageBox.h"
#include "core/gui/windows/JxSystemTrayIcon.h"
#include "core/ipc/JxProxyObjectBrowser.h"
#include "core/log/JxLog.h"
#include "core/object/JxPointer.h"
#include "core/os/ObjectNames.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"
#include "vpn-console/AgentDiscovery.h"
#include "vpn-console/ConsoleFiltering.h"
#include "vpn-console/ConsoleMonitor.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/ConsoleWiring.h"
#include "vpn-console/SessionHandlers.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleIcon.h"
#include "vpn-console/views/ConsoleScreens.h"
#include "vpn-console/views/ConsoleSettings.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnHotspotListModel.h"

#include <cstring>
#include <string>
#include <utility>

namespace jx {
namespace {

const char* const kReportOkSheet = "JxPushButton { background-color: rgb(37, 99, 235); color: #FFFFFF; "
                                  "border-radius: 8px; border-width: 0px; font-size: 13px; }";

constexpr const char* kProgramLog = "jx.console.program";

// The main window: closing it hides it while the tray icon can bring it back. Once the
// user chose Quit, or while there is no tray to come back from, a close quits.
class TrayWindow_ : public JxMainWindow {
public:
    using JxMainWindow::JxMainWindow;

    // The tray's "Quit": undock the icon, then end the loop.
    void quit()
    {
        quitRequested_ = true;
        if (tray_ != nullptr)
            tray_->hide();
        JxCoreApplication::instance(true)->quit();
    }
    void setTray(JxSystemTrayIcon* tray) noexcept { tray_ = tray; }

protected:
    void closeEvent(CloseEvent* event) override
    {
        if (quitRequested_)
            return; // accepted: the window closes
        if (tray_ != nullptr && tray_->isShown()) {
            event->ignore();
            hide();
            return;
        }
        // Hidden without an icon, the console could never be shown again.
        if (!noTrayLogged_) {
            noTrayLogged_ = true;
            JX_LOG_WARNING(kProgramLog) << "no system tray icon: closing the window quits the console";
        }
        quit();
    }

private:
    JxSystemTrayIcon* tray_ = nullptr;
    bool quitRequested_ = false;
    bool noTrayLogged_ = false;
};

bool argumentIs(const char* argument, const char* expected)
{
    return argument != nullptr && std::strcmp(argument, expected) == 0;
}

void prepareDialog(JxDialog& dialog)
{
    dialog.setModal(false);
    dialog.setUseNativeWindow(true);
    // In the task list and the window switcher it stands for the console, as the window does.
    dialog.setWindowIcon(createConsoleWindowIcon());
}

// Every IPC object lives in the object folder, so a folder that the layer refuses (another
// user's, one open to others) fails the agent's discovery and everything after it. Said
// once, before that, on stderr where the operator who started the console looks.
void warnOfRefusedObjectFolder()
{
    if (const os::Status opened = os::openObjectFolder(); !opened)
        JX_LOG_ERROR(kProgramLog) << "no agent can be reached: " << opened.text();
}

} // namespace

bool hasCrashTestArgument(int argc, char** argv)
{
    if (argc < 2 || argv == nullptr)
        return false;
    for (int i = 1; i < argc; ++i) {
        if (argumentIs(argv[i], "-crash_test") || argumentIs(argv[i], "--crash-test") ||
            argumentIs(argv[i], "--crash-handler-smoke"))
            return true;
    }
    return false;
}

std::unique_ptr<JxMessageBox> showPreviousRunReport(JxWidget* parent, std::function<void()> whenClosed)
{
    JxPreviousRunReport report;
    if (!crash::readPreviousRunReport(report))
        return nullptr;
    auto box = std::make_unique<JxMessageBox>(parent);
    // Only a box the user closed counts as seen; destroying it open emits nothing.
    JxObject::connect(box.get(), &JxDialog::finished, [report, whenClosed = std::move(whenClosed)](int) {
        if (!crash::acknowledgePreviousRunReport(report))
            JX_LOG_WARNING(kProgramLog) << "the previous run's report could not be removed";
        if (whenClosed)
            whenClosed();
    });
    // The box waits for the user, which only a pooled fiber can do: not the start-up.
    // It is filled there too, once the loop runs.
    JxCoreApplication::instance(true)->post([guard = JxPointer<JxMessageBox>(box.get()), report] {
        JxMessageBox* b = guard.data();
        if (b == nullptr)
            return;
        b->setWindowTitle(JxString(report.title));
        b->setIcon(report.icon);
        b->setText(JxString(report.text));
        b->setInformativeText(JxString(report.details));
        b->setStandardButtons(JxMessageBox::kOk);
        // The box's own blue under white reads at 3.7:1; a deeper blue reaches 4.5:1.
        for (JxPushButton* button : b->buttons())
            button->setStyleSheet(JxString(kReportOkSheet));
        (void)b->exec();
    });
    return box;
}

namespace {

// The loading animation's step timer: it runs while the connecting overlay's spinner does.
void startLoadingAnimation(ConsoleState& s, ConsoleViewHandles& views, JxWidget* host)
{
    auto* animation = new JxTimer(320, host);
    JxObject::connect(animation, &JxTimer::timeout, [&s, &views, animation] {
        // The phase shows only in the running spinner's caption: while the spinner is still
        // (its window closed to the tray, minimised, or another screen up) the step waits
        // for the spinner's next frame, so a hidden console has no timer to wake for.
        if (views.connectingOverlay != nullptr && !views.connectingOverlay->animationTimer()->isActive()) {
            animation->stop();
            return;
        }
        advanceLoadingAnimation(s, views);
    });
    if (views.connectingOverlay != nullptr) {
        JxObject::connect(views.connectingOverlay->animationTimer(), &JxTimer::timeout, animation, [animation] {
            if (!animation->isActive())
                animation->start();
        });
    }
    animation->start();
}

// The controls as the saved state leaves them at the start: filters, sign-in, the lists.
void fillStartingControls(ConsoleState& s, ConsoleViewHandles& views)
{
    resetFilterControls(s, views);
    if (views.filteringActiveCheckBox != nullptr)
        views.filteringActiveCheckBox->setChecked(false);
    if (views.emailCompleter != nullptr)
        views.emailCompleter->setStringList(s.knownEmails);
    applySavedSignIn(s, views);

    updateFilterControlsEnabled(s, views);
    refreshSessionUi(s, views);
    s.refreshVpnList();
    s.fillVpnSelector();
    refreshSessionUi(s, views);
    updateFilterControlsEnabled(s, views);
    refreshVpnStatusLine(s, views);
}

// The tray icon with its menu, given to the window; it shows a moment after the start.
std::unique_ptr<JxSystemTrayIcon> makeConsoleTray(TrayWindow_& window, ConsoleState& s, ConsoleViewHandles& views)
{
    auto tray = std::make_unique<JxSystemTrayIcon>(&window);
    tray->setToolTip("TARNEL VPN Console");
    tray->setIcon(consoleTrayIcon()); // the main window's, not the generic envelope
    tray->addAction("Show", [&s, &views] { showScreenForSession(s, views); });
    tray->addSeparator();
    tray->addAction("Quit", [&window] { window.quit(); });
    JxObject::connect(tray.get(), &JxSystemTrayIcon::doubleClicked, [&s, &views] { showScreenForSession(s, views); });
    window.setTray(tray.get());
    JxTimer::singleShot(400, [icon = JxPointer<JxSystemTrayIcon>(tray.get())] {
        if (JxSystemTrayIcon* t = icon.data())
            t->show();
    });
    return tray;
}

} // namespace

int consoleMain(int argc, char** argv)
{
    JxGuiApplication app(argc, argv);
    auto windowOwner = std::make_unique<TrayWindow_>(u"TARNEL VPN Console", 1260, 820);
    TrayWindow_& window = *windowOwner;

    ConsoleViewHandles views;
    buildMainWindow(window, views);
    auto signInDialog = std::make_unique<JxDialog>();
    prepareDialog(*signInDialog);
    buildSignInDialog(*signInDialog, views);
    auto connectingDialog = std::make_unique<JxDialog>();
    prepareDialog(*connectingDialog);
    buildConnectingDialog(*connectingDialog, views);
    (void)window.menuBar();
    (void)window.statusBar();
    // The browser, the timers and the console client live in the window's widget tree.
    JxWidget* host = views.centralWidget != nullptr ? views.centralWidget : window.centralWidget();

    const bool startHidden =
        app.hasArgument("background") || app.hasArgument("start_hidden") || app.hasArgument("minimized");
    auto state = std::make_unique<ConsoleState>(startHidden);
    ConsoleState& s = *state;
    auto discovery = std::make_unique<AgentDiscovery>(s, views);
    AgentDiscovery& d = *discovery;
    // Single shots check it: none of them may run on a torn-down console.
    auto alive = std::make_shared<int>(0);
    const std::weak_ptr<int> running = alive;

    wireConsoleWidgets(s, views);

    warnOfRefusedObjectFolder();
    (void)createAgentBrowser(d, host);

    startLoadingAnimation(s, views, host);
    if (!startHidden) {
        JxTimer::singleShot(4000, [running, &s, &views] {
            if (running.expired())
                return;
            s.startupWaitOver = true;
            refreshSessionUi(s, views);
        });
    }
    (void)startAgentProbe(d, host);

    fillStartingControls(s, views);

    appendMonitorLogLine(views.monitorLogView, "TARNEL VPN native console started");
    appendMonitorLogLine(views.monitorLogView, "Searching for TarnelVpnAgent backend...");

    std::unique_ptr<JxMessageBox> report;
    if (startHidden) {
        appendMonitorLogLine(views.monitorLogView, "Console started in background mode");
    } else {
        // While the box is open the agent may connect and the screen move on; once it is
        // closed, the session decides the screen afresh.
        report = showPreviousRunReport(nullptr, [&s, &views] {
            s.previousRunReport = nullptr;
            s.currentScreen = kScreenNone;
            refreshSessionUi(s, views);
        });
        s.previousRunReport = report.get();
        if (report)
            report->setTransientParent(&window); // above the main window whenever it maps
        else
            showConnectingScreen(s, views);
    }

    if (views.sessionMenu != nullptr)
        views.sessionMenu->addAction("Logout", [&s, &views] { onLogoutTriggered(s, views); });

    std::unique_ptr<JxSystemTrayIcon> tray = makeConsoleTray(window, s, views);

    const int exitCode = app.exec();

    // Reverse order of creation. What the handlers capture goes only once nothing can
    // call them any more: the agent's signals are disconnected and their queued work
    // dropped first, and the report box goes before the state its close would touch.
    window.setTray(nullptr);
    tray.reset();
    alive.reset();
    s.previousRunReport = nullptr;
    report.reset();
    discovery.reset();
    s.refreshVpnList = nullptr;
    s.fillVpnSelector = nullptr;
    state.reset();
    connectingDialog.reset();
    signInDialog.reset();
    windowOwner.reset();
    // The list models belong to whoever built the main window, and go after its views.
    delete views.vpnListModel;
    delete views.vpnUserListModel;
    return exitCode;
}

} // namespace jx
