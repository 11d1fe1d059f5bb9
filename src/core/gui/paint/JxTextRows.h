// JxTextRows.h: the rows drawText shows of a text, read from a layout set up exactly as
// drawText sets up its own, so a widget can size itself to what it will paint.
//   const jx::detail::TextRows rows = jx::detail::drawnTextRows(details, 16, font, 290, 1080);
//   const int needed = rows.height();     // pixels below the rectangle's top
//   const JxString shown = rows.head(3);  // the text of the first three rows
// GUI thread only.
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/types/JxString.h"

#include <cstddef>
#include <vector>

namespace jx::detail {

struct TextRows {
    struct Row {
        std::size_t end = 0; // byte offset in text where the row ends and the next begins
        int bottom = 0;      // pixels below the rectangle's top, ink included
    };

    // The text as drawText takes it: cut at the first NUL, malformed UTF-8 as U+FFFD.
    JxString text;
    std::vector<Row> rows;
    // False when the rows stopped at the limit before the end of the text.
    bool complete = true;

    // The bottom of the last row; 0 without rows.
    int height() const noexcept { return rows.empty() ? 0 : rows.back().bottom; }
    // The text of the first n rows, without the line break that ends the last of them.
    JxString head(std::size_t n) const;
};

// The rows drawText(rect, text, flags, colour, font) shows from the top of a rectangle
// `width` wide (flags without SingleLine: that one row is placed by the rectangle's
// height). They stop after the first whose bottom passes limit (at most 2^20). None for
// an empty text or a width below 1.
[[nodiscard]] TextRows drawnTextRows(const JxString& text, int flags, const JxFont& font, int width, int limit);

} // namespace jx::detail
