// Checks the frame demo's screenshot: the menu bar's white strip, the window's colour
// through the transparent central widget and status bar, and the first button's fill.
//   jx_frame_check frame.png
#include "../support/JxPngProbes.h"

namespace {

constexpr jx::demo::Probe kProbes[] = {
    {"menu bar", 10, 14, 0xFFFFFF},
    {"central widget", 360, 300, 0xF1F5F9},
    {"status bar", 700, 410, 0xF1F5F9},
    {"first button", 26, 66, 0x2563EB},
};

} // namespace

int main(int argc, char** argv) { return jx::demo::checkProbes(argc, argv, "frame.png", kProbes); }
