/*
 * Checks the tray icon's logic without a live tray. The free functions in detail are called
 * directly, and the icon's private steps are reached through JxSystemTrayIconTestAccess. Together
 * the tests follow the path of an input: a mouse button or key becomes a tray code, the code is
 * dispatched to a signal, and a menu command runs the action of its entry. Others cover the tip's
 * length limit, the menu's layout and painting, the choice of picture, and a show with no tray to
 * dock in. Most cases are table rows that name themselves in a failure through SCOPED_TRACE.
 */
#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/windows/JxSystemTrayIcon.h"
#include "core/gui/windows/JxSystemTrayIconTestAccess.h"

#include <gtest/gtest.h>

#include <string>

namespace jx {
namespace {

std::size_t utf16Units(const JxString& text) { return text.toStdWString().size(); }

TEST(JxSystemTrayIconTip, CutsTo127UnitsWithoutSplittingAPair)
{
    const std::string pair = "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units
    // The limit counts UTF-16 units, not characters or bytes. With 126 units before it, the pair
    // would end at 128, so both halves are dropped and 126 remain; with 125 before it, the pair
    // ends exactly at 127 and only the f is lost.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"200 characters reach the tray as 127", std::string(200, 'a'), std::string(127, 'a')},
        {"127 stay whole", std::string(127, 'b'), std::string(127, 'b')},
        {"a pair that would straddle the end goes whole", std::string(126, 'c') + pair + "d", std::string(126, 'c')},
        {"a pair that fits stays", std::string(125, 'e') + pair + "f", std::string(125, 'e') + pair},
        {"malformed bytes become U+FFFD", "x\xFFy", "x\xEF\xBF\xBDy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JxString cut = detail::cutTrayTip(JxString(c.text));
        // Compared as UTF-8, where the one bad byte has turned into the three bytes of U+FFFD.
        EXPECT_EQ(std::string(cut), c.expected);
        EXPECT_LE(utf16Units(cut), 127u);
    }
}

TEST(JxSystemTrayIconEvents, InputMapsToTheTrayCodes)
{
    // Code 0 means that the input is not reported. The left button counts on release and on double
    // click but not on press; the right button has a code for both press and release.
    struct Case {
        int kind; // 0 press, 1 double click, 2 release
        JxMouseButton button;
        int code;
    } mouse[] = {
        {2, JxMouseButton::Left, 0x202}, {1, JxMouseButton::Left, 0x203},  {0, JxMouseButton::Left, 0},
        {0, JxMouseButton::Right, 0x204}, {2, JxMouseButton::Right, 0x205}, {2, JxMouseButton::Middle, 0},
    };
    for (const Case& c : mouse) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " button " << static_cast<int>(c.button));
        EXPECT_EQ(detail::trayMouseCode(c.kind, c.button), c.code);
    }
    EXPECT_EQ(detail::trayKeyCode(0x5D), 0x7B);  // the Menu key
    EXPECT_EQ(detail::trayKeyCode(0x0D), 0x401); // Return
    EXPECT_EQ(detail::trayKeyCode(0x20), 0x401); // space
    EXPECT_EQ(detail::trayKeyCode(0x41), 0);
}

TEST(JxSystemTrayIconEvents, WindowProcDispatchesEachCode)
{
    // Two codes activate and one double-clicks; the others, an unknown one among them, must raise
    // neither signal. 0x204, the right press, is dispatched but has no visible effect.
    struct Case {
        int code;
        int activated;
        int doubleClicked;
    } cases[] = {
        {0x202, 1, 0}, {0x400, 1, 0}, {0x203, 0, 1}, {0x204, 0, 0}, {0x7B, 0, 0}, {0x205, 0, 0}, {0x401, 0, 0},
        {0x12345, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
        // A new icon and new counters for each code, so a signal can't be credited to the wrong
        // row.
        JxSystemTrayIcon icon;
        int activated = 0, doubleClicked = 0;
        JxObject::connect(&icon, &JxSystemTrayIcon::activated, [&] { ++activated; });
        JxObject::connect(&icon, &JxSystemTrayIcon::doubleClicked, [&] { ++doubleClicked; });
        JxSystemTrayIconTestAccess::windowProc(&icon, c.code); // the menu codes open nothing without a tray
        // Read straight after the call with no loop running, so the signals have to be emitted
        // synchronously.
        EXPECT_EQ(activated, c.activated);
        EXPECT_EQ(doubleClicked, c.doubleClicked);
        EXPECT_FALSE(JxSystemTrayIconTestAccess::isMenuOpen(&icon));
    }
}

TEST(JxSystemTrayIconMenu, CommandsRunTheirEntryOnly)
{
    JxSystemTrayIcon icon;
    std::string ran;
    icon.addAction(JxString("Show"), [&] { ran += "show;"; });
    icon.addSeparator();
    icon.addAction(JxString("Quit"), [&] { ran += "quit;"; });
    icon.addAction(JxString("Nothing"), {});
    // A command is 1000 plus the entry's index, and the separator takes an index too: Show is
    // 1000, the separator 1001, Quit 1002 and Nothing 1003. Leaving separators out of the count
    // would make 1001 run Quit.
    ASSERT_EQ(icon.entries().size(), 4u);
    EXPECT_TRUE(icon.entries()[1].separator);
    // None of these may run anything: 999 and 1004 lie just outside the range, 1001 is the
    // separator, 1003 has no callback, and -1 and 0 are far below the first command.
    for (int command : {999, 1001, 1003, 1004, -1, 0}) {
        JxSystemTrayIconTestAccess::runCommand(&icon, command);
    }
    EXPECT_EQ(ran, "");
    JxSystemTrayIconTestAccess::runCommand(&icon, 1002);
    EXPECT_EQ(ran, "quit;");
    JxSystemTrayIconTestAccess::runCommand(&icon, 1000);
    EXPECT_EQ(ran, "quit;show;");
}

TEST(JxSystemTrayIconMenu, RowsLayOutAndPaintInTheListLook)
{
    const std::vector<detail::TrayMenuRow> rows = {{JxString("Show"), false}, {JxString(), true},
                                                   {JxString("Quit"), false}};
    const JxSize size = detail::trayMenuSize(rows);
    // The width depends on the texts, so only its lower bound is fixed; the height is an exact sum
    // of padding, rows and separator, 77 here.
    EXPECT_GE(size.width, 160);
    EXPECT_EQ(size.height, 6 + 28 + 9 + 28 + 6);
    // Each row owns its top pixel but not the one after its last: Show covers 6 to 33, the
    // separator 34 to 42 and Quit 43 to 70. Both paddings give -1. The separator is reported by
    // its index, 1, so a caller has to check the row's separator flag itself.
    EXPECT_EQ(detail::trayMenuRowAt(rows, 5), -1);
    EXPECT_EQ(detail::trayMenuRowAt(rows, 6), 0);
    EXPECT_EQ(detail::trayMenuRowAt(rows, 33), 0);
    EXPECT_EQ(detail::trayMenuRowAt(rows, 34), 1);
    EXPECT_EQ(detail::trayMenuRowAt(rows, 43), 2);
    EXPECT_EQ(detail::trayMenuRowAt(rows, 71), -1);

    test::RecordingPainter painter;
    // The last argument is the index of the highlighted row, here Quit.
    detail::paintTrayMenuRows(painter, rows, size.width, 2);
    ASSERT_FALSE(painter.calls.empty());
    const test::PaintCall& panel = painter.calls.front();
    EXPECT_EQ(panel.op, "fillRoundedRect");
    EXPECT_EQ(panel.rect, (JxRect{0, 0, size.width, size.height}));
    EXPECT_EQ(panel.flags, 12); // the radius
    std::vector<std::string> texts;
    for (const test::PaintCall& call : painter.calls) {
        if (call.op == "drawText") {
            texts.push_back(call.text);
            EXPECT_EQ(call.color, (JxColor{24, 28, 36}));
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Show", "Quit"}));
    // The highlighted row (the third) is tinted under its text; the separator is a line.
    ASSERT_EQ(painter.calls.size(), 5u);
    // The five calls in order are the panel, the text Show, the separator, the highlight and the
    // text Quit. The highlight has to come before its text, or it would cover it.
    EXPECT_EQ(painter.calls[2].op, "fillRect");
    EXPECT_EQ(painter.calls[2].rect.height, 1);
    EXPECT_EQ(painter.calls[3].op, "fillRoundedRect");
    EXPECT_EQ(painter.calls[3].rect.y, 6 + 28 + 9);
    EXPECT_EQ(painter.calls[3].rect.height, 28);
}

TEST(JxSystemTrayIconImage, PicksByNominalSizeAndChecksThePixels)
{
    // The pixel count is separate from the side so that a row can claim more pixels than it holds.
    const auto entry = [](int side, int nominal, std::size_t pixels, std::uint32_t colour) {
        return JxIconImage{side, side, 0, 0, std::vector<std::uint32_t>(pixels, colour), nominal};
    };
    const std::unique_ptr<JxImage> fallback = createDefaultIcon();
    ASSERT_NE(fallback, nullptr);
    // An exact nominal size wins, then the smallest above, then the largest below, whatever the
    // order in the list: for 24, 32 beats 48, and 20 beats 16. The image that should win is the
    // one with full red, so the red byte tells it from its rivals. 65536 x 65536 is 2^32, which is
    // 0 in 32 bits and would match the empty pixel list, so the product has to be formed in a
    // wider type.
    struct Case {
        const char* name;
        std::vector<JxIconImage> images;
        int size;
        int width; // 0: the default icon
        std::uint8_t red;
    } cases[] = {
        {"no images", {}, 16, 0, 0},
        {"exact size", {entry(16, 16, 256, 0xFFFF0000u), entry(32, 32, 1024, 0xFF00FF00u)}, 16, 16, 0xFF},
        {"smallest above", {entry(48, 48, 2304, 0xFF0000FFu), entry(32, 32, 1024, 0xFFFF0000u)}, 24, 32, 0xFF},
        {"largest below", {entry(16, 16, 256, 0xFF00FF00u), entry(20, 20, 400, 0xFFFF0000u)}, 24, 20, 0xFF},
        {"size 0 wants 16", {entry(16, 16, 256, 0xFFFF0000u), entry(32, 32, 1024, 0xFF000000u)}, 0, 16, 0xFF},
        {"fewer pixels than width x height", {entry(16, 16, 255, 0xFFFF0000u)}, 16, 0, 0},
        {"a product that wraps in 32 bits", {JxIconImage{65536, 65536, 0, 0, {}, 16}}, 16, 0, 0},
        {"no pixels", {entry(16, 16, 0, 0)}, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxSystemTrayIcon icon;
        JxIcon value;
        value.images = c.images;
        icon.setIcon(value);
        const std::unique_ptr<JxImage> image = JxSystemTrayIconTestAccess::createIcon(&icon, c.size);
        ASSERT_NE(image, nullptr);
        if (c.width == 0) {
            EXPECT_EQ(image->width, fallback->width);
            // Equal bytes, not just an equal width, show that the result is the default icon and
            // not a rejected image of the same size.
            EXPECT_EQ(image->bytes, fallback->bytes);
            continue;
        }
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->format, 1u);
        ASSERT_EQ(image->bytes.size(), static_cast<std::size_t>(c.width) * c.width * 4);
        // The colour 0xFFFF0000 is stored as the bytes 00 00 FF FF, so red is at index 2 and alpha
        // at 3.
        EXPECT_EQ(image->bytes[2], c.red); // B, G, R, A
        EXPECT_EQ(image->bytes[3], 0xFF);
    }
}

TEST(JxSystemTrayIconImage, APathAloneGivesTheDefaultIcon)
{
    JxSystemTrayIcon icon;
    JxIcon value;
    // There is no such file and the image list is empty, so the icon must fall back to the default
    // picture.
    value.path = JxString("/nonexistent/tray.ico");
    icon.setIcon(value);
    EXPECT_EQ(JxSystemTrayIconTestAccess::createIcon(&icon, 16)->bytes, createDefaultIcon()->bytes);
}

// Unlike the tests above, show() is run with an application in place, one whose platform offers no
// tray.
class JxSystemTrayIconOffscreenTest : public test::OffscreenAppTest {};

TEST_F(JxSystemTrayIconOffscreenTest, WithoutATrayShowLeavesItHiddenAndLogsOnce)
{
    JxSystemTrayIcon icon;
    icon.show();
    EXPECT_FALSE(icon.isShown());
    icon.show();
    EXPECT_FALSE(icon.isShown());
    // Both calls to show() failed, but only the first is logged, so a program that retries doesn't
    // fill the log.
    EXPECT_EQ(JxSystemTrayIconTestAccess::noTrayLogs(&icon), 1);
    icon.hide(); // not shown: nothing
    EXPECT_FALSE(icon.isShown());
    EXPECT_EQ(icon.className(), JxString("JxSystemTrayIcon"));
}

} // namespace
} // namespace jx
