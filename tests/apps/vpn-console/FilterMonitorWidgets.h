// FilterMonitorWidgets.h: the "Filtering" and "Monitor" widgets of the console's view
// record, made the way the main window makes them (items, ranges, read-only log) under
// one parent, for the handlers' tests; an off-screen application for their timers.
#pragma once
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "core/gui/widgets/JxWidget.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include <cstdlib>
#include <memory>

namespace jx::test {

// Holds the application, one root widget and the view record together. The widgets are created
// under the root, and the record only points to them, so its pointers are good no longer than this
// object lives.
class FilterMonitorWidgets {
public:
    FilterMonitorWidgets()
    {
        // The platform is chosen through the environment, so the variable must be set before the
        // application is made. The widgets come after the application.
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        root_ = std::make_unique<JxWidget>();
        views.filteringActiveCheckBox = new JxCheckBox(root_.get());
        views.filteringActiveCheckBox->setText("Filtering active");
        views.protocolComboBox = combo({"All", "TCP", "UDP", "ICMP"});
        views.forwardModeComboBox = combo({"Bridge", "Log only"});
        views.sourceIpEdit = new JxLineEdit(root_.get());
        views.destinationIpEdit = new JxLineEdit(root_.get());
        views.portMinimumSpinBox = spin(0);
        views.portMaximumSpinBox = spin(65535);
        views.routeAllTrafficCheckBox = new JxCheckBox(root_.get());
        views.rangeModeComboBox = combo({"Allow All", "Allow Only listed", "Block Only listed"});
        views.allowedRangesEdit = new JxLineEdit(root_.get());
        views.blockedRangesEdit = new JxLineEdit(root_.get());
        views.clearLogButton = new JxPushButton("Clear Log", root_.get());
        views.monitorStatusLabel = new JxLabel("No local VPN  |  TUN down  |  RX 0  |  TX 0  |  DROP 0", root_.get());
        views.statusLight = new JxStatusLight(root_.get());
        views.monitorLogView = new JxCodeEditor(root_.get());
        views.monitorLogView->setReadOnly(true);
        views.monitorLogView->setLineWrap(false);
        views.monitorLogView->setFoldingEnabled(false);
        views.monitorLogView->resize(600, 400);
    }
    ~FilterMonitorWidgets()
    {
        // Taken down in the reverse order of the constructor: first the root with the widgets
        // under it, then the application, and last the variable that chose its platform.
        root_.reset();
        app_.reset();
        unsetenv("JX_PLATFORM");
    }
    // A copy would have a view record pointing at the widgets of the first object.
    FilterMonitorWidgets(const FilterMonitorWidgets&) = delete;
    FilterMonitorWidgets& operator=(const FilterMonitorWidgets&) = delete;

    JxGuiApplication& app() { return *app_; }
    JxWidget& root() { return *root_; }

    // Filled by the constructor for the handlers under test; the record does not own the widgets.
    ConsoleViewHandles views;

private:
    JxComboBox* combo(std::initializer_list<const char*> items)
    {
        auto* box = new JxComboBox(root_.get());
        for (const char* item : items)
            box->addItem(item);
        return box;
    }
    JxSpinBox* spin(int value)
    {
        auto* box = new JxSpinBox(root_.get());
        // The range must already reach 65535 here, since the maximum port starts at that value.
        box->setRange(0, 65535);
        box->setValue(value);
        return box;
    }

    // Members are destroyed in reverse order, so the root declared second would go before the
    // application even without the destructor's explicit resets.
    std::unique_ptr<JxGuiApplication> app_;
    std::unique_ptr<JxWidget> root_;
};

// The second of the two reference policies: UDP, log only, from 10.1.2.3, ports 80 to
// 443, all traffic through the TUN, 10.0.0.0/8 blocked.
inline void setUdpLogOnlyPolicy(ConsoleViewHandles& v)
{
    // The indexes follow the lists made in the constructor: protocol 2 is UDP, forward mode 1 is
    // "Log only". The destination, the allowed ranges and the filtering check box are left as they
    // are.
    v.protocolComboBox->setCurrentIndex(2);
    v.forwardModeComboBox->setCurrentIndex(1);
    v.sourceIpEdit->setText("10.1.2.3");
    // From the starting range of 0 to 65535 this gives 80 to 65535 and then 80 to 443, so the
    // minimum stays below the maximum at each step.
    v.portMinimumSpinBox->setValue(80);
    v.portMaximumSpinBox->setValue(443);
    v.routeAllTrafficCheckBox->setChecked(true);
    // Mode 2 is "Block Only listed", which is why the policy fills the blocked ranges and not the
    // allowed ones.
    v.rangeModeComboBox->setCurrentIndex(2);
    v.blockedRangesEdit->setText("10.0.0.0/8");
}

} // namespace jx::test
