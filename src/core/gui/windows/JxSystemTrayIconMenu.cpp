// The tray menu's rows: layout and painting, in the look of the menu list.
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/windows/JxSystemTrayIcon.h"

#include <algorithm>

namespace jx::detail {

namespace {
// Sizing, hit testing and painting walk the rows from the top padding downwards and take their
// heights from the same rowHeight, so a row answers to the pointer exactly where it is drawn.
// Nothing is kept between calls, so the three agree only when the caller passes them the same row
// list. Change a height or the padding for one of them and the other two must follow.
constexpr int kMinWidth = 160;
constexpr int kTextInset = 16;
const JxColor kBackground{255, 255, 255};
const JxColor kBorder{214, 219, 226};
const JxColor kText{24, 28, 36};
const JxColor kHighlight{236, 241, 248};
const JxColor kSeparator{226, 230, 236};

int rowHeight(const TrayMenuRow& row) noexcept
{
    return row.separator ? kTrayMenuSeparatorHeight : kTrayMenuRowHeight;
}
} // namespace

JxSize trayMenuSize(const std::vector<TrayMenuRow>& rows)
{
    JxFont font;
    int width = kMinWidth;
    int height = 2 * kTrayMenuPadding;
    for (const TrayMenuRow& row : rows) {
        height += rowHeight(row);
        if (!row.separator) {
            // A label counts for at most 800 pixels before its insets, so the menu is 160 to 832
            // wide. A label of 100 needs 132 and leaves the minimum of 160 in force.
            width = std::max(width, std::min(font.textWidth(row.text), 800) + 2 * kTextInset);
        }
    }
    return {width, height};
}

int trayMenuRowAt(const std::vector<TrayMenuRow>& rows, int y) noexcept
{
    int top = kTrayMenuPadding;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int bottom = top + rowHeight(rows[i]);
        // The bottom edge belongs to the next row: a first entry covers y 6 to 33, and 34 falls to
        // the second. The padding above and below matches no row.
        if (y >= top && y < bottom) {
            return static_cast<int>(i);
        }
        top = bottom;
    }
    return -1;
}

void paintTrayMenuRows(JxPainter& painter, const std::vector<TrayMenuRow>& rows, int width, int highlight)
{
    // The same sum as in trayMenuSize, so the background fills the popup: two entries and a
    // separator give 12 + 28 + 28 + 9 = 77.
    int height = 2 * kTrayMenuPadding;
    for (const TrayMenuRow& row : rows) {
        height += rowHeight(row);
    }
    painter.fillRoundedRect({0, 0, width, height}, kTrayMenuRadius, kBackground, kBorder, 1);
    const JxFont font;
    int top = kTrayMenuPadding;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TrayMenuRow& row = rows[i];
        const int h = rowHeight(row);
        if (row.separator) {
            // The line lies 4 pixels below the separator's top (9 / 2). A highlighted separator
            // gets no tint, because the highlight is looked at only for entries.
            painter.fillRect({kTextInset, top + h / 2, width - 2 * kTextInset, 1}, kSeparator, kSeparator, 0);
        } else {
            if (static_cast<int>(i) == highlight) {
                painter.fillRoundedRect({kTrayMenuPadding, top, width - 2 * kTrayMenuPadding, h}, 8, kHighlight,
                                        kHighlight, 0);
            }
            // Vertically centred, one line.
            painter.drawText({kTextInset, top, width - 2 * kTextInset, h}, row.text, 4 | 32, kText, font);
        }
        top += h;
    }
}

} // namespace jx::detail
