#include "vpn-console-snapshot/SnapshotSequences.h"

#include "vpn-console-snapshot/SnapshotSamples.h"
#include "vpn-console-snapshot/WidgetSnapshot.h"

#include "vpn-console/views/ConsoleStyles.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include "core/gui/widgets/JxLabel.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxStatusBar.h"
#include "core/gui/windows/JxTabWidget.h"

namespace jx {
namespace {

void showPage(ConsoleViewHandles& handles, int index)
{
    if (handles.tabWidget != nullptr)
        handles.tabWidget->setCurrentIndex(index);
}

} // namespace

bool renderLoginSnapshots(JxDialog& dialog, ConsoleViewHandles& handles, const JxString& folder)
{
    if (JxLabel* status = handles.signInStatusLabel) {
        status->setText("Sign in with your user account");
        const JxString style = makeCaptionLabelStyle(11, 147, 167, 174);
        if (status->styleSheet() != style)
            status->setStyleSheet(style);
    }
    JxLoadingOverlay* overlay = handles.connectingOverlay;
    if (overlay != nullptr)
        overlay->setActive(false);
    // Modal and own-window flags off: the dialog shows as a plain widget.
    dialog.open();
    const bool login = renderWidgetToPng(&dialog, folder + "console_vpn_login.png");
    if (overlay != nullptr) {
        overlay->setText("Restoring your last session...");
        overlay->setActive(true);
    }
    const bool loading = login && renderWidgetToPng(&dialog, folder + "console_loading.png");
    if (overlay != nullptr)
        overlay->setActive(false);
    dialog.done(1);
    return loading;
}

bool renderDashboardSnapshots(JxMainWindow& window, ConsoleViewHandles& handles, const JxString& folder)
{
    // The window starts hidden and a hidden widget paints nothing: only the widget is made
    // visible, its native window is never shown.
    window.setVisible(true);
    if (JxStatusBar* bar = window.statusBar()) { // builds the frame when missing
        bar->showMessage(kSampleStatusMessage);
        // A resize of the same size lays the message and the light out again.
        ResizeEvent relayout(bar->width(), bar->height());
        (void)detail::sendEvent(bar, &relayout);
    }
    fillSampleVpnCatalog(handles);
    showPage(handles, 0);
    const bool dashboard = renderWidgetToPng(&window, folder + "console_vpn_dashboard.png");
    fillSampleFiltering(handles);
    showPage(handles, 1);
    const bool filtering = dashboard && renderWidgetToPng(&window, folder + "console_filtering.png");
    fillSampleMonitor(handles);
    showPage(handles, 2);
    return filtering && renderWidgetToPng(&window, folder + "console_monitor.png");
}

} // namespace jx
