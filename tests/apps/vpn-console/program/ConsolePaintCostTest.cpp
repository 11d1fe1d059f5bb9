// What the console sends the X server while it only shows its connecting screen (no
// agent): the spinner's own square a frame, at the spinner's pace, then, once each frame
// was painted, only a copy of the server's own pixels a frame; and nothing at all while
// its window is unmapped. Counted on the server's side (RECORD), as work per frame
// and frames per second, so a busy test machine changes nothing but the pace.
#include "ConsoleProgramHarness.h"

#include "../PrivateObjectFolder.h"
#include "../helpers/FakeAgentDriver.h"
#include "XRequestCounter.h"
#include "core/gui/common/JxFakeTrayManager.h"
#include "core/gui/common/JxXvfb.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace jx::test {
namespace {

using Clock = std::chrono::steady_clock;

bool isConnectingDialog(const ShownWindow& w) { return w.width == 340 && w.height == 300; }
bool isMainWindow(const ShownWindow& w) { return w.name == "TARNEL VPN Console" && w.width == 1260; }

// The ring's square (112 at 96 dpi, scaled with the screen's) and what its glow and pens
// reach past it (2 x 8 + 8 a side).
constexpr std::uint64_t kSpinnerBytes = 180ull * 180ull * 4ull;
constexpr std::uint64_t kDialogBytes = 340ull * 300ull * 4ull;

class ConsolePaintCostTest : public ConsoleProgramTest {
protected:
    void SetUp() override
    {
        objects_ = std::make_unique<PrivateObjectFolder>();
        ConsoleProgramTest::SetUp();
    }
    void TearDown() override
    {
        ConsoleProgramTest::TearDown();
        agent.reset();
        objects_.reset();
    }
    bool ringShows(const ShownWindow& w)
    {
        const ScreenArea area = grabArea(w.x + 90, w.y + 40, 160, 160);
        for (std::uint32_t p : area.pixels)
            if (near(p, 220, 154, 84))
                return true;
        return false;
    }

    // Until the console has sent the server nothing for quietMs.
    bool waitForQuiet(const XRequestCounter& counter, int quietMs)
    {
        std::uint64_t last = counter.counts().requests;
        auto quietSince = Clock::now();
        return waitUntil([&] {
            const std::uint64_t now = counter.counts().requests;
            if (now != last) {
                last = now;
                quietSince = Clock::now();
            }
            return Clock::now() - quietSince >= std::chrono::milliseconds(quietMs);
        });
    }

    std::unique_ptr<FakeAgentDriver> agent;

private:
    std::unique_ptr<PrivateObjectFolder> objects_;
};

TEST_F(ConsolePaintCostTest, TheConnectingScreenSendsOnlyTheSpinnerAndNothingWhileUnmapped)
{
    ASSERT_TRUE(launch({}));
    ShownWindow connecting;
    ASSERT_TRUE(waitForWindow(isConnectingDialog, connecting)) << consoleOutput();
    ASSERT_TRUE(waitUntil([&] { return ringShows(connecting); })) << "the amber ring";

    XRequestCounter counter;
    ASSERT_TRUE(counter.start(xvfbDisplay(), connecting.id));
    const auto started = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return counter.counts().frames >= 60; })) << "the spinner turns";
    const XRequestCounter::Counts c = counter.counts();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    RecordProperty("frames_per_second", static_cast<int>(c.frames / seconds));
    RecordProperty("image_bytes_per_second", static_cast<int>(c.imageBytes / seconds));
    RecordProperty("request_bytes_per_second", static_cast<int>(c.requestBytes / seconds));
    // One rectangle a frame, the spinner's (not the dialog, nor the window behind it),
    // and the first time a frame shows, its copy for the server to keep.
    EXPECT_LE(c.imageRequests, 2 * c.frames + 2);
    EXPECT_LE(c.imageBytes, c.imageRequests * kSpinnerBytes) << c.imageBytes / c.imageRequests << " bytes a request";
    EXPECT_LT(c.imageBytes / c.frames, kDialogBytes / 2);
    // One shared image kept for the window, not a segment a frame.
    EXPECT_LE(c.segmentsAttached, 1u);
    // The pixels go through shared memory: the connection carries the requests only.
    EXPECT_LE(c.requestBytes, c.frames * 256) << c.requestBytes / c.frames << " request bytes a frame";
    // At most the spinner's own pace (a step every 18 ms), never more.
    EXPECT_LE(c.frames / seconds, 1000.0 / 18 * 1.15) << c.frames << " frames in " << seconds << " s";

    // Every frame of the ring painted once by now: each is put back from the server's
    // copy, one CopyArea of the square, with no pixels sent. Only a caption text shown
    // for the first time (the dots step every 320 ms, a status text may change) still
    // paints and sends its rectangle, with its copy for the server.
    const auto keptStarted = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return counter.counts().frames >= c.frames + 60; })) << "the spinner turns";
    const XRequestCounter::Counts k = counter.counts();
    const double keptSeconds = std::chrono::duration<double>(Clock::now() - keptStarted).count();
    const std::uint64_t frames = k.frames - c.frames, moves = k.moves - c.moves;
    const std::uint64_t sentRequests = (k.imageRequests - c.imageRequests) - moves;
    const std::uint64_t sentBytes = (k.imageBytes - c.imageBytes) - (k.movedBytes - c.movedBytes);
    RecordProperty("kept_frames_per_second", static_cast<int>(frames / keptSeconds));
    RecordProperty("kept_sent_bytes_per_second", static_cast<int>(sentBytes / keptSeconds));
    RecordProperty("kept_request_bytes_per_second", static_cast<int>((k.requestBytes - c.requestBytes) / keptSeconds));
    EXPECT_GE(moves * 10, frames * 9) << moves << " copies for " << frames << " frames";
    // The copies a tick hands over together, the server shows apart, each at its time.
    EXPECT_GE(frames * 10, moves * 8) << moves << " copies in " << frames << " frames";
    EXPECT_LE(sentBytes, frames * kSpinnerBytes / 10) << sentBytes << " bytes sent for " << frames << " frames";
    EXPECT_LE(k.imageBytes - c.imageBytes, (moves + sentRequests) * kSpinnerBytes);
    // A CopyArea is 28 bytes and the server's timed wait before one 32, a put 40 and the
    // wait for the server 4: nothing else goes.
    EXPECT_LE(k.requestBytes - c.requestBytes, moves * (28 + 32) + sentRequests * 48)
        << (k.requestBytes - c.requestBytes) / frames << " request bytes a frame";

    // Unmapped (as a window manager minimises it): once the console has seen it, no
    // request at all.
    setMapped(connecting.id, false);
    ASSERT_TRUE(waitForQuiet(counter, scaledMs(500))) << "the console goes quiet while unmapped";
    const XRequestCounter::Counts quiet = counter.counts();
    // A second of the spinner's pace would be some 55 frames.
    const auto quietStart = Clock::now();
    (void)waitUntil([&] { return counter.counts().requests != quiet.requests; }, scaledMs(1000));
    EXPECT_EQ(counter.counts().requests, quiet.requests)
        << "requests after " << std::chrono::duration<double>(Clock::now() - quietStart).count() << " s";

    // Mapped again: the spinner goes on.
    setMapped(connecting.id, true);
    EXPECT_TRUE(waitUntil([&] { return counter.counts().frames >= quiet.frames + 20; })) << "the spinner turns again";
}

// 200 log lines a second into the "Monitor" page: the lines share the frames (at most
// the frame clock's 60 a second, and 20 that move rows), the pixels go through the one
// kept image, and the rows that stay are moved on the server, not sent again: what is
// sent is about a row a line and a few rows a frame (the cursor's old row, the scroll
// bar). The moved rows show what a whole repaint of the log shows.
TEST_F(ConsolePaintCostTest, ALogFloodSendsItsNewRowsAndMovesTheRest)
{
    agent = std::make_unique<FakeAgentDriver>();
    ASSERT_TRUE(agent->start({"--state", FakeAgentDriver::dataFile("agent-ready.json"), "--password", "demo"}));
    ASSERT_TRUE(launch({"--background"}));
    ShownWindow main;
    ASSERT_TRUE(waitForWindow(isMainWindow, main)) << consoleOutput();
    clickAt(main.x + 186, main.y + 49); // the "Monitor" tab
    const auto flood = [&](const std::string& tag, int lines) {
        const auto started = Clock::now();
        for (int i = 0; i < lines; ++i) {
            if (!agent->publish("logLine", "[\"" + tag + " line " + std::to_string(i) + " tunnel 10.44.0.1 ok\"]"))
                return false;
            std::this_thread::sleep_until(started + std::chrono::microseconds(5000) * (i + 1)); // 200 a second
        }
        return true;
    };
    // Past a view of rows and 100 lines first: the bar and the gutter's digits are there.
    ASSERT_TRUE(flood("fill", 150));

    XRequestCounter counter;
    ASSERT_TRUE(counter.start(xvfbDisplay(), main.id));
    constexpr int kLines = 400;
    const auto started = Clock::now();
    ASSERT_TRUE(flood("flood", kLines));
    const XRequestCounter::Counts c = counter.counts();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::uint64_t sent = c.imageBytes - c.movedBytes;
    RecordProperty("flood_frames_per_second", static_cast<int>(c.frames / seconds));
    RecordProperty("flood_image_bytes_per_second", static_cast<int>(sent / seconds));
    RecordProperty("flood_moved_bytes_per_second", static_cast<int>(c.movedBytes / seconds));
    EXPECT_GT(c.frames, 0u) << "the log was painted";
    EXPECT_LE(c.frames, static_cast<std::uint64_t>(kLines / 4)) << "lines share frames";
    EXPECT_LE(c.frames / seconds, 60 * 1.15) << c.frames << " frames in " << seconds << " s";
    EXPECT_LE(c.moves / seconds, 20 * 1.15) << c.moves << " moves in " << seconds << " s";
    EXPECT_LE(c.segmentsAttached, 0u) << "the window keeps its image";
    EXPECT_LE(c.requestBytes, c.frames * 512) << c.requestBytes / std::max<std::uint64_t>(c.frames, 1)
                                              << " request bytes a frame";
    EXPECT_GT(c.movedBytes, 0u) << "the rows that stay are moved";
    // A row of the window is 1260 x 20 pixels; the bar 16 x 820; one whole window to
    // spare for what else repaints (the status line).
    constexpr std::uint64_t kRowBytes = 1260ull * 20ull * 4ull;
    constexpr std::uint64_t kBarBytes = 16ull * 820ull * 4ull;
    constexpr std::uint64_t kWindowBytes = 1260ull * 820ull * 4ull;
    EXPECT_LE(sent, kLines * kRowBytes + c.frames * (3 * kRowBytes + kBarBytes) + kWindowBytes)
        << sent / kLines << " bytes a line in " << c.frames << " frames";

    // The log as the moves left it, once the console has sent nothing for a while, then
    // as a whole repaint draws it.
    ASSERT_TRUE(waitForQuiet(counter, scaledMs(300))) << "the flood is painted";
    const auto logArea = [&] { return grabArea(main.x + 20, main.y + 125, 1200, 640); };
    const ScreenArea moved = logArea();
    ASSERT_FALSE(moved.pixels.empty());
    const std::uint64_t before = counter.counts().imageBytes;
    setMapped(main.id, false);
    setMapped(main.id, true);
    ASSERT_TRUE(waitUntil([&] { return counter.counts().imageBytes >= before + kWindowBytes * 9 / 10; }))
        << "the mapped window repaints whole";
    EXPECT_TRUE(waitUntil([&] { return logArea().pixels == moved.pixels; }, scaledMs(3000)))
        << "moved rows differ from a repaint";
}

} // namespace
} // namespace jx::test
