// ConsoleFiltering.h: the "Filtering" page's handlers. The console keeps no policy of its
// own: every change of a filtering control sends the whole policy to the agent as ten
// setRemoteConfig(key, value) calls, and switching filtering off puts the controls back to
// their defaults and sends the defaults once.
//   JxObject::connect(views.protocolComboBox, &JxComboBox::currentIndexChanged, window,
//                     [&](int) { applyFilterSettings(state, views); });
//   JxObject::connect(views.filteringActiveCheckBox, &JxCheckBox::toggled, window,
//                     [&](bool on) { onFilteringActiveToggled(state, views, on); });
// GUI thread only. The pushes call the agent and so suspend their fiber (up to 2000 ms a
// call); call them from posted work, input or timers, never from the main fiber before
// the loop runs (nothing is sent there). Other work, even another push, runs meanwhile.
#pragma once
#include "core/types/JxString.h"

#include <array>

namespace jx {

struct ConsoleState;
struct ConsoleViewHandles;
class JxCheckBox;
class JxComboBox;
class JxLineEdit;
class JxSpinBox;

// The ten configuration keys, in the order they are sent.
inline constexpr std::array<const char*, 10> kFilterKeys = {
    "filter/protocol", "filter/forward_mode", "filter/src_ip",      "filter/dst_ip",       "filter/port_min",
    "filter/port_max", "vpn/full_mode",       "vpn/range_mode",     "vpn/allowed_ranges",  "vpn/blocked_ranges",
};

// "Filtering active" is in check state 2; partially checked counts as off, and so does a
// missing check box.
[[nodiscard]] bool filteringActive(const ConsoleViewHandles& views);

// The value sent for key number row (0..9) of kFilterKeys: the control's value while
// filtering is active, else the key's default ("0", "65535", "false" or empty). A missing
// control gives the default too. Integers in decimal, texts untrimmed; nothing validated.
[[nodiscard]] JxString filterEntryValue(const ConsoleViewHandles& views, int row, bool active);

// All ten values as filterEntryValue reads them now.
[[nodiscard]] std::array<JxString, 10> filterEntryValues(const ConsoleViewHandles& views);

// Sends the ten entries, each call waited for before the next; each outcome is noted as
// any agent call's is (noteAgentCall), so a reply clears "Agent not answering". Nothing
// is sent without a proxy, a connected agent or the check box, or while the push is
// suspended. The agent may be lost during any wait: agentProxy and agentConnected are read
// again before each call, and the push stops once the agent is gone. Can suspend.
void pushFilterSettings(ConsoleState& state, ConsoleViewHandles& views);

// The slot of every filtering control's change signal, and run when an agent is found.
// Can suspend.
void applyFilterSettings(ConsoleState& state, ConsoleViewHandles& views);

// The slot of "Filtering active": unchecked resets the controls (sending nothing
// meanwhile), then the controls' enable follows, then one full push. Can suspend.
void onFilteringActiveToggled(ConsoleState& state, ConsoleViewHandles& views, bool checked);

// The ten controls back to their defaults with the push suspended meanwhile, so their
// change signals send nothing.
void resetFilterControls(ConsoleState& state, const ConsoleViewHandles& views);

// The ten controls are enabled exactly while an agent is connected and filtering is
// checked; the check box itself stays enabled.
void updateFilterControlsEnabled(const ConsoleState& state, const ConsoleViewHandles& views);

// The controls behind the ten keys, in key order; each may be null and is then skipped.
struct FilterControls {
    JxComboBox* protocol = nullptr;
    JxComboBox* forwardMode = nullptr;
    JxLineEdit* sourceIp = nullptr;
    JxLineEdit* destinationIp = nullptr;
    JxSpinBox* portMinimum = nullptr;
    JxSpinBox* portMaximum = nullptr;
    JxCheckBox* routeAllTraffic = nullptr;
    JxComboBox* rangeMode = nullptr;
    JxLineEdit* allowedRanges = nullptr;
    JxLineEdit* blockedRanges = nullptr;
};
[[nodiscard]] FilterControls filterControls(const ConsoleViewHandles& views);

// Combo boxes to index 0, line edits empty, ports 0 and 65535 (clamped into each box's
// range), the route-all box unchecked. Each control signals only a real change.
void resetFilterControlValues(const FilterControls& controls);

// Each control's Enable becomes connected && active (signalled only when it changes).
void setFilterControlsEnabled(bool connected, bool active, const FilterControls& controls);

} // namespace jx
