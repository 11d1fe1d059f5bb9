// Checks the item-views demo's PNG: the selected rows, the scroll bar, the list frame and
// the completer popup's border, fill and current row.
//   jx_item_views_check item-views.png
#include "../support/JxPngProbes.h"

namespace {

constexpr jx::demo::Probe kProbes[] = {
    {"selected row", 400, 282, 0xDBEAFE},
    {"second selected row", 400, 300, 0xDBEAFE},
    {"unselected row", 400, 340, 0xFFFFFF},
    {"scroll thumb", 446, 285, 0xC8C8C8},
    {"scroll track", 446, 200, 0x000000},
    {"list frame border", 20, 300, 0xDCE0E8},
    {"popup border", 170, 52, 0xD2D6E0},
    {"popup fill", 250, 125, 0xFFFFFF},
    {"popup current row", 250, 75, 0xDBEAFE},
};

} // namespace

int main(int argc, char** argv) { return jx::demo::checkProbes(argc, argv, "item-views.png", kProbes); }
