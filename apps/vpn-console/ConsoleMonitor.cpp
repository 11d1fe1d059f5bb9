#include "vpn-console/ConsoleMonitor.h"

#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include <algorithm>
#include <string>

namespace jx {
namespace {

constexpr const char* kSeparator = "  |  ";

int lineCountOf(const JxCodeEditor& editor)
{
    const JxTextDocument* document = editor.document();
    return document != nullptr ? document->blockCount() : editor.lineCount();
}

} // namespace

void appendMonitorLogLine(JxCodeEditor* editor, const JxString& line) { appendMonitorLogLines(editor, {line}); }

void appendMonitorLogLines(JxCodeEditor* editor, const std::vector<JxString>& lines)
{
    if (editor == nullptr || lines.empty())
        return;
    // Joined as the appends would join them: a line goes after a break unless the text
    // is empty or ends in one (the editor adds the first of these breaks itself), and an
    // empty line into an empty log changes nothing. Each append's trim, past
    // kMonitorLogTrimAt lines back to kMonitorLogKeep, is counted along: the one trim
    // afterwards leaves what they would have left.
    const int linesBefore = lineCountOf(*editor);
    bool empty = editor->isEmpty();
    bool broken = !empty && editor->charAt(editor->length() - 1) == '\n';
    int kept = linesBefore;
    bool any = false;
    JxString text;
    for (const JxString& line : lines) {
        if (empty && line.empty())
            continue;
        const bool breakFirst = !empty && !broken;
        if (breakFirst && any)
            text += '\n';
        text += line;
        kept += (breakFirst ? 1 : 0) + static_cast<int>(std::count(line.begin(), line.end(), '\n'));
        kept = kept > kMonitorLogTrimAt ? kMonitorLogKeep : kept;
        broken = line.empty() ? broken || breakFirst : line.back() == '\n';
        empty = false;
        any = true;
    }
    if (!any)
        return;
    const bool follow = editor->document() == nullptr || linesBefore <= 1 ||
                        editor->firstVisibleLine() >= linesBefore - kMonitorFollowSlack;
    // Through the editor, which mirrors it into its document: removed there directly,
    // the editor would take the document's whole text over again.
    const auto trim = [&] {
        const int surplus = std::max(lineCountOf(*editor) - kept, 0);
        editor->removeLeadingLines(surplus);
        return surplus;
    };
    if (follow) {
        // The cursor goes to the end and into view with the append itself, in its one
        // pass over the layout; the trim then keeps both where they are in the text.
        editor->appendAndFollow(text);
        (void)trim();
        return;
    }
    // The append scrolls to the cursor: a reader further up gets his place back
    // afterwards.
    const int firstLine = editor->firstVisibleLine();
    const int offset = editor->horizontalOffset();
    editor->appendPlainText(text);
    const int trimmed = trim();
    editor->setScrollPosition(std::max(firstLine - trimmed, 0), offset);
}

JxString missedLinesMarker(std::uint64_t missed)
{
    const std::string digits = std::to_string(missed);
    std::string line = "\u2026 ";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            line += ',';
        line += digits[i];
    }
    line += missed == 1 ? " line missed" : " lines missed";
    return JxString(line);
}

bool isRemoteUp(int wsState, const JxString& wsText)
{
    if (wsState != 1)
        return false;
    const JxString text = wsText.trimmed();
    return text.startsWith("CONTROL") || text.startsWith("VPN");
}

JxString composeMonitorStatusLine(bool connected, bool tunOpen, int wsState, const JxString& wsText,
                                  const JxString& localVpn, const JxString& rx, const JxString& tx,
                                  const JxString& drop)
{
    if (!connected)
        return JxString("Agent disconnected  |  RX 0  |  TX 0  |  DROP 0");
    JxString line = localVpn.empty() ? JxString("No local VPN") : JxString("VPN ") + localVpn;
    if (!localVpn.empty()) {
        line += kSeparator;
        line += isRemoteUp(wsState, wsText) ? "Remote up" : wsState == 0 ? "Remote connecting" : "Remote down";
    }
    line += kSeparator;
    line += tunOpen ? "TUN up" : "TUN down";
    line += kSeparator;
    line += "RX ";
    line += rx.trimmed();
    line += kSeparator;
    line += "TX ";
    line += tx.trimmed();
    line += kSeparator;
    line += "DROP ";
    line += drop.trimmed();
    return line;
}

int statusLightState(const JxString& localVpn, bool connected, int wsState, const JxString& wsText, bool tunOpen)
{
    if (localVpn.empty())
        return JxStatusLight::kOff;
    if (!connected || !isRemoteUp(wsState, wsText))
        return JxStatusLight::kRed;
    return tunOpen ? JxStatusLight::kGreen : JxStatusLight::kAmber;
}

void refreshVpnStatusLine(const ConsoleState& state, const ConsoleViewHandles& views)
{
    if (views.clearLogButton != nullptr)
        views.clearLogButton->setEnable(state.agentConnected);
    if (views.monitorStatusLabel != nullptr)
        views.monitorStatusLabel->setText(composeMonitorStatusLine(
            state.agentConnected, state.tunOpen, state.wsState, state.wsStateText, state.activeHotspotId,
            JxString::number(state.statsRx), JxString::number(state.statsTx), JxString::number(state.statsDrop)));
    if (views.statusLight != nullptr)
        views.statusLight->setState(statusLightState(state.activeHotspotId, state.agentConnected, state.wsState,
                                                     state.wsStateText, state.tunOpen));
}

void onClearLogClicked(ConsoleState& state, const ConsoleViewHandles& views)
{
    if (views.monitorLogView != nullptr)
        views.monitorLogView->clear();
    state.statsRx = state.statsTx = state.statsDrop = 0;
    refreshVpnStatusLine(state, views);
    if (state.agentProxy != nullptr && state.agentConnected)
        (void)state.agentProxy->clearLog.call(kAgentCallTimeoutMs);
}

} // namespace jx
