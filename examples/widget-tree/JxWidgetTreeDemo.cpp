// The widget-tree demo: nested styled widgets (a sidebar of items, a panel of cards), one
// card hovered, painted into widget-tree.png; --window opens them in a real window, where
// the mouse shows the hover colours.
//   jx_widget_tree [out.png]            // off-screen; prints where the PNG went
//   jx_widget_tree --window [--quit-after-ms=N]
#include "../support/JxDemoMain.h"
#include "../support/JxDemoWindow.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxWidget.h"

#include <cairo.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace jx;

namespace {

// Builds a small tree of styled widgets and shows it as a picture or in a window. buildTree makes
// the same tree for both ways, with the item and card colours held in one style sheet on the root.
// writePng fakes a pointer move to get a hovered card and paints once into a cairo image;
// openWindow connects the tree to a real window and runs the event loop.
constexpr int kWidth = 640;
constexpr int kHeight = 400;

// The sidebar and its items, the content panel and its four cards; returns the root.
std::unique_ptr<JxWidget> buildTree()
{
    auto root = std::make_unique<JxWidget>();
    root->resize(kWidth, kHeight);
    // The rules select by object name, so the names set below must match "#item" and "#card".
    // Several widgets share a name on purpose, to share a rule.
    root->setStyleSheet("#item { background: rgb(51, 65, 85); border: 1px solid rgb(71, 85, 105) }"
                        "#item:hover { background: rgb(56, 189, 248) }"
                        "#card { background: rgb(241, 245, 249); border: 1px solid rgb(148, 163, 184);"
                        "        border-radius: 6px }"
                        "#card:hover { background: rgb(254, 243, 199); border-color: rgb(217, 119, 6) }");
    auto* sidebar = new JxWidget(root.get());
    sidebar->setGeometry(20, 20, 180, 360);
    sidebar->setStyleSheet("background: rgb(30, 41, 59); border: 2px solid rgb(15, 23, 42); border-radius: 8px");
    for (int i = 0; i < 5; ++i) {
        auto* item = new JxWidget(sidebar);
        item->setObjectName("item");
        // Items are 40 high and 56 apart, which leaves gaps of 16; the fifth runs from 244 to 284
        // inside the 360 high sidebar.
        item->setGeometry(20, 20 + i * 56, 140, 40);
    }
    auto* content = new JxWidget(root.get());
    content->setGeometry(220, 20, 400, 360);
    content->setStyleSheet("background: white; border: 1px solid rgb(203, 213, 225)");
    for (int i = 0; i < 4; ++i) {
        auto* card = new JxWidget(content);
        card->setObjectName("card");
        // The remainder picks the column and the quotient the row: card 3 lands at (210, 190) and
        // ends at (380, 340), 20 short of the panel's right and bottom edges.
        card->setGeometry(20 + (i % 2) * 190, 20 + (i / 2) * 170, 170, 150);
    }
    return root;
}

int writePng(const std::string& path)
{
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    std::unique_ptr<JxWidget> root = buildTree();
    // The pointer rests on the second card.
    JxPlatformWindowCallbacks input;
    // No window exists here, so the tree's input handlers are put into a local callbacks object
    // and called by hand.
    root->connectNativeInput(input);
    // In root coordinates the second card covers x from 430 to 600 and y from 40 to 190, so this
    // point hits it. The move must come before painting, or no card shows its hover colours.
    input.mouseMove(JxMouseEvent{500, 100});
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.nativeContext = cr;
    event.clientSize = {kWidth, kHeight};
    event.dirtyRect = {0, 0, kWidth, kHeight};
    renderWidgetPaintEvent(root.get(), app.platformIntegration(), event, {}, kWidth, kHeight, true, false,
                           root.get());
    cairo_surface_flush(surface);
    // Kept until after the cleanup, so a failed write still frees the context and surface.
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "jx_widget_tree: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return 1;
    }
    std::error_code ignored;
    const std::filesystem::path where = std::filesystem::absolute(path, ignored);
    std::printf("Wrote %s\n", where.empty() ? path.c_str() : where.c_str());
    return 0;
}

int openWindow(int quitAfterMs)
{
    JxGuiApplication app;
    JxPlatformIntegration* p = app.platformIntegration();
    std::unique_ptr<JxWidget> root = buildTree();
    std::unique_ptr<JxPlatformWindow> window;
    JxWidget* r = root.get();
    // Made while window is still null, because createWindow takes the callbacks; they hold the
    // pointer by reference and see the window later.
    const JxPlatformWindowCallbacks c = jx::demo::rootCallbacks(r, p, window, app);
    window = p->createWindow("Widget tree", kWidth, kHeight, c, {});
    root->setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
    window->show();
    root->update();
    std::printf("Showing the widget tree on %s; close the window to end.\n", p->name());
    std::fflush(stdout);
    const int code = app.exec(quitAfterMs > 0 ? quitAfterMs * 1000 : 0);
    // Clears the handles while the window still exists, so the root never keeps handles to a
    // destroyed one.
    root->setNativeWindow({});
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    return jx::demo::run(argc, argv, "widget-tree.png", writePng, openWindow);
}
