/*
 * Checks the import of an HTML subset into rich text, together with the small parsers for colours,
 * attributes, integers, UTF-8, entities and inline styles. Most tests are tables of input and
 * expected result. For whole documents, checkImport runs the importer, the describe overloads turn
 * its spans, line formats and tables into short strings, and these are compared as three lists.
 * The other tests call a parser directly or pass the importer a sink of their own.
 */
#include "core/gui/text/JxRichTextImport.h"

#include "core/gui/style/JxAllocationCount.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace jx;
using namespace jx::richtext;

std::string rgb(const JxColor& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The text, then what differs from the default format in braces.
std::string describe(const JxRichSpan& span)
{
    // The checks below fix the order of the marks, and the expected strings must follow it: "l{u
    // fg(0,0,238) href=x}". Colours are printed only behind their flags, so a leftover colour with
    // a cleared flag doesn't show.
    const JxRichSpanFormat& f = span.format;
    std::string s;
    if (f.bold)
        s += " b";
    if (f.italic)
        s += " i";
    if (f.underline)
        s += " u";
    if (f.strikeOut)
        s += " s";
    if (f.hasForeground)
        s += " fg" + rgb(f.foreground);
    if (f.hasBackground)
        s += " bg" + rgb(f.background);
    if (f.pointSize)
        s += " pt" + std::to_string(f.pointSize);
    if (!f.fontFamily.empty())
        s += " ff=" + f.fontFamily;
    if (!f.href.empty())
        s += " href=" + f.href;
    const std::string text = span.text;
    // Each mark starts with a space, so substr(1) drops the first one.
    return s.empty() ? text : text + "{" + s.substr(1) + "}";
}

// The list number is printed only with a list kind, which is why a bullet reads "k1 n0 i1". A
// default line gives "-" rather than nothing, so it still counts as an entry.
std::string describe(const JxRichLineFormat& l)
{
    std::string s;
    if (l.headingLevel)
        s += " h" + std::to_string(l.headingLevel);
    if (l.listKind)
        s += " k" + std::to_string(l.listKind) + " n" + std::to_string(l.listNumber);
    if (l.indentLevel)
        s += " i" + std::to_string(l.indentLevel);
    if (l.alignment)
        s += " a" + std::to_string(l.alignment);
    if (l.horizontalRule)
        s += " hr";
    return s.empty() ? "-" : s.substr(1);
}

std::string describe(const JxRichTable& t)
{
    std::string s = "line " + std::to_string(t.line) + " border " + std::to_string(t.border) + " pad " +
                    std::to_string(t.cellPadding);
    if (t.hasBackground)
        s += " bg" + rgb(t.background);
    for (const auto& row : t.rows) {
        s += " [";
        for (std::size_t i = 0; i < row.size(); ++i) {
            s += i ? "|" : "";
            s += row[i].header ? "th:" : "";
            s += describe(row[i].span);
            if (row[i].hasBackground)
                s += "@" + rgb(row[i].background);
        }
        s += "]";
    }
    return s;
}

// The lines list needs one entry more than the spans have line feeds, because the text after the
// last line feed is a line too, even when empty.
struct ImportCase {
    const char* html;
    std::vector<std::string> spans;
    std::vector<std::string> lines;
    std::vector<std::string> tables;
};

// The lists are compared whole, so span boundaries count as well as the text: "a" and "\n" as two
// spans differ from one span "a\n". The trace names the HTML of the failing case.
void checkImport(const std::vector<ImportCase>& cases)
{
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.html);
        const JxRichText rich = importHtmlSubset(c.html);
        std::vector<std::string> spans, lines, tables;
        for (const auto& s : rich.spans)
            spans.push_back(describe(s));
        for (const auto& l : rich.lineFormats)
            lines.push_back(describe(l));
        for (const auto& t : rich.tables)
            tables.push_back(describe(t));
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(tables, c.tables);
    }
}

// A run of white space becomes one space, also between two tags, and a leading one is kept.
// Alignment belongs to one line: in "<p align=center>x<br/>y" only x is centred. A '<' followed by
// a space or lacking its '>' can stay text, as in "a < b" and "a <x", while "<>" and "< >" vanish.
TEST(JxRichTextImportTest, TextParagraphsAndWhiteSpace)
{
    checkImport({
        {"", {}, {"-"}, {}},
        {"<p>a</p><p>b</p>", {"a", "\n", "b", "\n"}, {"-", "-", "-"}, {}},
        {"a <b>bold</b> c", {"a ", "bold{b}", " c"}, {"-"}, {}},
        {"<b>x</b> \n\t <i>y</i>", {"x{b}", " ", "y{i}"}, {"-"}, {}},
        {"  two\n\n words  ", {" two words "}, {"-"}, {}},
        {"x<br>y", {"x", "\n", "y"}, {"-", "-"}, {}},
        {"<p align=center>x<br/>y", {"x", "\n", "y"}, {"a1", "-"}, {}},
        {"a<hr>b", {"a", "\n", "\n", "b"}, {"-", "hr", "-"}, {}},
        {"<blockquote>q</blockquote>", {"q", "\n"}, {"i1", "-"}, {}},
        {"<div align=CENTER>c</div><p style='TEXT-ALIGN: right'>r</p>", {"c", "\n", "r", "\n"}, {"a1", "a2", "-"}, {}},
        {"<p align=left>l</p>", {"l", "\n"}, {"-", "-"}, {}},
        {"<foo>t</foo>", {"t"}, {"-"}, {}},
        {"a < b", {"a < b"}, {"-"}, {}},
        {"a <x", {"a <x"}, {"-"}, {}},
        {"<>x< >", {"x"}, {"-"}, {}},
        // Paragraph ends: nothing after a line feed, a run of spaces dropped first.
        {"a<br><p>", {"a", "\n"}, {"-", "-"}, {}},
        {"a<b> </b><p>", {"a", "\n"}, {"-", "-"}, {}},
        {"<p>   </p>x", {"x"}, {"-"}, {}},
    });
}

// The sizes of small and big agree with a base of 12, 4 added for big and 2 taken for small: 12 -
// 2 = 10, 12 + 4 = 16, and small within big 16 - 2 = 14.
TEST(JxRichTextImportTest, EveryFormattingTag)
{
    // A closing tag without an opening one changes nothing, and a self-closed <b/> formats nothing
    // after it. An inner anchor without href keeps the outer one's. In running text, numeric
    // entities above 127 become '?' and unknown names stay as written, while alt text is taken
    // over undecoded.
    checkImport({
        {"<h1>T</h1>", {"T{b pt24}", "\n"}, {"h1", "-"}, {}},
        {"<H3>t</h3>", {"t{b pt14}", "\n"}, {"h3", "-"}, {}},
        {"<h7>x</h7>", {"x"}, {"-"}, {}},
        {"<strong>a</strong><em>b</em><u>c</u><s>d</s><del>e</del><strike>f</strike><i>g</I>",
         {"a{b}", "b{i}", "c{u}", "d{s}", "e{s}", "f{s}", "g{i}"}, {"-"}, {}},
        {"<a href=x>l</a>", {"l{u fg(0,0,238) href=x}"}, {"-"}, {}},
        {"<a href='x'><a>in</a></a>", {"in{u fg(0,0,238) href=x}"}, {"-"}, {}},
        {"<mark>m</mark>", {"m{bg(255,255,0)}"}, {"-"}, {}},
        {"<small>s</small><big>g</big>", {"s{pt10}", "g{pt16}"}, {"-"}, {}},
        {"<big><small>t</small></big>", {"t{pt14}"}, {"-"}, {}},
        {"<font size=1><small>t</small></font>", {"t{pt6}"}, {"-"}, {}},
        {"<font color=red size=7 face=Arial>f</font>", {"f{fg(255,0,0) pt36 ff=Arial}"}, {"-"}, {}},
        {"<font size=8 color=nonsense>f</font>", {"f"}, {"-"}, {}},
        {"<span style='color: #00ff00; font-weight: bold'>g</span>", {"g{b fg(0,255,0)}"}, {"-"}, {}},
        {"<code>c</code><sub>x</sub><sup>y</sup>", {"c{ff=Courier New}", "x", "y"}, {"-"}, {}},
        {"<pre>p</pre>", {"p{ff=Courier New}"}, {"-"}, {}},
        {"<b/>x<i />y<pre/>z", {"x", "y", "\n{ff=Courier New}", "z"}, {"-", "-"}, {}},
        {"</b>x<b>y", {"x", "y{b}"}, {"-"}, {}},
        // Equal formats nested, closed one by one: each close goes back one level.
        {"<b><span style='color:red'>a<span style='color:red'>b<i>c</i></span>d</span>e</b>f<span "
         "style='color:red'>g<span style='color:red'>h",
         {"a{b fg(255,0,0)}", "b{b fg(255,0,0)}", "c{b i fg(255,0,0)}", "d{b fg(255,0,0)}", "e{b}", "f",
          "g{fg(255,0,0)}", "h{fg(255,0,0)}"},
         {"-"},
         {}},
        {"<img>", {"[image]"}, {"-"}, {}},
        {"<img alt='a &amp; b'>", {"a &amp; b"}, {"-"}, {}},
        {"&lt;&#65;&#x42;&#200;&foo;&", {"<AB?&foo;&"}, {"-"}, {}},
    });
}

// Spans never closed nest a format per tag: the import keeps a run of equal formats as
// one, so 20,000 of them allocate a few bytes of markup each, not a format copy each.
TEST(JxRichTextImportTest, UnclosedSpansOfOneStyleHoldOneFormat)
{
    // Stores none of what it receives, so the bytes measured below come from the import and not
    // from a collected result.
    struct Counting final : JxRichTextSink {
        std::size_t spans = 0;
        bool allRed = true;
        void span(JxString, const JxRichSpanFormat& format) override
        {
            ++spans;
            // Sharing one format must not lose it: each of the spans still has to arrive red.
            allRed = allRed && format.hasForeground && format.foreground.r == 255;
        }
        void lineFormat(const JxRichLineFormat&) override {}
        void table(JxRichTable) override {}
    };
    std::string html;
    constexpr int kSpans = 20000;
    for (int i = 0; i < kSpans; ++i)
        html += "<span style=\"color:#ff0000\">x ";
    Counting sink;
    // Taken after the HTML is built, so that the growth of that string is not counted.
    const std::size_t before = test::allocatedBytes();
    importHtmlSubset(html, sink);
    const std::size_t allocated = test::allocatedBytes() - before;
    // Spans of equal format are still delivered one per tag; only the stored formats are shared.
    EXPECT_EQ(sink.spans, std::size_t(kSpans));
    EXPECT_TRUE(sink.allRed);
    // Each repeat is 30 bytes, so the input is 600,000 bytes and the limit 2,400,000, or 120 bytes
    // per span. The limit grows with the input, so kSpans can change without a new number here.
    EXPECT_LE(allocated, 4 * html.size()) << allocated << " bytes allocated for " << html.size();
}

// Kind 1 is a bullet and kind 2 a number. An unreadable start counts from 1, and an unclosed item
// ends where the next one opens. Lists and blockquotes each add one level of indentation, so a
// quote within a list gets i2. An item outside any list is an ordinary line.
TEST(JxRichTextImportTest, Lists)
{
    checkImport({
        {"<ol start=3><li>a<li>b</ol>", {"a", "\n", "b", "\n"}, {"k2 n3 i1", "k2 n4 i1", "-"}, {}},
        {"<ol start=x><li>a</ol>", {"a", "\n"}, {"k2 n1 i1", "-"}, {}},
        {"<ul><li>x</li></ul>", {"x", "\n"}, {"k1 n0 i1", "-"}, {}},
        {"<ul><li>a<ol><li>b</ol></ul>", {"a", "\n", "b", "\n"}, {"k1 n0 i1", "k2 n1 i2", "-"}, {}},
        {"<li>loose</li>", {"loose", "\n"}, {"-", "-"}, {}},
        {"<ul><blockquote>q</blockquote></ul>", {"q", "\n"}, {"i2", "-"}, {}},
    });
}

// Text that follows a nested list inside the outer item keeps the outer indentation but gets no
// second bullet: the line of "c" is "i1". An empty item leaves neither a line feed nor a mark, so
// in "<ul><li></ul>x" the x is a default line.
TEST(JxRichTextImportTest, MendedLineAfterAClosedListOrItem)
{
    // The line after a closing tag used to keep the closed list's indentation, or an
    // empty last item's bullet or number.
    checkImport({
        {"<ol><li>a</li></ol><p align=center>x</p>", {"a", "\n", "x", "\n"}, {"k2 n1 i1", "a1", "-"}, {}},
        {"<ul><li>a</li></ul><p align=center>x</p>", {"a", "\n", "x", "\n"}, {"k1 n0 i1", "a1", "-"}, {}},
        {"<ul><li>a<ul><li>b</li></ul>c</li></ul>d", {"a", "\n", "b", "\n", "c", "\n", "d"},
         {"k1 n0 i1", "k1 n0 i2", "i1", "-"}, {}},
        {"<ol><li>a</li><li></li></ol>x", {"a", "\n", "x"}, {"k2 n1 i1", "-"}, {}},
        {"<ul><li></ul>x", {"x"}, {"-"}, {}},
        {"<ul><li></li>x</ul>", {"x", "\n"}, {"i1", "-"}, {}},
    });
}

TEST(JxRichTextImportTest, Tables)
{
    // A cell holds one span with one format, so inner tables are flattened into its text ("anz")
    // and bold on only a part is not kept. Text between rows is dropped, and a cell without a row
    // tag opens a row. When the input ends inside a table, finished rows survive and the open one
    // is lost. An unreadable bgcolor gives white, unless the style names a colour.
    checkImport({
        // A row left open survives when the table closes first.
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</table>x", {"\n", "x"}, {"-", "-"},
         {"line 0 border 1 pad 4 [a|b] [c]"}},
        // An opening row tag drops the unclosed row before it.
        {"<table><tr><td>a<tr><td>b</td></tr></table>", {"\n"}, {"-", "-"}, {"line 0 border 1 pad 4 [b]"}},
        {"<table><tr><td>a<table><tr><td>n</td></tr></table>z</td></tr></table>", {"\n"}, {"-", "-"},
         {"line 0 border 1 pad 4 [anz]"}},
        {"<table><tr><td>a</td></tr><tr><td>b", {"\n"}, {"-", "-"}, {"line 0 border 1 pad 4 [a]"}},
        {"<table border=2 cellpadding=x bgcolor=nonsense style='Background-Color: #0000ff'><tr><th bgcolor=red>h"
         "</th><td style=\"background-color: rgb(1,2,3)\">d<br>e &amp; <b>f</b></td></tr></table>",
         {"\n"}, {"-", "-"}, {"line 0 border 2 pad 4 bg(0,0,255) [th:h{b}@(255,0,0)|d\ne &amp; f@(1,2,3)]"}},
        {"<table bgcolor=nonsense></table>", {"\n"}, {"-", "-"}, {"line 0 border 1 pad 4 bg(255,255,255)"}},
        {"<p>a</p><b><table><td>c<td>d</table></b>b", {"a", "\n", "\n{b}", "b"}, {"-", "-", "-"},
         {"line 1 border 1 pad 4 [c{b}|d{b}]"}},
        // "< y</td>" is one tag: the cell stays open until the next cell opens.
        {"<table><tr><td>x < y</td><td>lost</td></tr>outside<td>z</table>", {"\n"}, {"-", "-"},
         {"line 0 border 1 pad 4 [x |lost] [z]"}},
        {"<table><tr><td>x <</table>", {"\n"}, {"-", "-"}, {"line 0 border 1 pad 4"}},
    });
}

// The number limits here are those of a 32-bit int: counting on from the largest value, or
// enlarging the largest size, must stay at that value instead of wrapping round.
TEST(JxRichTextImportTest, MendedOverflowsQuotesAndLineFeeds)
{
    // Only a matching pair of quotes is taken off a family name; a lone one stays. The start
    // -2147483648 shows as -2147483647, as if a counter one below the start stuck at the minimum
    // and then rose by one. A line feed from an entity or from alt text becomes a space, since a
    // real one would need a line format of its own.
    checkImport({
        {"<span style=\"font-family: 'Segoe UI', sans-serif\">f</span>", {"f{ff=Segoe UI}"}, {"-"}, {}},
        {"<span style='font-family: \"Consolas\"'>f</span>", {"f{ff=Consolas}"}, {"-"}, {}},
        {"<span style='font-family: \"Consolas'>f</span>", {"f{ff=\"Consolas}"}, {"-"}, {}},
        {"<ol start=\"-2147483648\"><li>a</ol>", {"a", "\n"}, {"k2 n-2147483647 i1", "-"}, {}},
        {"<ol start=2147483647><li>a<li>b</ol>", {"a", "\n", "b", "\n"},
         {"k2 n2147483647 i1", "k2 n2147483647 i1", "-"}, {}},
        {"<span style='font-size: 2147483647pt'><big>x</big></span>", {"x{pt2147483647}"}, {"-"}, {}},
        {"a&#10;b<img alt='c\nd'>", {"a b", "c d"}, {"-"}, {}},
    });
}

// Whatever the input, two rules hold: there is one line format more than there are line feeds in
// all spans together, and importing the same bytes twice gives equal results.
TEST(JxRichTextImportTest, AnyBytesGiveALineFormatPerLine)
{
    // The length 12 is given because the text holds a zero byte; without it the string would end
    // after "a".
    const std::string inputs[] = {std::string("a\0b<b>\xff\xfe</b>", 12), "<<<>>>&&&;;;", "<table", "<ol start=",
                                  "<p align=", "<table><tr><td><br", "<a href='", "&#x110000;&#-1;"};
    for (const std::string& html : inputs) {
        SCOPED_TRACE(html);
        const JxRichText rich = importHtmlSubset(html);
        std::size_t newlines = 0;
        for (const auto& s : rich.spans)
            newlines += static_cast<std::size_t>(std::count(s.text.begin(), s.text.end(), '\n'));
        EXPECT_EQ(rich.lineFormats.size(), newlines + 1);
        EXPECT_EQ(importHtmlSubset(html), rich);
    }
    // A zero byte is ordinary text and passes through. Using at(0) makes an empty result throw
    // instead of being read out of bounds.
    EXPECT_EQ(importHtmlSubset(std::string("a\0b", 3)).spans.at(0).text, std::string("a\0b", 3));
}

// Each colour is first made to differ behind cleared flags, then its flag is set on both sides, so
// that the flag alone decides whether the difference counts.
TEST(JxRichTextImportTest, SpanFormatEqualityIgnoresColoursBehindClearedFlags)
{
    JxRichSpanFormat a;
    JxRichSpanFormat b;
    b.foreground = {1, 2, 3};
    b.background = {4, 5, 6};
    EXPECT_EQ(a, b);
    a.hasForeground = b.hasForeground = true;
    EXPECT_NE(a, b);
    a.foreground = b.foreground;
    EXPECT_EQ(a, b);
    a.hasBackground = b.hasBackground = true;
    EXPECT_NE(a, b);
    // Makes the backgrounds equal again, so that href is the only difference left for the last
    // check.
    b.background = a.background;
    b.href = "x";
    EXPECT_NE(a, b);
}

// In the short form each digit counts twice, so #FFF is 255 three times; #1a2B3c is 26, 43, 60.
// Channels of rgb() are held to 0 to 255, so 300 gives 255 and -5 gives 0. Text after a channel's
// number and values after the third are ignored, but a missing or unreadable channel fails the
// whole colour.
TEST(JxRichTextImportTest, ParseColor)
{
    struct Row {
        const char* text;
        bool ok;
        JxColor color;
    };
    const Row rows[] = {
        {"#FFF", true, {255, 255, 255}},   {"#1a2B3c", true, {26, 43, 60}}, {"  Red ", true, {255, 0, 0}},
        {"rgb(300, -5, 7)", true, {255, 0, 7}}, {"rgb( 1 ,2px, 3 ,9)", true, {1, 2, 3}},
        {"grey", true, {128, 128, 128}},   {"Fuchsia", true, {255, 0, 255}}, {"silver", true, {192, 192, 192}},
        {"rgb(1,2)", false, {}},           {"rgba(1,2,3,4)", false, {}},    {"#12345", false, {}},
        {"#ggg", false, {}},               {"", false, {}},                 {"   ", false, {}},
        {"rgb(a,2,3)", false, {}},         {"rgb(1,2,)", false, {}},        {"blurple", false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // No parsed channel can be -1, so these starting values show whether a failed parse left
        // all three outputs untouched.
        int red = -1, green = -1, blue = -1;
        EXPECT_EQ(parseColor(r.text, red, green, blue), r.ok);
        if (r.ok)
            EXPECT_EQ((JxColor{red, green, blue}), r.color);
        else
            EXPECT_EQ((JxColor{red, green, blue}), (JxColor{-1, -1, -1}));
    }
}

// Names match in either case. The '=' must follow the name directly, so "a = b" yields nothing. An
// unquoted value ends at white space or '>', and a quote that is never closed gives an empty
// value. A missing attribute also gives an empty string, so a caller can't tell it from an empty
// one.
TEST(JxRichTextImportTest, AttributeValue)
{
    struct Row {
        const char* attributes;
        const char* name;
        const char* value;
    };
    const Row rows[] = {
        {"href=x", "href", "x"},
        {"HREF='A b' alt=c", "href", "A b"},
        {"title=\"it's\"", "TITLE", "it's"},
        {"data-href=1 href=2", "href", "1"},
        {"alt=\"x", "alt", ""},
        {"alt=", "alt", ""},
        {"a = b", "a", ""},
        {"src=a>b", "src", "a"},
        {"src=a\tb", "src", "a"},
        {"other=1", "src", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attributes);
        EXPECT_EQ(attributeValue(r.attributes, r.name), r.value);
    }
}

// Leading white space and one sign are accepted, and whatever follows the digits is ignored. A
// number out of range is a failure, not a clamped value: 2147483647 is read, 2147483648 is
// refused.
TEST(JxRichTextImportTest, ParseLeadingInt)
{
    struct Row {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    const Row rows[] = {
        {" 42px", true, 42},   {"+7", true, 7},          {"-3", true, -3},
        {"\t\v\f12", true, 12}, {"-2147483648", true, INT_MIN}, {"2147483647", true, INT_MAX},
        {"+-3", false, 0},     {"++3", false, 0},        {"abc", false, 0},
        {"", false, 0},        {"-", false, 0},          {"2147483648", false, 0},
        {"px 3", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // On failure the output must keep its old value, so 99 has to survive.
        std::int32_t v = 99;
        EXPECT_EQ(parseLeadingInt(r.text, v), r.ok);
        EXPECT_EQ(v, r.ok ? r.value : 99);
    }
    // The expected sizes are indexed by level, with -1 sent to the last slot. Levels outside 1 to
    // 6 give 0, which the span format treats as no size.
    for (int level : {0, 1, 2, 3, 4, 5, 6, 7, -1})
        EXPECT_EQ(headingPointSize(level), (std::vector<int>{0, 24, 18, 14, 12, 10, 8, 0, 0}[level < 0 ? 8 : level]));
}

// The end is exclusive and is cut to the length of the text. A sequence that doesn't fit before
// it, or a byte that can't start one, gives the value of that single byte: C3 A9 is E9 with both
// bytes in range but C3 with one. A negative start, a start past the text or an empty range gives
// 0.
TEST(JxRichTextImportTest, Utf8CodePointAt)
{
    struct Row {
        std::string text;
        int start;
        int end;
        std::uint32_t code;
    };
    const Row rows[] = {
        {"A", 0, 1, 0x41},
        {"\xc3\xa9", 0, 2, 0xE9},
        {"\xc3\xa9", 0, 1, 0xC3},
        {"\xe2\x82\xac", 0, 3, 0x20AC},
        {"\xe2\x82\xac", 0, 2, 0xE2},
        {"\xf0\x9f\x98\x80", 0, 4, 0x1F600},
        {"\xf0\x9f\x98\x80", 0, 99, 0x1F600},
        {"\xf0\x9f\x98", 0, 99, 0xF0},
        {"\xff\x80", 0, 2, 0xFF},
        {"x\xc3\xa9", 1, 3, 0xE9},
        {"abc", 5, 9, 0},
        {"abc", 1, 1, 0},
        {"abc", -1, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.start);
        EXPECT_EQ(utf8CodePointAt(r.text, r.start, r.end), r.code);
    }
}

TEST(JxRichTextImportTest, DecodeEntitiesAndInlineStyle)
{
    // Names are case-sensitive. Numeric entities are decoded up to 127; those above, or without
    // valid digits, become '?'. Decoding is a single pass, so the "&" made from "&amp;amp;" is not
    // read again together with the "amp;" behind it. The expected string with a zero byte needs
    // its length of 4.
    const std::pair<std::string, std::string> entities[] = {
        {"&lt;&gt;&amp;&quot;&apos;&nbsp;", "<>&\"' "},
        {"&LT;", "&LT;"},
        {"&#x;&#;&#xZZ;", "???"},
        {"&;", "&;"},
        {"&abcdefghijklmnop;", "&abcdefghijklmnop;"},
        {"&abcdefghijklmno;", "&abcdefghijklmno;"},
        {"&#1234567890123;", "?"},
        {"&#x7F;&#0;&#127;&#128;", std::string("\x7f\0\x7f?", 4)},
        {"a & b; c", "a & b; c"},
        {"&amp;amp;", "&amp;"},
    };
    for (const auto& [in, out] : entities) {
        SCOPED_TRACE(in);
        EXPECT_EQ(decodeEntities(in), out);
    }

    // Bold and underline are set beforehand to show what a style inherits. The style names no
    // weight, so bold stays, while its text-decoration replaces the old one: strike-out comes and
    // underline goes.
    JxRichSpanFormat base;
    base.bold = true;
    base.underline = true;
    // Property names and values are read in either case with the spaces around them dropped. A
    // part without a colon and an unknown property are skipped without disturbing the rest.
    const JxRichSpanFormat f = parseInlineStyle(
        " COLOR : Blue ;background:#010203;font-style: Italic; text-decoration: line-through;"
        "font-size: large; nonsense; x: y;",
        base);
    EXPECT_TRUE(f.hasForeground);
    EXPECT_EQ(f.foreground, (JxColor{0, 0, 255}));
    EXPECT_EQ(f.background, (JxColor{1, 2, 3}));
    EXPECT_TRUE(f.italic);
    EXPECT_FALSE(f.underline);
    EXPECT_TRUE(f.strikeOut);
    EXPECT_EQ(f.pointSize, 14);
    EXPECT_TRUE(f.bold);
    EXPECT_FALSE(parseInlineStyle("font-weight: 400", base).bold);
    EXPECT_TRUE(parseInlineStyle("font-weight: 600", JxRichSpanFormat()).bold);
    EXPECT_TRUE(parseInlineStyle("font-weight: normal", base).bold);
    // The base has no size, and neither 0 nor an unknown word sets one.
    EXPECT_EQ(parseInlineStyle("font-size: 0; font-size: huge", base).pointSize, 0);
    // The number is taken as it stands, without converting pixels to points.
    EXPECT_EQ(parseInlineStyle("font-size: 11px", base).pointSize, 11);
    EXPECT_EQ(parseInlineStyle("font-size: XX-Small", base).pointSize, 7);
    EXPECT_EQ(parseInlineStyle("font-family: ''", base).fontFamily, "");
    // Only the first family of the list is kept, without the spaces around it.
    EXPECT_EQ(parseInlineStyle("font-family:  Arial , Helvetica", base).fontFamily, "Arial");
}

} // namespace
