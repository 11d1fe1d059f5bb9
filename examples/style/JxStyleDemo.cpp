// jx_style_demo: reads a style sheet file and prints its rules and the resolved style of
// one class chain, object name and state; with an output folder it also writes PNGs of an
// unnamed label and a push button of that name in the states 0, 1, 2, 4 and 16.
//   jx_style_demo console.qss JxPushButton,JxWidget,JxObject connectButton 1 out/
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/style/JxResolvedStyle.h"
#include "core/gui/style/JxStyle.h"
#include "core/gui/style/JxStyleSheet.h"

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace jx;

// Parses a style sheet, prints its rules and the style resolved for the chain, name and state
// given, and can then paint sample controls into PNGs. The printed style and the pictures share
// the parsed sheet but not the chain: the pictures use fixed label and button chains and their own
// list of states. Only the object name carries over, and only to the button. Each picture is 152 x
// 52, the 140 x 40 control with 6 pixels around it.
constexpr int kWidth = 140;
constexpr int kHeight = 40;
constexpr int kMargin = 6;
// The label's paint passes only these bits.
constexpr int kLabelStateBits = kStyleHover | kStyleDisabled | kStyleFocus;

// Keeps the order given and skips empty names, so "A,,B," gives A and B. Spaces are not trimmed:
// "A, B" gives a second name that starts with a space.
std::vector<JxString> splitChain(const std::string& text)
{
    std::vector<JxString> chain;
    std::stringstream in(text);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty())
            chain.emplace_back(name);
    return chain;
}

std::string rgb(const JxColor& c)
{
    return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}

void printRules(const JxStyleSheet& sheet)
{
    std::cout << sheet.rules().size() << " rules\n";
    for (const JxStyleRule& rule : sheet.rules()) {
        std::cout << "#" << rule.ruleNumber << " '" << rule.selectorText << "' type '" << rule.type
                  << "' name '" << rule.objectName << "' mask " << rule.stateMask << "\n";
        for (const auto& [name, value] : rule.declarations)
            std::cout << "    " << name << ": " << value << "\n";
    }
}

// Colours, border and radius are printed only when their flag is set, so a missing line means the
// property was not resolved. Padding, size limits and font have no such flag and are printed every
// time.
void printResolved(const JxResolvedStyle& s)
{
    std::cout << "resolved style, state " << s.state << "\n";
    if (s.hasBackground)
        std::cout << "  background " << rgb(s.background) << " alpha " << s.backgroundAlpha
                  << (s.backgroundVisible ? "" : " (not visible)")
                  << (s.backgroundStateSpecific ? " state-specific" : "") << "\n";
    if (s.hasBorderColor)
        std::cout << "  border colour " << rgb(s.borderColor) << "\n";
    if (s.hasBorderWidth)
        std::cout << "  border width " << s.borderWidth << "\n";
    if (s.borderNone)
        std::cout << "  border none\n";
    if (s.hasRadius)
        std::cout << "  radius " << s.radius << "\n";
    if (s.hasTextColor)
        std::cout << "  text colour " << rgb(s.textColor) << "\n";
    std::cout << "  padding " << s.padding.top << " " << s.padding.right << " "
              << s.padding.bottom << " " << s.padding.left << "\n"
              << "  min " << s.minWidth << " x " << s.minHeight << ", max " << s.maxWidth << " x "
              << s.maxHeight << "\n"
              << "  font '" << JxString::fromStdWString(s.font.family()) << "' "
              << s.font.pointSize() << " pt, " << s.font.pixelSize() << " px, weight "
              << s.font.weight() << "\n";
    if (!s.boxShadow.empty())
        std::cout << "  box shadow " << s.boxShadow << "\n";
}

// Paints one control on a white image and writes it as PNG; false when writing fails.
bool writeControl(const JxStyleSheet& sheet, int kind, const std::vector<JxString>& chain,
                  const JxString& objectName, int state, const JxString& text,
                  const std::filesystem::path& file)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth + 2 * kMargin, kHeight + 2 * kMargin);
    cairo_t* cr = cairo_create(surface);
    // A new image surface starts out black; the white fill gives translucent or uncovered parts of
    // the control a light ground.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
        // The block ends the painter's life before the PNG is written and before cr, which the
        // event lends to it, is destroyed.
        JxCairoPainter painter;
        JxPlatformPaintEvent event;
        event.nativeContext = cr;
        event.clientSize = {kWidth + 2 * kMargin, kHeight + 2 * kMargin};
        painter.begin(event);
        // The control is drawn at 0, 0 in its own coordinates; this painter gets the margins that
        // place it inside the picture.
        JxOffsetPainter moved(&painter, kMargin, kMargin);
        // The state is needed twice: here to resolve the control's style, and again in
        // drawControl.
        JxStyleControl control = detail::styleControlFor(sheet, chain, objectName, state, JxFont());
        control.text = text;
        control.alignment = 1 | 4 | 32; // centred on one line
        JxStyle().drawControl(kind, {0, 0, kWidth, kHeight}, &moved, &control, state);
        painter.present();
    }
    // The result is kept so that the context and surface are released on failure too.
    const bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (!ok)
        std::cerr << "cannot write " << file << "\n";
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: jx_style_demo <sheet file> <class,chain,...> [object name] [state]"
                     " [png folder]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<JxString> chain = splitChain(argv[2]);
    const JxString objectName = argc > 3 ? JxString(argv[3]) : JxString();
    // Text that is not a number gives 0, the plain state.
    const int state = argc > 4 ? std::atoi(argv[4]) : 0;

    JxStyleSheet sheet;
    sheet.parse(JxString(text.str()));
    printRules(sheet);
    printResolved(detail::resolveBoxStyle(sheet, chain, objectName, state, JxFont()));
    // The arguments are positional, so a PNG folder can be given only after an object name and a
    // state.
    if (argc <= 5)
        return 0;

    const std::filesystem::path folder = argv[5];
    std::error_code error;
    // The error_code form does not throw. The code is not examined; a folder that could not be
    // made shows up as failed writes below.
    std::filesystem::create_directories(folder, error);
    bool ok = true;
    for (int s : {0, kStyleHover, kStylePressed, kStyleDisabled, kStyleChecked}) {
        const std::string n = std::to_string(s);
        // &= does not short-circuit, so all ten pictures are tried even after one fails. The mask
        // drops the pressed and checked bits for the label: its files for 2 and 16 are painted in
        // state 0 but keep their own numbers in the name.
        ok &= writeControl(sheet, JxStyle::kLabel, {"JxLabel", "JxWidget", "JxObject"}, "",
                           s & kLabelStateBits, "Label", folder / ("label-state" + n + ".png"));
        ok &= writeControl(sheet, JxStyle::kPushButton, {"JxPushButton", "JxWidget", "JxObject"},
                           objectName, s, "Connect", folder / ("button-state" + n + ".png"));
    }
    std::cout << (ok ? "wrote" : "failed to write") << " the PNGs in " << folder << "\n";
    return ok ? 0 : 1;
}
