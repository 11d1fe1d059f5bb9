// The previous run's report off-screen: shown by posted work once the loop runs, and its
// marker removed only when the user closed the box.
#include "vpn-console/ConsoleProgram.h"

#include "core/crash/JxCrashHandler.h"
#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/windows/JxMessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace jx {
namespace {

class PreviousRunReportTest : public test::OffscreenAppTest {
protected:
    void SetUp() override
    {
        // The crash folder lies under the state location: a private one for the run.
        const char* tmp = std::getenv("TMPDIR");
        ASSERT_NE(tmp, nullptr);
        ::setenv("XDG_STATE_HOME", (std::string(tmp) + "/state").c_str(), 1);
        crash::install("TarnelVpnConsole"); // names only: dumps stay off without JX_CRASH_DUMPS
        folder_ = crash::folder();
        ASSERT_FALSE(folder_.empty());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        OffscreenAppTest::SetUp();
    }
    void TearDown() override
    {
        OffscreenAppTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void writeMarker(const char* name, const char* text)
    {
        std::ofstream(folder_ + "/" + name) << text;
    }
    bool markerThere(const char* name) const { return std::filesystem::exists(folder_ + "/" + name); }

    std::string folder_;
};

TEST_F(PreviousRunReportTest, NothingToShowGivesNoBox)
{
    int closed = 0;
    EXPECT_EQ(showPreviousRunReport(nullptr, [&] { ++closed; }), nullptr);
    drain();
    EXPECT_EQ(closed, 0);
}

TEST_F(PreviousRunReportTest, TheBoxComesOnALaterTurnAndOnlyClosingItRemovesTheMarker)
{
    struct Case {
        const char* marker;
        const char* text;
        const char* title;
        int icon;
    } cases[] = {
        {"last_crash.txt", "time=20261216_061500\nlog=/tmp/crash.log\n", "TARNEL VPN Console crash report", 2},
        {"last_startup_failure.txt", "time=20261216_061500\nstage=opening\nmessage=no display\n",
         "TARNEL VPN Console startup failure", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeMarker(c.marker, c.text);
        int closed = 0;
        std::unique_ptr<JxMessageBox> box = showPreviousRunReport(nullptr, [&] { ++closed; });
        ASSERT_NE(box, nullptr);
        // Start-up goes on: the box waits on posted work, which needs the loop.
        EXPECT_EQ(box->presentation(), JxDialog::kHidden);
        ASSERT_TRUE(spinUntil([&] { return box->presentation() != JxDialog::kHidden; }));
        EXPECT_EQ(box->windowTitle(), c.title);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_TRUE(markerThere(c.marker)) << "shown is not seen";
        box->done(1);
        ASSERT_TRUE(spinUntil([&] { return closed == 1; }));
        EXPECT_FALSE(markerThere(c.marker));
        drain();
        EXPECT_EQ(closed, 1);
    }
}

// The details name the log by its whole path, which has no blank to wrap at: the box
// shows all of it, its last row above the buttons.
TEST_F(PreviousRunReportTest, TheDetailsAreShownWhole)
{
    const std::string log = "/dev/shm/jx-test-console-qrDyo9/tmp/console-program-pSnZ0p/state/JxCrashDumps/"
                            "TarnelVpnConsole/TarnelVpnConsole_startup_20261216_061500.log";
    writeMarker("last_startup_failure.txt",
                ("time=20261216_061500\nstage=opening\nmessage=No platform integration available: x11: DISPLAY is "
                 "not set\nlog=" + log + "\n").c_str());
    std::unique_ptr<JxMessageBox> box = showPreviousRunReport(nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(spinUntil([&] { return box->presentation() != JxDialog::kHidden; }));
    EXPECT_NE(box->informativeText().find(log), std::string::npos);
    JxLabel& details = *box->informativeLabel();
    EXPECT_EQ(details.text(), box->informativeText());
    const int bottom = box->contentWidget()->geometry().y + details.geometry().y +
                       details.textRows(details.text(), details.width(), 4000).height();
    EXPECT_LE(bottom, box->buttonBar()->geometry().y);
    box->done(1);
}

TEST_F(PreviousRunReportTest, ABoxNeverClosedComesAgain)
{
    writeMarker("last_crash.txt", "time=20261216_061500\ndump=/tmp/crash.dmp\n");
    int closed = 0;
    {
        std::unique_ptr<JxMessageBox> box = showPreviousRunReport(nullptr, [&] { ++closed; });
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(spinUntil([&] { return box->presentation() != JxDialog::kHidden; }));
    } // the console quit with the box open
    drain();
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(markerThere("last_crash.txt"));
    std::unique_ptr<JxMessageBox> again = showPreviousRunReport(nullptr, [&] { ++closed; });
    EXPECT_NE(again, nullptr);
}

} // namespace
} // namespace jx
