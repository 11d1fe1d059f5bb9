// SnapshotSamples.h: the renderer's fixed sample state: a signed-in operator with three
// VPNs, three devices of the selected one, active local filtering and a running monitor,
// applied to the console's screens through its view record.
//   fillSampleVpnCatalog(views);   views.tabWidget->setCurrentIndex(0);
// GUI thread only. Every change goes through the widgets' own setters; a member the
// builders left null is skipped.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

namespace jx {

struct ConsoleViewHandles;

// A catalog row as the agent sends it: id, name, subnet and ownerLabel as strings,
// deviceCount and assignedClients as numbers, active as a boolean, health as a string.
JxJsonObject makeSampleVpn(const JxString& id, const JxString& name, const JxString& subnet,
                           const JxString& ownerLabel, int deviceCount, int assignedClients, bool active,
                           const JxString& health);
// A device row: the texts as strings, the three states as booleans.
JxJsonObject makeSampleEndpoint(const JxString& id, const JxString& machineName, const JxString& username,
                                const JxString& reservedIp, const JxString& currentIp, bool controlOnline,
                                bool vpnEnabled, bool tunOpen, const JxString& platform);

// The catalog's and the users' lists and labels, with "node-paris-operators" selected and
// active.
void fillSampleVpnCatalog(ConsoleViewHandles& handles);
// The Filtering page's controls, in the page's order.
void fillSampleFiltering(ConsoleViewHandles& handles);
// The monitor's status line, the status light (state 1) and six log lines.
void fillSampleMonitor(ConsoleViewHandles& handles);

// The status bar's message of the main-window pictures.
inline constexpr const char* kSampleStatusMessage =
    "Operator preview  |  VPN catalog ready  |  VPN users ready  |  Local VPN node-paris-operators";

} // namespace jx
