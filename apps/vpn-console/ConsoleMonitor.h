// ConsoleMonitor.h: the "Monitor" page and the status light: the agent's log with its
// size limit, the local VPN client's summary line, the light's state and "Clear Log".
//   appendMonitorLogLine(views.monitorLogView, "Backend auto-connected: vadazo/TarnelVpnAgent");
//   state.statsRx = rx; refreshVpnStatusLine(state, views);
// GUI thread only. Only onClearLogClicked calls the agent (and so can suspend).
#pragma once
#include "core/types/JxString.h"

#include <cstdint>
#include <vector>

namespace jx {

struct ConsoleState;
struct ConsoleViewHandles;
class JxCodeEditor;

// A log of more than kMonitorLogTrimAt lines is cut back to its newest kMonitorLogKeep;
// the view follows the end while its first visible line is at most kMonitorFollowSlack
// lines above the line count.
inline constexpr int kMonitorLogTrimAt = 5100;
inline constexpr int kMonitorLogKeep = 5000;
inline constexpr int kMonitorFollowSlack = 60;
// The agent's log lines reach the view at most this often (ms), as many as came: a
// scrolling view paints at most 20 times a second anyway.
inline constexpr int kMonitorBatchMs = 50;

// Appends one line. A view near the end follows it (cursor to the end, scrolled into
// view, repainted); a reader scrolled further up keeps his place: the same first visible
// line (less the lines trimmed away) and horizontal offset. Nothing for a null editor.
void appendMonitorLogLine(JxCodeEditor* editor, const JxString& line);
// The same as appending each line in turn, as one change: one append, one move to the
// end, one trim (of the lines each append's trim would have cut together).
void appendMonitorLogLines(JxCodeEditor* editor, const std::vector<JxString>& lines);

// The line that stands for agent log lines the console never saw (a signal keeps only its
// newest value): "… 2,796 lines missed", digits grouped by threes with commas.
[[nodiscard]] JxString missedLinesMarker(std::uint64_t missed);

// Code 1 and a trimmed text starting with "CONTROL" or "VPN" (case-sensitive).
[[nodiscard]] bool isRemoteUp(int wsState, const JxString& wsText);

// "Agent disconnected  |  RX 0  |  TX 0  |  DROP 0" when not connected; otherwise the
// local VPN (or "No local VPN"), the remote part (only with a local VPN), the tunnel and
// the three trimmed counters, joined by "  |  ".
[[nodiscard]] JxString composeMonitorStatusLine(bool connected, bool tunOpen, int wsState, const JxString& wsText,
                                                const JxString& localVpn, const JxString& rx, const JxString& tx,
                                                const JxString& drop);

// The light: 0 without a local VPN; else 1 (connected, remote up, tunnel open), 2 (the
// same with the tunnel closed) or 3 (agent not connected or remote not up).
[[nodiscard]] int statusLightState(const JxString& localVpn, bool connected, int wsState, const JxString& wsText,
                                   bool tunOpen);

// "Clear Log" enabled while an agent is connected, the summary line and the light, from
// the console state; missing widgets are skipped.
void refreshVpnStatusLine(const ConsoleState& state, const ConsoleViewHandles& views);

// Clears the log and the counters, refreshes, then asks a connected agent to clear its
// own log (result unused). Can suspend.
void onClearLogClicked(ConsoleState& state, const ConsoleViewHandles& views);

} // namespace jx
