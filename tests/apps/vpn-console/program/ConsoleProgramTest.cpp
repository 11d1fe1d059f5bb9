// TarnelVpnConsole itself on the private Xvfb, against the fake agent and the fake tray
// manager: which screen it shows when, the tray, quitting, and the previous run's report.
#include "ConsoleProgramHarness.h"

#include "../PrivateObjectFolder.h"
#include "../helpers/FakeAgentDriver.h"
#include "core/gui/common/JxContrast.h"
#include "core/gui/common/JxFakeTrayManager.h"
#include "core/os/ObjectNames.h"
#include "support/JxCrashLogCheck.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace jx::test {
namespace {

using Clock = std::chrono::steady_clock;
using test::textContrast;

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

bool isSignIn(const ShownWindow& w) { return w.width == 440 && w.height == 530; }
bool isConnecting(const ShownWindow& w) { return w.width == 340 && w.height == 300; }
bool isMain(const ShownWindow& w) { return w.name == "TARNEL VPN Console" && w.width == 1260; }

class TarnelVpnConsoleTest : public ConsoleProgramTest {
protected:
    void SetUp() override
    {
        objects_ = std::make_unique<PrivateObjectFolder>();
        ConsoleProgramTest::SetUp();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_TRUE(workFolderEmpty()) << "the console wrote into its working folder";
        }
        ConsoleProgramTest::TearDown();
        agent.reset();
        objects_.reset();
    }
    void startAgent(bool signedIn)
    {
        agent = std::make_unique<FakeAgentDriver>();
        if (signedIn)
            ASSERT_TRUE(agent->start({"--state", FakeAgentDriver::dataFile("agent-ready.json"), "--password", "demo"}));
        else
            ASSERT_TRUE(agent->start({"--password", "demo"}));
    }
    // Any pixel of the rectangle within tolerance of the colour.
    bool regionHas(int x0, int y0, int w, int h, int r, int g, int b)
    {
        for (int y = y0; y < y0 + h; y += 2)
            for (int x = x0; x < x0 + w; x += 2)
                if (near(pixelAt(x, y), r, g, b))
                    return true;
        return false;
    }
    bool reportShown(const char* title)
    {
        return !windows(title).empty();
    }
    // Waits until the report box shows its blue OK button, then clicks it. A message box
    // takes no Enter: only its buttons, Escape and the window's close end it.
    bool closeReportWithOk(const ShownWindow& box)
    {
        // The button row is the last 56 pixels, inset 18; OK (90 x 34) sits 4 pixels from
        // its right and top edges.
        const int okX = box.x + box.width - 18 - 4 - 45, okY = box.y + box.height - 56 + 4 + 17;
        raiseWindow(box.id); // a screen opened since (a dialog of its own) may cover it
        if (!waitUntil([&] { return near(pixelAt(okX, okY), 37, 99, 235); })) {
            ADD_FAILURE() << "the report box was never painted";
            return false;
        }
        clickAt(okX, okY);
        return true;
    }
    // Waits until the report box of this title shows its blue OK button, and gives the
    // box as it is then: sized to its texts once they are set.
    bool waitForPaintedReport(const char* title, ShownWindow& box)
    {
        return waitUntil([&] {
            const std::vector<ShownWindow> now = windows(title);
            if (now.empty())
                return false;
            box = now.front();
            return near(pixelAt(box.x + box.width - 26, box.y + box.height - 56 + 21), 37, 99, 235);
        });
    }
    // With the tray and a signed-out agent (password "demo"), in the background: up to its
    // painted sign-in dialog.
    void startAtSignIn(ShownWindow& signIn)
    {
        ASSERT_TRUE(startTray());
        agent = std::make_unique<FakeAgentDriver>();
        ASSERT_TRUE(
            agent->start({"--state", FakeAgentDriver::dataFile("agent-signed-out.json"), "--password", "demo"}));
        ASSERT_TRUE(launch({"--background"}));
        ASSERT_TRUE(waitForWindow(isSignIn, signIn)) << consoleOutput();
        ASSERT_TRUE(waitUntil([&] { return regionHas(signIn.x, signIn.y + 50, 30, 200, 10, 22, 30); }));
    }
    // Types the operator's e-mail and the password into their fields, then "Sign In".
    void signInAs(const ShownWindow& signIn, const std::string& password)
    {
        clickAt(signIn.x + 219, signIn.y + 303); // the e-mail field
        typeText("operator@tarnel.example");
        clickAt(signIn.x + 219, signIn.y + 386); // the password field
        typeText(password);
        clickAt(signIn.x + 219, signIn.y + 453); // "Sign In"
    }
    // With the tray and a signed-in agent, in the background: up to the main window with
    // its icon docked.
    void startSignedInWithTray(ShownWindow& main)
    {
        ASSERT_TRUE(startTray());
        startAgent(true);
        ASSERT_TRUE(launch({"--background"}));
        ASSERT_TRUE(waitForWindow(isMain, main)) << consoleOutput();
        ASSERT_TRUE(waitForDockedIcon());
    }
    // Closing the main window only hides it; a double click on the icon brings it back.
    void hideToTrayAndBack(ShownWindow& main)
    {
        closeWindow(main.id);
        ASSERT_TRUE(waitUntil([&] { return windows("TARNEL VPN Console").empty(); }));
        EXPECT_EQ(waitForExit(300), -1) << "closing only hides";
        doubleClickAt(trayIconX(), trayIconY());
        ASSERT_TRUE(waitForWindow(isMain, main));
    }
    // With the tray and a signed-in agent, the start after a crash, up to its report box.
    void startAfterACrash(ShownWindow& box)
    {
        ASSERT_TRUE(startTray());
        ASSERT_TRUE(launch({"--crash-test"}));
        EXPECT_GE(waitForExit(), 128);
        startAgent(true);
        ASSERT_TRUE(launch({}));
        ASSERT_TRUE(
            waitForWindow([](const ShownWindow& w) { return w.name == "TARNEL VPN Console crash report"; }, box))
            << consoleOutput();
    }
    // The console has done its start-up once its tray icon is docked (the last step).
    bool waitForDockedIcon() { return waitUntil([&] { return tray() != nullptr && tray()->current() == 1; }); }

    std::unique_ptr<FakeAgentDriver> agent;

private:
    std::unique_ptr<PrivateObjectFolder> objects_;
};

TEST_F(TarnelVpnConsoleTest, InBackgroundTheSignInDialogComesAtOnceCentred)
{
    ASSERT_TRUE(startTray());
    startAgent(false);
    const auto launched = Clock::now();
    ASSERT_TRUE(launch({"--background"}));
    // Timed from the icon's docking, 400 ms after the console's timers start (a sign-in
    // before it waited for nothing): a slow process start (the sanitizers on two busy
    // cores) is no wait of the console's.
    ASSERT_TRUE(waitForDockedIcon()) << consoleOutput();
    const auto docked = Clock::now();
    ShownWindow signIn;
    ASSERT_TRUE(waitForWindow(isSignIn, signIn)) << consoleOutput();
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // The probe's first run, without the start-up wait on top.
    EXPECT_LT(ms(Clock::now() - docked), scaledMs(3000 - 400 + 3500))
        << "docked " << ms(docked - launched) << " ms after the launch";
    EXPECT_EQ(signIn.x, (kScreenWidth - 440) / 2);
    EXPECT_EQ(signIn.y, (kScreenHeight - 530) / 2);
    // Painted once its window is up: the dark page of the form.
    EXPECT_TRUE(waitUntil([&] { return regionHas(signIn.x, signIn.y + 50, 30, 200, 10, 22, 30); }))
        << "the dialog's background";
    EXPECT_TRUE(regionHas(signIn.x + 28, signIn.y + 380, 384, 130, 220, 154, 84)) << "the accent bar";
    // The face reaches every edge and corner; its texts stand out from it.
    for (const auto& [dx, dy] : {std::pair{0, 0}, {439, 0}, {0, 529}, {439, 529}, {220, 529}}) {
        const std::uint32_t p = pixelAt(signIn.x + dx, signIn.y + dy);
        EXPECT_TRUE(near(p, 10, 22, 30, 2) || near(p, 12, 24, 32, 2)) << dx << "," << dy << ": " << std::hex << p;
    }
    const auto screen = [&](int x, int y) { return pixelAt(x, y); };
    EXPECT_GE(textContrast(screen, {signIn.x + 28, signIn.y + 72, 120, 28}), 4.5) << "the heading";
    EXPECT_GE(textContrast(screen, {signIn.x + 28, signIn.y + 480, 200, 18}), 4.5) << "the status line";
    ASSERT_TRUE(waitForDockedIcon());
    EXPECT_FALSE(reportShown("TARNEL VPN Console crash report"));
    EXPECT_FALSE(reportShown("TARNEL VPN Console startup failure"));
    EXPECT_TRUE(screenshot("background.png"));
}

TEST_F(TarnelVpnConsoleTest, WithoutBackgroundTheConnectingDialogWaitsBeforeSignIn)
{
    ASSERT_TRUE(startTray());
    startAgent(false);
    const auto started = Clock::now();
    ASSERT_TRUE(launch({}));
    ShownWindow connecting;
    ASSERT_TRUE(waitForWindow(isConnecting, connecting)) << consoleOutput();
    EXPECT_EQ(connecting.x, (kScreenWidth - 340) / 2);
    // The console's icon, and WM_HINTS that take input, on both dialogs: read at once,
    // as the connecting dialog goes when the sign-in comes (a slow build is near that).
    const auto expectIconAndHints = [&](const ShownWindow& w) {
        const std::string icon = xprop(w.id, "_NET_WM_ICON"), hints = xprop(w.id, "WM_HINTS");
        EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
        EXPECT_NE(hints.find("accepts input or input focus: True"), std::string::npos) << hints;
        EXPECT_NE(hints.find("Initial state is Normal State"), std::string::npos) << hints;
        EXPECT_NE(hints.find("bitmap id # to use for icon"), std::string::npos) << hints;
    };
    expectIconAndHints(connecting);
    EXPECT_TRUE(screenshot("connecting-first.png"));
    EXPECT_TRUE(waitUntil([&] { return regionHas(connecting.x + 90, connecting.y + 40, 160, 160, 220, 154, 84); }))
        << "the amber ring";
    EXPECT_TRUE(screenshot("connecting.png"));
    // Its own dark face (not the window's light clear colour) under a readable text.
    EXPECT_LT(test::relativeLuminance(pixelAt(connecting.x + 170, connecting.y + 12)), 0.05);
    EXPECT_GE(textContrast([&](int x, int y) { return pixelAt(x, y); }, {connecting.x + 20, connecting.y + 200, 300, 80}),
              4.5);
    ShownWindow signIn;
    ASSERT_TRUE(waitForWindow(isSignIn, signIn));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count(), 3900);
    expectIconAndHints(signIn);
    for (const ShownWindow& w : windows())
        EXPECT_FALSE(isConnecting(w)) << "the connecting dialog went";
}

// Typed as a user types: the fake agent takes "demo", publishes the session, and the
// main window comes with the "VPNs" page, its lists from an agent that had them before
// the sign-in.
TEST_F(TarnelVpnConsoleTest, ASignInTypedReachesTheMainWindow)
{
    ShownWindow signIn;
    ASSERT_NO_FATAL_FAILURE(startAtSignIn(signIn));
    signInAs(signIn, "demo");
    std::string call;
    ASSERT_TRUE(agent->waitForLine("call loginUser TarnelVpnConsole", call)) << consoleOutput();
    EXPECT_NE(call.find("operator@tarnel.example"), std::string::npos) << call;
    EXPECT_NE(call.find("\"matches\": true"), std::string::npos) << call;
    ShownWindow main;
    ASSERT_TRUE(waitForWindow(isMain, main));
    EXPECT_TRUE(waitUntil([&] { return windows().size() == 2; })) << describeWindows(); // the window and the icon
    // The "VPNs" page's fills, each probed beside its glyph or knob, never on it; the
    // lists come after the window, so each waits until painted. Every pixel of the strip
    // is read: the card's border is one pixel wide.
    const auto stripHas = [&](int x0, int y0, int w, int h, int r, int g, int b) {
        for (int y = main.y + y0; y < main.y + y0 + h; ++y)
            for (int x = main.x + x0; x < main.x + x0 + w; ++x)
                if (near(pixelAt(x, y), r, g, b))
                    return true;
        return false;
    };
    struct Probe {
        const char* what;
        int x, y, w, h, r, g, b;
    };
    const Probe probes[] = {
        {"the selected card's left border", 18, 175, 9, 20, 220, 154, 84},
        {"the selected card's top border", 60, 154, 1, 9, 220, 154, 84},
        {"the active lock's fill left of its glyph", 275, 165, 5, 35, 46, 120, 78},
        {"the enabled switch's track left of its knob", 1188, 206, 10, 12, 76, 154, 230},
        {"the status bar's green light", 1234, 798, 20, 18, 74, 165, 132},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(waitUntil([&] { return stripHas(p.x, p.y, p.w, p.h, p.r, p.g, p.b); }, 20000));
    }
    // Only the selected card has the amber border: the next one's edge has none.
    EXPECT_FALSE(stripHas(18, 230, 9, 20, 220, 154, 84)) << "an unselected card's border";
    EXPECT_TRUE(screenshot("signed-in.png"));
}

// A wrong password: the form comes back with "Invalid credentials", and what the
// operator types next, without a click, is the new password.
TEST_F(TarnelVpnConsoleTest, ARefusedSignInLeavesThePasswordFieldFocused)
{
    ShownWindow signIn;
    ASSERT_NO_FATAL_FAILURE(startAtSignIn(signIn));
    signInAs(signIn, "wrong");
    std::string call;
    ASSERT_TRUE(agent->waitForLine("call loginUser TarnelVpnConsole", call)) << consoleOutput();
    ASSERT_NE(call.find("\"matches\": false"), std::string::npos) << call;
    // The status line in the error tone: the form is back.
    ASSERT_TRUE(waitForWindow(isSignIn, signIn));
    ASSERT_TRUE(waitUntil([&] { return regionHas(signIn.x + 28, signIn.y + 478, 200, 22, 248, 214, 214); }))
        << "no \"Invalid credentials\"";
    typeText("demo");
    clickAt(signIn.x + 219, signIn.y + 453);
    ASSERT_TRUE(agent->waitForLine("call loginUser TarnelVpnConsole", call)) << consoleOutput();
    EXPECT_NE(call.find("\"matches\": true"), std::string::npos) << "the second password went elsewhere: " << call;
    ShownWindow main;
    EXPECT_TRUE(waitForWindow(isMain, main));
}

TEST_F(TarnelVpnConsoleTest, CloseHidesDoubleClickShowsQuitEndsWithTheIcon)
{
    ShownWindow main;
    ASSERT_NO_FATAL_FAILURE(startSignedInWithTray(main));
    ASSERT_NO_FATAL_FAILURE(hideToTrayAndBack(main));
    EXPECT_TRUE(screenshot("shown-again.png"));
    ASSERT_TRUE(chooseTrayQuit());
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(waitUntil([&] { return tray()->current() == 0; }));
}

// A tray panel started after the console, as under trayer: the icon docks at the size
// it asks for, and from then on closing the window hides it there. The windows say
// whose they are, carry the console's icon and publish the smallest size that fits.
TEST_F(TarnelVpnConsoleTest, ATrayStartedAfterTheConsoleDocksItsIconAtItsSize)
{
    startAgent(true);
    ASSERT_TRUE(launch({"--background"}));
    ShownWindow main;
    ASSERT_TRUE(waitForWindow(isMain, main)) << consoleOutput();
    ASSERT_TRUE(waitUntil([&] { return consoleOutput().find("no system tray") != std::string::npos; }))
        << consoleOutput();
    ASSERT_TRUE(startTray());
    ASSERT_TRUE(waitForDockedIcon()) << consoleOutput();
    EXPECT_EQ(windowSize(tray()->lastIcon()), (std::pair{FakeTrayManager::kIconSide, FakeTrayManager::kIconSide}));
    EXPECT_NE(xprop(tray()->lastIcon(), "WM_CLASS").find("\"TarnelVpnConsole\", \"TarnelVpnConsole\""),
              std::string::npos);

    const std::string wmClass = xprop(main.id, "WM_CLASS");
    if (wmClass.empty())
        GTEST_SKIP() << "xprop is not available";
    EXPECT_NE(wmClass.find("\"TarnelVpnConsole\", \"TarnelVpnConsole\""), std::string::npos) << wmClass;
    EXPECT_NE(xprop(main.id, "_NET_WM_PID").find("= "), std::string::npos);
    EXPECT_NE(xprop(main.id, "_NET_WM_ICON").find("Icon (32 x 32):"), std::string::npos);
    const std::string hints = xprop(main.id, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 720 by 520"), std::string::npos) << hints;

    ASSERT_NO_FATAL_FAILURE(hideToTrayAndBack(main)) << "hidden in the tray it came to";
    ASSERT_TRUE(chooseTrayQuit());
    EXPECT_EQ(waitForExit(), 0);
}

// What the tray's menu and the About box paint reaches 4.5:1 against what is behind it:
// the menu's two rows (the first under the pointer, highlighted) and the About box's
// rows, muted ones too, its caption and its button.
TEST_F(TarnelVpnConsoleTest, TheTrayMenuAndTheAboutBoxAreReadable)
{
    ShownWindow main;
    ASSERT_NO_FATAL_FAILURE(startSignedInWithTray(main));
    const auto screen = [&](int x, int y) { return pixelAt(x, y); };

    ShownWindow menu;
    ASSERT_TRUE(openTrayMenu(menu));
    // Padding 6, "Show" (28), the separator (9), "Quit" (28); the text 14 in.
    const ContrastArea show{menu.x + 14, menu.y + 6 + 4, menu.width - 28, 20};
    const ContrastArea quit{menu.x + 14, menu.y + 6 + 28 + 9 + 4, menu.width - 28, 20};
    moveTo(menu.x + menu.width - 20, menu.y + 6 + 14);
    // Tinted, and both rows' texts painted: a menu mapped before its first paint passes
    // the tint check alone.
    ASSERT_TRUE(waitUntil([&] {
        return !near(pixelAt(menu.x + menu.width - 20, menu.y + 6 + 2), 255, 255, 255, 0) &&
               textContrast(screen, show) > 1.5 && textContrast(screen, quit) > 1.5;
    })) << "the row under the pointer is tinted";
    EXPECT_GE(textContrast(screen, show), 4.5) << "the highlighted row";
    EXPECT_GE(textContrast(screen, quit), 4.5);
    pressKey("Escape");
    ASSERT_TRUE(waitUntil([&] {
        for (const ShownWindow& w : windows())
            if (w.id == menu.id)
                return false;
        return true;
    }));

    // "?" at the menu bar's right end, its one row "About..." in the list under it.
    clickAt(main.x + main.width - 31, main.y + 14);
    ASSERT_TRUE(waitUntil([&] { return near(pixelAt(main.x + main.width - 30, main.y + 47), 255, 255, 255); }));
    clickAt(main.x + main.width - 140, main.y + 47);
    ShownWindow about;
    ASSERT_TRUE(waitForWindow([](const ShownWindow& w) { return w.name == "About JxStack"; }, about));
    // The text view's rows of 20 from 28 down, 30 in; the button bar's last 46 pixels.
    ASSERT_TRUE(waitUntil([&] { return textContrast(screen, {about.x + 30, about.y + 68, 380, 60}) > 1.5; }))
        << "the About box was never painted";
    const struct {
        const char* what;
        ContrastArea area;
    } rows[] = {
        {"the version row (muted)", {about.x + 30, about.y + 28, 380, 20}},
        {"the description", {about.x + 30, about.y + 68, 380, 60}},
        {"the feature list", {about.x + 30, about.y + 168, 380, 100}},
        {"the credit (muted)", {about.x + 30, about.y + 308, 380, 40}},
        {"the licence caption", {about.x + 26, about.y + about.height - 46, 130, 24}},
        {"the Close button", {about.x + about.width - 100, about.y + about.height - 42, 80, 24}},
    };
    for (const auto& row : rows)
        EXPECT_GE(textContrast(screen, row.area), 4.5) << row.what;
    closeWindow(about.id);
    ASSERT_TRUE(waitUntil([&] { return windows("About JxStack").empty(); }));
    ASSERT_TRUE(chooseTrayQuit());
    EXPECT_EQ(waitForExit(), 0);
}

TEST_F(TarnelVpnConsoleTest, WithoutATrayClosingQuits)
{
    startAgent(true);
    ASSERT_TRUE(launch({"--background"}));
    ShownWindow main;
    ASSERT_TRUE(waitForWindow(isMain, main)) << consoleOutput();
    closeWindow(main.id);
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_NE(consoleOutput().find("closing the window quits the console"), std::string::npos) << consoleOutput();
}

TEST_F(TarnelVpnConsoleTest, AKilledAgentBringsTheConnectingDialogAndItsReturnTheMainWindow)
{
    ASSERT_TRUE(startTray());
    startAgent(true);
    ASSERT_TRUE(launch({"--background"}));
    ShownWindow main;
    ASSERT_TRUE(waitForWindow(isMain, main)) << consoleOutput();
    ASSERT_TRUE(agent->killAndReap());
    ShownWindow connecting;
    ASSERT_TRUE(waitForWindow(isConnecting, connecting));
    EXPECT_TRUE(windows("TARNEL VPN Console").empty());
    startAgent(true);
    ASSERT_TRUE(waitForWindow(isMain, main));
    EXPECT_TRUE(screenshot("back-again.png"));
}

// A SIGTERM ends the console as a quit does: it closes what it holds, and the files of
// objects that nobody else holds go with it, its notify event first of all.
TEST_F(TarnelVpnConsoleTest, ASigtermLeavesNoObjectOfTheConsoleBehind)
{
    auto objects = [] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(os::objectFolderPath()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const bool withAgent : {false, true}) {
        SCOPED_TRACE(withAgent ? "with the agent" : "alone");
        if (withAgent)
            startAgent(true);
        ASSERT_TRUE(launch({"--background"}));
        ShownWindow main;
        if (withAgent) { // connected: its subscriptions and calls are made
            ASSERT_TRUE(waitForWindow(isMain, main)) << consoleOutput();
        }
        const std::string notify = "jx_ipc_notify_" + std::to_string(pid());
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<std::string> names = objects();
            return std::find(names.begin(), names.end(), notify) != names.end();
        })) << "the console never watched its notify event";
        ASSERT_EQ(::kill(pid(), SIGTERM), 0);
        EXPECT_EQ(waitForExit(), 0) << consoleOutput();
        const std::vector<std::string> left = objects();
        EXPECT_EQ(std::find(left.begin(), left.end(), notify), left.end()) << notify << " left behind";
        if (!withAgent) {
            EXPECT_EQ(left, std::vector<std::string>{".lock"}) << "the console held these alone";
        }
    }
}

// An object folder that the IPC layer refuses is told once, as an error line (stderr)
// that names the folder and why, before the start fails.
TEST_F(TarnelVpnConsoleTest, ARefusedObjectFolderIsToldOnceWithItsReason)
{
    const std::string open = folder() + "/open-to-others";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0); // whatever the umask left
    ASSERT_TRUE(launch({"--background"}, {"JX_OS_OBJECT_DIR=" + open}));
    EXPECT_EQ(waitForExit(), 1) << consoleOutput();
    const std::string output = consoleOutput();
    const std::string reason = "object folder " + open + " is refused: it is open to other users";
    std::size_t lines = 0;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.find(reason) == std::string::npos)
            continue;
        ++lines;
        EXPECT_NE(line.find("[ERROR] [jx.console.program] no agent can be reached: " + reason), std::string::npos)
            << line;
        EXPECT_NE(line.find("with mode 0755"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 1u) << output;
}

// A crash leaves its record; the next start shows it until closed with OK; the start
// after that shows nothing.
TEST_F(TarnelVpnConsoleTest, ACrashIsReportedOnceAtTheNextStart)
{
    ASSERT_TRUE(startTray());
    ASSERT_TRUE(launch({"--crash-test"}));
    EXPECT_GE(waitForExit(), 128);
    EXPECT_NE(crashFolderEntries().find("last_crash.txt"), std::string::npos) << crashFolderEntries();

    ASSERT_TRUE(launch({}));
    ShownWindow box;
    ASSERT_TRUE(waitForWindow([](const ShownWindow& w) { return w.name == "TARNEL VPN Console crash report"; }, box))
        << consoleOutput();
    ASSERT_TRUE(closeReportWithOk(box));
    EXPECT_TRUE(screenshot("crash-report.png"));
    ASSERT_TRUE(waitUntil([&] { return windows("TARNEL VPN Console crash report").empty(); }))
        << describeWindows() << consoleOutput();
    ASSERT_TRUE(waitForDockedIcon());
    ASSERT_TRUE(chooseTrayQuit());
    ASSERT_EQ(waitForExit(), 0);

    ASSERT_TRUE(launch({}));
    ShownWindow connecting;
    ASSERT_TRUE(waitForWindow(isConnecting, connecting));
    ASSERT_TRUE(waitForDockedIcon());
    EXPECT_FALSE(reportShown("TARNEL VPN Console crash report"));
}

// The self-test's crash log names the console's own frames and its thread.
TEST_F(TarnelVpnConsoleTest, TheCrashTestsLogNamesItsFramesAndThread)
{
    ASSERT_TRUE(launch({"--crash-test"}));
    EXPECT_GE(waitForExit(), 128);
    const std::string log = crashReportText(".log");
    // The kernel keeps 15 bytes of a thread's name.
    EXPECT_EQ(forcedCrashLogProblems(log, crashReportText(".dmp"), "TarnelVpnConsol", true), "") << log;
}

// Quitting while the box is open does not count as seen.
TEST_F(TarnelVpnConsoleTest, AReportLeftOpenComesAgain)
{
    ASSERT_TRUE(startTray());
    ASSERT_TRUE(launch({"--crash-test"}));
    EXPECT_GE(waitForExit(), 128);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(launch({}));
        ShownWindow box;
        ASSERT_TRUE(waitForWindow([](const ShownWindow& w) { return w.name == "TARNEL VPN Console crash report"; },
                                  box))
            << consoleOutput();
        ASSERT_TRUE(waitForDockedIcon());
        ASSERT_TRUE(chooseTrayQuit());
        ASSERT_EQ(waitForExit(), 0);
        ASSERT_TRUE(waitUntil([&] { return tray()->current() == 0; }));
    }
}

TEST_F(TarnelVpnConsoleTest, AStartWithoutADisplayIsReportedAtTheNextStart)
{
    ASSERT_TRUE(launch({}, {"DISPLAY="}));
    EXPECT_EQ(waitForExit(), 1) << consoleOutput();
    EXPECT_NE(consoleOutput().find("No platform integration available: x11: DISPLAY is not set"), std::string::npos)
        << "stderr says what the report will: " << consoleOutput();
    EXPECT_NE(crashFolderEntries().find("last_startup_failure.txt"), std::string::npos) << crashFolderEntries();
    ASSERT_TRUE(launch({}));
    ShownWindow box;
    ASSERT_TRUE(
        waitForWindow([](const ShownWindow& w) { return w.name == "TARNEL VPN Console startup failure"; }, box))
        << consoleOutput();
    ASSERT_TRUE(waitForPaintedReport("TARNEL VPN Console startup failure", box))
        << "the box's OK button was never painted";
    EXPECT_TRUE(screenshot("startup-failure.png"));

    // Its details (time, stage, the reason, the log's long path with no blank in it) in
    // the text column under the headline: each row above the button row and readable.
    const ScreenArea shot = grabArea(box.x, box.y, box.width, box.height);
    ASSERT_FALSE(shot.pixels.empty());
    const int textLeft = box.x + 18 + 54, textRight = box.x + box.width - 18;
    const int buttonTop = box.y + box.height - 56 + 4, okLeft = box.x + box.width - 18 - 4 - 90;
    const std::uint32_t paper = shot.at(box.x + 8, box.y + box.height / 2);
    std::vector<std::pair<int, int>> rows; // [top, bottom) of each band of ink
    for (int y = box.y + 18 + 64; y < box.y + box.height - 2; ++y) {
        bool ink = false;
        for (int x = textLeft; x < (y < buttonTop ? textRight : okLeft) && !ink; ++x)
            ink = !near(shot.at(x, y), int(paper >> 16), int((paper >> 8) & 0xFF), int(paper & 0xFF), 24);
        if (ink && !rows.empty() && rows.back().second == y)
            rows.back().second = y + 1;
        else if (ink)
            rows.emplace_back(y, y + 1);
    }
    EXPECT_LT(box.height, kScreenHeight) << "not held to the screen's height, so no row left out";
    ASSERT_GE(rows.size(), 6u) << "four lines, the reason and the path over several rows";
    EXPECT_LE(rows.back().second, buttonTop) << "the last row ends above the button row";
    const auto pixel = [&](int x, int y) { return shot.at(x, y); };
    for (const auto& [top, bottom] : rows) {
        SCOPED_TRACE(top - box.y);
        EXPECT_GE(textContrast(pixel, {textLeft, top, textRight - textLeft, bottom - top}), 4.5);
    }
}

// The box is transient for the main window and stays above it, whole on the screen and
// covered by nothing, its headline wrapped whole and its texts readable; hidden to the
// tray and shown again, the main window comes back under it.
TEST_F(TarnelVpnConsoleTest, AReportBoxIsAboveTheMainWindowAndItsHeadlineWhole)
{
    ShownWindow box;
    ASSERT_NO_FATAL_FAILURE(startAfterACrash(box));
    ShownWindow main;
    ASSERT_TRUE(waitForWindow(isMain, main)) << consoleOutput();
    ASSERT_TRUE(waitForDockedIcon());
    const std::string transient = xprop(box.id, "WM_TRANSIENT_FOR");
    if (transient.empty())
        GTEST_SKIP() << "xprop is not available";
    char mainId[32];
    std::snprintf(mainId, sizeof mainId, "0x%lx", main.id);
    EXPECT_NE(transient.find(mainId), std::string::npos) << transient << " main " << mainId;
    // Above the main window and under no other window, inside the screen.
    const auto boxOnTop = [&] {
        const std::vector<ShownWindow> shown = windows();
        int boxAt = -1, mainAt = -1;
        for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
            boxAt = shown[static_cast<std::size_t>(i)].id == box.id ? i : boxAt;
            mainAt = shown[static_cast<std::size_t>(i)].id == main.id ? i : mainAt;
        }
        if (boxAt < 0 || mainAt < 0 || boxAt < mainAt)
            return false;
        for (std::size_t i = static_cast<std::size_t>(boxAt) + 1; i < shown.size(); ++i) {
            const ShownWindow& w = shown[i];
            if (w.x < box.x + box.width && box.x < w.x + w.width && w.y < box.y + box.height && box.y < w.y + w.height)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(boxOnTop)) << describeWindows();
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, kScreenWidth);
    EXPECT_LE(box.y + box.height, kScreenHeight);
    // The headline beside the icon (the content inset 18, the text 54 right of it, up to
    // 18 from the right): two lines of ink, none against the right edge where a cut
    // headline would end, and readable, as the details under it are.
    ASSERT_TRUE(waitForPaintedReport("TARNEL VPN Console crash report", box))
        << "the box's OK button was never painted";
    // No window manager places it: it centres itself over the window it is kept above.
    EXPECT_NEAR(box.x + box.width / 2, main.x + main.width / 2, 2) << describeWindows();
    EXPECT_NEAR(box.y + box.height / 2, main.y + main.height / 2, 2) << describeWindows();
    const int textLeft = box.x + 18 + 54, textRight = box.x + box.width - 18, top = box.y + 18;
    const std::uint32_t paper = pixelAt(textRight - 2, top + 2);
    const auto inkIn = [&](int x0, int x1, int y0, int y1) {
        int rows = 0;
        for (int y = y0; y < y1; ++y) {
            bool ink = false;
            for (int x = x0; x < x1 && !ink; ++x)
                ink = !near(pixelAt(x, y), int(paper >> 16), int((paper >> 8) & 0xFF), int(paper & 0xFF), 24);
            rows += ink ? 1 : 0;
        }
        return rows;
    };
    EXPECT_GT(inkIn(textLeft, textRight, top, top + 20), 4) << "the headline's first line";
    EXPECT_GT(inkIn(textLeft, textRight, top + 20, top + 40), 4) << "the rest of it, wrapped";
    EXPECT_EQ(inkIn(textRight - 12, textRight, top, top + 40), 0) << "nothing runs into the right edge";
    const auto screen = [&](int x, int y) { return pixelAt(x, y); };
    EXPECT_GE(textContrast(screen, {textLeft, top, textRight - textLeft, 40}), 4.5) << "the headline";
    EXPECT_GE(textContrast(screen, {textLeft, top + 64, textRight - textLeft, 60}), 4.5) << "the details";
    // OK (90 x 34) 4 pixels in from the button row's right and top edges.
    const ContrastArea ok{box.x + box.width - 18 - 4 - 90 + 4, box.y + box.height - 56 + 4 + 4, 82, 26};
    EXPECT_GE(textContrast(screen, ok), 4.5) << "OK on its button";

    ASSERT_NO_FATAL_FAILURE(hideToTrayAndBack(main));
    EXPECT_TRUE(waitUntil(boxOnTop)) << "the main window shown again comes under it\n" << describeWindows();
    ASSERT_TRUE(closeReportWithOk(box));
}

// Under a window manager (openbox) the report box is a modal dialog of the main window,
// in the task list, and a click on the main window leaves it on top; once it is closed,
// the first click on "Session" opens its menu.
TEST_F(TarnelVpnConsoleTest, UnderAWindowManagerTheReportBoxStaysAboveItsWindow)
{
    ASSERT_TRUE(startTray());
    if (!startWindowManager())
        GTEST_SKIP() << "openbox is not available";
    ASSERT_TRUE(launch({"--crash-test"}));
    EXPECT_GE(waitForExit(), 128);
    startAgent(true);
    ASSERT_TRUE(launch({}));
    XWindowId boxId = 0, mainId = 0;
    ASSERT_TRUE(waitUntil([&] {
        boxId = mainId = 0;
        for (XWindowId id : managedStacking()) {
            const std::string title = clientWindow(id).name;
            boxId = title == "TARNEL VPN Console crash report" ? id : boxId;
            mainId = title == "TARNEL VPN Console" ? id : mainId;
        }
        return boxId != 0 && mainId != 0;
    })) << consoleOutput();
    const auto boxAboveMain = [&] {
        const std::vector<XWindowId> order = managedStacking();
        const auto box = std::find(order.begin(), order.end(), boxId);
        const auto main = std::find(order.begin(), order.end(), mainId);
        return box != order.end() && main != order.end() && box > main;
    };
    ASSERT_TRUE(waitUntil(boxAboveMain));
    const std::string type = xprop(boxId, "_NET_WM_WINDOW_TYPE");
    if (type.empty())
        GTEST_SKIP() << "xprop is not available";
    const std::string state = xprop(boxId, "_NET_WM_STATE");
    EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << type;
    EXPECT_NE(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;
    EXPECT_EQ(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << "left out of the task list: " << state;

    // The main window's status bar, left of the box.
    const ShownWindow main = clientWindow(mainId), box = clientWindow(boxId);
    ASSERT_GT(main.width, 0);
    ASSERT_LT(main.x + 40, box.x);
    clickAt(main.x + 40, main.y + main.height - 8);
    ASSERT_TRUE(windowManagerCaughtUp());
    EXPECT_TRUE(boxAboveMain()) << "the click buried the box";
    ASSERT_TRUE(closeReportWithOk(box));
    // Then the first click on "Session" opens its menu, inside the window under its title.
    ASSERT_TRUE(waitUntil([&] { return !boxAboveMain(); })) << "the box is still managed";
    ASSERT_TRUE(windowManagerCaughtUp());
    const auto under = [&] { return grabArea(main.x + 1100, main.y + 30, 150, 60).pixels; };
    const std::vector<std::uint32_t> closed = under();
    clickAt(main.x + 1165, main.y + 14);
    EXPECT_TRUE(waitUntil([&] { return under() != closed; }, 10000)) << "the first click on Session opened no menu";
}

// Closing the report box hands the input back whole: the first click on "Session"
// opens its menu.
TEST_F(TarnelVpnConsoleTest, AfterTheReportBoxTheFirstClickOnSessionOpensItsMenu)
{
    ShownWindow box;
    ASSERT_NO_FATAL_FAILURE(startAfterACrash(box));
    ShownWindow main;
    ASSERT_TRUE(waitForWindow(isMain, main)) << consoleOutput();
    ASSERT_TRUE(waitForDockedIcon());
    ASSERT_TRUE(waitForPaintedReport("TARNEL VPN Console crash report", box));
    ASSERT_TRUE(closeReportWithOk(box));
    ASSERT_TRUE(waitUntil([&] { return !reportShown("TARNEL VPN Console crash report"); }));
    // The menu opens inside the window, under its title: what is painted there changes.
    const auto under = [&] { return grabArea(main.x + 1100, main.y + 30, 150, 60).pixels; };
    const std::vector<std::uint32_t> closed = under();
    ASSERT_FALSE(closed.empty());
    clickAt(main.x + 1165, main.y + 14); // "Session", right in the menu bar
    EXPECT_TRUE(waitUntil([&] { return under() != closed; }, 10000)) << "the first click opened no menu";
}

// The agent connects and the screen moves on while the report is up; closing the
// report leaves the screen the session calls for, not a stuck connecting dialog.
TEST_F(TarnelVpnConsoleTest, AReportLeftOpenWhileTheAgentConnectsEndsOnTheRightScreen)
{
    ShownWindow box;
    ASSERT_NO_FATAL_FAILURE(startAfterACrash(box));
    ShownWindow main;
    ASSERT_TRUE(waitForWindow(isMain, main)) << "the session is ready: the main window, report or not";
    // The box stays above the window that came after it (the tree lists bottom first).
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<ShownWindow> shown = windows();
        int boxAt = -1, mainAt = -1;
        for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
            boxAt = shown[static_cast<std::size_t>(i)].id == box.id ? i : boxAt;
            mainAt = isMain(shown[static_cast<std::size_t>(i)]) ? i : mainAt;
        }
        return boxAt > mainAt && mainAt >= 0;
    })) << describeWindows();
    ASSERT_TRUE(closeReportWithOk(box));
    ASSERT_TRUE(waitUntil([&] { return windows("TARNEL VPN Console crash report").empty(); }));
    ASSERT_TRUE(waitForWindow(isMain, main));
    EXPECT_TRUE(waitUntil([&] {
        for (const ShownWindow& w : windows())
            if (isConnecting(w) || isSignIn(w))
                return false;
        return true;
    }));
}

} // namespace
} // namespace jx::test
