/*
 * Checks the monitor page without an agent process: its status line and light, and a log that is
 * bounded in size, follows its end or keeps a reader's place. The text and light functions are
 * tested as tables; the log tests drive a real editor through the append functions and read back
 * text, scroll position and cursor. A log may hold 5,100 lines; one more cuts it to the newest
 * 5,000, so line numbers shift by 101 at a trim. Several tests first scroll to the end and append
 * once, which leaves the cursor at the end as in a running log.
 */
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "vpn-console/ConsoleMonitor.h"

#include "FilterMonitorWidgets.h"
#include "core/gui/common/JxGuiEventWait.h"
#include "core/gui/common/JxGuiTestSurface.h"
#include "core/runtime/JxTimer.h"
#include "support/JxTestTime.h"
#include "core/gui/text/JxTextBlock.h"
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextCursor.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace jx {
namespace {

// Both ends are included and no break follows the last line, so numbered(1, 5100) is exactly 5,100
// blocks; a trailing break would add an empty one.
JxString numbered(int from, int to)
{
    std::string out;
    for (int i = from; i <= to; ++i) {
        if (i > from)
            out += '\n';
        out += "line " + std::to_string(i);
    }
    return JxString(out);
}

// The code and the text must agree: code 1 with "Connected" is not up, nor is "CONTROL" with code
// 0. Blanks before the prefix are skipped, but case counts.
TEST(ConsoleMonitorText, RemoteIsUpOnlyForCodeOneAndAnUpperCasePrefix)
{
    const struct {
        int code;
        const char* text;
        bool up;
    } cases[] = {
        {1, "CONTROL connected", true}, {1, "VPN relay", true},  {1, "  CONTROL", true},
        {1, "control connected", false}, {1, "vpn relay", false}, {1, "Connected", false},
        {1, "", false},                  {0, "CONTROL", false},   {2, "VPN", false},
        {-1, "VPN", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " '" << c.text << "'");
        EXPECT_EQ(isRemoteUp(c.code, c.text), c.up);
    }
}

// A lost agent hides everything else: the tunnel and the counters 5, 7 and 9 give way to zeros.
// Without a VPN the remote part is dropped. Code 0 reads as connecting even with the text
// "CONTROL", while code 1 with a lower-case "control up" reads as down.
TEST(ConsoleMonitorText, StatusLineNamesVpnRemoteTunnelAndCounters)
{
    const struct {
        bool connected;
        bool tun;
        int code;
        const char* wsText;
        const char* vpn;
        // The counters come in as text and lose their outer blanks: " -4 " is shown as -4.
        const char* rx;
        const char* tx;
        const char* drop;
        const char* line;
    } cases[] = {
        {false, true, 1, "CONTROL", "hs-1", "5", "7", "9", "Agent disconnected  |  RX 0  |  TX 0  |  DROP 0"},
        {true, false, 1, "CONTROL", "", "5", "7", "0", "No local VPN  |  TUN down  |  RX 5  |  TX 7  |  DROP 0"},
        {true, true, 1, "CONTROL up", "hs-1", "1", "2", "3",
         "VPN hs-1  |  Remote up  |  TUN up  |  RX 1  |  TX 2  |  DROP 3"},
        {true, true, 1, "VPN up", "hs-1", "1", "2", "3",
         "VPN hs-1  |  Remote up  |  TUN up  |  RX 1  |  TX 2  |  DROP 3"},
        {true, true, 1, "control up", "hs-1", "1", "2", "3",
         "VPN hs-1  |  Remote down  |  TUN up  |  RX 1  |  TX 2  |  DROP 3"},
        {true, false, 0, "CONTROL", "hs-1", "0", "0", "0",
         "VPN hs-1  |  Remote connecting  |  TUN down  |  RX 0  |  TX 0  |  DROP 0"},
        {true, false, 2, "Disconnected", "hs-1", " -4 ", "0 ", " 12", "VPN hs-1  |  Remote down  |  TUN down  |  RX -4  |  TX 0  |  DROP 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(composeMonitorStatusLine(c.connected, c.tun, c.code, c.wsText, c.vpn, c.rx, c.tx, c.drop), c.line);
    }
}

// The checks have an order. No VPN gives off, even when the agent is gone too; then a lost agent
// or a remote that is not up gives red; only after that does the tunnel choose between green and
// amber.
TEST(ConsoleMonitorText, LightHasFourStates)
{
    const struct {
        const char* vpn;
        bool connected;
        int code;
        const char* wsText;
        bool tun;
        int state;
    } cases[] = {
        {"hs-1", true, 1, "CONTROL", true, JxStatusLight::kGreen},
        {"hs-1", true, 1, "CONTROL", false, JxStatusLight::kAmber},
        {"hs-1", false, 1, "CONTROL", true, JxStatusLight::kRed}, // agent lost
        {"hs-1", true, 0, "CONTROL", true, JxStatusLight::kRed},  // remote not up
        {"hs-1", true, 1, "control", true, JxStatusLight::kRed},
        {"", true, 1, "CONTROL", true, JxStatusLight::kOff},
        {"", false, 2, "Disconnected", false, JxStatusLight::kOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vpn << c.connected << c.code << c.wsText << c.tun);
        EXPECT_EQ(statusLightState(c.vpn, c.connected, c.code, c.wsText, c.tun), c.state);
    }
}

// The singular is for 1 alone. The cases at 999 and 1000 stand on both sides of the first comma,
// and the last one is the largest 64-bit value, whose leading group has two digits.
TEST(ConsoleMonitorText, MissedLinesMarkerGroupsThousands)
{
    const struct {
        std::uint64_t missed;
        const char* line;
    } cases[] = {
        {1, "\u2026 1 line missed"},
        {2, "\u2026 2 lines missed"},
        {999, "\u2026 999 lines missed"},
        {1000, "\u2026 1,000 lines missed"},
        {2796, "\u2026 2,796 lines missed"},
        {100000, "\u2026 100,000 lines missed"},
        {1234567, "\u2026 1,234,567 lines missed"},
        {18446744073709551615ull, "\u2026 18,446,744,073,709,551,615 lines missed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(missedLinesMarker(c.missed), c.line) << c.missed;
}

class ConsoleMonitorTest : public ::testing::Test {
protected:
    JxCodeEditor& log() { return *widgets_.views.monitorLogView; }
    // One block is one line, so an empty document still counts one.
    int lines() { return log().document()->blockCount(); }
    JxString lineText(int i) { return log().document()->block(i).text(); }
    // Depends on the widget's size and font, so the tests work out positions from it instead of
    // fixing them.
    int visibleRows() { return JxCodeEditorTestAccess::visibleRows(log()); }

    test::FilterMonitorWidgets widgets_;
};

TEST_F(ConsoleMonitorTest, TrimsTheOldestLinesInOneGo)
{
    log().setPlainText(numbered(1, 5100));
    ASSERT_EQ(lines(), 5100);
    appendMonitorLogLine(&log(), "line 5101");
    ASSERT_EQ(lines(), 5000);
    EXPECT_EQ(lineText(0), "line 102");
    EXPECT_EQ(lineText(4999), "line 5101");
    EXPECT_EQ(log().toPlainText(), numbered(102, 5101));
    // Below the limit nothing goes.
    log().setPlainText(numbered(1, 5099));
    log().setScrollPosition(lines(), 0);
    appendMonitorLogLine(&log(), "line 5100");
    // Exactly 5,100 lines are still allowed.
    EXPECT_EQ(lines(), 5100);
    EXPECT_EQ(lineText(0), "line 1");
}

// An empty document already has one block, which the first line fills; a break comes only before
// the second.
TEST_F(ConsoleMonitorTest, AppendToAnEmptyLogAddsNoBlankLine)
{
    appendMonitorLogLine(&log(), "first");
    appendMonitorLogLine(&log(), "second");
    EXPECT_EQ(log().toPlainText(), "first\nsecond");
    // A missing log view is accepted and the line is dropped.
    appendMonitorLogLine(nullptr, "ignored");
}

TEST_F(ConsoleMonitorTest, FollowsTheEndFromWithinSixtyLines)
{
    const int rows = visibleRows();
    ASSERT_GT(rows, 3);
    // With 60 rows or more on screen, the position 60 lines from the end would already be the
    // bottom, and the test would not show that the view moved.
    ASSERT_LT(rows, 60);
    log().setPlainText(numbered(1, 300));
    // Line index 240 of 300 is exactly 60 from the end, the farthest position that still follows.
    log().setScrollPosition(300 - 60, 0);
    ASSERT_EQ(log().firstVisibleLine(), 240);
    int cursorSignals = 0;
    JxObject::connect(&log(), &JxCodeEditor::cursorPositionChanged, &log(), [&] { ++cursorSignals; });
    appendMonitorLogLine(&log(), "line 301");
    // The last of 301 lines sits on the bottom row: with 20 rows the first visible index is 281.
    EXPECT_EQ(log().firstVisibleLine(), 301 - rows);
    EXPECT_EQ(log().cursorPosition(), log().length());
    EXPECT_FALSE(log().hasSelection());
    // The cursor reaches the end in one move, so listeners hear of it once.
    EXPECT_EQ(cursorSignals, 1);
}

TEST_F(ConsoleMonitorTest, ReaderScrolledUpKeepsHisPlace)
{
    // A wide line makes room to scroll sideways; the log followed its end until the
    // reader scrolled up, so the cursor is at the end.
    log().setPlainText(JxString(std::string(400, 'x')) + "\n" + numbered(1, 300));
    log().setScrollPosition(lines(), 0);
    appendMonitorLogLine(&log(), "line 301");
    ASSERT_EQ(log().cursorPosition(), log().length());
    // Both offsets are set, because an append at the cursor's end position could pull the view
    // down or back to the left margin.
    log().setScrollPosition(100, 120);
    ASSERT_EQ(log().firstVisibleLine(), 100);
    ASSERT_EQ(log().horizontalOffset(), 120);
    for (int i = 0; i < 5; ++i)
        appendMonitorLogLine(&log(), "more");
    EXPECT_EQ(log().firstVisibleLine(), 100);
    EXPECT_EQ(log().horizontalOffset(), 120);
    // Sixty-one lines above the end does not follow either.
    const int count = lines();
    // The count is taken before the append, so this is one line beyond the distance that follows
    // in the test above.
    log().setScrollPosition(count - 61, 0);
    appendMonitorLogLine(&log(), "more");
    EXPECT_EQ(log().firstVisibleLine(), count - 61);
}

// The reader, in a shown window: a log of 1,000 lines that followed its end,
// 200 wheel steps up, then lines arriving one by one with the loop turning (paints,
// timers) between them: the view stays on his line until he scrolls back to the end.
TEST_F(ConsoleMonitorTest, AReaderWheeledUpStaysWhileLinesArrive)
{
    // As the console's Monitor page has it.
    log().setLineNumbersVisible(true);
    log().setHighlighter(new TarnelVpnLogSyntaxHighlighter(log().document()));
    widgets_.root().resize(640, 440);
    log().move(0, 0);
    widgets_.root().show();
    JxGuiApplication& app = widgets_.app();
    // Posted work, paints and the editor's timers (the fold refresh 250 ms after a
    // change, the highlight batches) all run.
    const auto turn = [&] {
        const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(20));
        for (;;) {
            // Empties the queue of posted work first, since that work may start the timers looked
            // at below.
            while (app.processNextEvent(false) == 0) {
            }
            app.platformIntegration()->processEvents();
            // Both timers must be idle; a fold refresh or highlight batch still to come could move
            // the view after the check.
            if (!log().foldTimer()->isActive() && !log().highlightTimer()->isActive())
                return;
            // A fatal assertion leaves only this lambda, not the test, so a timeout is recorded
            // and the test runs on.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            test::waitForGuiEvents(app, 50);
        }
    };
    // The whole test adds 1,031 lines, far below the limit, so no trim moves the reader's line.
    for (int i = 1; i <= 1000; ++i) {
        appendMonitorLogLine(&log(), JxString("line " + std::to_string(i)));
        if (i % 100 == 0)
            turn();
    }
    turn();
    const int rows = visibleRows();
    ASSERT_EQ(log().firstVisibleLine(), 1000 - rows) << "it followed the end";
    // Each step up moves the view by one line.
    for (int i = 0; i < 200; ++i) {
        (void)JxWidgetTestAccess::onNativeWheel(widgets_.root(), 50, 50, 120, false, false, false);
    }
    turn();
    // With 20 rows the view starts at 980 and 200 steps take it to 780.
    const int top = 1000 - rows - 200;
    ASSERT_EQ(log().firstVisibleLine(), top);
    for (int i = 1; i <= 30; ++i) {
        appendMonitorLogLine(&log(), JxString("new " + std::to_string(i)));
        // The loop turns after each line, because work delayed by one append could shift the view
        // before the next.
        turn();
        ASSERT_EQ(log().firstVisibleLine(), top) << "after new line " << i;
        ASSERT_EQ(lineText(log().firstVisibleLine()), JxString("line " + std::to_string(top + 1)));
    }
    // Back at the end, the view follows again.
    for (int i = 0; i < 300; ++i) {
        (void)JxWidgetTestAccess::onNativeWheel(widgets_.root(), 50, 50, -120, false, false, false);
    }
    // The 300 steps down exceed the 200 steps up plus the 30 new lines, so the view is at the end
    // before the last append.
    turn();
    appendMonitorLogLine(&log(), "last");
    turn();
    EXPECT_EQ(log().firstVisibleLine(), lines() - rows);
}

TEST_F(ConsoleMonitorTest, ReaderKeepsHisLineAcrossTheTrim)
{
    log().setPlainText(numbered(1, 5099));
    log().setScrollPosition(lines(), 0);
    // Fills the log to its limit without a trim and takes the cursor to the end.
    appendMonitorLogLine(&log(), "line 5100");
    log().setScrollPosition(1000, 0);
    ASSERT_EQ(lineText(log().firstVisibleLine()), "line 1001");
    appendMonitorLogLine(&log(), "line 5101");
    EXPECT_EQ(log().firstVisibleLine(), 1000 - 101);
    EXPECT_EQ(lineText(log().firstVisibleLine()), "line 1001");
    // A reader within the trimmed lines ends on the first line kept.
    log().setPlainText(numbered(1, 5100));
    log().setScrollPosition(50, 0);
    appendMonitorLogLine(&log(), "line 5101");
    // 50 minus the 101 lines cut would be negative, so the view stops at 0.
    EXPECT_EQ(log().firstVisibleLine(), 0);
}

// A batch leaves the log as its lines appended one by one would: the same text (empty
// lines and lines ending in a break joined alike), the same trims, the same place for a
// reader scrolled up and for one who follows the end.
TEST_F(ConsoleMonitorTest, ABatchLeavesWhatItsLinesOneByOneWould)
{
    const auto many = [](int n, const char* tag) {
        std::vector<JxString> out;
        for (int i = 1; i <= n; ++i)
            out.push_back(JxString(std::string(tag) + " " + std::to_string(i)));
        return out;
    };
    // The trim cases tell a batch that trims on the way from one that trims once at its end. From
    // 5,095 lines the sixth of 12 makes 5,101 and cuts to 5,000, and the other six give 5,006; one
    // trim at the end would leave 5,000. From 5,000 lines a batch of 250 trims at its 101st and
    // 202nd line and ends with 5,048.
    const struct {
        const char* name;
        JxString text;
        int firstLine; // -1: following the end
        std::vector<JxString> lines;
    } cases[] = {
        {"empty lines into an empty log", "", -1, {"", "a", "", "b", ""}},
        {"lines ending in a break", "x", -1, {"a\n", "b", "", "c\nd"}},
        {"an empty line after a break", "x\n", -1, {"", "y"}},
        {"only an empty line", "x", -1, {""}},
        {"across the trim", numbered(1, 5095), -1, many(12, "new")},
        {"across two trims", numbered(1, 5000), -1, many(250, "new")},
        {"a reader across the trim", numbered(1, 5095), 1000, many(12, "new")},
        {"a reader in the trimmed lines", numbered(1, 5095), 50, many(12, "new")},
    };
    // What a user could notice after the appends: the text, the place in it and the cursor.
    struct Seen {
        JxString text;
        int firstLine = 0;
        int offset = 0;
        std::uint64_t cursor = 0;
        bool operator==(const Seen&) const = default;
    };
    const auto run = [&](const auto& c, bool batch) {
        // Both runs use the same editor, so each starts by replacing the text the other left.
        log().setPlainText(c.text);
        JxTextCursor end(log().document()); // where a log that followed its end has it
        end.setPosition(static_cast<int>(log().length()));
        log().setTextCursor(end);
        // The scroll comes after the cursor move, so it has the last word on where the view
        // starts.
        log().setScrollPosition(c.firstLine < 0 ? lines() : c.firstLine, 0);
        if (batch)
            appendMonitorLogLines(&log(), c.lines);
        else
            for (const JxString& line : c.lines)
                appendMonitorLogLine(&log(), line);
        return Seen{log().toPlainText(), log().firstVisibleLine(), log().horizontalOffset(), log().cursorPosition()};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen one = run(c, false);
        const Seen all = run(c, true);
        // Compared one by one, so that a failure names the part that differs.
        EXPECT_EQ(all.text, one.text);
        EXPECT_EQ(all.firstLine, one.firstLine);
        EXPECT_EQ(all.offset, one.offset);
        EXPECT_EQ(all.cursor, one.cursor);
    }
}

// Logs the blocks it colours; like the console's log highlighter it keeps no block state.
class CountingHighlighter : public JxSyntaxHighlighter {
public:
    using JxSyntaxHighlighter::JxSyntaxHighlighter;
    void highlightBlock(const JxString&) override { blocks.push_back(currentBlock()); }
    // Hands over the record and empties it, so each call gives only the blocks coloured since the
    // last one.
    std::vector<int> take() { return std::exchange(blocks, {}); }
    std::vector<int> blocks;
};

// Each append colours the line it ended and the one it added, once, whatever the size of
// the log; a trim colours the new first line and the one after it, also when the lines
// it cuts are long, and takes the editor nowhere near a reload (the text the editor kept
// stays the document's).
TEST_F(ConsoleMonitorTest, AppendAndTrimHighlightOnlyWhatChanged)
{
    auto* h = new CountingHighlighter(log().document());
    log().setHighlighter(h);
    const std::string wide = std::string(200, 'w') + " ";
    // The 300-line log stays below the limit; the other two are trimmed by the append, once with
    // short lines and once with lines more than 200 bytes long.
    for (const auto& [size, prefix] : {std::pair{300, std::string()}, std::pair{5100, std::string()}, std::pair{5100, wide}}) {
        SCOPED_TRACE(testing::Message() << size << " lines of " << prefix.size() + 9 << " bytes");
        std::string text;
        for (int i = 1; i <= size; ++i)
            text += std::string(i > 1 ? "\n" : "") + prefix + "line " + std::to_string(i);
        log().setPlainText(JxString(text));
        // New text is coloured in batches. They are finished here, or their blocks would mix with
        // those of the append.
        while (h->hasBatchPending())
            h->highlightNextBatch(256);
        log().setScrollPosition(lines(), 0);
        h->take();
        int formattingChanges = 0;
        JxObject::connect(h, &JxSyntaxHighlighter::formattingChanged, &log(), [&] { ++formattingChanges; });
        appendMonitorLogLine(&log(), "next");
        if (size == 300) {
            // Index 299 was the last line before the append and 300 is the new one.
            EXPECT_EQ(h->take(), (std::vector<int>{299, 300}));
            EXPECT_EQ(formattingChanges, 1);
        } else {
            ASSERT_EQ(lines(), 5000);
            // The numbers come from two moments: 5099 and 5100 are counted before the cut, 0 and 1
            // after it. The order shows that the line is added first and the old ones are cut
            // second.
            EXPECT_EQ(h->take(), (std::vector<int>{5099, 5100, 0, 1}));
            // One signal for the append and one for the trim.
            EXPECT_EQ(formattingChanges, 2);
            EXPECT_EQ(log().toPlainText(), JxString(text.substr(text.find(prefix + "line 102\n"))) + "\nnext");
            EXPECT_EQ(log().document()->toPlainText(), log().toPlainText());
        }
        // Following the end does not colour anything again.
        EXPECT_EQ(log().cursorPosition(), log().length());
        // The rows on screen must still carry their colours.
        for (int b = lines() - JxCodeEditorTestAccess::visibleRows(log()); b < lines(); ++b)
            EXPECT_TRUE(log().document()->block(b).isHighlighted()) << b;
        // The highlighter outlives this pass but the counter does not; a connection left in place
        // would write to a dead variable in the next one.
        JxObject::disconnect(h, &log());
    }
}

// Starts from a fresh state, where the missing VPN makes the light off although the agent is gone
// too, and then sets each field the line and the light read.
TEST_F(ConsoleMonitorTest, RefreshSetsButtonLineAndLight)
{
    ConsoleState state(false);
    ConsoleViewHandles& v = widgets_.views;
    refreshVpnStatusLine(state, v);
    EXPECT_FALSE(v.clearLogButton->enable());
    EXPECT_EQ(v.monitorStatusLabel->text(), "Agent disconnected  |  RX 0  |  TX 0  |  DROP 0");
    EXPECT_EQ(v.statusLight->state(), JxStatusLight::kOff);
    state.agentConnected = true;
    state.activeHotspotId = "hs-7";
    state.wsState = 1;
    state.wsStateText = "CONTROL ok";
    state.tunOpen = true;
    state.statsRx = 5;
    state.statsTx = -7;
    // The largest 32-bit value and a negative counter must both be shown in full.
    state.statsDrop = 2147483647;
    refreshVpnStatusLine(state, v);
    EXPECT_TRUE(v.clearLogButton->enable());
    EXPECT_EQ(v.monitorStatusLabel->text(), "VPN hs-7  |  Remote up  |  TUN up  |  RX 5  |  TX -7  |  DROP 2147483647");
    EXPECT_EQ(v.statusLight->state(), JxStatusLight::kGreen);
    ConsoleViewHandles none;
    // With no widgets at all the refresh has nothing to set and must return.
    refreshVpnStatusLine(state, none);
}

TEST_F(ConsoleMonitorTest, ClearLogWithoutAnAgentClearsLocally)
{
    ConsoleState state(false);
    ConsoleViewHandles& v = widgets_.views;
    appendMonitorLogLine(v.monitorLogView, "one");
    state.agentConnected = true; // but no proxy: nothing can be sent
    state.statsRx = 3;
    state.statsTx = 4;
    state.statsDrop = 5;
    onClearLogClicked(state, v);
    // The local part does not wait for a working proxy: the log and the counters are cleared all
    // the same.
    EXPECT_TRUE(v.monitorLogView->isEmpty());
    EXPECT_EQ(state.statsRx + state.statsTx + state.statsDrop, 0);
    // Nothing here refreshes the line, so its zeros show that the handler does so itself after
    // resetting the counters.
    EXPECT_EQ(v.monitorStatusLabel->text(), "No local VPN  |  TUN down  |  RX 0  |  TX 0  |  DROP 0");
    ConsoleViewHandles none;
    onClearLogClicked(state, none);
}

// Goes from the console state to the pixel, so a right state painted in a wrong colour fails too.
TEST_F(ConsoleMonitorTest, LightPaintsEachStatesColour)
{
    ConsoleState state(false);
    ConsoleViewHandles& v = widgets_.views;
    // A circle 14 wide in a box of 18 leaves the centre pixel well inside the disc, away from its
    // edge.
    v.statusLight->setDiameter(14);
    v.statusLight->resize(18, 18);
    const struct {
        const char* vpn;
        bool connected;
        bool tun;
        int state;
    } cases[] = {
        {"hs-1", true, true, JxStatusLight::kGreen},
        {"hs-1", true, false, JxStatusLight::kAmber},
        {"hs-1", false, true, JxStatusLight::kRed},
        {"", true, true, JxStatusLight::kOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        state.activeHotspotId = c.vpn;
        state.agentConnected = c.connected;
        state.tunOpen = c.tun;
        // The remote is up in every case, so the VPN, the agent and the tunnel alone choose the
        // colour.
        state.wsState = 1;
        state.wsStateText = "CONTROL";
        refreshVpnStatusLine(state, v);
        ASSERT_EQ(v.statusLight->state(), c.state);
        test::GuiSurface surface(18, 18);
        PaintEvent e(&surface.painter, v.statusLight->rect());
        // The paint is called directly on an off-screen surface, so no window has to be shown.
        JxWidgetTestAccess::paintEvent(*v.statusLight, &e);
        const JxColor core = JxStatusLight::coreColor(c.state);
        // Packs the colour as red, green and blue from the high byte down, the form in which it is
        // compared with the pixel.
        const std::uint32_t want = (static_cast<std::uint32_t>(core.r) << 16) |
                                   (static_cast<std::uint32_t>(core.g) << 8) | static_cast<std::uint32_t>(core.b);
        EXPECT_EQ(surface.pixel(9, 9), want);
    }
}

} // namespace
} // namespace jx
