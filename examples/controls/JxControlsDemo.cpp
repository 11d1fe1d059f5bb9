// The controls demo: every basic control (push button, check box, line edit, spin box,
// status light, label, frame) painted normal, hovered, focused, disabled and checked
// into controls.png, which it prints the path of; --window opens them for typing.
//   jx_controls_demo [out.png]            // off-screen
//   jx_controls_demo --window [--quit-after-ms=N]
#include "../support/JxDemoMain.h"
#include "../support/JxDemoWindow.h"
#include "ControlsLayout.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxFrame.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "core/gui/widgets/JxWidget.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace jx;
using namespace controls;

namespace {

// Indexed by Column, so the order must follow that enum.
const char* const kColumnNames[kColumns] = {"normal", "hovered", "focused", "disabled", "checked"};

// The control of a row, made inside parent at (x, y); hover, focus and the rest are set
// by the caller.
JxWidget* makeControl(int row, JxWidget* parent, int x, int y)
{
    // Each control gets its parent at construction and is not deleted here; the caller keeps only
    // a plain pointer.
    JxWidget* w = nullptr;
    switch (row) {
    case kButton:
        w = new JxPushButton(JxString("Sign In"), parent);
        break;
    case kCheckBox: {
        auto* box = new JxCheckBox(parent);
        box->setText(JxString("Errors only"));
        w = box;
        break;
    }
    case kLineEdit: {
        auto* edit = new JxLineEdit(JxString("Email address"), parent);
        w = edit;
        break;
    }
    case kSpinBox: {
        auto* spin = new JxSpinBox(parent);
        spin->setRange(0, 65535);
        spin->setValue(8080);
        w = spin;
        break;
    }
    case kLight: {
        auto* light = new JxStatusLight(parent);
        light->setDiameter(kLightDiameter);
        // 28 x 28 for a diameter of 24. The resize at the end leaves lights out to keep this size,
        // which the checking program's light probes count on.
        light->resize(kLightDiameter + 4, kLightDiameter + 4);
        w = light;
        break;
    }
    case kLabel:
        w = new JxLabel(JxString("Connected to agent"), parent);
        break;
    // Takes kFrame and would take any row without a case of its own, so w is never null below.
    default: {
        auto* frame = new JxFrame(parent);
        frame->setFrameShape(JxFrame::kBox);
        w = frame;
        break;
    }
    }
    w->move(x, y);
    if (row != kLight)
        w->resize(kControlWidth, kControlHeight);
    return w;
}

// The widget that takes the focus for a control (a spin box's line edit).
JxWidget* focusTarget(JxWidget* control)
{
    if (auto* spin = dynamic_cast<JxSpinBox*>(control))
        return spin->lineEdit();
    return control;
}

void applyState(int row, int column, JxWidget* control)
{
    // For lights the column is the state itself, 0 to 3, and the last column shows red again.
    // Returning here keeps hover, focus and disabling away from them. The cast holds because
    // makeControl builds a JxStatusLight for this row.
    if (row == kLight) {
        static_cast<JxStatusLight*>(control)->setState(column < 4 ? column : JxStatusLight::kRed);
        return;
    }
    // UTF-8 bytes for an accented e and o, to show text beyond ASCII. The letters after the
    // escapes, l and r, are not hex digits, so each escape ends where it should.
    if (row == kLineEdit && column != kNormal)
        static_cast<JxLineEdit*>(control)->setText(JxString("h\xC3\xA9llo w\xC3\xB6rld"));
    switch (column) {
    case kHovered:
        control->setHover(true);
        break;
    case kFocused:
        focusTarget(control)->setFocus(true);
        break;
    case kDisabled:
        control->setEnable(false);
        break;
    case kChecked:
        // "Checked" means something else for each type: a push button is first made checkable, and
        // a line edit shows its text selected. A control that matches none of the casts stays as
        // makeControl left it.
        if (auto* button = dynamic_cast<JxPushButton*>(control)) {
            button->setCheckable(true);
            button->setChecked(true);
        } else if (auto* box = dynamic_cast<JxCheckBox*>(control)) {
            box->setChecked(true);
        } else if (auto* edit = dynamic_cast<JxLineEdit*>(control)) {
            edit->selectAll();
        }
        break;
    default:
        break;
    }
}

// Paints one root into the picture at (x, y) through a surface of its own.
void paintInto(cairo_t* picture, JxWidget* root, JxPlatformIntegration* platform, int x, int y)
{
    // The root paints from (0, 0) on a surface of exactly its size, so it needs to know nothing of
    // its place in the picture. The dirty rectangle covers all of it, as nothing has been painted
    // before.
    const int w = root->width(), h = root->height();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.nativeContext = cr;
    event.clientSize = {w, h};
    event.dirtyRect = {0, 0, w, h};
    renderWidgetPaintEvent(root, platform, event, {}, w, h, true, false, root);
    cairo_surface_flush(surface);
    // The offset puts the surface's corner at (x, y), and outside the surface the source is
    // transparent, so the paint changes only this cell. The cell in row 2, column 1 lands at (200,
    // 150).
    cairo_set_source_surface(picture, surface, x, y);
    cairo_paint(picture);
    cairo_destroy(cr);
    // The picture still refers to this surface as its source; cairo's reference count keeps it
    // alive until another source is set.
    cairo_surface_destroy(surface);
}

int writePng(const std::string& path)
{
    // Named before the application is constructed, so the choice stands when the platform is set
    // up. openWindow leaves it out, since it needs a real window.
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* picture = cairo_create(surface);
    // 249 of 255 is 0xF9, the same grey as the style sheets below and the checking program's "cell
    // background" probe; change them together.
    cairo_set_source_rgb(picture, 249 / 255.0, 249 / 255.0, 249 / 255.0);
    cairo_paint(picture);
    for (int column = 0; column < kColumns; ++column) {
        // Header and cells live for one pass of their loop: their pixels are already in the
        // picture when they are destroyed.
        JxWidget header;
        header.resize(kCellWidth, kHeaderHeight);
        header.setStyleSheet(JxString("background: rgb(249, 249, 249)"));
        auto* label = new JxLabel(JxString(kColumnNames[column]), &header);
        label->setGeometry(kInset, 0, kControlWidth, kHeaderHeight);
        paintInto(picture, &header, app.platformIntegration(), cellX(column), 0);
        for (int row = 0; row < kRows; ++row) {
            // A root per cell: each has its own focus, so every focused cell shows it.
            JxWidget cell;
            cell.resize(kCellWidth, kCellHeight);
            cell.setStyleSheet(JxString("background: rgb(249, 249, 249)"));
            // The inset here plus the cell's place below gives controlX and controlY: the focused
            // spin box starts at (410, 220).
            JxWidget* control = makeControl(row, &cell, kInset, kInset);
            applyState(row, column, control);
            paintInto(picture, &cell, app.platformIntegration(), cellX(column), cellY(row));
        }
    }
    cairo_surface_flush(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_destroy(picture);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "jx_controls_demo: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return 1;
    }
    // With an error code absolute() reports failure by an empty path instead of an exception, and
    // the path is then printed as it was given.
    std::error_code ignored;
    const std::filesystem::path where = std::filesystem::absolute(path, ignored);
    std::printf("Wrote %s\n", where.empty() ? path.c_str() : where.c_str());
    return 0;
}

// Shows one control per row in its starting state, with no header, so rows begin at y = 0. The
// root is 420 x 420: two columns plus an inset on both sides, and seven rows of 60.
int openWindow(int quitAfterMs)
{
    JxGuiApplication app;
    JxPlatformIntegration* p = app.platformIntegration();
    auto root = std::make_unique<JxWidget>();
    root->resize(2 * kCellWidth + 2 * kInset, kRows * kCellHeight);
    root->setStyleSheet(JxString("background: rgb(249, 249, 249)"));
    for (int row = 0; row < kRows; ++row) {
        JxWidget* control = makeControl(row, root.get(), kInset, row * kCellHeight + kInset);
        if (row == kLight)
            static_cast<JxStatusLight*>(control)->setState(JxStatusLight::kGreen);
    }
    auto* password = new JxLineEdit(JxString("Password"), root.get());
    // In the second column, level with the e-mail field: (210, 130).
    password->setGeometry(kCellWidth + kInset, kLineEdit * kCellHeight + kInset, kControlWidth, kControlHeight);
    password->setEchoMode(EchoModeEnum::PasswordEcho);
    // Declared before the callbacks because rootCallbacks takes this pointer by reference while it
    // is still empty; createWindow fills it afterwards.
    std::unique_ptr<JxPlatformWindow> window;
    JxWidget* r = root.get();
    const JxPlatformWindowCallbacks c = jx::demo::rootCallbacks(r, p, window, app);
    window = p->createWindow("Controls", root->width(), root->height(), c, {});
    root->setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
    window->show();
    root->update();
    std::printf("Showing the controls on %s; close the window to end.\n", p->name());
    // Output to a pipe is held back in a buffer, so without the flush the line could appear only
    // after the window has closed.
    std::fflush(stdout);
    // The limit is passed in thousandths of a millisecond: 2000 becomes 2000000. Zero or a
    // negative value goes in as 0.
    const int code = app.exec(quitAfterMs > 0 ? quitAfterMs * 1000 : 0);
    // The root lets go of the native handles before the window behind them is destroyed.
    root->setNativeWindow({});
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    return jx::demo::run(argc, argv, "controls.png", writePng, openWindow);
}
