/*
 * Renders plain one-colour widgets through renderWidgetToPng and judges the result from outside,
 * by decoding the picture's pixels and by listing the folder it went to. The tests cover the
 * colours and file mode, reuse of the shared OffscreenSurface, and the cases where no new picture
 * may appear. Fixture tests run with a fresh JxGuiApplication and a private folder each, and
 * widgets are locals of the test body, so they are gone before TearDown drops the application. The
 * last test runs without an application on purpose.
 */
#include "vpn-console-snapshot/WidgetSnapshot.h"

#include "vpn-console-snapshot/OffscreenSurface.h"
#include "vpn-console-snapshot/PictureFile.h"

#include "SnapshotTestSupport.h"
#include "support/JxFileSizeLimit.h"

#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxWidget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace jx {
namespace {
namespace fs = std::filesystem;

// Sorted because directory iteration has no fixed order and callers compare whole lists. Dot files
// are listed too, so a leftover temporary file fails those comparisons. A folder that cannot be
// opened throws.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class WidgetSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { app_ = std::make_unique<JxGuiApplication>(); }
    void TearDown() override { app_.reset(); }

    // A plain widget of one colour.
    static std::unique_ptr<JxWidget> filled(int width, int height, const char* colour)
    {
        auto w = std::make_unique<JxWidget>();
        w->resize(width, height);
        // With no border the background reaches the edges, which the corner probes rely on.
        w->setStyleSheet(JxString("background-color: ") + colour + "; border-width: 0px");
        return w;
    }

    std::unique_ptr<JxGuiApplication> app_;
    test::TempFolder dir_;
};

TEST_F(WidgetSnapshotTest, PaintsTheWidgetInItsColours)
{
    auto w = filled(120, 80, "rgb(200, 30, 60)");
    const std::string path = dir_.path() + "/red.png";
    ASSERT_TRUE(renderWidgetToPng(w.get(), path));
    test::DecodedPicture picture(path);
    ASSERT_TRUE(picture.valid());
    EXPECT_EQ(picture.width(), 120);
    EXPECT_EQ(picture.height(), 80);
    // Red, green and blue each in their place: the surface's blue-green-red order is turned.
    EXPECT_EQ(picture.at(0, 0), 0xC81E3Cu);
    // The last pixel of a 120 by 80 picture; 200, 30, 60 is C8, 1E, 3C in hex. Since at() gives 0
    // outside the picture, a wrong size cannot pass here.
    EXPECT_EQ(picture.at(119, 79), 0xC81E3Cu);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be
    // exactly 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(WidgetSnapshotTest, RendersOfOneSizeShareTheSurfaceAndAnotherSizeRecreatesIt)
{
    OffscreenSurface& surface = OffscreenSurface::instance();
    auto window = filled(300, 200, "rgb(10, 22, 30)");
    ASSERT_TRUE(renderWidgetToPng(window.get(), dir_.path() + "/one.png"));
    // Taken after the first render, because the surface is shared and earlier tests may have
    // raised its count; only the difference from here on means anything.
    const std::uint64_t made = surface.creations();
    window->setStyleSheet("background-color: rgb(243, 246, 247); border-width: 0px");
    ASSERT_TRUE(renderWidgetToPng(window.get(), dir_.path() + "/two.png"));
    EXPECT_EQ(surface.creations(), made);
    // The second picture is the second colour all over: nothing of the first shows.
    test::DecodedPicture two(dir_.path() + "/two.png");
    EXPECT_EQ(two.at(150, 100), 0xF3F6F7u);

    auto dialog = filled(440, 530, "rgb(8, 16, 22)");
    ASSERT_TRUE(renderWidgetToPng(dialog.get(), dir_.path() + "/dialog.png"));
    EXPECT_EQ(surface.creations(), made + 1);
    EXPECT_EQ(surface.width(), 440);
    EXPECT_EQ(surface.height(), 530);
    test::DecodedPicture third(dir_.path() + "/dialog.png");
    EXPECT_EQ(third.width(), 440);
    EXPECT_EQ(third.at(439, 529), 0x081016u);
}

TEST_F(WidgetSnapshotTest, EmptyOrMissingWidgetWritesNoFile)
{
    struct Case {
        const char* name;
        int width;
        int height;
    };
    // One side is zero at a time, so each must be enough by itself to refuse the render.
    for (const Case& c : {Case{"ZeroWide", 0, 50}, Case{"ZeroHigh", 50, 0}}) {
        SCOPED_TRACE(c.name);
        auto w = filled(c.width, c.height, "rgb(1, 2, 3)");
        EXPECT_FALSE(renderWidgetToPng(w.get(), dir_.path() + "/empty.png"));
    }
    EXPECT_FALSE(renderWidgetToPng(nullptr, dir_.path() + "/empty.png"));
    EXPECT_TRUE(namesIn(dir_.path()).empty());
}

TEST_F(WidgetSnapshotTest, PlantedLinkIsReplacedAndItsTargetKept)
{
    // Another user's link under the picture's name, pointing at one of our files.
    const std::string victim = dir_.path() + "/victim.txt";
    test::writeWholeFile(victim, "keep me");
    const std::string path = dir_.path() + "/console_vpn_login.png";
    fs::create_symlink(victim, path);
    auto w = filled(40, 30, "rgb(220, 154, 84)");
    ASSERT_TRUE(renderWidgetToPng(w.get(), path));
    // Looks at the entry itself without following it: writing through the link would leave it in
    // place and overwrite the victim.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(test::readWholeFile(victim), "keep me");
    test::DecodedPicture picture(path);
    EXPECT_EQ(picture.at(20, 15), 0xDC9A54u);
    EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"console_vpn_login.png", "victim.txt"}));
}

TEST_F(WidgetSnapshotTest, FailedWriteKeepsThePreviousPictureWhole)
{
    const std::string path = dir_.path() + "/console_loading.png";
    auto w = filled(200, 150, "rgb(46, 120, 78)");
    ASSERT_TRUE(renderWidgetToPng(w.get(), path));
    const std::string before = test::readWholeFile(path);
    // The second picture has the same dimensions and is also one flat colour, so this size shows
    // that the 4096 byte limit below really gets in its way.
    ASSERT_GT(before.size(), 4096u);

    w->setStyleSheet("background-color: rgb(124, 57, 57); border-width: 0px");
    {
        // The new picture cannot be written whole, as on a full disk.
        test::JxFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(renderWidgetToPng(w.get(), path));
    }
    // Compared byte for byte, so a truncated or partly replaced file fails; the listing then shows
    // that no partial file stayed beside it.
    EXPECT_EQ(test::readWholeFile(path), before);
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"console_loading.png"});
}

TEST_F(WidgetSnapshotTest, FolderThatCannotTakeThePictureGivesFalse)
{
    auto w = filled(20, 20, "rgb(1, 2, 3)");
    EXPECT_FALSE(renderWidgetToPng(w.get(), dir_.path() + "/missing/picture.png"));
    test::writeWholeFile(dir_.path() + "/plain.txt", "x");
    // Here the parent exists but is a regular file, unlike the missing folder above.
    EXPECT_FALSE(renderWidgetToPng(w.get(), dir_.path() + "/plain.txt/picture.png"));
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"plain.txt"});
    if (::geteuid() == 0)
        return; // root writes into any folder
    const std::string locked = dir_.path() + "/locked";
    fs::create_directory(locked);
    // Read and execute without write: the folder can be entered and listed, but no entry can be
    // created in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(renderWidgetToPng(w.get(), locked + "/picture.png"));
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_TRUE(namesIn(locked).empty());
}

// A plain TEST, since the fixture's SetUp would create the application. The assertion holds in any
// test order only because TearDown resets it.
TEST(WidgetSnapshotWithoutApplicationTest, WritesNothing)
{
    ASSERT_EQ(JxGuiApplication::instance(), nullptr);
    test::TempFolder dir;
    JxWidget w;
    w.resize(10, 10);
    EXPECT_FALSE(renderWidgetToPng(&w, dir.path() + "/none.png"));
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

} // namespace
} // namespace jx
