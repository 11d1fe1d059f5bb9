// Message boxes off-screen: heights from the texts and the rows they wrap to, the
// buttons' order, places and results, window icons by kind, the round icon's pixels, and
// exec from posted work.
#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/common/JxWidgetShot.h"
#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace jx {
namespace {

using JxMessageBoxTest = test::OffscreenAppTest;

TEST_F(JxMessageBoxTest, HeightFollowsTheTexts)
{
    struct Row {
        const char* what;
        int icon;
        std::size_t textBytes;
        std::size_t informativeBytes;
        int height;
    } rows[] = {
        {"empty texts: 86 + 30 is raised to 120", 0, 0, 0, 120},
        {"100 bytes beside an icon: 41 a line, 3 lines", kIconWarning, 100, 0, 152},
        {"100 bytes without an icon: 49 a line, 3 lines", 0, 100, 0, 152},
        {"one line of text", 0, 10, 0, 120},
        {"with informative text: 2 lines of 20 and 8", kIconError, 100, 50, 200},
        {"the question kind has no round icon", kIconQuestion, 50, 0, 130},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        JxMessageBox box;
        EXPECT_EQ(box.size(), (JxSize{380, 140}));
        box.setIcon(row.icon);
        box.setInformativeText(JxString(row.informativeBytes, 'i'));
        box.setText(JxString(row.textBytes, 'x'));
        EXPECT_EQ(box.height(), row.height);
        EXPECT_EQ(box.width(), 380);
        EXPECT_EQ(box.informativeLabel()->visible(), row.informativeBytes != 0);
        EXPECT_EQ(box.iconWidget()->visible(), row.icon >= 1 && row.icon <= 3);
        const int x = box.iconWidget()->visible() ? 54 : 0;
        EXPECT_EQ(box.textLabel()->geometry().x, x);
        EXPECT_EQ(box.informativeLabel()->geometry(),
                  (JxRect{x, 64, 344 - x, std::max(0, box.contentWidget()->height() - 64)}));
    }
}

// A headline longer than a line wraps onto the next one instead of being cut.
TEST_F(JxMessageBoxTest, ALongHeadlineWraps)
{
    JxMessageBox box;
    box.setIcon(kIconError);
    box.setText("The previous TARNEL VPN Console session ended unexpectedly and left a report.");
    JxLabel& label = *box.textLabel();
    const test::WidgetShot shot(label);
    const auto inkRows = [&](int y0, int y1) {
        int rows = 0;
        for (int y = y0; y < y1; ++y) {
            bool ink = false;
            for (int x = 0; x < label.width() && !ink; ++x)
                ink = shot.at(x, y) != 0xFFFFFFu;
            rows += ink ? 1 : 0;
        }
        return rows;
    };
    EXPECT_GT(inkRows(0, 20), 4) << "the first line";
    EXPECT_GT(inkRows(20, label.height()), 4) << "the rest, on a second line";
}

// The previous run's report: a path with no blank to break at, and line breaks.
const char* const kReportDetails =
    "Time: 20261216_182428\nStage: opening\nReason: No platform integration available: x11: DISPLAY is not set\n"
    "Log: /dev/shm/jx-test-console-qrDyo9/tmp/console-program-pSnZ0p/state/JxCrashDumps/TarnelVpnConsole/"
    "TarnelVpnConsole_startup_20261216_182428.log";

// The box's top of the button row, in its own coordinates.
int buttonRowTop(const JxMessageBox& box)
{
    return box.buttonBar()->geometry().y + box.buttons().front()->geometry().y;
}

// The lowest pixel row of text in the box's text column (right of the round icon), the
// buttons' own pixels aside; -1 without any.
int lowestTextInk(const JxMessageBox& box, const test::WidgetShot& shot)
{
    const std::uint32_t paper = shot.at(box.width() - 8, box.height() / 2);
    const JxRect bar = box.buttonBar()->geometry();
    int lowest = -1;
    for (int y = 18; y < box.height() - 2; ++y) {
        for (int x = 18 + 54; x < box.width() - 18; ++x) {
            bool onButton = false;
            for (const JxPushButton* b : box.buttons()) {
                const JxRect g = b->geometry();
                onButton = onButton || (x >= bar.x + g.x && x < bar.x + g.x + g.width && y >= bar.y + g.y &&
                                        y < bar.y + g.y + g.height);
            }
            const std::uint32_t p = shot.at(x, y);
            const auto differs = [&](int shift) {
                return std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((paper >> shift) & 0xFF)) > 24;
            };
            if (!onButton && (differs(16) || differs(8) || differs(0))) {
                lowest = y;
            }
        }
    }
    return lowest;
}

// The box is as tall as the rows its texts really wrap to, so nothing runs into the
// buttons: details whose path has no blank and that break lines need more rows than
// their bytes suggest, and a headline of more than three rows pushes the details down.
TEST_F(JxMessageBoxTest, TheTextsEndAboveTheButtons)
{
    struct Case {
        const char* what;
        bool pastTheEstimate; // else the estimate's height holds, the details move down
        std::string text;
        std::string details;
    } cases[] = {
        {"the report's details", true, "The previous TARNEL VPN Console launch failed during opening.",
         kReportDetails},
        {"a headline of five rows", false,
         "The previous TARNEL VPN Console launch failed during opening, and the console could not tell why: "
         "the agent had gone, the display was not there, and no log was written before it stopped.",
         "Time: 20261216_182428\nStage: opening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JxMessageBox box;
        box.setIcon(kIconError);
        box.setText(JxString(c.text));
        box.setInformativeText(JxString(c.details));
        // What 7 pixels a byte would give: ceil(bytes / 41) rows of 22 and of 20 pixels.
        const int estimate = 86 + static_cast<int>((c.text.size() + 40) / 41) * 22 +
                             static_cast<int>((c.details.size() + 40) / 41) * 20 + 8;
        if (c.pastTheEstimate) {
            EXPECT_GT(box.height(), estimate) << "more rows than the estimate";
        } else {
            EXPECT_EQ(box.height(), estimate);
            EXPECT_GT(box.informativeLabel()->geometry().y, 64) << "below the headline's 60 pixels";
        }
        JxLabel& headline = *box.textLabel();
        JxLabel& details = *box.informativeLabel();
        EXPECT_EQ(headline.text(), JxString(c.text)) << "shown whole";
        EXPECT_EQ(details.text(), JxString(c.details)) << "shown whole";

        const int headlineRows = headline.textRows(headline.text(), headline.width(), 4000).height();
        const int detailsRows = details.textRows(details.text(), details.width(), 4000).height();
        const JxRect h = headline.geometry(), d = details.geometry();
        EXPECT_LE(headlineRows, h.height);
        EXPECT_GE(d.y, h.y + h.height) << "the details start under the headline";
        const int detailsBottom = box.contentWidget()->geometry().y + d.y + detailsRows;
        EXPECT_LE(detailsBottom, box.buttonBar()->geometry().y) << "and end above the button bar";

        const test::WidgetShot shot(box);
        const int lowest = lowestTextInk(box, shot);
        EXPECT_LT(lowest, buttonRowTop(box));
        EXPECT_GT(lowest, detailsBottom - 8) << "the last row is painted where it was measured";
    }
}

// Details taller than the screen: the box stays within the screen's height, and its
// label shows the first rows that fit whole, none cut and none over the buttons; the
// box keeps the whole text.
TEST_F(JxMessageBoxTest, DetailsTallerThanTheScreenShowTheirFirstRowsWhole)
{
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += "#" + std::to_string(i) + " /usr/lib/x86_64-linux-gnu/TarnelVpnConsole/libjx_gui_windows.so+0x" +
            std::to_string(4096 + i) + "\n";
    }
    JxMessageBox box;
    box.setIcon(kIconWarning);
    box.setText("The previous TARNEL VPN Console session ended unexpectedly.");
    box.setInformativeText(JxString(text));
    EXPECT_EQ(box.height(), 1080) << "the off-screen platform's screen";
    EXPECT_EQ(box.informativeText(), JxString(text));

    JxLabel& details = *box.informativeLabel();
    const std::string shown = details.text();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), text.size());
    EXPECT_EQ(text.compare(0, shown.size(), shown), 0) << "its first rows";
    const detail::TextRows all = details.textRows(JxString(text), details.width(), 4000);
    const detail::TextRows fit = details.textRows(JxString(shown), details.width(), 4000);
    ASSERT_LT(fit.rows.size(), all.rows.size());
    EXPECT_LE(fit.height(), details.height()) << "each shown row whole";
    EXPECT_GT(all.rows[fit.rows.size()].bottom, details.height()) << "as many as fit";
    EXPECT_EQ(box.contentWidget()->geometry().y + details.geometry().y + details.height(),
              box.buttonBar()->geometry().y);

    const test::WidgetShot shot(box);
    const int lowest = lowestTextInk(box, shot);
    EXPECT_LT(lowest, buttonRowTop(box));
    EXPECT_GT(lowest, buttonRowTop(box) - 40) << "the rows fill the box";
}

TEST_F(JxMessageBoxTest, ButtonsInOrderRightAligned)
{
    struct Row {
        std::uint32_t flags;
        std::vector<int> codes;
        std::vector<std::string> captions;
        std::vector<int> xs;
    } rows[] = {
        {JxMessageBox::kOk, {1}, {"OK"}, {250}},
        {JxMessageBox::kOk | JxMessageBox::kCancel, {1, 2}, {"OK", "Cancel"}, {152, 250}},
        {15, {4, 8, 1, 2}, {"Yes", "No", "OK", "Cancel"}, {-44, 54, 152, 250}},
        {0, {}, {}, {}},
        {0x30 | JxMessageBox::kNo, {8}, {"No"}, {250}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        JxMessageBox box;
        box.setStandardButtons(row.flags);
        EXPECT_EQ(box.buttonCodes(), row.codes);
        ASSERT_EQ(box.buttons().size(), row.codes.size());
        for (std::size_t i = 0; i < row.codes.size(); ++i) {
            JxPushButton* b = box.buttons()[i];
            EXPECT_EQ(b->text(), JxString(row.captions[i]));
            EXPECT_EQ(b->geometry(), (JxRect{row.xs[i], 4, 90, 34}));
            EXPECT_EQ(b->parent(), box.buttonBar());
            const bool primary = row.codes[i] == 1 || row.codes[i] == 4;
            EXPECT_EQ(b->styleSheet().find("rgb(59, 130, 246)") != std::string::npos, primary);
        }
    }
}

// Runs exec from posted work and clicks the button with the code through the box's own
// native window.
class JxMessageBoxExec : public test::OffscreenAppTest {
protected:
    int run(JxMessageBox& box, int code, std::vector<std::string>& log)
    {
        JxObject::connect(&box, &JxDialog::finished, [&log](int r) { log.push_back("finished " + std::to_string(r)); });
        int result = -1;
        bool returned = false;
        app_->post([&] {
            result = box.exec();
            returned = true;
        });
        EXPECT_TRUE(spinUntil([&] { return box.presentation() == JxDialog::kInNativeWindow; }));
        JxPushButton* button = nullptr;
        for (std::size_t i = 0; i < box.buttons().size(); ++i) {
            if (box.buttonCodes()[i] == code) {
                button = box.buttons()[i];
            }
        }
        if (button == nullptr) {
            ADD_FAILURE() << "no button " << code;
            return -1;
        }
        const JxPoint at = button->absolutePosition();
        const JxPlatformWindowCallbacks& c = offscreenWindow(box.nativeWindow().window)->callbacks();
        c.mousePress({at.x + 45, at.y + 17, JxMouseButton::Left});
        c.mouseRelease({at.x + 45, at.y + 17, JxMouseButton::Left});
        EXPECT_TRUE(spinUntil([&] { return returned; }));
        return result;
    }
};

TEST_F(JxMessageBoxExec, OkAcceptsAndCancelRejects)
{
    std::fflush(stdout);
    JxMainWindow owner(u"Main", 800, 600);
    owner.show();
    struct Row {
        int code;
        int result;
    } rows[] = {{JxMessageBox::kOk, 1}, {JxMessageBox::kCancel, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        JxMessageBox box(&owner);
        box.setStandardButtons(JxMessageBox::kOk | JxMessageBox::kCancel);
        box.setText("Apply the changes?");
        std::vector<std::string> log;
        EXPECT_EQ(run(box, row.code, log), row.result);
        EXPECT_EQ(box.clickedButton(), row.code);
        EXPECT_EQ(log, (std::vector<std::string>{"finished " + std::to_string(row.result)}));
        EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    }
}

TEST_F(JxMessageBoxExec, EscapeWithoutButtonsEndsWithZero)
{
    JxMessageBox box;
    box.setStandardButtons(0);
    int result = -1;
    bool returned = false;
    app_->post([&] {
        result = box.exec();
        returned = true;
    });
    ASSERT_TRUE(spinUntil([&] { return box.presentation() == JxDialog::kInNativeWindow; }));
    offscreenWindow(box.nativeWindow().window)->callbacks().keyPress({27});
    ASSERT_TRUE(spinUntil([&] { return returned; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(box.clickedButton(), 0);
}

TEST_F(JxMessageBoxTest, WindowIconByKind)
{
    auto same = [](const JxImage* a, const std::unique_ptr<JxImage>& b) {
        return a != nullptr && b != nullptr && a->width == b->width && a->bytes == b->bytes;
    };
    struct Row {
        int kind;
        std::unique_ptr<JxImage> expected;
    } rows[] = {
        {0, createDefaultIcon()},
        {kIconInformation, createSystemIcon(1)},
        {kIconWarning, createSystemIcon(2)},
        {kIconError, createSystemIcon(3)},
        {kIconQuestion, createGlyphIcon(u"?", 59, 130, 246)},
        {77, createDefaultIcon()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        JxMessageBox box;
        box.setIcon(row.kind);
        EXPECT_TRUE(same(box.windowIcon(), row.expected));
        box.open();
        ASSERT_EQ(box.presentation(), JxDialog::kInNativeWindow);
        const JxImage& shown = offscreenWindow(box.nativeWindow().window)->icon();
        EXPECT_EQ(shown.width, 32);
        EXPECT_EQ(shown.bytes, row.expected->bytes) << "the native window shows it";
        box.done(0);
    }
}

TEST_F(JxMessageBoxTest, IconWidgetPaintsTheKindsDisc)
{
    struct Row {
        int kind;
        std::uint32_t disc;
    } rows[] = {{1, 0x3B82F6}, {2, 0xF59E0B}, {3, 0xEF4444}, {4, 0x3B82F6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        JxMessageBox::IconWidget icon;
        icon.resize(40, 40);
        icon.setKind(row.kind);
        test::GuiSurface surface(40, 40);
        PaintEvent e(&surface.painter, icon.rect());
        icon.event(&e);
        EXPECT_EQ(surface.pixel(6, 20), row.disc) << "the disc beside the glyph";
        EXPECT_TRUE(surface.isWhite(1, 1)) << "the corner stays clear";
        int light = 0; // the white glyph inside the disc
        for (int y = 10; y < 30; ++y) {
            for (int x = 10; x < 30; ++x) {
                const std::uint32_t p = surface.pixel(x, y);
                light += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(light, 8);
    }
    JxMessageBox::IconWidget none;
    none.resize(40, 40);
    test::GuiSurface surface(40, 40);
    PaintEvent e(&surface.painter, none.rect());
    none.event(&e);
    EXPECT_TRUE(surface.inkBox().isEmpty()) << "kind 0 paints nothing";
}

} // namespace
} // namespace jx
