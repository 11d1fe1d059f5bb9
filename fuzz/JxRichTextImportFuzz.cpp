// libFuzzer target: the HTML subset import of arbitrary bytes. It must not throw, must
// give one line format more than the spans hold line feeds, put tables on ascending
// lines that exist, and give the same result twice; the style, colour and entity
// readers run on slices of the input. libFuzzer's time-out catches a pass that is not
// linear.
#include "core/gui/text/JxRichTextImport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace jx;
using namespace jx::richtext;

void checkResult(const JxRichText& rich)
{
    std::size_t newlines = 0;
    for (const JxRichSpan& span : rich.spans)
        newlines += static_cast<std::size_t>(std::count(span.text.begin(), span.text.end(), '\n'));
    if (rich.lineFormats.size() != newlines + 1)
        std::abort();
    std::int64_t previous = -1;
    for (const JxRichTable& table : rich.tables) {
        if (table.line <= previous || static_cast<std::size_t>(table.line) >= rich.lineFormats.size())
            std::abort();
        previous = table.line;
    }
}

void checkSlice(std::string_view slice)
{
    const JxRichSpanFormat f = parseInlineStyle(slice, JxRichSpanFormat());
    for (const JxColor& c : {f.foreground, f.background})
        if (c.r < 0 || c.r > 255 || c.g < 0 || c.g > 255 || c.b < 0 || c.b > 255)
            std::abort();
    int r = -1, g = -1, b = -1;
    if (parseColor(slice, r, g, b) && (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255))
        std::abort();
    // A reference is never shorter than what it stands for.
    if (decodeEntities(slice).size() > slice.size())
        std::abort();
    if (attributeValue(slice, "style").size() > slice.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        const JxRichText rich = importHtmlSubset(input);
        checkResult(rich);
        if (!(importHtmlSubset(input) == rich))
            std::abort();
        const std::size_t third = size / 3;
        checkSlice(input.substr(0, third));
        checkSlice(input.substr(third, third));
        checkSlice(input.substr(2 * third));
    } catch (...) {
        std::abort();
    }
    return 0;
}
