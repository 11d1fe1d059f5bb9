// richtext_dump FILE.html: imports the file with the rich text subset and prints its
// spans (text and what their format sets), line formats and tables.
#include "core/gui/text/JxRichTextImport.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace jx;

// Imports one HTML file and prints the result as plain text, in the order spans, line formats,
// tables. Control characters, quotes and backslashes are escaped here, so each text stays on its
// output line and its ends are visible. Span formats and table cell formats go through the same
// describe(), which names only what is set.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Unsigned matters: as negative chars, bytes from 0x80 up would pass the c < 0x20 test and be
    // escaped. This way UTF-8 text goes through unchanged.
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c == 0x7f) {
            // Holds the longest result, four characters and the terminator: a tab becomes \x09.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string rgb(const JxColor& c)
{
    return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Every piece starts with a space, so the result can follow the quoted text directly; a format
// with nothing set gives an empty string.
std::string describe(const JxRichSpanFormat& f)
{
    std::string s;
    if (f.bold)
        s += " bold";
    if (f.italic)
        s += " italic";
    if (f.underline)
        s += " underline";
    if (f.strikeOut)
        s += " strike-out";
    if (f.hasForeground)
        s += " color " + rgb(f.foreground);
    if (f.hasBackground)
        s += " background " + rgb(f.background);
    // Zero or a negative size counts as not set.
    if (f.pointSize > 0)
        s += " " + std::to_string(f.pointSize) + "pt";
    if (!f.fontFamily.empty())
        s += " family " + quoted(f.fontFamily);
    if (!f.href.empty())
        s += " href " + quoted(f.href);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: richtext_dump FILE.html\n";
        return 2;
    }
    // Binary mode hands the importer the file's bytes without newline conversion.
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "richtext_dump: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream bytes;
    // For an empty file this sets the stream's failbit, but str() still returns an empty string,
    // which is then imported like any other text.
    bytes << file.rdbuf();
    const JxRichText rich = richtext::importHtmlSubset(bytes.str());

    std::cout << rich.spans.size() << " spans\n";
    for (std::size_t i = 0; i < rich.spans.size(); ++i)
        std::cout << "  " << i << " " << quoted(rich.spans[i].text) << describe(rich.spans[i].format) << "\n";
    std::cout << rich.lineFormats.size() << " line formats\n";
    for (std::size_t i = 0; i < rich.lineFormats.size(); ++i) {
        const JxRichLineFormat& l = rich.lineFormats[i];
        std::cout << "  " << i << " heading " << l.headingLevel << " list " << l.listKind << " number "
                  << l.listNumber << " indent " << l.indentLevel << " align " << l.alignment
                  << (l.horizontalRule ? " rule" : "") << "\n";
    }
    std::cout << rich.tables.size() << " tables\n";
    for (const JxRichTable& t : rich.tables) {
        std::cout << "  line " << t.line << " border " << t.border << " padding " << t.cellPadding << " lines "
                  << rgb(t.borderColor) << (t.hasBackground ? " background " + rgb(t.background) : "") << "\n";
        // Rows are walked by index because each cell's line names its row; a row without cells
        // prints nothing.
        for (std::size_t r = 0; r < t.rows.size(); ++r)
            for (const JxRichTableCell& c : t.rows[r])
                std::cout << "    row " << r << (c.header ? " header " : " cell ") << quoted(c.span.text)
                          << describe(c.span.format) << (c.hasBackground ? " fill " + rgb(c.background) : "") << "\n";
    }
    return 0;
}
