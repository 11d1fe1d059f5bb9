// JxRichText.h: the rich text records: spans of one character format, one paragraph
// format per text line, and tables that stand in for whole lines; the HTML import
// (JxRichTextImport.h) makes them, the rich text edit shows them.
//   JxRichText rich = richtext::importHtmlSubset("<b>Hi</b><br>there");
//   rich.spans[0].format.bold;   // true
// Plain values; any thread, one at a time.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <vector>

namespace jx {

struct JxRichSpanFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool hasForeground = false;
    JxColor foreground{0, 0, 0};
    bool hasBackground = false;
    JxColor background{255, 255, 255};
    // 0 or less: the widget font's size.
    std::int32_t pointSize = 0;
    // Empty: the widget font's family.
    JxString fontFamily;
    // Kept and compared, never drawn or followed.
    JxString href;

    // A colour behind a cleared flag is ignored.
    friend bool operator==(const JxRichSpanFormat& a, const JxRichSpanFormat& b) noexcept;
};

struct JxRichSpan {
    JxString text;
    JxRichSpanFormat format;
    friend bool operator==(const JxRichSpan&, const JxRichSpan&) = default;
};

struct JxRichLineFormat {
    std::int32_t headingLevel = 0;
    // 0 none, 1 bullet, 2 numbered.
    std::int32_t listKind = 0;
    std::int32_t listNumber = 0;
    // Steps of 24 pixels.
    std::int32_t indentLevel = 0;
    // 0 left, 1 centre, 2 right.
    std::int32_t alignment = 0;
    bool horizontalRule = false;
    friend bool operator==(const JxRichLineFormat&, const JxRichLineFormat&) = default;
};

struct JxRichTableCell {
    JxRichSpan span;
    bool header = false;
    bool hasBackground = false;
    JxColor background{255, 255, 255};
    friend bool operator==(const JxRichTableCell&, const JxRichTableCell&) = default;
};

struct JxRichTable {
    // The text line the table replaces.
    std::int32_t line = -1;
    std::int32_t border = 1;
    std::int32_t cellPadding = 4;
    JxColor borderColor{100, 100, 100};
    bool hasBackground = false;
    JxColor background{255, 255, 255};
    std::vector<std::vector<JxRichTableCell>> rows;
    friend bool operator==(const JxRichTable&, const JxRichTable&) = default;
};

struct JxRichText {
    std::vector<JxRichSpan> spans;
    std::vector<JxRichLineFormat> lineFormats;
    std::vector<JxRichTable> tables;
    friend bool operator==(const JxRichText&, const JxRichText&) = default;
};

} // namespace jx
