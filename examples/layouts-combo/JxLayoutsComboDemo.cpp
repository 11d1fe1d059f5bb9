// The layouts and combo box demo: a filter form built from nested layouts (a vertical
// box holding a title, a card with a grid of labels and combo boxes, and a row of
// buttons in a horizontal box), painted into form.png with the last combo box's popup
// open in its overlay form and its third row highlighted. It prints where the PNG went
// and where the layouts placed each box and the list ("name x y width height"), so a
// checker can look at those pixels. --window opens the form in a real window, where the
// combo boxes open their own popup windows.
//   jx_layouts_combo [form.png]
//   jx_layouts_combo --window [--quit-after-ms=N]
#include "../support/JxDemoMain.h"
#include "../support/JxDemoWindow.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxFrame.h"
#include "core/gui/widgets/JxGridLayout.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/widgets/JxWidget.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace jx;

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 360;

struct Form {
    std::unique_ptr<JxWidget> root;
    JxComboBox* protocol = nullptr;
    JxComboBox* forward = nullptr;
    JxComboBox* range = nullptr;
};

JxComboBox* combo(const char* name, std::initializer_list<const char*> items)
{
    auto* box = new JxComboBox;
    box->setObjectName(name);
    for (const char* item : items) {
        box->addItem(JxString(item));
    }
    return box;
}

Form buildForm()
{
    Form form;
    form.root = std::make_unique<JxWidget>();
    form.root->resize(kWidth, kHeight);

    auto* title = new JxLabel(JxString("Filtering"));
    auto* card = new JxFrame;
    card->setFrameShape(JxFrame::kBox);
    card->setStyleSheet("JxFrame { background-color: white; border: 1px solid rgb(203, 213, 225); "
                        "border-radius: 8px }");
    auto* grid = new JxGridLayout;
    grid->setContentsMargins(12);
    form.protocol = combo("protocol", {"All", "TCP", "UDP", "ICMP"});
    form.forward = combo("forward", {"Bridge", "Log only"});
    form.range = combo("range", {"Allow All", "Allow Only listed", "Block Only listed"});
    grid->addWidget(new JxLabel(JxString("Protocol")), 0, 0);
    grid->addWidget(form.protocol, 0, 1);
    grid->addWidget(new JxLabel(JxString("Forward mode")), 1, 0);
    grid->addWidget(form.forward, 1, 1);
    grid->addWidget(new JxLabel(JxString("Range mode")), 2, 0);
    grid->addWidget(form.range, 2, 1);
    grid->setColumnStretch(1, 1);
    card->setLayout(grid);

    auto* buttons = new JxWidget;
    auto* row = new JxHorizontalLayout;
    row->setContentsMargins(0);
    row->addStretch(1);
    row->addWidget(new JxPushButton(JxString("Reset")), 0, 120);
    row->addWidget(new JxPushButton(JxString("Apply")), 0, 120);
    buttons->setLayout(row);

    auto* column = new JxVerticalLayout;
    column->setContentsMargins(16);
    column->setSpacing(12);
    column->addWidget(title, 0, 28);
    column->addWidget(card, 1);
    column->addWidget(buttons, 0, 44);
    form.root->setLayout(column);
    return form;
}

void printPlace(const char* name, JxWidget* widget)
{
    const JxPoint at = widget->absolutePosition();
    std::printf("%s %d %d %d %d\n", name, at.x, at.y, widget->width(), widget->height());
}

int writePng(const std::string& path)
{
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    Form form = buildForm();
    // The last box open, the pointer over its third row (off-screen: the overlay form).
    form.range->showPopup();
    JxComboBox::PopupList* list = form.range->popupList();
    if (list == nullptr) {
        std::fprintf(stderr, "jx_layouts_combo: the popup did not open\n");
        return 1;
    }
    const JxPoint listAt = list->absolutePosition();
    const int rowY = JxComboBox::popupPadding + 2 * JxComboBox::itemHeight + JxComboBox::itemHeight / 2;
    JxPlatformWindowCallbacks input;
    form.root->connectNativeInput(input);
    input.mouseMove(JxMouseEvent{listAt.x + list->width() / 2, listAt.y + rowY});

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.nativeContext = cr;
    event.clientSize = {kWidth, kHeight};
    event.dirtyRect = {0, 0, kWidth, kHeight};
    renderWidgetPaintEvent(form.root.get(), app.platformIntegration(), event, {}, kWidth, kHeight, true, false,
                           form.root.get());
    cairo_surface_flush(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "jx_layouts_combo: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return 1;
    }
    std::error_code ignored;
    const std::filesystem::path where = std::filesystem::absolute(path, ignored);
    std::printf("Wrote %s\n", where.empty() ? path.c_str() : where.c_str());
    printPlace("protocol", form.protocol);
    printPlace("forward", form.forward);
    printPlace("range", form.range);
    printPlace("list", list);
    std::printf("highlighted %d current %d first %d\n", form.range->highlightedIndex(), form.range->currentIndex(),
                form.range->firstVisibleRow());
    return 0;
}

int openWindow(int quitAfterMs)
{
    JxGuiApplication app;
    JxPlatformIntegration* p = app.platformIntegration();
    Form form = buildForm();
    JxWidget* r = form.root.get();
    std::unique_ptr<JxPlatformWindow> window;
    const JxPlatformWindowCallbacks c = jx::demo::rootCallbacks(r, p, window, app);
    window = p->createWindow("Layouts and combo boxes", kWidth, kHeight, c, {});
    r->setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
    window->show();
    r->update();
    for (JxComboBox* box : {form.protocol, form.forward, form.range}) {
        JxObject::connect(box, &JxComboBox::activated, [box](int index) {
            std::printf("%s: %s\n", std::string(box->objectName()).c_str(), std::string(box->itemText(index)).c_str());
            std::fflush(stdout);
        });
    }
    std::printf("Showing the form on %s; close the window to end.\n", p->name());
    std::fflush(stdout);
    const int code = app.exec(quitAfterMs > 0 ? quitAfterMs * 1000 : 0);
    r->setNativeWindow({});
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    return jx::demo::run(argc, argv, "form.png", writePng, openWindow);
}
