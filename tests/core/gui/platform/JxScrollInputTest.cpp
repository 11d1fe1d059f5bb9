// Scroll-bar requests, the pan machine and the scroll-input log's line and file rules.
#include "core/gui/platform/JxScrollInput.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace jx {
namespace {

// Writes each wheel event down as "x,y delta", with " shift" added when that flag is set, so that
// tests can compare plain strings. The callback holds a pointer to this object, which must
// therefore outlive it and stay where it is.
struct WheelLog {
    std::vector<std::string> lines;
    JxPlatformWindowCallbacks callbacks()
    {
        JxPlatformWindowCallbacks cb;
        cb.wheel = [this](const JxMouseEvent& e) {
            lines.push_back(std::to_string(e.x) + "," + std::to_string(e.y) + " " + std::to_string(e.delta) +
                            (e.shift ? " shift" : ""));
        };
        return cb;
    }
};

TEST(JxScrollInput, ScrollRequestTable)
{
    // Requests 0 and 1 give one wheel step of 120, while 2 and 3 give three steps, 360. Shift is
    // set on the event either because the bar is horizontal or because the key is held, as the
    // rows for 2 and 3 show.
    struct Case {
        int request;
        bool horizontal;
        bool shift;
        bool handled;
        const char* wheel;
    } cases[] = {
        {0, false, false, true, "4,5 120"},  {1, false, false, true, "4,5 -120"},
        {2, true, false, true, "4,5 360 shift"}, {3, false, true, true, "4,5 -360 shift"},
        {3, false, false, true, "4,5 -360"}, {5, false, false, false, ""}, // the thumb: not ours
        {8, true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        WheelLog log;
        EXPECT_EQ(detail::handleScrollRequest_(log.callbacks(), c.request, c.horizontal, 4, 5, false, c.shift, false),
                  c.handled);
        // A request that is not handled must also send nothing.
        EXPECT_EQ(log.lines, c.handled ? std::vector<std::string>{c.wheel} : std::vector<std::string>{});
    }
    EXPECT_FALSE(detail::handleScrollRequest_({}, 0, false, 0, 0, false, false, false)); // no wheel callback
}

TEST(JxScrollInput, PanTable)
{
    struct Point {
        int x, y;
        bool end;
    };
    // Each point is measured from the one before, and the larger of the two distances picks the
    // axis. From 5,50 to 20,52 is 15 across and 2 down, so a horizontal 15 goes out, marked with
    // shift. The first point only sets the start, and an ending point still sends its own
    // distance.
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<std::string> wheels;
    } cases[] = {
        {"vertical", {{0, 0, false}, {0, 30, false}, {5, 50, false}, {20, 52, true}},
         {"0,30 30", "5,50 20", "20,52 15 shift"}},
        {"equal is horizontal", {{10, 10, false}, {17, 17, false}, {10, 10, true}}, {"17,17 7 shift", "10,10 -7 shift"}},
        {"still", {{1, 1, false}, {1, 1, false}, {1, 1, true}}, {}},
        {"end clears", {{0, 0, false}, {0, 9, true}, {0, 40, false}}, {"0,9 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelLog log;
        // A made-up number is enough, as the pan state is looked up by this value.
        const std::uintptr_t window = 0x4242;
        for (const Point& p : c.points) {
            // True even when no wheel event results, as for a first point or one that has not
            // moved.
            EXPECT_TRUE(detail::handlePanGesture_(window, log.callbacks(), p.x, p.y, p.end, false, false, false));
        }
        EXPECT_EQ(log.lines, c.wheels);
        // The pan state is shared by all rows under the same key. The last row leaves a pan open
        // at 0,40, which would otherwise carry over into whatever used this key next.
        detail::panGestures().forget(window);
    }
}

TEST(JxScrollInput, LogLineFormat)
{
    // The time parts are not padded, so ".42" stands for 42 and not 420. An empty note leaves out
    // the whole " note=" part.
    EXPECT_EQ(detail::formatScrollLogLine(9, 5, 7, 42, "dispatch", "wheel-vertical", 10, -3, 120, false, true, false,
                                          ""),
              "9:5:7.42 [dispatch] wheel-vertical x=10 y=-3 delta=120 ctrl=0 shift=1 alt=0\r\n");
    EXPECT_EQ(detail::formatScrollLogLine(23, 59, 59, 999, "x11", "vscroll", 0, 0, 0, true, false, true, "request=5"),
              "23:59:59.999 [x11] vscroll x=0 y=0 delta=0 ctrl=1 shift=0 alt=1 note=request=5\r\n");
}

class JxScrollInputFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/jx_scroll_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder_;
};

TEST_F(JxScrollInputFile, AppendsToAPrivateFileOnly)
{
    const std::string log = folder_ + "/jx_scroll_input.log";
    // The first call has to create the file and the second must add to it without truncating.
    ASSERT_TRUE(detail::appendScrollLogLine(log, "one\r\n"));
    ASSERT_TRUE(detail::appendScrollLogLine(log, "two\r\n"));
    EXPECT_EQ(contents(log), "one\r\ntwo\r\n");
    // The word struct is needed, since stat is also the name of the function called below.
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A planted link to someone's file: refused, the target untouched.
    const std::string target = folder_ + "/victim";
    { std::ofstream(target) << "keep"; }
    const std::string planted = folder_ + "/planted.log";
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    EXPECT_FALSE(detail::appendScrollLogLine(planted, "evil\r\n"));
    EXPECT_EQ(contents(target), "keep");

    // Readable by others, or a second name of another file: refused.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    // The file is a regular one with a single name here, so its mode 0644 is the only ground for
    // refusal.
    EXPECT_FALSE(detail::appendScrollLogLine(target, "x\r\n"));
    // Private again, so that the second name is all that can cause the next refusal. Both names
    // share one inode and therefore the same mode.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string hard = folder_ + "/hard.log";
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
    EXPECT_FALSE(detail::appendScrollLogLine(hard, "x\r\n"));
    EXPECT_EQ(contents(target), "keep");

    // A folder in the file's place.
    const std::string dir = folder_ + "/dir.log";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    EXPECT_FALSE(detail::appendScrollLogLine(dir, "x\r\n"));
}

TEST_F(JxScrollInputFile, PathIsInTheTemporaryFolder)
{
    const char* old = std::getenv("TMPDIR");
    // Copied, because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", folder_.c_str(), 1);
    EXPECT_EQ(detail::scrollLogPath(), folder_ + "/jx_scroll_input.log");
    unsetenv("TMPDIR");
    EXPECT_EQ(detail::scrollLogPath(), "/tmp/jx_scroll_input.log");
    // If it was not set before, the unsetenv above has already restored that state.
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    }
}

} // namespace
} // namespace jx
