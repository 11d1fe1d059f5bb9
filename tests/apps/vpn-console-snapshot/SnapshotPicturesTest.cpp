// The five pictures of one run of TarnelSnapshotRenderer, read back with Cairo's PNG reader
// and probed at the places the sample data puts things. Colours are compared within a small
// tolerance (antialiased text and shapes), never pixel for pixel.
#include "SnapshotTestSupport.h"
#include "core/gui/common/JxContrast.h"

#include "core/gui/widgets/JxStatusLight.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jx {
namespace {

struct Rgb {
    int r, g, b;
};

Rgb rgbOf(std::uint32_t pixel)
{
    return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF), static_cast<int>(pixel & 0xFF)};
}

bool near(std::uint32_t pixel, Rgb want, int tolerance)
{
    const Rgb p = rgbOf(pixel);
    return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance
        && std::abs(p.b - want.b) <= tolerance;
}

struct Area {
    int x0, x1, y0, y1; // [x0, x1) x [y0, y1)
};

// Runs of consecutive rows in which at least minPixels pixels of the area are near the
// colour: one run per horizontal stripe of that colour (a card's lock, a line of text).
std::vector<std::pair<int, int>> stripes(const test::DecodedPicture& picture, Rgb colour, Area area, int minPixels,
                                         int tolerance)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = area.y0; y < area.y1; ++y) {
        int count = 0;
        for (int x = area.x0; x < area.x1; ++x)
            count += near(picture.at(x, y), colour, tolerance) ? 1 : 0;
        if (count < minPixels)
            continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.emplace_back(y, y);
    }
    return runs;
}

int countNear(const test::DecodedPicture& picture, Rgb colour, Area area, int tolerance)
{
    int count = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            count += near(picture.at(x, y), colour, tolerance) ? 1 : 0;
    return count;
}

double meanBrightness(const test::DecodedPicture& picture)
{
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb p = rgbOf(picture.at(x, y));
            sum += p.r + p.g + p.b;
        }
    return sum / (3.0 * picture.width() * picture.height());
}

bool sameRows(const test::DecodedPicture& a, const test::DecodedPicture& b, int y0, int y1, Area except = {0, 0, 0, 0})
{
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool excepted = x >= except.x0 && x < except.x1 && y >= except.y0 && y < except.y1;
            if (!excepted && a.at(x, y) != b.at(x, y))
                return false;
        }
    return true;
}

class SnapshotPicturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new test::TempFolder;
        test::ProgramOptions options;
        options.unset = {"JX_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
        const test::ProgramRun run = test::runProgram({JX_SNAPSHOT_PROGRAM, folder_->path()}, options);
        ran_ = run.exitCode == 0;
        runError_ = run.err;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ran_) << runError_; }

    static std::unique_ptr<test::DecodedPicture> picture(const char* name)
    {
        auto p = std::make_unique<test::DecodedPicture>(folder_->path() + "/" + name);
        EXPECT_TRUE(p->valid()) << name;
        return p;
    }

    static test::TempFolder* folder_;
    static bool ran_;
    static std::string runError_;
};

test::TempFolder* SnapshotPicturesTest::folder_ = nullptr;
bool SnapshotPicturesTest::ran_ = false;
std::string SnapshotPicturesTest::runError_;

constexpr Rgb kAmber{220, 154, 84};

TEST_F(SnapshotPicturesTest, LoadingDimsTheSignInDialogUnderItsPanel)
{
    const auto login = picture("console_vpn_login.png");
    const auto loading = picture("console_loading.png");
    ASSERT_TRUE(login->valid() && loading->valid());
    for (const auto* p : {login.get(), loading.get()}) {
        EXPECT_EQ(p->width(), 440);
        EXPECT_EQ(p->height(), 530);
    }
    EXPECT_LT(meanBrightness(*loading), 0.6 * meanBrightness(*login));

    // The panel, centred: the widest run of its own colour through the middle column is
    // its 220 pixels less the 1-pixel border on each side (the default panel is 178).
    const std::uint32_t panel = loading->at(220, 320);
    int widest = 0;
    for (int y = 190; y < 345; ++y) {
        if (loading->at(220, y) != panel)
            continue;
        int left = 220, right = 220;
        while (left > 0 && loading->at(left - 1, y) == panel)
            --left;
        while (right < 439 && loading->at(right + 1, y) == panel)
            ++right;
        widest = std::max(widest, right - left + 1);
    }
    EXPECT_GE(widest, 214);
    EXPECT_LE(widest, 220);
    // The small amber ring inside it; the idle picture has no panel and no ring there.
    EXPECT_GT(countNear(*loading, kAmber, {195, 245, 210, 260}, 30), 20);
    EXPECT_EQ(countNear(*login, kAmber, {195, 245, 210, 260}, 30), 0);
}

TEST_F(SnapshotPicturesTest, MainWindowPicturesShareTheirBars)
{
    const auto dashboard = picture("console_vpn_dashboard.png");
    const auto filtering = picture("console_filtering.png");
    const auto monitor = picture("console_monitor.png");
    ASSERT_TRUE(dashboard->valid() && filtering->valid() && monitor->valid());
    for (const auto* p : {dashboard.get(), filtering.get(), monitor.get()}) {
        EXPECT_EQ(p->width(), 1260);
        EXPECT_EQ(p->height(), 820);
    }
    // Menu bar (28 high) alike in all three.
    EXPECT_TRUE(sameRows(*dashboard, *filtering, 0, 28));
    EXPECT_TRUE(sameRows(*dashboard, *monitor, 0, 28));
    // Status bar (26 high, the sample message): alike, but for the light the monitor's
    // fill switches on.
    const Area light{1236, 1260, 796, 820};
    EXPECT_TRUE(sameRows(*dashboard, *filtering, 794, 820));
    EXPECT_TRUE(sameRows(*dashboard, *monitor, 794, 820, light));
    EXPECT_TRUE(near(dashboard->at(600, 794), {218, 218, 218}, 2)); // the bar's top line
    const JxColor off = JxStatusLight::coreColor(JxStatusLight::kOff);
    const JxColor green = JxStatusLight::coreColor(JxStatusLight::kGreen);
    EXPECT_TRUE(near(dashboard->at(1247, 807), {off.r, off.g, off.b}, 10));
    EXPECT_TRUE(near(filtering->at(1247, 807), {off.r, off.g, off.b}, 10));
    EXPECT_TRUE(near(monitor->at(1247, 807), {green.r, green.g, green.b}, 10));
    // The bar's own light fill, the sample message's ink at its left, none after it.
    const Rgb fill{243, 246, 247};
    const int message = (560 - 4) * 18 - countNear(*dashboard, fill, {4, 560, 798, 816}, 20);
    EXPECT_GT(message, 200);
    EXPECT_EQ(countNear(*dashboard, fill, {600, 1200, 798, 816}, 20), 600 * 18);
}

// Every text the operator must read stands out from what is painted behind it.
TEST_F(SnapshotPicturesTest, TextsAreReadable)
{
    struct Row {
        const char* picture;
        const char* what;
        test::ContrastArea area;
    };
    const Row rows[] = {
        {"console_vpn_dashboard.png", "menu titles", {1120, 4, 130, 20}},
        {"console_vpn_dashboard.png", "status line", {4, 798, 560, 18}},
        {"console_vpn_dashboard.png", "tabs", {20, 40, 200, 20}},
        {"console_vpn_dashboard.png", "selected card's detail", {36, 189, 200, 14}},
        {"console_vpn_dashboard.png", "next card's detail", {36, 249, 200, 14}},
        {"console_filtering.png", "filtering check box", {1090, 92, 110, 22}},
        {"console_monitor.png", "status line", {4, 798, 560, 18}},
        {"console_vpn_login.png", "heading", {28, 72, 120, 28}},
        {"console_vpn_login.png", "caption", {28, 100, 360, 18}},
        {"console_vpn_login.png", "status", {28, 480, 200, 18}},
        {"console_vpn_login.png", "check box", {74, 218, 130, 22}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.picture) + ": " + row.what);
        const auto p = picture(row.picture);
        ASSERT_TRUE(p->valid());
        EXPECT_GE(test::textContrast([&](int x, int y) { return p->at(x, y); }, row.area), 4.5);
    }
}

// The sign-in picture is its dark face edge to edge: no light strips, not even in the
// corners, and the Sign In bar stands apart from the form card.
TEST_F(SnapshotPicturesTest, SignInFaceReachesEveryEdge)
{
    const auto login = picture("console_vpn_login.png");
    ASSERT_TRUE(login->valid());
    const Rgb page{10, 22, 30}, header{12, 24, 32};
    for (const auto& [x, y] : {std::pair{0, 0}, {439, 0}, {0, 529}, {439, 529}, {0, 265}, {439, 265}, {220, 529}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const std::uint32_t pixel = login->at(x, y);
        EXPECT_TRUE(near(pixel, page, 2) || near(pixel, header, 2)) << std::hex << pixel;
    }
    const auto amberRows = stripes(*login, kAmber, {28, 412, 380, 500}, 300, 12);
    ASSERT_EQ(amberRows.size(), 1u);
    const Rgb cardBorder{52, 81, 92};
    const auto cardRows = stripes(*login, cardBorder, {40, 400, 380, 500}, 300, 6);
    ASSERT_FALSE(cardRows.empty());
    EXPECT_GE(amberRows[0].first - cardRows.back().second, 8) << "a gap between card and bar";
}

TEST_F(SnapshotPicturesTest, DashboardShowsTheSampleCatalogAndUsers)
{
    const auto dashboard = picture("console_vpn_dashboard.png");
    ASSERT_TRUE(dashboard->valid());
    const Area catalog{8, 326, 60, 790};
    // The selected card's amber border: its top and bottom edge, one card (52) apart.
    const auto edges = stripes(*dashboard, kAmber, catalog, 100, 12);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[1].first - edges[0].first, 51);
    // One lock is the active VPN's (the selected one, whatever "active" says) and two are
    // not: the sample's second VPN says active but is not the active id.
    const auto active = stripes(*dashboard, {46, 120, 78}, catalog, 10, 6);
    const auto inactive = stripes(*dashboard, {124, 57, 57}, catalog, 10, 6);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(inactive.size(), 2u);
    EXPECT_EQ(active[0].first, edges[0].first + 1); // on the selected card
    // The users' switches: on, off, and offline (the device without a current IP).
    const Area switches{1170, 1240, 150, 400};
    const auto on = stripes(*dashboard, {76, 154, 230}, switches, 10, 6);
    const auto off = stripes(*dashboard, {70, 82, 90}, switches, 10, 6);
    const auto offline = stripes(*dashboard, {35, 45, 52}, switches, 10, 6);
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(off.size(), 1u);
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_LT(on[0].first, off[0].first);
    EXPECT_LT(off[0].first, offline[0].first);
}

TEST_F(SnapshotPicturesTest, FilteringShowsBothBoxesChecked)
{
    const auto filtering = picture("console_filtering.png");
    ASSERT_TRUE(filtering->valid());
    // A checked box is filled with the checked colour its style names, the accent;
    // both sample boxes are checked.
    for (const Area box : {Area{1060, 1084, 92, 116}, Area{14, 38, 364, 388}}) {
        EXPECT_GT(countNear(*filtering, kAmber, box, 12), 60);
        EXPECT_EQ(countNear(*filtering, {0, 120, 215}, box, 12), 0);
    }
}

TEST_F(SnapshotPicturesTest, MonitorShowsSixColouredLogLines)
{
    const auto monitor = picture("console_monitor.png");
    ASSERT_TRUE(monitor->valid());
    // Six line numbers in the gutter, as stripes of anything but its background.
    std::vector<std::pair<int, int>> numbers;
    for (int y = 125; y < 400; ++y) {
        bool ink = false;
        for (int x = 30; x < 52 && !ink; ++x)
            ink = !near(monitor->at(x, y), {11, 24, 31}, 20);
        if (!ink)
            continue;
        if (!numbers.empty() && numbers.back().second == y - 1)
            numbers.back().second = y;
        else
            numbers.emplace_back(y, y);
    }
    ASSERT_EQ(numbers.size(), 6u);

    // Each line's keyword colours and no others; every line has its grey time stamp.
    const Rgb stamp{127, 145, 151}, info{94, 156, 194}, success{86, 176, 145};
    struct Line {
        bool accent, info, success;
    };
    const Line lines[6] = {{false, false, true}, {false, true, false}, {false, false, true},
                           {false, false, false}, {true, false, false}, {false, true, false}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        const Area text{54, 1240, numbers[i].first - 1, numbers[i].second + 2};
        EXPECT_GT(countNear(*monitor, stamp, {54, 120, text.y0, text.y1}, 10), 20);
        EXPECT_EQ(countNear(*monitor, kAmber, {120, 1240, text.y0, text.y1}, 10) > 8, lines[i].accent);
        EXPECT_EQ(countNear(*monitor, info, {120, 1240, text.y0, text.y1}, 10) > 8, lines[i].info);
        EXPECT_EQ(countNear(*monitor, success, {120, 1240, text.y0, text.y1}, 10) > 8, lines[i].success);
    }
}

} // namespace
} // namespace jx
