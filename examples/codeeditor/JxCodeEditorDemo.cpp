// The code editor demo: a file in a code editor with a small brace-and-keyword
// highlighter, to edit, fold (click the gutter's chevrons) and scroll; with --png it paints
// off-screen and writes the picture.
//   demo_codeeditor FILE [--dark] [--readonly] [--png OUT.png]
// Without --png it opens a window (a desktop, or xvfb-run -a) until the window is closed.
#include "../support/JxDemoWindow.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/widgets/JxPaintEvent.h"

#include <cairo.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace jx;

// Shows a text file in a JxCodeEditor, either in a native window or as a PNG painted without one.
// The arguments are parsed and the file is read in full before any application object exists, so
// bad input ends early with a message. Then writePng or openWindow creates the application first
// and the editor second, and both pass the editor through setUp so that picture and window start
// from the same state. Colouring works on one block of text at a time and carries nothing from one
// to the next.
constexpr int kWidth = 900;
constexpr int kHeight = 640;

// Keywords in blue, braces in orange, line comments in green.
class DemoHighlighter final : public JxSyntaxHighlighter {
public:
    DemoHighlighter()
    {
        keyword_.setForeground({37, 99, 235});
        keyword_.setFontWeight(700);
        brace_.setForeground({217, 119, 6});
        comment_.setForeground({22, 130, 60});
    }

    // Positions are offsets within the block. For "if (a) { // x" the keyword format covers 2
    // characters at 0, the brace format 1 at 7 and the comment format 4 at 9; the word "a" is
    // stepped over.
    void highlightBlock(const JxString& text) override
    {
        static const char* const kWords[] = {"if",     "else",   "for",    "while", "return", "class",
                                             "struct", "int",    "void",   "const", "auto",   "namespace",
                                             "static", "switch", "case",   "bool",  "char",   "include"};
        const std::size_t comment = text.find("//");
        // The scan stops where the comment begins, so keywords and braces inside it keep the
        // comment's colour.
        const std::size_t end = comment == JxString::npos ? text.size() : comment;
        for (std::size_t i = 0; i < end;) {
            // isalpha is undefined for negative values, which a plain char can hold for bytes
            // outside ASCII.
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '{' || c == '}') {
                setFormat(static_cast<int>(i), 1, brace_);
                ++i;
            } else if (std::isalpha(c) != 0 || c == '_') {
                // The word is taken whole before it is compared, so "int8" does not match "int".
                std::size_t j = i;
                while (j < end && (std::isalnum(static_cast<unsigned char>(text[j])) != 0 || text[j] == '_'))
                    ++j;
                const std::string word = text.substr(i, j - i);
                for (const char* w : kWords)
                    if (word == w)
                        setFormat(static_cast<int>(i), static_cast<int>(j - i), keyword_);
                i = j;
            } else {
                ++i;
            }
        }
        if (comment != JxString::npos)
            setFormat(static_cast<int>(comment), static_cast<int>(text.size() - comment), comment_);
        setCurrentBlockState(0);
    }

private:
    JxTextCharFormat keyword_;
    JxTextCharFormat brace_;
    JxTextCharFormat comment_;
};

// An empty `file` after parsing stands for bad arguments, and an empty `png` selects the window.
struct Options {
    std::string file;
    std::string png;
    bool dark = false;
    bool readOnly = false;
};

void setUp(JxCodeEditor& editor, const Options& o, const std::string& text)
{
    editor.resize(kWidth, kHeight);
    editor.setHighlighter(new DemoHighlighter);
    if (o.dark)
        editor.setTheme(JxCodeEditorTheme::dark());
    editor.setPlainText(JxString(text));
    editor.setReadOnly(o.readOnly);
    // Comes after setPlainText, since the regions have to match the new text.
    editor.refreshFoldRegions();
}

int writePng(const Options& o, const std::string& text)
{
    // Has to precede the application object, which supplies the platform integration used for
    // painting below.
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    JxCodeEditor editor;
    setUp(editor, o, text);
    // The batches a window would run while shown.
    if (JxSyntaxHighlighter* h = editor.highlighter())
        while (h->hasBatchPending())
            h->highlightNextBatch(256);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.nativeContext = cr;
    event.clientSize = {kWidth, kHeight};
    // The dirty rectangle spans the whole image, so everything is painted in this single event.
    event.dirtyRect = {0, 0, kWidth, kHeight};
    renderWidgetPaintEvent(&editor, app.platformIntegration(), event, {}, kWidth, kHeight, true, false, &editor);
    cairo_surface_flush(surface);
    // Cairo reports errors through a status rather than null pointers, so a surface that could not
    // be created also shows up here. The status is taken before the surface is destroyed.
    const cairo_status_t status = cairo_surface_write_to_png(surface, o.png.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "demo_codeeditor: cannot write %s: %s\n", o.png.c_str(), cairo_status_to_string(status));
        return 1;
    }
    std::printf("Wrote %s\n", o.png.c_str());
    return 0;
}

int openWindow(const Options& o, const std::string& text)
{
    JxGuiApplication app;
    JxPlatformIntegration* p = app.platformIntegration();
    auto editor = std::make_unique<JxCodeEditor>();
    setUp(*editor, o, text);
    std::unique_ptr<JxPlatformWindow> window;
    JxWidget* root = editor.get();
    // The callbacks are needed to create the window, so `window` is handed over while still null
    // and filled by the next statement.
    const JxPlatformWindowCallbacks callbacks = jx::demo::rootCallbacks(root, p, window, app);
    window = p->createWindow(o.file.c_str(), kWidth, kHeight, callbacks, {});
    editor->setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
    window->show();
    editor->setFocus(true);
    editor->update();
    std::printf("Showing %s on %s; close the window to end.\n", o.file.c_str(), p->name());
    // exec blocks until the application ends, and without the flush a redirected stdout could hold
    // the message back until then.
    std::fflush(stdout);
    const int code = app.exec();
    // The editor lets go of the native handle before the window behind it is destroyed.
    editor->setNativeWindow({});
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dark") == 0) {
            o.dark = true;
        } else if (std::strcmp(argv[i], "--readonly") == 0) {
            o.readOnly = true;
        } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            o.png = argv[++i];
        } else if (argv[i][0] != '-' && o.file.empty()) {
            o.file = argv[i];
        } else {
            // Reached by an unknown option, a second file name, or --png as the last argument.
            // Clearing the name leads to the usage text, and the break keeps a later argument from
            // setting it again.
            o.file.clear();
            break;
        }
    }
    if (o.file.empty()) {
        std::fprintf(stderr, "usage: %s FILE [--dark] [--readonly] [--png OUT.png]\n", argv[0]);
        return 2;
    }
    std::ifstream in(o.file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], o.file.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return o.png.empty() ? openWindow(o, text.str()) : writePng(o, text.str());
}
