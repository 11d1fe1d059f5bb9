// The text edit demo: a plain and a rich text edit side by side to type into. The rich
// one shows an HTML file (a built-in sample without --html); with --png the two are
// painted off-screen, the rich one focused with its last line selected, into a PNG.
//   demo_textedit [--html FILE] [--png OUT.png] [--quit-after-ms=N]
#include "../support/JxDemoWindow.h"
#include "TextEditLayout.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/text/JxTextEdit.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxWidget.h"

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace jx;
using namespace textedit;

namespace {

// Shows a plain and a rich text edit next to each other, either live or as a picture. main fills
// Options from the arguments and picks writePng when an output path was given, openWindow
// otherwise. Both build the same Demo, lend its root the handles of a platform window and take
// them back before that window goes away. writePng drives the rich edit with made-up key presses,
// while openWindow leaves the input to the user and runs the event loop.
constexpr int kHome = 36, kEnd = 35, kDown = 40;

// JxTextEditCheck.cpp counts on these rows: the heading (28) and six text rows of 21 put the rule
// at 154, and 12 + 57 more put the last line at 223. A paragraph added or removed above moves the
// later probes off their targets.
const char* const kSampleHtml =
    "<h2>JxTextEdit</h2>"
    "Runs in <b>bold</b>, <i>italic</i>, <u>underline</u>, <s>strike-out</s> and "
    "<span style=\"color:#2563eb\">colour</span>."
    "<ul><li>a bullet item</li><li>another one</li></ul>"
    "<ol><li>first</li><li>second</li></ol>"
    "<p align=\"center\">a centred line</p>"
    "<hr>"
    "<table border=\"1\" cellpadding=\"4\" bgcolor=\"#f1f5f9\">"
    "<tr><th>Key</th><th>Does</th></tr>"
    "<tr><td bgcolor=\"#fef3c7\">Ctrl+Z</td><td>undo</td></tr></table>"
    "Type here.";

const char* const kSamplePlain = "JxPlainTextEdit\n"
                                 "One font, one colour, every line the same height.\n"
                                 "Select with Shift and the arrows, undo with Ctrl+Z.\n"
                                 "Type here.";

struct Options {
    // Holds the markup itself, not a path; --html replaces it with the file's contents.
    std::string html = kSampleHtml;
    std::string png;
    int quitAfterMs = 0;
};

// A file that can't be opened throws, which main turns into a message and exit code 1. An empty
// file gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The two edits under their captions in a light root.
struct Demo {
    JxWidget root;
    // Both edits are created with root as their parent and are not deleted here, so these pointers
    // are good only as long as root lives.
    JxPlainTextEdit* plain = nullptr;
    JxTextEdit* rich = nullptr;

    explicit Demo(const std::string& html)
    {
        root.resize(kWidth, kHeight);
        root.setStyleSheet(JxString("background: rgb(249, 249, 249)"));
        auto* plainCaption = new JxLabel(JxString("JxPlainTextEdit"), &root);
        plainCaption->setGeometry(kPlainX, 4, kEditWidth, kCaptionHeight);
        auto* richCaption = new JxLabel(JxString("JxTextEdit"), &root);
        richCaption->setGeometry(kRichX, 4, kEditWidth, kCaptionHeight);
        plain = new JxPlainTextEdit(&root);
        // The columns span 10 to 430 and 450 to 870, which leaves 20 between them and 10 at the
        // right of the 880 wide root.
        plain->setGeometry(kPlainX, kEditY, kEditWidth, kEditHeight);
        plain->setPlainText(JxString(kSamplePlain));
        rich = new JxTextEdit(&root);
        rich->setGeometry(kRichX, kEditY, kEditWidth, kEditHeight);
        rich->setHtml(html);
    }
    // Hands the press straight to the widget, without a window or its focus handling, and sends no
    // release.
    static void key(JxPlainTextEdit* target, int code, bool ctrl, bool shift)
    {
        KeyEvent e(code, ctrl, shift, false, 0, true, Event::KeyPress);
        (void)target->event(&e);
    }
};

int writePng(const Options& options)
{
    // Has to come before the application is constructed, so that the platform integration taken
    // from it is the off-screen one.
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    JxPlatformIntegration* p = app.platformIntegration();
    Demo demo(options.html);
    // An off-screen window measures text as the painter draws it.
    std::unique_ptr<JxPlatformWindow> window = p->createWindow("Text edits", kWidth, kHeight, {}, {});
    const JxNativeWindowHandles handles{window->nativeHandle(), window->nativeDisplay()};
    demo.root.setNativeWindow(handles);
    demo.rich->setFocus(true);
    // Sends one Down more than there are newlines, 4 for a text with 3, to bring the caret from
    // the top to the last line.
    for (int line = 0; line <= demo.rich->textStore().newlineCount(); ++line)
        Demo::key(demo.rich, kDown, false, false);
    // End followed by Shift+Home selects the line backwards, which leaves the caret at its start,
    // where the check program looks for it.
    Demo::key(demo.rich, kEnd, false, false);
    Demo::key(demo.rich, kHome, false, true);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.nativeContext = cr;
    event.clientSize = {kWidth, kHeight};
    event.dirtyRect = {0, 0, kWidth, kHeight};
    renderWidgetPaintEvent(&demo.root, p, event, handles, kWidth, kHeight, true, false, &demo.root);
    cairo_surface_flush(surface);
    // The status is kept in a variable so that the cairo objects are released and the handles
    // cleared on failure as well as on success.
    const cairo_status_t status = cairo_surface_write_to_png(surface, options.png.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    demo.root.setNativeWindow({});
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "demo_textedit: cannot write %s: %s\n", options.png.c_str(), cairo_status_to_string(status));
        return 1;
    }
    std::error_code ignored;
    // With an error code passed in, absolute returns an empty path instead of throwing; the path
    // is then printed as it was given.
    const std::filesystem::path where = std::filesystem::absolute(options.png, ignored);
    std::printf("Wrote %s\n", where.empty() ? options.png.c_str() : where.c_str());
    return 0;
}

int openWindow(const Options& options)
{
    JxGuiApplication app;
    JxPlatformIntegration* p = app.platformIntegration();
    Demo demo(options.html);
    std::unique_ptr<JxPlatformWindow> window;
    // The callbacks are needed to create the window, so window is still null here. It is passed by
    // reference, which lets them reach the window once it is assigned.
    const JxPlatformWindowCallbacks c = jx::demo::rootCallbacks(&demo.root, p, window, app);
    window = p->createWindow("Text edits", kWidth, kHeight, c, {});
    demo.root.setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
    demo.rich->setFocus(true);
    window->show();
    demo.root.update();
    std::printf("Showing the text edits on %s; close the window to end.\n", p->name());
    // exec blocks until the end, so without the flush a piped stdout could hold this line back.
    std::fflush(stdout);
    // Milliseconds are multiplied by 1000, so 250 becomes 250000; zero, a negative number or text
    // that isn't a number passes 0.
    const int code = app.exec(options.quitAfterMs > 0 ? options.quitAfterMs * 1000 : 0);
    // The root must drop the handles before reset destroys the window they belong to.
    demo.root.setNativeWindow({});
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        for (int i = 1; i < argc; ++i) {
            // An option that lacks its value fails the i + 1 test and ends in the usage message
            // with exit code 2.
            if (std::strcmp(argv[i], "--html") == 0 && i + 1 < argc) {
                options.html = readFile(argv[++i]);
            } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
                options.png = argv[++i];
            } else if (std::strncmp(argv[i], "--quit-after-ms=", 16) == 0) {
                options.quitAfterMs = std::atoi(argv[i] + 16);
            } else {
                std::fprintf(stderr, "usage: %s [--html FILE] [--png OUT.png] [--quit-after-ms=N]\n", argv[0]);
                return 2;
            }
        }
        return options.png.empty() ? openWindow(options) : writePng(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
}
