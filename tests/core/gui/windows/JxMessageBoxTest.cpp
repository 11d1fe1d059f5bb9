// Message boxes off-screen: heights from the texts, the buttons' order, places and
// results, window icons by kind, the round icon's pixels, and exec from posted work.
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
        icon.paintEvent(&e);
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
    none.paintEvent(&e);
    EXPECT_TRUE(surface.inkBox().isEmpty()) << "kind 0 paints nothing";
}

} // namespace
} // namespace jx
