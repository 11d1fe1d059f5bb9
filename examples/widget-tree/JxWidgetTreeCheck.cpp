// Checks the widget-tree demo's PNG: the top-level fill, a card's background and border,
// the sidebar's items, and the hovered card's colours.
//   jx_widget_tree_check widget-tree.png
#include "../support/JxPngProbes.h"

namespace {

constexpr jx::demo::Probe kProbes[] = {
    {"top-level fill", 5, 5, 0xF9F9F9},
    {"sidebar background", 30, 370, 0x1E293B},
    {"sidebar item", 110, 60, 0x334155},
    {"content background", 230, 360, 0xFFFFFF},
    {"content border", 220, 200, 0xCBD5E1},
    {"card background", 320, 110, 0xF1F5F9},
    {"card border", 240, 110, 0x94A3B8},
    {"hovered card background", 500, 100, 0xFEF3C7},
    {"hovered card border", 430, 110, 0xD97706},
};

} // namespace

int main(int argc, char** argv) { return jx::demo::checkProbes(argc, argv, "widget-tree.png", kProbes); }
