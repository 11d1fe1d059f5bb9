#!/usr/bin/env python3
"""Prints, and writes as Markdown, one row per goal the project sets itself, from the
Google Benchmark JSON files of one run (scripts/main.sh writes them).

Usage: bench-summary.py RESULTS_DIR OUT.md

Each goal names our row and the peer's row (regular expressions over the row names; a
group in ours stands for the same group in the peer's, so /1 pairs with /1), what is
compared, and the bound. A goal whose rows did not run, or ended in an error, is
MISSING with the reason, never left out.
"""
import json
import os
import re
import sys

# What a goal compares:
#   "time": ours ÷ peer of the real time per iteration (lower is better);
#   "speed": the peer's time ÷ ours, a rate ratio (higher is better);
#   "counter:NAME": our row's own counter NAME: a ratio it measured itself (the peer ran
#     inside our row, or the peer is the text or body it holds), or an absolute figure;
#   "counters:NAME": ours ÷ peer of the counter NAME both rows count.
# The peer's row name is the pattern's groups put into the peer's template ({0}, {1} …).
# The bound reads "<= 1.5" or ">= 0.8".
GOALS = [
    # Foundation
    ("JSON parse (0 catalog, 1 agent states, 2 deep, 3 wide)", r"BM_JsonRatios(/\d+)(?:/.*)?", None, "counter:parse/rapid", "<= 2.0", "RapidJSON"),
    ("JSON write (0 catalog, 1 agent states, 2 deep, 3 wide)", r"BM_JsonRatios(/\d+)(?:/.*)?", None, "counter:write/rapid", "<= 1.5", "RapidJSON"),
    ("post and run, one thread", r"BM_JxCoreApplication_PostRunOneThread()",
     "BM_AsioIoContext_PostRunOneThread", "time", "<= 1.0", "Asio"),
    # IPC
    ("RPC round trip", r"BM_JxIpc_RpcRoundTrip(/.*)", "BM_JxIpc_RpcUnixSocketRequestReply{0}",
     "time", "<= 1.0", "Unix socket pair"),
    ("queue round trip", r"BM_JxIpc_QueueRoundTrip(/.*)", "BM_JxIpc_QueueUnixSocketRequestReply{0}",
     "time", "<= 1.0", "Unix socket pair"),
    ("signal round trip", r"BM_JxIpc_SignalRoundTrip(/.*)", "BM_JxIpc_UnixSocketPingPong{0}",
     "time", "<= 1.0", "Unix socket pair"),
    ("publish fan-out", r"BM_JxIpc_PublishFanOut(/procs:\d+/subs:1)(/.*)", "BM_JxIpc_UnixSocketFanOut{0}{1}",
     "time", "<= 1.2", "Unix socket fan-out"),
    # Sockets, TLS, HTTP
    ("64 B round trip, 32 connections", r"BM_EchoRoundTrip64BytesJxVsRawEpoll()(?:/.*)?", None, "counter:ratio",
     ">= 1.0", "raw epoll echo"),
    ("TLS echo read-while-sending, MiB", r"BM_TlsEchoStreamJxVsLibsslPinned(/\d+)(?:/.*)?", None,
     "counter:ratio", ">= 0.8", "libssl echo"),
    ("new TLS client behind a flood, slowest (0 held hellos, 1 stalled)",
     r"BM_NewClientHandshakeUnderFloodJxVsNginx(/\d)(?:/.*)?", None, "counter:ratio", "<= 1.0", "nginx with TLS"),
    ("HTTP small document, connections", r"BM_WrkSmallDocumentScaleJxVsNginx(/\d+)(?:/.*)?", None,
     "counter:ratio", ">= 1.5", "nginx (1 worker)"),
    ("HTTP CPU per request against 32 connections, connections",
     r"BM_WrkSmallDocumentScaleJxVsNginx(/(?:1000|10000))(/.*)", "BM_WrkSmallDocumentScaleJxVsNginx/32{1}",
     "counters:jx_cpu_us_per_req", "<= 1.2", "ours at 32"),
    ("launcher GET state, units", r"BM_JxLaunchStateWrkVsHttplib(/(?:10|100|1000))(?:/.*)?", None,
     "counter:ratio", ">= 1.0", "cpp-httplib"),
    ("launcher PUT peak ÷ body, shape", r"BM_JxLaunchPutPeakOverBody(/\w+)(?:/.*)?", None,
     "counter:length_peak_bodies", "<= 1.5", "the body"),
    ("launcher restarts a second, 50 shell units", r"BM_JxLaunchCrashStormRestartsPerSecond/50/0()(?:/.*)?", None,
     "counter:restarts_per_s", ">= 500", "—"),
    # GUI
    ("plain edit wrap, MB/resize", r"BM_JxPlainTextEdit_WrapLarge(/\d+/\d)(/.*)",
     "BM_Gtk3TextView_WrapLarge{0}{1}", "time", "<= 1.0", "GTK 3"),
    ("plain edit 20 MB paste, longest turn ms", r"BM_JxPlainTextEdit_X11Paste20MB()(?:/.*)?", None,
     "counter:longest_turn_ms", "<= 100", "—"),
    ("plain edit 20 MB paste, peak ÷ text", r"BM_JxPlainTextEdit_X11Paste20MB()(?:/.*)?", None,
     "counter:peak_rss_per_byte", "<= 3.0", "—"),
    ("plain edit wrap mixed scripts, MB/resize", r"BM_JxPlainTextEdit_WrapMixedScripts(/\d+/\d)(/.*)",
     "BM_Gtk3TextView_WrapMixedScripts{0}{1}", "time", "<= 1.0", "GTK 3"),
    ("plain edit 50 MB undo until painted, ms", r"BM_JxPlainTextEdit_X11UndoSelectAllDelete50MB()(?:/.*)?", None,
     "counter:until_painted_ms", "<= 100", "—"),
    ("rich edit 10 MB unclosed spans, peak ÷ markup", r"BM_JxTextEdit_SetHtml10MB/5()(?:/.*)?", None,
     "counter:peak_rss_per_byte", "<= 3.0", "—"),
    ("highlighted 10 MB line, peak ÷ text", r"BM_JxCodeEditor_HighlightedLine/KB:10240()(?:/.*)?", None,
     "counter:peak_rss_per_byte", "<= 3.0", "—"),
    ("1M-line code editor, memory ÷ text", r"BM_JxCodeEditor_MillionLines()(?:/.*)?", None,
     "counter:rss_per_byte", "<= 3.0", "—"),
    ("1M-line code editor, fold refresh after a key, ms", r"BM_JxCodeEditor_MillionLines()(?:/.*)?", None,
     "counter:fold_refresh_ms", "<= 16", "—"),
    ("style sheet parse, bytes", r"BM_JxStyleSheet_ParseRepeated(/(?:65536|1048576))", "BM_RawScan_MemchrRepeated{0}",
     "time", "<= 25", "one memchr pass"),
    ("text store insert", r"BM_InsertStore(/\d)", "BM_InsertString{0}", "time", "<= 1.5", "std::string"),
    ("text store line lookup", r"BM_LineOfPositionStore()", "BM_LineOfPositionUpperBound", "time", "<= 2.0",
     "std::upper_bound"),
    ("re-highlight 5000 blocks", r"BM_HighlightDocument()", "BM_HighlightStringVector", "time", "<= 3.0",
     "a vector of strings"),
    ("standard model sort 1M", r"BM_JxStandardItemModel_Sort1M()", "BM_StdStableSort_Keys1M", "time", "<= 2.0",
     "std::stable_sort"),
    ("proxy sort 1M", r"BM_JxSortFilterProxyModel_Sort1M()", "BM_StdStableSort_Keys1M", "time", "<= 2.0",
     "std::stable_sort"),
    ("monitor append", r"BM_MonitorLog_AppendMonitorLogLine()", "BM_MonitorLog_EditorAppendPlainText",
     "time", "<= 1.2", "the editor's own append"),
]


def load(folder):
    rows = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            print(f"bench-summary: {name}: {e}", file=sys.stderr)
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type", "iteration") == "iteration":
                rows[b["name"]] = b
    return rows


def failed(row):
    return row.get("error_occurred") or row.get("skipped")


def figure(metric, ours, peer):
    """ours ÷ peer as the goal reads it, or (None, reason)."""
    if metric == "time":
        if not peer["real_time"]:
            return None, "the peer's time is 0"
        return ours["real_time"] / peer["real_time"], ""
    if metric == "speed":
        if not ours["real_time"]:
            return None, "our time is 0"
        return peer["real_time"] / ours["real_time"], ""
    kind, name = metric.split(":", 1)
    if name not in ours or (kind == "counters" and name not in peer):
        return None, f"no counter {name}"
    if kind == "counter":
        return float(ours[name]), ""
    if not peer[name]:
        return None, f"the peer's {name} is 0"
    return float(ours[name]) / float(peer[name]), ""


def meets(value, bound):
    op, limit = bound.split()
    return value <= float(limit) if op == "<=" else value >= float(limit)


def evaluate(rows):
    table = []
    for label, ours_re, peer_re, metric, bound, peer_name in GOALS:
        found = False
        for name in rows:
            m = re.fullmatch(ours_re, name)
            if not m:
                continue
            found = True
            groups = [g or "" for g in m.groups()]
            ours = rows[name]
            # The row's own arguments tell its case; the harness's suffixes do not.
            case = re.sub(r"/(iterations:\d+|real_time|manual_time)", "", "".join(groups)).strip("/")
            shown = label + (f" {case}" if case else "")
            if failed(ours):
                table.append((shown, None, bound, "MISSING", peer_name, ours.get("error_message", "skipped")))
                continue
            peer = None
            if peer_re is not None:
                peer = rows.get(peer_re.format(*groups))
                if peer is None:
                    table.append((shown, None, bound, "MISSING", peer_name, "the peer's row did not run"))
                    continue
                if failed(peer):
                    table.append((shown, None, bound, "MISSING", peer_name, peer.get("error_message", "skipped")))
                    continue
            value, why = figure(metric, ours, peer)
            if value is None:
                table.append((shown, None, bound, "MISSING", peer_name, why))
            else:
                table.append((shown, value, bound, "MET" if meets(value, bound) else "MISSED", peer_name, ""))
        if not found:
            table.append((label, None, bound, "MISSING", peer_name, "our row did not run"))
    return table


def render(table):
    lines = ["| goal | figure | bound | outcome | peer | note |", "|---|---|---|---|---|---|"]
    for shown, value, bound, outcome, peer, note in table:
        figure_text = "—" if value is None else f"{value:.0f}" if abs(value) >= 100 else f"{value:.3f}"
        lines.append(f"| {shown} | {figure_text} | {bound} | {outcome} | {peer} | {note} |")
    counts = {k: sum(1 for r in table if r[3] == k) for k in ("MET", "MISSED", "MISSING")}
    lines.append("")
    lines.append(f"{counts['MET']} met, {counts['MISSED']} missed, {counts['MISSING']} missing "
                 f"of {len(table)} goal rows.")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    text = render(evaluate(load(sys.argv[1])))
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("# Benchmark goals of this run\n\n" + text)
    print("== goals (also in " + sys.argv[2] + ")")
    print(text, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
