// JxRichTextImport.h: the import of a small HTML subset with inline CSS into rich text
// records, and the attribute, style, colour, entity and number readers it uses.
//   JxRichText rich = richtext::importHtmlSubset("<p align=center><b>Title</b></p>");
// Never fails and never throws on any bytes: unknown tags are skipped (their text
// stays), malformed markup becomes text, unparsable values keep the defaults. One
// forward pass, linear in the input. Bytes are classified in ASCII, never by the
// process locale. Any thread.
#pragma once
#include "core/gui/text/JxRichText.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <string_view>

namespace jx {

// What an import hands over as it goes, in text order: each span, each line's format
// when its line ends (the last one at the end), each table when it is closed. A holder
// of its own records takes them without the spans list in between.
class JxRichTextSink {
public:
    virtual ~JxRichTextSink();
    virtual void span(JxString text, const JxRichSpanFormat& format) = 0;
    virtual void lineFormat(const JxRichLineFormat& format) = 0;
    virtual void table(JxRichTable table) = 0;
};

} // namespace jx

namespace jx::richtext {

JxRichText importHtmlSubset(std::string_view html);
// The same import, handed to sink.
void importHtmlSubset(std::string_view html, JxRichTextSink& sink);

// The value of name= in an attribute text (first match, case-insensitive name; quoted
// or up to white space or ">"); empty when absent.
JxString attributeValue(std::string_view attributes, std::string_view name);
// base with the declarations of a style text applied.
JxRichSpanFormat parseInlineStyle(std::string_view style, const JxRichSpanFormat& base);
// "#rrggbb", "#rgb", "rgb(r, g, b)" (channels clamped to 0..255) or one of 18 names.
// The outputs are written only on success.
[[nodiscard]] bool parseColor(std::string_view text, int& red, int& green, int& blue);
// The five named entities, "&nbsp;" as a space and numeric references (0..127; others
// become "?"); anything else is copied.
JxString decodeEntities(std::string_view text);
// Leading ASCII white space, one optional sign, decimal digits; trailing text is
// ignored. False without digits or when the value does not fit.
[[nodiscard]] bool parseLeadingInt(std::string_view text, std::int32_t& value);
// 24, 18, 14, 12, 10, 8 for levels 1..6; 0 otherwise.
std::int32_t headingPointSize(int level) noexcept;
// The code point of the UTF-8 sequence at start, reading below end only: 0 when start
// is at or past the text or not before end; the lead byte itself when it is ASCII or no
// complete 2-, 3- or 4-byte sequence fits.
std::uint32_t utf8CodePointAt(std::string_view text, int start, int end) noexcept;

} // namespace jx::richtext
