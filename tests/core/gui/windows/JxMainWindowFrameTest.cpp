// The main window's frame off-screen: built once on first use, its three parts stacked
// over the window's size, and "?" > "About..." chosen through the bar opening one About
// dialog.
#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/windows/JxAction.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxStatusBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace jx {
namespace {

// The using declarations make the constructors and ensureFrameWidgets_() public here, so a test
// can ask for the frame to be built again directly.
class FrameWindow : public JxMainWindow {
public:
    using JxMainWindow::JxMainWindow;
    using JxMainWindow::ensureFrameWidgets_;
};

// Looks at direct children only, not deeper descendants. The dynamic_cast also counts classes
// derived from T, so a subclass of JxDialog counts as a JxDialog.
template <class T>
int childCount(JxObject* parent)
{
    int n = 0;
    for (JxObject* child : parent->children()) {
        n += dynamic_cast<T*>(child) != nullptr ? 1 : 0;
    }
    return n;
}

// Each test gets a fresh 1260 x 820 window, already shown but with no frame yet. Input and size
// changes go in through the native window's callbacks, so they take the window's own event path
// rather than calling widgets directly.
class JxMainWindowFrameTest : public test::OffscreenAppTest {
protected:
    void SetUp() override
    {
        OffscreenAppTest::SetUp();
        window_ = std::make_unique<FrameWindow>(u"Main", 1260, 820);
        window_->show();
    }
    void TearDown() override
    {
        // The window goes first, while what the base fixture set up is still there for its
        // destructor.
        window_.reset();
        OffscreenAppTest::TearDown();
    }
    JxOffscreenPlatformWindow* native() const { return offscreenWindow(window_->nativeWindow().window); }
    // Press and release carry the same event, so both land on one point, given in the main
    // window's client coordinates.
    void click(JxPoint p) const
    {
        JxMouseEvent e;
        e.x = p.x, e.y = p.y, e.button = JxMouseButton::Left;
        native()->callbacks().mousePress(e);
        native()->callbacks().mouseRelease(e);
    }
    // A press on the "?" title, then on the menu's first row.
    void chooseAbout() const
    {
        // The ASSERT below returns from this helper only, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        JxMenuBar* bar = window_->menuBar();
        const JxRect title = bar->itemRects()[0];
        click({title.x + title.width / 2, title.y + title.height / 2});
        JxMenu* help = window_->helpMenu();
        ASSERT_TRUE(help->isVisible());
        const JxRect list = help->list()->geometry();
        // The click goes to the main window's callbacks, so the list's geometry is used as
        // coordinates of that window.
        click({list.x + 40, list.y + 4 + 14});
        EXPECT_FALSE(help->isVisible()) << "a pick closes the menu";
    }

    std::unique_ptr<FrameWindow> window_;
};

TEST_F(JxMainWindowFrameTest, AccessorsBuildTheFrameOnce)
{
    // This has to come before any accessor. SetUp has already shown the window, so showing alone
    // builds nothing.
    EXPECT_EQ(window_->children().size(), 0u) << "a bare window until first use";
    JxMenuBar* bar = window_->menuBar();
    ASSERT_NE(bar, nullptr);
    // Counted after menuBar() alone: the same count at the end shows that this one call built the
    // status bar, central widget and layout too.
    const std::size_t built = window_->children().size();
    EXPECT_EQ(window_->menuBar(), bar);
    JxStatusBar* status = window_->statusBar();
    ASSERT_NE(status, nullptr);
    window_->ensureFrameWidgets_();
    EXPECT_EQ(window_->centralWidget(), window_->centralWidget());
    EXPECT_EQ(window_->children().size(), built) << "nothing built a second time";
    EXPECT_EQ(childCount<JxMenuBar>(window_.get()), 1);
    EXPECT_EQ(childCount<JxStatusBar>(window_.get()), 1);
    EXPECT_EQ(childCount<JxVerticalLayout>(window_.get()), 1);

    JxMenu* help = window_->helpMenu();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parent(), bar);
    EXPECT_EQ(bar->count(), 1);
    EXPECT_EQ(bar->menuAt(0), help);
    EXPECT_EQ(bar->itemAt(0)->title, JxString("?"));
    const std::vector<JxAction*> actions = help->actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]->text(), JxString("About..."));
    EXPECT_EQ(actions[0]->parent(), help);
    EXPECT_EQ(window_->centralWidget()->parent(), window_.get());
    EXPECT_EQ(window_->centralWidget()->styleSheet(),
              JxString("JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }"));
    EXPECT_EQ(window_->aboutDialog(), nullptr) << "the About dialog waits for its entry";
}

TEST_F(JxMainWindowFrameTest, PartsStackOverTheWindowSize)
{
    struct Row {
        int width, height;
        JxRect bar, central, status;
    };
    // The central widget gets the height the two bars leave: 820 - 28 - 26 = 766, which puts the
    // status bar at 28 + 766 = 794. At 600 high it is 546, with the status bar at 574.
    const Row rows[] = {
        {1260, 820, {0, 0, 1260, 28}, {0, 28, 1260, 766}, {0, 794, 1260, 26}},
        {1000, 600, {0, 0, 1000, 28}, {0, 28, 1000, 546}, {0, 574, 1000, 26}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        // In the first row the frame does not exist yet and menuBar() builds it at the current
        // size; in the second, the resize has to lay out an existing frame again.
        native()->callbacks().resize({row.width, row.height});
        EXPECT_EQ(window_->size(), (JxSize{row.width, row.height}));
        EXPECT_EQ(window_->menuBar()->geometry(), row.bar);
        EXPECT_EQ(window_->centralWidget()->geometry(), row.central);
        EXPECT_EQ(window_->statusBar()->geometry(), row.status);
    }
}

// A program may drop a bar it does not want: the accessors then read null (the frame is
// not built again) and the window still resizes and paints.
TEST_F(JxMainWindowFrameTest, DeletedFrameWidgetsReadNull)
{
    // The accessor builds the whole frame before the bar is deleted, so a null afterwards means
    // deleted, not never built.
    delete window_->menuBar();
    EXPECT_EQ(window_->menuBar(), nullptr);
    EXPECT_EQ(window_->helpMenu(), nullptr) << "the \"?\" menu went with its bar";
    delete window_->statusBar();
    EXPECT_EQ(window_->statusBar(), nullptr);
    native()->callbacks().resize({1000, 600});
    EXPECT_EQ(window_->centralWidget()->width(), 1000);
    window_->update();
    EXPECT_TRUE(spinUntil([&] { return native()->surface() != nullptr; })) << "it paints";
    delete window_->centralWidget();
    EXPECT_EQ(window_->centralWidget(), nullptr);
    EXPECT_EQ(childCount<JxMenuBar>(window_.get()), 0);
}

TEST_F(JxMainWindowFrameTest, ABarHeightChangedLaterKeepsItsEntry)
{
    JxMenuBar* bar = window_->menuBar();
    // A direct resize holds only until the window's next layout, which puts the bar back to 28 and
    // leaves 600 - 28 - 26 = 546 for the central widget.
    bar->resize(bar->width(), 40);
    EXPECT_EQ(bar->height(), 40);
    native()->callbacks().resize({1000, 600});
    EXPECT_EQ(bar->geometry(), (JxRect{0, 0, 1000, 28}));
    EXPECT_EQ(window_->centralWidget()->geometry(), (JxRect{0, 28, 1000, 546}));
}

TEST_F(JxMainWindowFrameTest, AboutChosenTwiceBuildsOneDialog)
{
    ASSERT_NO_FATAL_FAILURE(chooseAbout());
    JxDialog* about = window_->aboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->presentation(), JxDialog::kInNativeWindow) << "opened without a nested loop";
    EXPECT_EQ(about->windowTitle(), JxString("About JxStack"));
    EXPECT_EQ(about->size(), (JxSize{460, 414})) << "380 grown to its wrapped text";
    JxOffscreenPlatformWindow* aboutNative = offscreenWindow(about->nativeWindow().window);
    ASSERT_NE(aboutNative, nullptr);
    EXPECT_EQ(aboutNative->title(), JxString("About JxStack"));
    EXPECT_EQ(aboutNative->clientSize(), (JxSize{460, 414}));
    EXPECT_EQ(aboutNative->flags().owner, window_->nativeWindow().window);
    // While the dialog is open its owner window takes no input; closing it must enable the owner
    // again, as checked below.
    EXPECT_FALSE(detail::isNativeWindowEnabled(window_->nativeWindow().window));

    aboutNative->callbacks().keyPress({27});
    ASSERT_TRUE(spinUntil([&] { return about->presentation() == JxDialog::kHidden; }));
    EXPECT_TRUE(detail::isNativeWindowEnabled(window_->nativeWindow().window));

    ASSERT_NO_FATAL_FAILURE(chooseAbout());
    EXPECT_EQ(window_->aboutDialog(), about) << "the same dialog opens again";
    EXPECT_EQ(about->presentation(), JxDialog::kInNativeWindow);
    // The native window is looked up again, since aboutNative was fetched for the first opening.
    EXPECT_EQ(offscreenWindow(about->nativeWindow().window)->title(), JxString("About JxStack"));
    about->done(1);
    // The dialog remains a child of the window after done(), so a second one built by the second
    // choice would make this 2.
    EXPECT_EQ(childCount<JxDialog>(window_.get()), 1) << "one About dialog in all";
}

} // namespace
} // namespace jx
