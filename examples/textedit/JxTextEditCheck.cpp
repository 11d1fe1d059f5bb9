// Checks the text edit demo's PNG of the built-in sample: the frames (the rich edit has
// the focus), the rule, the table's and a cell's background, and the selected last line
// with the caret at its start. The rows follow from point sizes alone: a level 2 heading
// 28, text rows 21 (11 pt), the rule 12, the two-row table 2 x 23 + 3 + 8 = 57.
//   demo_textedit --png textedit.png && demo_textedit_check textedit.png
#include "../support/JxPngProbes.h"
#include "TextEditLayout.h"

using namespace textedit;

namespace {

constexpr int kRuleRow = 28 + 6 * 21;
constexpr int kTableRow = kRuleRow + 12;
constexpr int kLastRow = kTableRow + 57;
// Columns of (394 - 8 - 3) / 2 = 191 from 5 right of the area; rows of 23 from 4 down.
constexpr int kCellX = kAreaX + 5;
constexpr int kCellY = kAreaY + kTableRow + 4;

constexpr jx::demo::Probe kProbes[] = {
    {"the background between the edits", kRichX - 10, 200, 0xF9F9F9},
    {"the plain edit's border", kPlainX, 215, 0xDCE0E8},
    {"the plain edit's fill", kPlainX + 400, kEditY + 330, 0xFFFFFF},
    {"the rich edit's focus border", kRichX, 215, 0x3B82F6},
    {"the rule", kAreaX + 200, kAreaY + kRuleRow + 6, 0xB4B4B4},
    {"the table's background", kCellX + 192 + 150, kCellY + 10, 0xF1F5F9},
    {"the cell's own background", kCellX + 180, kCellY + 24 + 10, 0xFEF3C7},
    {"the selection band", kAreaX + 2, kAreaY + kLastRow, 0xDBEAFE},
    {"the caret at the line start", kAreaX, kAreaY + kLastRow + 7, 0x181C24},
};

} // namespace

int main(int argc, char** argv) { return jx::demo::checkProbes(argc, argv, "textedit.png", kProbes); }
