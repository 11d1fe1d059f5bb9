// What a window manager reads off our top-level windows on the private Xvfb: the program
// and process they belong to, the minimum size of a resizable window (a fixed one keeps
// its size), WM_HINTS and the task list, and a dialog kept above its owner when the owner
// maps or is raised later, as no window manager does it here, with its owner told again
// when the owner maps. Every wait has a deadline.
#include <gtest/gtest.h>
// gtest and our headers before Xlib, whose macros (None, Bool) clash with their names.
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/common/JxX11AppTest.h"
#include "core/gui/common/JxXProperties.h"
#include "core/gui/paint/JxGuiTypes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace jx {
namespace {

class JxX11WindowConventionsTest : public test::X11AppTest {
protected:
    void TearDown() override
    {
        windows_.clear();
        X11AppTest::TearDown();
    }
    JxX11PlatformWindow* make(const JxPlatformWindowFlags& flags = {}, int width = 200, int height = 100)
    {
        windows_.push_back(x11_->createWindow("test", width, height, {}, flags));
        return static_cast<JxX11PlatformWindow*>(windows_.back().get());
    }
    // A fixed 200 x 100 dialog transient for owner.
    JxX11PlatformWindow* makeDialogOf(JxX11PlatformWindow* owner)
    {
        JxPlatformWindowFlags flags;
        flags.kind = JxPlatformWindowKind::Dialog;
        flags.resizable = false;
        flags.owner = reinterpret_cast<void*>(owner->xid());
        return make(flags, 200, 100);
    }
    bool showMapped(JxX11PlatformWindow* window)
    {
        window->show();
        return spinUntil([&] { return window->isMapped(); });
    }
    XSizeHints sizeHints(Window window)
    {
        XSync(x11_->display(), False);
        XSizeHints hints{};
        long supplied = 0;
        EXPECT_TRUE(XGetWMNormalHints(peer_, window, &hints, &supplied));
        return hints;
    }
    // Position in the root's stacking order, bottom first; -1 when not a child.
    int stackIndex(Window window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(peer_, DefaultRootWindow(peer_), &root, &parent, &children, &count) == 0) {
            return -1;
        }
        Window* end = children + count;
        Window* at = std::find(children, end, window);
        const int index = at == end ? -1 : static_cast<int>(at - children);
        if (children != nullptr) {
            XFree(children);
        }
        return index;
    }

    std::vector<std::unique_ptr<JxPlatformWindow>> windows_;
};

TEST_F(JxX11WindowConventionsTest, AWindowNamesItsProgramAndProcess)
{
    const Window window = make()->xid();
    XSync(x11_->display(), False);
    EXPECT_EQ(test::windowClass(peer_, window),
              (std::pair<std::string, std::string>{"jx_gui_platform_tests", "Jx_gui_platform_tests"}))
        << "the program's file name";
    EXPECT_EQ(test::firstItem(peer_, window, "_NET_WM_PID"), static_cast<unsigned long>(getpid()));
    XTextProperty machine{};
    ASSERT_TRUE(XGetWMClientMachine(peer_, window, &machine)) << "_NET_WM_PID means nothing without it";
    EXPECT_GT(machine.nitems, 0u);
    XFree(machine.value);
}

TEST_F(JxX11WindowConventionsTest, AResizableWindowPublishesItsMinimumAFixedOneItsSize)
{
    JxX11PlatformWindow* main = make({}, 640, 480);
    XSizeHints hints = sizeHints(main->xid());
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), 0) << "no minimum before one is set";
    main->setMinimumSize(300, 200);
    hints = sizeHints(main->xid());
    ASSERT_NE(hints.flags & PMinSize, 0);
    EXPECT_EQ(hints.min_width, 300);
    EXPECT_EQ(hints.min_height, 200);
    EXPECT_EQ(hints.flags & PMaxSize, 0);
    EXPECT_EQ(hints.win_gravity, NorthWestGravity);
    main->resize(800, 600); // a resize keeps the minimum
    hints = sizeHints(main->xid());
    EXPECT_EQ(hints.min_width, 300);
    main->setMinimumSize(0, 0);
    EXPECT_EQ(sizeHints(main->xid()).flags & PMinSize, 0);

    JxPlatformWindowFlags fixed;
    fixed.kind = JxPlatformWindowKind::Dialog;
    fixed.resizable = false;
    JxX11PlatformWindow* dialog = make(fixed, 320, 240);
    dialog->setMinimumSize(100, 100);
    hints = sizeHints(dialog->xid());
    EXPECT_EQ(hints.min_width, 320);
    EXPECT_EQ(hints.max_width, 320);
    EXPECT_EQ(hints.min_height, 240);
    EXPECT_EQ(hints.max_height, 240);
}

// Every kind takes input and starts normal; an icon set later rides along as WM_HINTS'
// pixmap (its pixels over black) and mask (its opaque pixels). A dialog stays in the task
// list, a tool window does not.
TEST_F(JxX11WindowConventionsTest, EveryWindowHasWmHintsAndADialogStaysInTheTaskList)
{
    struct Kind {
        JxPlatformWindowKind kind;
        bool showInTaskbar;
        bool skipsTaskbar;
    };
    const Kind kinds[] = {{JxPlatformWindowKind::Main, true, false},
                          {JxPlatformWindowKind::Dialog, false, false},
                          {JxPlatformWindowKind::Tool, true, true}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(static_cast<int>(k.kind));
        JxPlatformWindowFlags flags;
        flags.kind = k.kind;
        flags.showInTaskbar = k.showInTaskbar;
        JxX11PlatformWindow* window = make(flags);
        XSync(x11_->display(), False);
        XWMHints* hints = XGetWMHints(peer_, window->xid());
        ASSERT_NE(hints, nullptr);
        EXPECT_EQ(hints->flags & (InputHint | StateHint), InputHint | StateHint);
        EXPECT_TRUE(hints->input);
        EXPECT_EQ(hints->initial_state, NormalState);
        EXPECT_EQ(hints->flags & IconPixmapHint, 0) << "no icon yet";
        XFree(hints);
        const Atom skip = XInternAtom(peer_, "_NET_WM_STATE_SKIP_TASKBAR", False);
        EXPECT_EQ(test::hasItem(peer_, window->xid(), "_NET_WM_STATE", skip), k.skipsTaskbar);

        // 2 x 1: opaque red, then a transparent pixel (B, G, R, A).
        JxImage icon{2, 1, 1, {0, 0, 255, 255, 255, 255, 255, 0}};
        ASSERT_TRUE(detail::setNativeWindowIcon(reinterpret_cast<void*>(window->xid()), &icon));
        XSync(x11_->display(), False);
        hints = XGetWMHints(peer_, window->xid());
        ASSERT_NE(hints, nullptr);
        ASSERT_EQ(hints->flags & (IconPixmapHint | IconMaskHint), IconPixmapHint | IconMaskHint);
        EXPECT_TRUE(hints->input) << "kept with the icon";
        XImage* pixels = XGetImage(peer_, hints->icon_pixmap, 0, 0, 2, 1, AllPlanes, ZPixmap);
        XImage* mask = XGetImage(peer_, hints->icon_mask, 0, 0, 2, 1, 1, XYPixmap);
        XFree(hints);
        ASSERT_NE(pixels, nullptr);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(XGetPixel(pixels, 0, 0) & 0xFFFFFFu, 0xFF0000u);
        EXPECT_EQ(XGetPixel(pixels, 1, 0) & 0xFFFFFFu, 0u) << "no colour where nothing is";
        EXPECT_EQ(XGetPixel(mask, 0, 0), 1u);
        EXPECT_EQ(XGetPixel(mask, 1, 0), 0u);
        XDestroyImage(pixels);
        XDestroyImage(mask);
    }
}

// A window manager that took the dialog in before its owner existed for it reads the
// owner again when it changes: the owner's map writes WM_TRANSIENT_FOR of its mapped
// dialogs anew.
TEST_F(JxX11WindowConventionsTest, AnOwnerMappedAfterItsDialogTellsItAgain)
{
    JxX11PlatformWindow* owner = make({}, 400, 300);
    JxX11PlatformWindow* dialog = makeDialogOf(owner);
    ASSERT_TRUE(showMapped(dialog));
    XSelectInput(peer_, dialog->xid(), PropertyChangeMask);
    XSync(peer_, False);
    ASSERT_TRUE(showMapped(owner));
    XSync(x11_->display(), False);
    const Atom transient = XInternAtom(peer_, "WM_TRANSIENT_FOR", False);
    bool told = false;
    XEvent event;
    while (!told && XCheckTypedWindowEvent(peer_, dialog->xid(), PropertyNotify, &event))
        told = event.xproperty.atom == transient;
    EXPECT_TRUE(told);
    EXPECT_EQ(test::firstItem(peer_, dialog->xid(), "WM_TRANSIENT_FOR"), owner->xid());
}

// The dialog maps first and its owner after it, or the owner is raised: without a
// window manager either would bury the dialog.
TEST_F(JxX11WindowConventionsTest, ADialogStaysAboveItsOwnerWhenTheOwnerMapsOrRises)
{
    JxX11PlatformWindow* owner = make({}, 400, 300);
    JxX11PlatformWindow* dialog = makeDialogOf(owner);
    JxX11PlatformWindow* other = make({}, 300, 200); // not its owner: no say in its place
    XSync(x11_->display(), False);
    EXPECT_EQ(test::firstItem(peer_, dialog->xid(), "WM_TRANSIENT_FOR"), owner->xid());

    // Stacked above the dialog before either maps (a map alone restacks nothing).
    XRaiseWindow(peer_, owner->xid());
    XSync(peer_, False);
    ASSERT_TRUE(showMapped(dialog));
    ASSERT_TRUE(showMapped(owner));
    XSync(x11_->display(), False);
    EXPECT_GT(stackIndex(dialog->xid()), stackIndex(owner->xid()));
    ASSERT_TRUE(showMapped(other));
    XRaiseWindow(peer_, other->xid());
    XSync(peer_, False);
    EXPECT_GT(stackIndex(other->xid()), stackIndex(dialog->xid())) << "another window may cover it";
    EXPECT_TRUE(detail::activateNativeWindow(reinterpret_cast<void*>(owner->xid())));
    XSync(x11_->display(), False);
    EXPECT_GT(stackIndex(owner->xid()), stackIndex(other->xid()));
    EXPECT_GT(stackIndex(dialog->xid()), stackIndex(owner->xid()));
}

} // namespace
} // namespace jx
