// The item-views demo: a 100,000-row model in a list view, scrolled to row 50,000 with a
// selection, under an entry whose completer popup is open on "al"; painted into
// item-views.png, or shown with --window for typing into the line edit.
//   jx_item_views [out.png]             // off-screen; prints where the PNG went and the rows
//   jx_item_views --window [--quit-after-ms=N]   // prints "picked TEXT" for each pick
// The completer is bound to the line edit with JxCompleter::setLineEdit: the edit's text
// changes go to the completer, the picked text is written back, and the completer takes the
// edit's keys first (Down, Up, Enter, Tab, Escape).
#include "../support/JxDemoMain.h"
#include "../support/JxDemoWindow.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxScrollBar.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace jx;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 520;
constexpr int kRows = 100000;

struct Scene {
    std::unique_ptr<JxWidget> root = std::make_unique<JxWidget>();
    JxStandardItemModel* model = nullptr;
    JxLineEdit* entry = nullptr;
    JxListView* list = nullptr;
    JxCompleter* completer = nullptr;
};

Scene buildScene()
{
    Scene s;
    s.root->resize(kWidth, kHeight);
    s.model = new JxStandardItemModel(0, 1, s.root.get());
    for (int r = 0; r < kRows; ++r) {
        char text[40];
        std::snprintf(text, sizeof text, "Endpoint %06d", r);
        s.model->invisibleRootItem()->appendRow({new JxStandardItem(JxString(text))});
    }
    s.model->modelReset();

    s.list = new JxListView(s.root.get());
    s.list->setGeometry(20, 70, 440, 430);
    s.list->setModel(s.model);
    s.list->scrollTo(50000 + 11);
    s.list->selectionModel()->setCurrentIndex(s.model->index(50005, 0, {}), true, true);
    s.list->selectionModel()->select(s.model->index(50006, 0, {}), true);

    s.completer = new JxCompleter(s.root.get());
    s.completer->setStringList({JxString("alice@example.org"), JxString("alan@example.org"),
                                JxString("albert@example.org"), JxString("bob@example.org"),
                                JxString("Alma@example.org")});
    s.entry = new JxLineEdit(JxString(), s.root.get());
    s.completer->setLineEdit(s.entry);
    s.entry->setGeometry(20, 20, 300, 32);
    return s;
}

void report(const Scene& s)
{
    std::printf("list: %d rows, scrolled to %d (first visible row %d), current row %d, %zu selected\n",
                s.model->rowCount({}), s.list->verticalScrollBar()->value(), s.list->rowAt(30, 76),
                s.list->selectionModel()->currentIndex().row(), s.list->selectionModel()->selection().size());
    const JxRect popup = s.completer->popup()->geometry();
    std::printf("completer: prefix \"%s\", %d matches, popup at (%d, %d) %d x %d, current \"%s\"\n",
                s.completer->completionPrefix().c_str(), s.completer->completionModel()->rowCount({}), popup.x,
                popup.y, popup.width, popup.height, s.completer->currentCompletion().c_str());
}

int writePng(const std::string& path)
{
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    Scene s = buildScene();
    // As typed: the text, then the popup under it.
    s.entry->setText(JxString("al"));
    s.completer->setCompletionPrefix(JxString("al"));
    s.completer->complete();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.nativeContext = cr;
    event.clientSize = {kWidth, kHeight};
    event.dirtyRect = {0, 0, kWidth, kHeight};
    renderWidgetPaintEvent(s.root.get(), app.platformIntegration(), event, {}, kWidth, kHeight, true, false,
                           s.root.get());
    cairo_surface_flush(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "jx_item_views: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return 1;
    }
    std::error_code ignored;
    const std::filesystem::path where = std::filesystem::absolute(path, ignored);
    std::printf("Wrote %s\n", where.empty() ? path.c_str() : where.c_str());
    report(s);
    return 0;
}

int openWindow(int quitAfterMs)
{
    JxGuiApplication app;
    JxPlatformIntegration* p = app.platformIntegration();
    Scene s = buildScene();
    JxWidget* r = s.root.get();
    std::unique_ptr<JxPlatformWindow> window;
    const JxPlatformWindowCallbacks c = jx::demo::rootCallbacks(r, p, window, app);
    JxObject::connect(s.completer, &JxCompleter::activated, [](const JxString& text) {
        std::printf("picked %s\n", text.c_str());
        std::fflush(stdout);
    });
    window = p->createWindow("Item views", kWidth, kHeight, c, {});
    r->setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
    window->show();
    s.entry->setFocus(true);
    r->update();
    report(s);
    std::fflush(stdout);
    const int code = app.exec(quitAfterMs > 0 ? quitAfterMs * 1000 : 0);
    r->setNativeWindow({});
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    return jx::demo::run(argc, argv, "item-views.png", writePng, openWindow);
}
