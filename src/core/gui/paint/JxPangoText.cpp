/*
 * Lays text out with Pango to measure it and to find positions in it, and prepares fonts, text and
 * format for layouts that are passed in. The measuring functions share one lazily built context
 * and one layout, so each sets font and text again before reading a result and must undo any other
 * mode it switches on. Long text is cut into pieces between characters, laid out piece by piece
 * and added up in Pango units, which keeps Pango's int arithmetic in range.
 */
#include "core/gui/paint/JxPangoText.h"

#include "core/types/JxUtf.h"
#include "core/types/JxWidgetEnums.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace jx::detail {
namespace {

// The font map, its context and a layout reused for measuring.
struct TextContext {
    // Each pointer holds one reference owned by this struct. The three are created and dropped
    // together, which is why ensured() tests only the context.
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    PangoLayout* measureLayout = nullptr;

    // Clearing the pointers makes a second reset harmless and lets ensured() build a fresh set
    // afterwards.
    void reset() noexcept
    {
        if (measureLayout) g_object_unref(measureLayout);
        if (context) g_object_unref(context);
        if (fontMap) g_object_unref(fontMap);
        measureLayout = nullptr;
        context = nullptr;
        fontMap = nullptr;
    }
    ~TextContext() { reset(); }
};

TextContext& state()
{
    // Built on the first call and destroyed at program exit, when its destructor releases whatever
    // is still held.
    static TextContext text;
    return text;
}

TextContext& ensured()
{
    TextContext& text = state();
    if (!text.context) {
        // A map of our own rather than Pango's shared default, so the resolution set next does not
        // affect other users of that default.
        text.fontMap = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(text.fontMap), 96.0);
        text.context = pango_font_map_create_context(text.fontMap);
        pango_context_set_round_glyph_positions(text.context, TRUE);
        text.measureLayout = pango_layout_new(text.context);
    }
    return text;
}

} // namespace

// The pointer is borrowed: callers must not unref it, and after releaseTextContext it is valid
// only for those who took their own reference.
PangoContext* textContext()
{
    return ensured().context;
}

void releaseTextContext() noexcept
{
    state().reset();
}

PlainText::PlainText(std::string_view text)
{
    // The cut must precede validation, since g_utf8_validate rejects a NUL within a given length.
    // Without a NUL, find returns npos and the whole text is kept.
    text = text.substr(0, text.find('\0'));
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Well-formed text is not copied, so the caller's bytes must outlive this object.
        view_ = text;
        return;
    }
    // JxString's rule: each maximal ill-formed sequence becomes U+FFFD.
    std::u16string wide;
    appendUtf8AsUtf16(wide, text);
    appendUtf16AsUtf8(storage_, wide);
    view_ = storage_;
}

// The caller owns the result and frees it with pango_font_description_free. The upper size limit
// of 65535 px is 67107840 Pango units, which fits an int.
PangoFontDescription* newFontDescription(const JxFont& font, double pixelSize)
{
    PangoFontDescription* description = pango_font_description_new();
    std::string family;
    appendUtf16AsUtf8(family, font.family());
    // Pango copies the name, so the local string may go out of scope.
    pango_font_description_set_family(description, family.empty() ? "Segoe UI" : family.c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(font.weight(), 100, 1000)));
    pango_font_description_set_style(description, font.italic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Pango keeps the size as an int of 1/1024 pixels.
    pango_font_description_set_absolute_size(description, std::round(std::clamp(pixelSize, 1.0, 65535.0) * PANGO_SCALE));
    return description;
}

double drawingPixelSize(const JxFont& font) noexcept
{
    if (font.pixelSize() >= 1)
        return font.pixelSize();
    const int points = font.pointSize() > 1 ? font.pointSize() : 1;
    // The product is rounded to float before it is widened, so 9 pt gives exactly 12 px and 12 pt
    // exactly 16.
    return static_cast<double>(static_cast<float>(points) * 1.3333334f);
}

void setLayoutText(PangoLayout* layout, std::string_view text, bool underline)
{
    // The length is passed along, so the view needs no terminating NUL.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    if (underline) {
        PangoAttrList* attributes = pango_attr_list_new();
        // The list takes over the attribute, which covers the whole text by default; the layout
        // then holds its own reference to the list, so ours is dropped.
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    } else {
        // A reused layout would otherwise keep the underline of the text before.
        pango_layout_set_attributes(layout, nullptr);
    }
}

bool setLayoutFormat(PangoLayout* layout, int flags, int width)
{
    const auto has = [flags](DrawTextFormat bit) { return (flags & static_cast<int>(bit)) != 0; };
    // Centre wins when both the centre and right bits are set.
    pango_layout_set_alignment(layout, has(DrawTextFormat::HCenter) ? PANGO_ALIGN_CENTER
                                       : has(DrawTextFormat::Right) ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
    // Single line overrides word break: flags 16 wrap, flags 48 do not.
    const bool wraps = has(DrawTextFormat::WordBreak) && !has(DrawTextFormat::SingleLine);
    if (wraps) {
        // Multiplied in 64 bits, as a width of 2097152 px is already 2^31 units, one more than an
        // int holds.
        pango_layout_set_width(layout, static_cast<int>(std::min<long long>(
            static_cast<long long>(width) * PANGO_SCALE, INT_MAX)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        // Without a width Pango aligns lines only against the widest of them, so the false result
        // tells the caller that the rectangle's width was not applied.
        pango_layout_set_width(layout, -1);
    }
    return wraps;
}

namespace {

// Bytes a piece of text may hold so that its width stays far inside Pango's ints: no glyph
// is taken to be wider than 8 em.
std::size_t pieceBytes(const PangoFontDescription* description) noexcept
{
    const double px = std::max(1.0, static_cast<double>(pango_font_description_get_size(description)) / PANGO_SCALE);
    // At 16 px this is 2^20 / 128 = 8192 bytes, at most 2^20 px or 2^30 units wide. The floor of 4
    // lets the longest UTF-8 character fit at huge sizes.
    return static_cast<std::size_t>(std::max(4.0, std::floor(static_cast<double>(1 << 20) / (8.0 * px))));
}

// True for characters that attach to the one before: marks, joiners, variation selectors, skin
// tones and tags. A cut in front of one would change its shaping.
bool joinsPrevious(gunichar c) noexcept
{
    return g_unichar_ismark(c) || c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F)
        || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Where the piece starting at `from` ends: at most `limit` bytes on, between two ASCII
// characters when it can (always a grapheme boundary but for CR LF), else before a
// character that joins none before it; the whole rest when it is short enough.
std::size_t pieceEnd(std::string_view text, std::size_t from, std::size_t limit)
{
    if (text.size() - from <= limit)
        return text.size();
    // The rest is longer than limit here, so text[last] can be read. Both searches walk back from
    // it and stop above from, so a piece is never empty.
    const std::size_t last = from + limit;
    auto ascii = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; };
    for (std::size_t i = last; i > from; --i)
        if (ascii(i - 1) && ascii(i) && !(text[i - 1] == '\r' && text[i] == '\n'))
            return i;
    for (std::size_t i = last; i > from; --i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue; // not a character start
        // A zero-width joiner also binds the character after it, so the one before the cut is
        // checked too; a joined emoji is then split on neither side of its joiner.
        const gchar* prev = g_utf8_find_prev_char(text.data(), text.data() + i);
        const gunichar before = prev ? g_utf8_get_char(prev) : 0;
        if (!joinsPrevious(g_utf8_get_char(text.data() + i)) && before != 0x200D)
            return i;
    }
    // One grapheme longer than the limit: cut at the first character start after it.
    std::size_t i = last;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

// The result is in Pango units, not pixels. The piece stays in the layout, and layoutTextOffsetAt
// relies on that for its hit test.
int pieceWidth(PangoLayout* layout, std::string_view piece, bool underline)
{
    setLayoutText(layout, piece, underline);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.width;
}

} // namespace

int layoutTextWidth(const PangoFontDescription* description, std::string_view text, bool underline)
{
    if (text.empty())
        return 0;
    PangoLayout* layout = ensured().measureLayout;
    // Set on each call, because the shared layout still has the font of the last measurement.
    pango_layout_set_font_description(layout, description);
    const std::size_t limit = pieceBytes(description);
    if (text.size() <= limit) {
        setLayoutText(layout, text, underline);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        return logical.width;
    }
    // Pieces summed in Pango units, rounded once at the end as one layout would be.
    long long units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = pieceEnd(text, at, limit);
        units += pieceWidth(layout, text.substr(at, end - at), underline);
        at = end;
    }
    // Rounds up, as the pixel extents of the short path do: 10241 units become 11 px. Rounding
    // piece by piece could add a pixel for each.
    return static_cast<int>(std::min<long long>((units + PANGO_SCALE - 1) / PANGO_SCALE, INT_MAX));
}

int layoutTextOffsetAt(const PangoFontDescription* description, std::string_view text, bool underline, int x)
{
    const int length = static_cast<int>(text.size());
    if (length == 0 || x <= 0)
        return 0;
    // What Pango may take, with the text's own offset of each byte (and of the end).
    std::string clean;
    std::vector<int> original;
    clean.reserve(text.size());
    original.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        const gchar* start = text.data() + i;
        // Null means no further character starts before the end, so the rest of the text is taken
        // as one candidate.
        const gchar* next = g_utf8_find_next_char(start, text.data() + text.size());
        std::size_t n = next ? static_cast<std::size_t>(next - start) : text.size() - i;
        // A malformed sequence is consumed one byte at a time. A NUL fails this check as well, so
        // it advances by 1 and is left out below.
        const bool valid = g_utf8_validate(start, static_cast<gssize>(n), nullptr);
        if (!valid)
            n = 1;
        if (text[i] != '\0') {
            const std::string_view bytes = valid ? std::string_view(start, n) : std::string_view("\xEF\xBF\xBD");
            // Each clean byte records where it came from: 'a', NUL, 'b' becomes "ab" with offsets
            // 0, 2 and the end 3.
            for (std::size_t k = 0; k < bytes.size(); ++k)
                original.push_back(static_cast<int>(i));
            clean.append(bytes);
        }
        i += n;
    }
    original.push_back(length);

    PangoLayout* layout = ensured().measureLayout;
    pango_layout_set_font_description(layout, description);
    // Keeps line breaks from starting a second line, so the hit test at y = 0 sees all of the
    // piece. Switched off again before returning, as the other functions share this layout.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    const std::size_t limit = pieceBytes(description);
    const long long target = static_cast<long long>(x) * PANGO_SCALE;
    long long before = 0; // Pango units left of the piece
    int result = length;
    for (std::size_t at = 0; at < clean.size();) {
        const std::size_t end = pieceEnd(clean, at, limit);
        const std::string_view piece = std::string_view(clean).substr(at, end - at);
        const int width = pieceWidth(layout, piece, underline);
        // Pieces wholly left of x are skipped. In the piece that holds x the difference is at
        // least 0 and below width, so it fits an int.
        if (target - before < width) {
            const int local = static_cast<int>(target - before);
            int index = 0, trailing = 0;
            pango_layout_xy_to_index(layout, local, 0, &index, &trailing);
            // Pango reports the grapheme's first byte, and in trailing the number of its
            // characters to step over when x is in its far half.
            if (trailing > 0) {
                PangoRectangle pos;
                pango_layout_index_to_pos(layout, index, &pos);
                // Left to right: at or left of the middle is still the grapheme's start.
                const bool leading = pos.width > 0 && local <= pos.x + pos.width / 2;
                if (!leading) {
                    // Steps by whole characters to the byte after the grapheme, stopping at the
                    // end of the piece.
                    const gchar* p = piece.data() + index;
                    for (int k = 0; k < trailing && p < piece.data() + piece.size(); ++k)
                        p = g_utf8_next_char(p);
                    index = static_cast<int>(p - piece.data());
                }
            }
            // An index at the very end of the clean text is valid too, thanks to the extra last
            // entry.
            result = original[at + static_cast<std::size_t>(index)];
            break;
        }
        before += width;
        at = end;
    }
    pango_layout_set_single_paragraph_mode(layout, FALSE);
    return result;
}

bool layoutCharacterUnits(const PangoFontDescription* description, std::string_view text, bool underline,
                          std::vector<int>& out)
{
    // Starting from zeros leaves the trailing bytes of multi-byte characters at 0: a two-byte
    // character of width w gives w, 0.
    out.assign(text.size(), 0);
    // Bad text is refused rather than repaired, since a replacement would shift the offsets away
    // from the caller's bytes.
    if (text.find('\0') != std::string_view::npos ||
        !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        out.clear();
        return false;
    }
    PangoLayout* layout = ensured().measureLayout;
    pango_layout_set_font_description(layout, description);
    const std::size_t limit = pieceBytes(description);
    std::vector<int> widths;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = pieceEnd(text, at, limit);
        const std::string_view piece = text.substr(at, end - at);
        setLayoutText(layout, piece, underline);
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
            // In a do-while loop continue jumps to the condition, so the iterator still advances.
            if (run == nullptr)
                continue; // the end of a line
            const PangoItem* item = run->item;
            widths.assign(static_cast<std::size_t>(std::max(0, item->num_chars)), 0);
            pango_glyph_item_get_logical_widths(run, piece.data(), widths.data());
            // The item's offset counts from the start of the piece, so at is added when the width
            // is stored.
            const char* p = piece.data() + item->offset;
            const char* const itemEnd = p + item->length;
            for (std::size_t k = 0; k < widths.size() && p < itemEnd; ++k) {
                out[at + static_cast<std::size_t>(p - piece.data())] = widths[k];
                p = g_utf8_next_char(p);
            }
        } while (pango_layout_iter_next_run(iter));
        pango_layout_iter_free(iter);
        at = end;
    }
    return true;
}

} // namespace jx::detail
