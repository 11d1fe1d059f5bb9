/*
 * Fills the console's widgets and list models with fixed sample data, so the screens show
 * plausible content without a live connection. The three fill functions take the same
 * ConsoleViewHandles and do not depend on each other's order. Each handle is tested for null
 * before use, so a screen built without some widget simply goes without that sample. The catalog
 * records are JSON objects handed to the list models as arrays.
 */
#include "vpn-console-snapshot/SnapshotSamples.h"

#include "vpn-console/views/ConsoleStyles.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnHotspotListModel.h"

#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "core/gui/widgets/JxStatusLight.h"

namespace jx {
namespace {

// Must equal the id of a record in fillSampleVpnCatalog, which also passes it to the list model.
// The monitor status text spells the same id out by hand, so change both together.
constexpr const char* kSelectedVpn = "node-paris-operators";

void setLabel(JxLabel* label, const JxString& text, const JxString& style)
{
    if (label == nullptr)
        return;
    label->setText(text);
    // An unchanged style sheet is not set again, which spares the label needless restyling.
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
}

void check(JxCheckBox* box)
{
    if (box != nullptr)
        box->setCheckState(2); // emits the state and toggle signals as a click would
}

void choose(JxComboBox* box, int index)
{
    // The index refers to the order in which the box's entries were added elsewhere; reordering
    // them changes the sample without any error here.
    if (box != nullptr)
        box->setCurrentIndex(index);
}

void type(JxLineEdit* edit, const JxString& text)
{
    if (edit != nullptr)
        edit->setText(text);
}

void spin(JxSpinBox* box, int value)
{
    if (box != nullptr)
        box->setValue(value); // clamped into the box's range
}

} // namespace

// Builds one catalog record. The strings stand side by side, as do the two counts, so swapped
// arguments still compile: 18, 24 means 18 devices and 24 assigned clients.
JxJsonObject makeSampleVpn(const JxString& id, const JxString& name, const JxString& subnet,
                           const JxString& ownerLabel, int deviceCount, int assignedClients, bool active,
                           const JxString& health)
{
    return JxJsonObject{{"id", id},
                        {"name", name},
                        {"subnet", subnet},
                        {"ownerLabel", ownerLabel},
                        {"deviceCount", deviceCount},
                        {"assignedClients", assignedClients},
                        {"active", active},
                        {"health", health}};
}

// Builds one device record. The three flags are in the order control channel, VPN, tunnel; true,
// false, false describes a device that is reachable but has its VPN off.
JxJsonObject makeSampleEndpoint(const JxString& id, const JxString& machineName, const JxString& username,
                                const JxString& reservedIp, const JxString& currentIp, bool controlOnline,
                                bool vpnEnabled, bool tunOpen, const JxString& platform)
{
    return JxJsonObject{{"id", id},
                        {"machineName", machineName},
                        {"username", username},
                        {"reservedIp", reservedIp},
                        {"currentIp", currentIp},
                        {"controlOnline", controlOnline},
                        {"vpnEnabled", vpnEnabled},
                        {"tunOpen", tunOpen},
                        {"platform", platform}};
}

void fillSampleVpnCatalog(ConsoleViewHandles& handles)
{
    // The three records differ in health ("healthy", "attention", "offline"), and the last is also
    // inactive, so the list shows each of these cases.
    JxJsonArray vpns;
    vpns.append(makeSampleVpn(kSelectedVpn, "Paris-Operators", "10.44.0.0/24", "ops.owner", 18, 24, true, "healthy"));
    vpns.append(makeSampleVpn("node-field-team", "Field-Team", "10.51.8.0/24", "field.owner", 6, 8, true, "attention"));
    vpns.append(makeSampleVpn("node-audit-lab", "Audit-Lab", "10.88.12.0/24", "audit.owner", 4, 4, false, "offline"));
    // One device is fully connected, one has only its control channel online, and one is offline
    // with an empty current address. Their reserved addresses lie in the first VPN's subnet, in
    // keeping with the title set below.
    JxJsonArray devices;
    devices.append(makeSampleEndpoint("client-par-001", "Operator-Laptop-01", "laptop.user", "10.44.0.11", "10.44.0.11",
                                      true, true, true, "windows"));
    devices.append(makeSampleEndpoint("client-par-004", "QA-Rig", "qa.team", "10.44.0.24", "10.44.0.24", true, false,
                                      false, "linux"));
    devices.append(makeSampleEndpoint("client-par-009", "Warehouse-Terminal", "warehouse", "10.44.0.29", "", false,
                                      false, false, "windows"));

    // One style shared by both status labels, so the two "ready" lines look alike.
    const JxString ready = makeBoldLabelStyle(12, 207, 241, 228);
    setLabel(handles.vpnCatalogStatusLabel, "VPN catalog ready", ready);
    // Only the text is set here and on the detail label, so both keep the style they were built
    // with.
    if (handles.selectedVpnTitleLabel != nullptr)
        handles.selectedVpnTitleLabel->setText("Paris-Operators");
    if (handles.selectedVpnDetailLabel != nullptr)
        handles.selectedVpnDetailLabel->setText("10.44.0.0/24  |  User ops.owner  |  Local client connected");
    setLabel(handles.vpnUsersStatusLabel, "VPN users ready", ready);
    // The id passed twice belongs to the first record, the one that the title and detail labels
    // describe.
    if (handles.vpnListModel != nullptr)
        handles.vpnListModel->setHotspots(vpns, kSelectedVpn, kSelectedVpn);
    if (handles.vpnUserListModel != nullptr)
        handles.vpnUserListModel->setEndpoints(devices);
}

void fillSampleFiltering(ConsoleViewHandles& handles)
{
    // check() emits signals, so anything connected to this box may react before the fields below
    // hold their samples.
    check(handles.filteringActiveCheckBox);
    choose(handles.protocolComboBox, 1);    // "TCP"
    choose(handles.forwardModeComboBox, 0); // "Bridge"
    type(handles.sourceIpEdit, "192.168.10.0/24");
    type(handles.destinationIpEdit, "10.44.0.0/24");
    // Each value is limited by its own box's range, so a narrower range there would change the
    // number shown.
    spin(handles.portMinimumSpinBox, 443);
    spin(handles.portMaximumSpinBox, 8443);
    check(handles.routeAllTrafficCheckBox);
    choose(handles.rangeModeComboBox, 1); // "Allow Only listed"
    type(handles.allowedRangesEdit, "10.44.0.0/24, 10.51.8.0/24");
    type(handles.blockedRangesEdit, "172.16.0.0/12");
}

void fillSampleMonitor(ConsoleViewHandles& handles)
{
    if (handles.monitorStatusLabel != nullptr)
        handles.monitorStatusLabel->setText(
            "VPN node-paris-operators  |  Remote up  |  TUN up  |  RX 182344  |  TX 97641  |  DROP 12");
    if (handles.statusLight != nullptr) {
        handles.statusLight->setState(1);
        handles.statusLight->update();
    }
    // Leaves the function when there is no log view, so steps for other widgets belong above this
    // line.
    if (handles.monitorLogView == nullptr)
        return;
    // The times are literals rather than the clock, so repeated runs show the same log. The device
    // id and the sending address match records in the sample catalog.
    static const char* const kLines[] = {
        "09:14:22 Authenticated user Sample Operator",
        "09:14:24 Connecting WebSocket control channel",
        "09:14:24 VPN agent ready",
        "09:15:02 Endpoint client-par-004 vpn-start issued",
        "09:15:03 VPN TX  UDP     10.44.0.11      -> 239.255.255.250  :55432 -> :1900  74 bytes",
        "09:15:03 VPN RX  UDP     10.44.0.1       -> 10.44.0.11       :53 -> :55432  118 bytes",
    };
    // Clearing first keeps a repeated call at six lines instead of twelve.
    handles.monitorLogView->clear();
    for (const char* line : kLines)
        handles.monitorLogView->appendPlainText(line);
}

} // namespace jx
