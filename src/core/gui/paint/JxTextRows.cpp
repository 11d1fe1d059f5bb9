/*
 * Lays a text out with Pango and records for each row the byte where it ends and how far down it
 * reaches. drawnTextRows fills the TextRows, stopping after the row that passes the limit, and
 * head later cuts the stored text at a recorded row end. The offsets hold for TextRows::text, not
 * for the string the caller passed in.
 */
#include "core/gui/paint/JxTextRows.h"

#include "core/gui/paint/JxPangoText.h"

#include <algorithm>

namespace jx::detail {

JxString TextRows::head(std::size_t n) const
{
    if (n == 0 || rows.empty())
        return JxString();
    // Asking for more rows than there are gives them all.
    std::string_view shown(text.data(), rows[std::min(n, rows.size()) - 1].end);
    // The paragraph break after the last row would only lay out an empty row below it.
    for (std::string_view brk : {"\n", "\r", "\xE2\x80\xA9"})
        if (shown.ends_with(brk)) {
            shown.remove_suffix(brk.size());
            // CR LF is one break: a first row "a\r\n" gives "a".
            if (brk == "\n" && shown.ends_with('\r'))
                shown.remove_suffix(1);
            break;
        }
    return JxString(shown);
}

TextRows drawnTextRows(const JxString& text, int flags, const JxFont& font, int width, int limit)
{
    TextRows out;
    const PlainText plain(text);
    out.text = JxString(plain.view());
    if (out.text.empty() || width < 1)
        return out;
    // Pango counts in ints of 1/1024 px: far below 2^21 px its row positions stay exact.
    const long long last = static_cast<long long>(std::clamp(limit, 0, 1 << 20)) * PANGO_SCALE;

    PangoLayout* layout = pango_layout_new(textContext());
    PangoFontDescription* description = newFontDescription(font, drawingPixelSize(font));
    pango_layout_set_font_description(layout, description);
    setLayoutText(layout, out.text, font.underline());
    (void)setLayoutFormat(layout, flags, width);

    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    std::size_t begin = 0;
    bool more = true;
    while (more) {
        PangoRectangle ink, logical;
        pango_layout_iter_get_line_extents(iter, &ink, &logical);
        const long long bottom = std::max(static_cast<long long>(logical.y) + logical.height,
                                          ink.height > 0 ? static_cast<long long>(ink.y) + ink.height : 0LL);
        // The iterator moves on here, so the row's extents had to be read first; the next row's
        // start is this row's end.
        more = pango_layout_iter_next_line(iter);
        const std::size_t end =
            more ? static_cast<std::size_t>(pango_layout_iter_get_line_readonly(iter)->start_index) : out.text.size();
        // Rounded up to whole pixels: 1025 units make 2 px. The max keeps row ends from running
        // backwards.
        out.rows.push_back({std::max(begin, end), static_cast<int>((bottom + PANGO_SCALE - 1) / PANGO_SCALE)});
        begin = out.rows.back().end;
        if (bottom > last)
            break;
    }
    // Still true when the row that passed the limit was also the last one.
    out.complete = !more;
    pango_layout_iter_free(iter);
    pango_font_description_free(description);
    g_object_unref(layout);
    return out;
}

} // namespace jx::detail
