/*
 * Turns the filtering controls into ten texts and sends them to the agent one after another. The
 * row number ties kFilterKeys to filterEntryValue, so a key that is added or moved must change in
 * both. Switching filtering off resets the controls first, with filterPushSuspended set so that
 * their change signals start no pushes of their own, and then one push sends the defaults. Each
 * call can suspend, so the proxy and the control's value are read anew for each row.
 */
#include "vpn-console/ConsoleFiltering.h"

#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "vpn-console/ConsoleAgentCall.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/SessionHandlers.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleViewHandles.h"

namespace jx {
namespace {

// The index is sent, not the entry's text: the third entry goes out as "2", so reordering a box's
// entries changes what the agent receives.
JxString indexText(const JxComboBox* box, bool active)
{
    return active && box != nullptr ? JxString::number(box->currentIndex()) : JxString("0");
}

JxString valueText(const JxSpinBox* box, bool active, const char* fallback)
{
    return active && box != nullptr ? JxString::number(box->value()) : JxString(fallback);
}

JxString editText(const JxLineEdit* edit, bool active)
{
    return active && edit != nullptr ? edit->text() : JxString();
}

// Clears the suspension however the reset ends.
class SuspendPush {
public:
    // The flag does not count, so two of these must not overlap on one state: the end of the inner
    // one would lift the outer suspension too.
    explicit SuspendPush(ConsoleState& state) : state_(state) { state_.filterPushSuspended = true; }
    ~SuspendPush() { state_.filterPushSuspended = false; }
    SuspendPush(const SuspendPush&) = delete;
    SuspendPush& operator=(const SuspendPush&) = delete;

private:
    ConsoleState& state_;
};

} // namespace

bool filteringActive(const ConsoleViewHandles& views)
{
    return views.filteringActiveCheckBox != nullptr &&
           views.filteringActiveCheckBox->checkState() == JxCheckBox::kChecked;
}

JxString filterEntryValue(const ConsoleViewHandles& views, int row, bool active)
{
    // Case n must give the value of kFilterKeys[n]; nothing but this order links a key to its
    // control.
    switch (row) {
    case 0: return indexText(views.protocolComboBox, active);
    case 1: return indexText(views.forwardModeComboBox, active);
    case 2: return editText(views.sourceIpEdit, active);
    case 3: return editText(views.destinationIpEdit, active);
    case 4: return valueText(views.portMinimumSpinBox, active, "0");
    case 5: return valueText(views.portMaximumSpinBox, active, "65535");
    case 6:
        return active && views.routeAllTrafficCheckBox != nullptr &&
                       views.routeAllTrafficCheckBox->checkState() == JxCheckBox::kChecked
                   ? JxString("true")
                   : JxString("false");
    case 7: return indexText(views.rangeModeComboBox, active);
    case 8: return editText(views.allowedRangesEdit, active);
    case 9: return editText(views.blockedRangesEdit, active);
    default: return JxString();
    }
}

std::array<JxString, 10> filterEntryValues(const ConsoleViewHandles& views)
{
    // Read once, so that all ten values agree on whether filtering is on.
    const bool active = filteringActive(views);
    std::array<JxString, 10> values;
    for (int row = 0; row < 10; ++row)
        values[static_cast<std::size_t>(row)] = filterEntryValue(views, row, active);
    return values;
}

void pushFilterSettings(ConsoleState& state, ConsoleViewHandles& views)
{
    if (state.agentProxy == nullptr || !state.agentConnected || state.filterPushSuspended ||
        views.filteringActiveCheckBox == nullptr)
        return;
    // Fixed for the whole push, while each control is read only when its row comes up: an edit of
    // row 8 made during the wait of row 3 still goes out with this push.
    const bool active = filteringActive(views);
    for (int row = 0; row < 10; ++row) {
        // A wait below lets the agent's loss run, which destroys the proxy: never keep it
        // across a call.
        TarnelVpnAgentProxy* proxy = connectedAgent(state);
        if (proxy == nullptr)
            return;
        const JxString value = filterEntryValue(views, row, active);
        // A failed call does not end the push. With an agent that stays connected but never
        // answers, ten waits of up to 2000 ms add up to 20 s.
        const bool ok = proxy->setRemoteConfig.call(JxString(kFilterKeys[static_cast<std::size_t>(row)]), value,
                                                    kAgentCallTimeoutMs);
        // A reply shows the agent answers again, as any other call's does.
        if (connectedAgent(state) == proxy)
            noteAgentCall(state, views, ok ? JxString() : proxy->setRemoteConfig.lastError());
    }
}

void applyFilterSettings(ConsoleState& state, ConsoleViewHandles& views) { pushFilterSettings(state, views); }

void onFilteringActiveToggled(ConsoleState& state, ConsoleViewHandles& views, bool checked)
{
    // The argument decides only the reset; the enable and the push below read the check box
    // itself. The reset is for what the controls show, since an inactive filter sends defaults
    // whatever they hold.
    if (!checked)
        resetFilterControls(state, views);
    // Done before the push, whose waits would otherwise leave the controls in their old enable
    // state for seconds.
    updateFilterControlsEnabled(state, views);
    applyFilterSettings(state, views);
}

void resetFilterControls(ConsoleState& state, const ConsoleViewHandles& views)
{
    // A named object, so it lives until the reset has ended; any pushFilterSettings started by a
    // control's signal meanwhile returns at once.
    SuspendPush suspended(state);
    resetFilterControlValues(filterControls(views));
}

void updateFilterControlsEnabled(const ConsoleState& state, const ConsoleViewHandles& views)
{
    // Nothing here watches the two inputs, so call this after the agent's connection or the check
    // box has changed.
    setFilterControlsEnabled(state.agentConnected, filteringActive(views), filterControls(views));
}

FilterControls filterControls(const ConsoleViewHandles& views)
{
    // Filled by position: the order must follow the members of FilterControls, and two swapped
    // neighbours of the same type would still compile.
    return {views.protocolComboBox,    views.forwardModeComboBox,     views.sourceIpEdit,
            views.destinationIpEdit,   views.portMinimumSpinBox,      views.portMaximumSpinBox,
            views.routeAllTrafficCheckBox, views.rangeModeComboBox,   views.allowedRangesEdit,
            views.blockedRangesEdit};
}

// These defaults repeat the inactive values of filterEntryValue, such as 0 and 65535 for the
// ports. Change both together, or the reset controls show something other than what is sent.
void resetFilterControlValues(const FilterControls& c)
{
    for (JxComboBox* box : {c.protocol, c.forwardMode})
        if (box != nullptr)
            box->setCurrentIndex(0);
    for (JxLineEdit* edit : {c.sourceIp, c.destinationIp})
        if (edit != nullptr)
            edit->setText(JxString());
    if (c.portMinimum != nullptr)
        c.portMinimum->setValue(0);
    if (c.portMaximum != nullptr)
        c.portMaximum->setValue(65535);
    if (c.routeAllTraffic != nullptr)
        c.routeAllTraffic->setCheckState(JxCheckBox::kUnchecked);
    if (c.rangeMode != nullptr)
        c.rangeMode->setCurrentIndex(0);
    for (JxLineEdit* edit : {c.allowedRanges, c.blockedRanges})
        if (edit != nullptr)
            edit->setText(JxString());
}

void setFilterControlsEnabled(bool connected, bool active, const FilterControls& c)
{
    // Losing the agent only disables the controls; their values stay and can be sent once one is
    // connected again.
    const bool enable = connected && active;
    JxWidget* const controls[] = {c.protocol,        c.forwardMode, c.sourceIp,      c.destinationIp, c.portMinimum,
                                  c.portMaximum,     c.routeAllTraffic, c.rangeMode, c.allowedRanges, c.blockedRanges};
    for (JxWidget* w : controls)
        if (w != nullptr)
            w->setEnable(enable);
}

} // namespace jx
