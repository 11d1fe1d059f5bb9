/*
 * Turns a small subset of HTML into spans, line formats and tables in one forward pass, handing
 * each record to a sink as soon as it is settled. Text gathers in a buffer until a tag flushes it,
 * with references decoded, as a span in the format then in force; the tag then changes the format,
 * line or list state. Every line feed sent as a span is followed by the format of the line it
 * ends, and the end of the input adds one more, so there is one more line format than line feeds.
 * Tables have a loop of their own and take up one line each. The functions after the importer read
 * attributes, styles, colours, references and numbers and keep no state.
 */
#include "core/gui/text/JxRichTextImport.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>

namespace jx {

bool operator==(const JxRichSpanFormat& a, const JxRichSpanFormat& b) noexcept
{
    // The flags are compared before the colours, so once a colour is reached both sides have the
    // same flag and testing the one in a is enough.
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strikeOut == b.strikeOut &&
           a.hasForeground == b.hasForeground && a.hasBackground == b.hasBackground &&
           a.pointSize == b.pointSize && a.fontFamily == b.fontFamily && a.href == b.href &&
           (!a.hasForeground || a.foreground == b.foreground) && (!a.hasBackground || a.background == b.background);
}

JxRichTextSink::~JxRichTextSink() = default;

namespace richtext {

namespace {

// The C locale's white space, whatever locale the process runs in.
bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Changes ASCII letters and nothing else, so the bytes of multi-byte UTF-8 characters pass through
// and the length stays the same. attributeValue needs that: it searches a lowered copy and cuts
// from the original at the same position.
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

// The result points into the caller's characters and must not outlive them. Text of white space
// alone gives an empty view.
std::string_view trim(std::string_view text) noexcept
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

bool contains(std::string_view text, std::string_view part) noexcept { return text.find(part) != text.npos; }

// Callers widen to 64 bits before they add, then come back through here, so a counter stops at the
// limit of 32 bits instead of overflowing.
std::int32_t saturated(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Upper case digits give -1 like any other character, so the text has to be lowered first, as
// parseColor does.
int hexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Line feeds that came from a character reference or an attribute are white space: a
// line break is a tag, and every "\n" of the spans has its line format.
JxString spanText(JxString text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The name is a lowered copy, so handlers compare it directly. The attributes are a view into the
// HTML and keep their case, which matters for values such as href.
struct Tag {
    bool closing = false;
    bool selfClosing = false;
    std::string name;
    std::string_view attributes;
};

// Expects the trimmed text between "<" and ">". From "br /" the slash goes first and the rest is
// trimmed, which leaves the name "br" and selfClosing set; "/p" gives "p" and closing. Empty text
// gives an empty name, which no handler matches.
Tag parseTag(std::string_view text)
{
    Tag tag;
    if (!text.empty() && text.front() == '/') {
        tag.closing = true;
        text = trim(text.substr(1));
    }
    if (!text.empty() && text.back() == '/') {
        tag.selfClosing = true;
        text = trim(text.substr(0, text.size() - 1));
    }
    const std::size_t cut = text.find_first_of(" \t\r\n");
    tag.name = lowerCopy(text.substr(0, cut));
    if (cut != text.npos)
        tag.attributes = text.substr(cut + 1);
    return tag;
}

// On false the colour keeps what it held, because parseColor writes its results just before it
// returns true.
bool readColor(std::string_view text, JxColor& color)
{
    return parseColor(text, color.r, color.g, color.b);
}

// The value after "background-color" and its ":" in a style text, up to ";".
std::string_view backgroundColorOf(const std::string& style)
{
    // The style must already be in lower case. The 16 is the length of "background-color", so the
    // search for ":" starts after the name: "color:red; background-color: #fff; x" gives "#fff".
    // An empty result is no colour to parseColor. The result points into style.
    const std::size_t at = style.find("background-color");
    if (at == style.npos)
        return {};
    const std::size_t colon = style.find(':', at + 16);
    if (colon == style.npos)
        return {};
    const std::size_t semi = style.find(';', colon + 1);
    return trim(std::string_view(style).substr(colon + 1, semi == style.npos ? style.npos : semi - colon - 1));
}

// The kind is the listKind its items get. The counter is the number last given out, so it starts
// one below the first item's number.
struct ListEntry {
    std::int32_t kind;
    std::int32_t counter;
};

// Collects what an import hands over into one record.
class RecordSink final : public JxRichTextSink {
public:
    void span(JxString text, const JxRichSpanFormat& format) override { out.spans.push_back({std::move(text), format}); }
    void lineFormat(const JxRichLineFormat& format) override { out.lineFormats.push_back(format); }
    void table(JxRichTable table) override { out.tables.push_back(std::move(table)); }
    JxRichText out;
};

// Good for one run: the state is not reset afterwards. It holds a view of the HTML and a reference
// to the sink, so both must outlive it.
class Importer {
public:
    Importer(std::string_view html, JxRichTextSink& sink) : in_(html), sink_(sink) {}

    void run()
    {
        std::size_t i = 0;
        while (i < in_.size()) {
            if (in_[i] != '<') {
                std::size_t lt = in_.find('<', i);
                if (lt == in_.npos)
                    lt = in_.size();
                appendChunk(in_.substr(i, lt - i));
                i = lt;
                continue;
            }
            const std::size_t gt = findGt(i + 1);
            if (gt == in_.npos) {
                // No tag can close any more: the rest is text, room for it once.
                if (!restReserved_) {
                    pending_.reserve(pending_.size() + (in_.size() - i));
                    restReserved_ = true;
                }
                // The "<" alone is added here; what follows it comes in as ordinary text on the
                // next turn.
                pending_ += '<';
                ++i;
                continue;
            }
            const std::string_view text = trim(in_.substr(i + 1, gt - i - 1));
            i = gt + 1;
            if (text.empty())
                continue;
            const Tag tag = parseTag(text);
            // A closing table tag with no table open goes to handleTag, which ignores it.
            if (tag.name == "table" && !tag.closing)
                i = importTable(tag, i);
            else
                handleTag(tag);
        }
        // White space still held at the end of the input is handed over, unlike before a paragraph
        // break. The last line has no line feed, so its format is sent here.
        flush();
        releaseHeld();
        sink_.lineFormat(line_);
    }

private:
    // The first ">" at or after from. The answer is kept: the walk only moves forward,
    // so each byte is searched once, and once none is left none is looked for again.
    std::size_t findGt(std::size_t from)
    {
        if (noGtLeft_)
            return in_.npos;
        if (gtKnown_ && nextGt_ >= from)
            return nextGt_;
        nextGt_ = in_.find('>', from);
        gtKnown_ = nextGt_ != in_.npos;
        noGtLeft_ = !gtKnown_;
        return nextGt_;
    }

    // Runs of white space within one chunk become one space: "a \n b" is added as "a b". This is
    // also what keeps raw line feeds of the HTML out of the spans.
    void appendChunk(std::string_view chunk)
    {
        if (chunk.empty())
            return;
        bool inSpace = false;
        bool any = false;
        const std::size_t before = pending_.size();
        // The string grows at least twice over, so this is not a copy per chunk.
        pending_.reserve(before + chunk.size());
        for (char c : chunk) {
            if (isSpace(c)) {
                if (!inSpace)
                    pending_ += ' ';
                inSpace = true;
            } else {
                pending_ += c;
                inSpace = false;
                any = true;
            }
        }
        if (!any) {
            pending_.resize(before);
            pending_ += ' ';
        }
    }

    std::int32_t listDepth() const noexcept { return saturated(static_cast<std::int64_t>(lists_.size())); }

    // Spans of white space alone are held back until text follows them: a paragraph
    // break drops those that end the text before it.
    void addSpan(JxString text)
    {
        // Counted before the text is moved away. The total is the index of the current text line,
        // which importTable uses to place a table.
        newlines_ += static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
        if (!text.empty() && onlySpaceWithoutNewline(text)) {
            held_.push_back({std::move(text), format_});
            return;
        }
        // Held spaces go out before the new text, so the spans stay in document order. A "\n"
        // counts as text here, so spaces held before a br tag are kept.
        releaseHeld();
        emit(std::move(text), format_);
    }

    void releaseHeld()
    {
        for (JxRichSpan& span : held_)
            emit(std::move(span.text), span.format);
        held_.clear();
    }

    void emit(JxString text, const JxRichSpanFormat& format)
    {
        // Taken before the text is moved. paragraphBreak reads it to tell whether the current line
        // already has text.
        last_ = text.empty() ? Last::kEmpty : text.back() == '\n' ? Last::kLineEnd : Last::kText;
        sink_.span(std::move(text), format);
    }

    // Hands the buffered text over in the current format, so it has to run before a tag changes
    // format_; otherwise the text before the tag would take the tag's style.
    void flush()
    {
        if (pending_.empty())
            return;
        // Collapsed text holds no line feed; only a reference can bring one.
        if (pending_.find('&') == JxString::npos)
            addSpan(std::move(pending_));
        else
            addSpan(spanText(decodeEntities(pending_)));
        // A moved-from string has no promised content; clearing it makes the buffer usable again.
        pending_.clear();
    }

    // The order matters: buffered text first, then the line feed, then the format of the line just
    // ended. The new line keeps just the list indentation, so a bullet, heading level, alignment
    // or quote indentation does not reach the line after a br.
    void lineBreak()
    {
        flush();
        addSpan("\n");
        sink_.lineFormat(line_);
        line_ = {};
        line_.indentLevel = listDepth();
    }

    // Also true for empty text, which is why addSpan tests for that first.
    static bool onlySpaceWithoutNewline(const JxString& text) noexcept
    {
        for (char c : text)
            if (!isSpace(c) || c == '\n')
                return false;
        return true;
    }

    // Ends the current line if it has text and otherwise adds nothing, so neighbouring tags do not
    // pile up blank lines. In "<p>a</p><p>b</p>" the first tag finds no text, the first closing
    // tag ends the line of "a", the second opening tag finds a line end and adds nothing, and the
    // last tag ends the line of "b". When no line ends, line_ keeps its values.
    void paragraphBreak()
    {
        if (std::all_of(pending_.begin(), pending_.end(), isSpace))
            pending_.clear();
        else
            flush();
        // A paragraph of nothing but "&nbsp;" ends up here too: flush decodes it to a space,
        // addSpan holds that, and it is dropped.
        held_.clear();
        if (last_ == Last::kText)
            lineBreak();
    }

    // The formats to go back to, a run of equal ones as one entry: unclosed spans of
    // one style nest a format per tag, and 10 MB of them would hold several times the
    // text in copies of it.
    void pushFormat()
    {
        if (!formats_.empty() && formats_.back().first == format_)
            ++formats_.back().second;
        else
            formats_.emplace_back(format_, 1);
    }

    // Closing tags are not matched by name; each undoes the latest push. In "<b><i>x</b>y</i>" the
    // "</b>" goes back to bold alone, so "y" is bold, and "</i>" goes back to plain. With nothing
    // pushed, the format stays.
    void popFormat()
    {
        if (formats_.empty())
            return;
        if (--formats_.back().second > 0) {
            // More equal entries remain, so the format is copied; the last one is moved out below.
            format_ = formats_.back().first;
            return;
        }
        format_ = std::move(formats_.back().first);
        formats_.pop_back();
    }

    // Called after paragraphBreak, so it sets the new line and not the one just ended. The align
    // attribute is read after the style and wins over it.
    void alignment(const Tag& tag)
    {
        const std::string style = lowerCopy(attributeValue(tag.attributes, "style"));
        if (contains(style, "text-align") && contains(style, "center"))
            line_.alignment = 1;
        else if (contains(style, "text-align") && contains(style, "right"))
            line_.alignment = 2;
        const std::string align = lowerCopy(attributeValue(tag.attributes, "align"));
        if (align == "center")
            line_.alignment = 1;
        else if (align == "right")
            line_.alignment = 2;
    }

    // The formatting tags from "b" down; false for any other name.
    bool applyFormatting(const Tag& tag)
    {
        // handleTag has already pushed the old format, so changes here last until the matching
        // pop.
        const std::string& n = tag.name;
        JxRichSpanFormat& f = format_;
        if (n == "b" || n == "strong") {
            f.bold = true;
        } else if (n == "i" || n == "em") {
            f.italic = true;
        } else if (n == "u") {
            f.underline = true;
        } else if (n == "s" || n == "del" || n == "strike") {
            f.strikeOut = true;
        } else if (n == "a") {
            JxString href = attributeValue(tag.attributes, "href");
            if (!href.empty())
                f.href = std::move(href);
            f.underline = true;
            f.hasForeground = true;
            f.foreground = {0, 0, 238};
        } else if (n == "mark") {
            f.hasBackground = true;
            f.background = {255, 255, 0};
        } else if (n == "small") {
            // A size of 0 gives nothing to step from, so fixed sizes stand in: 10 here and 16 for
            // "big". Otherwise 12 becomes 10, and 7 stops at 6.
            f.pointSize = f.pointSize > 0 ? std::max(f.pointSize - 2, 6) : 10;
        } else if (n == "big") {
            f.pointSize = f.pointSize > 0 ? saturated(static_cast<std::int64_t>(f.pointSize) + 2) : 16;
        } else if (n == "span") {
            // parseInlineStyle works on its own copy of the base, so f can be both input and
            // result. The temporary style string lives until the end of the statement.
            f = parseInlineStyle(attributeValue(tag.attributes, "style"), f);
        } else if (n == "font") {
            JxColor color;
            if (readColor(attributeValue(tag.attributes, "color"), color)) {
                f.hasForeground = true;
                f.foreground = color;
            }
            std::int32_t size = 0;
            static constexpr std::int32_t kSizes[] = {8, 10, 12, 14, 18, 24, 36};
            // Sizes 1 to 7 index the table, so size="3" gives kSizes[2], which is 12. Any other
            // number leaves the size as it was.
            if (parseLeadingInt(attributeValue(tag.attributes, "size"), size) && size >= 1 && size <= 7)
                f.pointSize = kSizes[size - 1];
            JxString face = attributeValue(tag.attributes, "face");
            if (!face.empty())
                f.fontFamily = std::move(face);
        } else if (n != "sub" && n != "sup") {
            return false;
        }
        return true;
    }

    static bool isFormattingTag(const std::string& n)
    {
        // These names must match those in applyFormatting. "sub" and "sup" change nothing there,
        // but they are listed so that their opening tags push the entry that their closing tags
        // pop.
        static constexpr std::string_view kNames[] = {"b", "strong", "i", "em", "u", "s", "del", "strike", "a",
                                                      "mark", "small", "big", "span", "font", "sub", "sup"};
        return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
    }

    // After a paragraph break the line has no text yet; it starts outside the item just
    // closed: an empty item's bullet or number, and a closed list's indentation, stay
    // behind.
    void leaveListItem()
    {
        line_.listKind = 0;
        line_.listNumber = 0;
        line_.indentLevel = listDepth();
    }

    void closeList()
    {
        flush();
        // The list is taken off before the paragraph break, because lineBreak reads the depth for
        // the next line's indentation. A closing tag with no list open still ends the paragraph.
        if (!lists_.empty())
            lists_.pop_back();
        paragraphBreak();
        leaveListItem();
    }

    // Branches that change the format flush first, and those that set up a line break the
    // paragraph first, since lineBreak resets line_. An unknown tag does not even flush, so
    // "a<x>b" becomes the one span "ab".
    void handleTag(const Tag& tag)
    {
        const std::string& n = tag.name;
        if (n == "br") {
            lineBreak();
        } else if (n == "hr") {
            // The first break gives the rule a line of its own and the second ends that line
            // whether or not it has text: "a<hr>b" makes three lines, the middle one with the
            // rule.
            paragraphBreak();
            line_.horizontalRule = true;
            lineBreak();
        } else if (n == "img") {
            flush();
            JxString alt = attributeValue(tag.attributes, "alt");
            addSpan(alt.empty() ? JxString("[image]") : spanText(std::move(alt)));
        } else if (n == "p" || n == "div") {
            paragraphBreak();
            if (!tag.closing)
                alignment(tag);
        } else if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
            if (tag.closing) {
                // The text must go out before the pop to keep the heading's format. The pop comes
                // before the break, so the line feed takes the outer format.
                flush();
                popFormat();
                paragraphBreak();
                return;
            }
            flush();
            paragraphBreak();
            // Set after the break, which would have reset it. An h2 gives level 2, bold and 18
            // points.
            line_.headingLevel = n[1] - '0';
            pushFormat();
            format_.bold = true;
            format_.pointSize = headingPointSize(n[1] - '0');
        } else if (n == "ul" || n == "ol") {
            if (tag.closing) {
                closeList();
                return;
            }
            flush();
            paragraphBreak();
            std::int32_t start = 1;
            if (n == "ol") {
                const JxString value = attributeValue(tag.attributes, "start");
                if (value.empty() || !parseLeadingInt(value, start))
                    start = 1;
            }
            // With start="5" the counter begins at 4 and the first item raises it to 5. A missing
            // or unreadable start counts as 1. Bulleted lists do not use the counter.
            lists_.push_back(n == "ul" ? ListEntry{1, 0} : ListEntry{2, saturated(static_cast<std::int64_t>(start) - 1)});
        } else if (n == "li") {
            flush();
            paragraphBreak();
            if (tag.closing) {
                leaveListItem();
                return;
            }
            // An item outside any list just begins a new line, with no bullet or indentation.
            if (lists_.empty())
                return;
            ListEntry& list = lists_.back();
            // Set after the break, so it marks the item's first line. Later lines of the item,
            // after a br, keep the indentation and have no bullet or number.
            line_.listKind = list.kind;
            line_.indentLevel = listDepth();
            if (list.kind == 2) {
                list.counter = saturated(static_cast<std::int64_t>(list.counter) + 1);
                line_.listNumber = list.counter;
            }
        } else if (n == "blockquote") {
            flush();
            paragraphBreak();
            // Outside lists this gives max(0, 1) + 0 = 1 step. On a fresh line in one list it
            // gives max(1, 1) + 1 = 2. It holds for this line alone, as lineBreak goes back to the
            // list depth.
            if (!tag.closing)
                line_.indentLevel = saturated(static_cast<std::int64_t>(std::max(line_.indentLevel, 1)) + listDepth());
        } else if (n == "pre" || n == "code") {
            flush();
            if (tag.closing) {
                popFormat();
                return;
            }
            pushFormat();
            format_.fontFamily = "Courier New";
            if (n == "pre")
                paragraphBreak();
            // A self-closing tag has no closing tag to undo it, so its format is taken back at
            // once.
            if (tag.selfClosing)
                popFormat();
        } else if (isFormattingTag(n)) {
            // The text before the tag goes out in the old format, for opening and closing tags
            // alike.
            flush();
            if (tag.closing) {
                popFormat();
                return;
            }
            pushFormat();
            applyFormatting(tag);
            if (tag.selfClosing)
                popFormat();
        }
    }

    // A table's border, cell padding and background from its opening tag.
    static JxRichTable tableOf(const Tag& open)
    {
        JxRichTable table;
        const JxString border = attributeValue(open.attributes, "border");
        if (border.empty() || !parseLeadingInt(border, table.border))
            table.border = 1;
        const JxString padding = attributeValue(open.attributes, "cellpadding");
        if (padding.empty() || !parseLeadingInt(padding, table.cellPadding))
            table.cellPadding = 4;
        const JxString bgcolor = attributeValue(open.attributes, "bgcolor");
        if (!bgcolor.empty()) {
            (void)readColor(bgcolor, table.background);
            table.hasBackground = true;
        }
        const JxString style = attributeValue(open.attributes, "style");
        // Read after bgcolor, so the style wins. The lowered copy is a temporary that lives to the
        // end of this condition, long enough for the view backgroundColorOf returns into it.
        if (!style.empty() && readColor(backgroundColorOf(lowerCopy(style)), table.background))
            table.hasBackground = true;
        return table;
    }

    // An empty cell opened by a td or th tag: the format at the tag (bold for a header)
    // and the tag's background.
    JxRichTableCell cellOf(const Tag& tag) const
    {
        JxRichTableCell cell;
        // format_ does not change inside a table, since importTable passes over formatting tags,
        // so this is the format in force around the table.
        cell.span.format = format_;
        cell.header = tag.name == "th";
        if (cell.header)
            cell.span.format.bold = true;
        JxColor color;
        if (readColor(attributeValue(tag.attributes, "bgcolor"), color)) {
            cell.hasBackground = true;
            cell.background = color;
        }
        // The style is read after bgcolor and replaces it when it names a readable colour.
        const JxString cellStyle = attributeValue(tag.attributes, "style");
        if (!cellStyle.empty() && readColor(backgroundColorOf(lowerCopy(cellStyle)), color)) {
            cell.hasBackground = true;
            cell.background = color;
        }
        return cell;
    }

    // From just after the opening tag; returns where the main pass goes on.
    std::size_t importTable(const Tag& open, std::size_t i)
    {
        // Gives the table a line of its own by ending any text before it.
        paragraphBreak();
        JxRichTable table = tableOf(open);
        // Counts open table tags. The row and cell tags of a nested table are passed over, but its
        // text still goes into the outer cell that is open.
        int depth = 1;
        bool cellOpen = false;
        JxRichTableCell cell;
        std::vector<JxRichTableCell> row;
        while (i < in_.size()) {
            if (in_[i] != '<') {
                std::size_t lt = in_.find('<', i);
                if (lt == in_.npos)
                    lt = in_.size();
                if (cellOpen)
                    cell.span.text.append(in_.data() + i, lt - i);
                i = lt;
                continue;
            }
            const std::size_t gt = findGt(i + 1);
            if (gt == in_.npos) {
                // No tag can close any more, so the "<" is dropped, and the text after it still
                // goes to an open cell.
                ++i;
                continue;
            }
            const Tag tag = parseTag(trim(in_.substr(i + 1, gt - i - 1)));
            i = gt + 1;
            const std::string& n = tag.name;
            if (n == "table") {
                if (!tag.closing) {
                    ++depth;
                } else if (depth > 1) {
                    --depth;
                } else {
                    // The closing tag also finishes an open cell and row:
                    // "<table><tr><td>a</table>" gives one row with the cell "a".
                    if (cellOpen)
                        row.push_back(std::move(cell));
                    if (!row.empty())
                        table.rows.push_back(std::move(row));
                    break;
                }
                continue;
            }
            if (depth != 1)
                continue;
            if (n == "tr") {
                if (!tag.closing) {
                    // A row that was never closed is lost, with its open cell.
                    row.clear();
                    cellOpen = false;
                    continue;
                }
                if (cellOpen)
                    row.push_back(std::move(cell));
                if (!row.empty())
                    table.rows.push_back(std::move(row));
                // The row may have been moved from, so it is cleared before cells are added again.
                row.clear();
                cellOpen = false;
            } else if (n == "td" || n == "th") {
                // A new cell tag finishes the cell before it, so "<td>a<td>b" gives two cells
                // without closing tags.
                if (cellOpen)
                    row.push_back(std::move(cell));
                cellOpen = false;
                if (tag.closing)
                    continue;
                cell = cellOf(tag);
                cellOpen = true;
            } else if (n == "br" && cellOpen) {
                // This line feed stays inside the cell; it is not counted in newlines_ and gets no
                // line format.
                cell.span.text += '\n';
            }
        }
        // An unfinished table keeps only its finished rows.
        table.line = saturated(newlines_);
        sink_.table(std::move(table));
        // The replaced line gets a plain format, whatever an earlier tag had set for it.
        line_ = {};
        lineBreak();
        return i;
    }

    // kNone stands until the first span goes out, so a paragraph tag at the very start makes no
    // blank line.
    enum class Last { kNone, kEmpty, kLineEnd, kText };

    std::string_view in_;
    JxRichTextSink& sink_;
    // The trailing spans of white space not handed over yet, and what the last handed
    // over span was.
    std::vector<JxRichSpan> held_;
    Last last_ = Last::kNone;
    // Text since the last flush, with white space collapsed and references not yet decoded; all of
    // it belongs to format_.
    JxString pending_;
    JxRichSpanFormat format_;
    // Each count is how many pushes in a row had that same format.
    std::vector<std::pair<JxRichSpanFormat, std::size_t>> formats_;
    // The line still being built; the sink gets it when the line ends.
    JxRichLineFormat line_;
    std::vector<ListEntry> lists_;
    std::int64_t newlines_ = 0;
    // Holds a position while gtKnown_ is true.
    std::size_t nextGt_ = 0;
    bool gtKnown_ = false;
    bool noGtLeft_ = false;
    bool restReserved_ = false;
};

} // namespace

JxRichText importHtmlSubset(std::string_view html)
{
    RecordSink sink;
    Importer(html, sink).run();
    // A member of a local is not moved on return by itself; without the move the whole record
    // would be copied.
    return std::move(sink.out);
}

// Records arrive in document order: the spans of a line before its format, and a table before the
// line feed and format of the line it replaces.
void importHtmlSubset(std::string_view html, JxRichTextSink& sink) { Importer(html, sink).run(); }

// An empty result can mean a missing attribute, an empty value or a quote that never closes;
// callers treat them alike. For HREF="A b" and "href", the value starts at index 5 with a quote,
// the closing quote is at 9, and the 3 characters between them come back in their own case.
JxString attributeValue(std::string_view attributes, std::string_view name)
{
    const std::string haystack = lowerCopy(attributes);
    const std::string needle = lowerCopy(name) + "=";
    const std::size_t at = haystack.find(needle);
    if (at == haystack.npos)
        return {};
    const std::size_t from = at + needle.size();
    if (from >= attributes.size())
        return {};
    const char quote = attributes[from];
    if (quote == '"' || quote == '\'') {
        const std::size_t end = attributes.find(quote, from + 1);
        if (end == attributes.npos)
            return {};
        return JxString(attributes.substr(from + 1, end - from - 1));
    }
    const std::size_t end = attributes.find_first_of(" \t\r\n>", from);
    return JxString(attributes.substr(from, end == attributes.npos ? attributes.npos : end - from));
}

// Declarations apply in order to a copy of the base, so later ones override earlier ones, and a
// colour or size that cannot be read leaves the value as it was.
JxRichSpanFormat parseInlineStyle(std::string_view style, const JxRichSpanFormat& base)
{
    JxRichSpanFormat f = base;
    while (!style.empty()) {
        const std::size_t semi = style.find(';');
        const std::string_view declaration = trim(style.substr(0, semi));
        // Moved on before any check, so that a declaration without ":" can be skipped without
        // repeating the loop.
        style = semi == style.npos ? std::string_view() : style.substr(semi + 1);
        const std::size_t colon = declaration.find(':');
        if (colon == declaration.npos)
            continue;
        const std::string name = lowerCopy(trim(declaration.substr(0, colon)));
        const std::string_view value = trim(declaration.substr(colon + 1));
        const std::string keyword = lowerCopy(value);
        JxColor color;
        std::int32_t number = 0;
        if (name == "color") {
            if (readColor(value, color)) {
                f.hasForeground = true;
                f.foreground = color;
            }
        } else if (name == "background-color" || name == "background") {
            if (readColor(value, color)) {
                f.hasBackground = true;
                f.background = color;
            }
        } else if (name == "font-weight") {
            // Also matches "bolder". Numbers count as bold from 600 up: 700 sets it and 400 clears
            // it.
            if (contains(keyword, "bold"))
                f.bold = true;
            else if (parseLeadingInt(value, number))
                f.bold = number > 599;
        } else if (name == "font-style") {
            f.italic = contains(keyword, "italic");
        } else if (name == "text-decoration" || name == "text-decoration-line") {
            f.underline = contains(keyword, "underline");
            if (contains(keyword, "line-through"))
                f.strikeOut = true;
        } else if (name == "font-size") {
            static constexpr std::pair<std::string_view, std::int32_t> kSizes[] = {
                {"xx-small", 7}, {"x-small", 8}, {"small", 10}, {"medium", 12},
                {"large", 14},   {"x-large", 18}, {"xx-large", 24}};
            // The leading whole number is taken and what follows is ignored, so "12.5pt" gives 12.
            // Zero and negative numbers match no size word below either, and the size stays.
            if (parseLeadingInt(value, number) && number > 0) {
                f.pointSize = number;
            } else {
                for (const auto& [word, size] : kSizes)
                    if (keyword == word)
                        f.pointSize = size;
            }
        } else if (name == "font-family") {
            // The first family of the list, then its quotes.
            std::string_view family = trim(value.substr(0, value.find(',')));
            // "'Courier New', monospace" is cut at the comma and then loses its quotes, leaving
            // Courier New. The length check keeps a lone quote from counting as both ends.
            if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') &&
                family.back() == family.front())
                family = family.substr(1, family.size() - 2);
            if (!family.empty())
                f.fontFamily = JxString(family);
        }
    }
    return f;
}

// Accepts "#rrggbb", "#rgb", "rgb(r, g, b)" and the names in the table, in any letter case and
// with white space around them. The three results are written on success alone; callers rely on
// their old values surviving a failure.
bool parseColor(std::string_view text, int& red, int& green, int& blue)
{
    const std::string t = lowerCopy(trim(text));
    if (t.empty())
        return false;
    if (t[0] == '#' && (t.size() == 7 || t.size() == 4)) {
        int digits[6] = {};
        const std::size_t count = t.size() - 1;
        for (std::size_t i = 0; i < count; ++i)
            if ((digits[i] = hexDigit(t[i + 1])) < 0)
                return false;
        if (count == 6) {
            // Two digits make a channel: "#ff8000" gives 15 * 16 + 15 = 255, 8 * 16 + 0 = 128 and
            // 0.
            red = digits[0] * 16 + digits[1], green = digits[2] * 16 + digits[3], blue = digits[4] * 16 + digits[5];
        } else {
            // Times 17 doubles a digit, as 17 is 16 + 1: "#1af" gives 17, 170 and 255, the same as
            // "#11aaff".
            red = digits[0] * 17, green = digits[1] * 17, blue = digits[2] * 17;
        }
        return true;
    }
    if (t.size() >= 5 && t.compare(0, 4, "rgb(") == 0 && t.back() == ')') {
        // The 5 covers "rgb(" and the closing bracket.
        std::string_view inner = std::string_view(t).substr(4, t.size() - 5);
        int channels[3] = {};
        bool more = true;
        for (int& channel : channels) {
            // The previous channel had no comma after it, so there are too few: "rgb(1,2)" fails
            // here.
            if (!more)
                return false;
            const std::size_t comma = inner.find(',');
            std::int32_t v = 0;
            if (!parseLeadingInt(trim(inner.substr(0, comma)), v))
                return false;
            // Out of range numbers are pulled in: "rgb(300, -5, 20)" gives 255, 0 and 20.
            channel = std::clamp(v, 0, 255);
            more = comma != inner.npos;
            if (more)
                inner = inner.substr(comma + 1);
        }
        red = channels[0], green = channels[1], blue = channels[2];
        return true;
    }
    struct Named {
        std::string_view name;
        int r, g, b;
    };
    static constexpr Named kNames[] = {
        {"black", 0, 0, 0},       {"white", 255, 255, 255}, {"red", 255, 0, 0},       {"green", 0, 128, 0},
        {"blue", 0, 0, 255},      {"gray", 128, 128, 128},  {"grey", 128, 128, 128},  {"yellow", 255, 255, 0},
        {"orange", 255, 165, 0},  {"purple", 128, 0, 128},  {"cyan", 0, 255, 255},    {"aqua", 0, 255, 255},
        {"magenta", 255, 0, 255}, {"fuchsia", 255, 0, 255}, {"navy", 0, 0, 128},      {"teal", 0, 128, 128},
        {"maroon", 128, 0, 0},    {"olive", 128, 128, 0},   {"silver", 192, 192, 192}, {"lime", 0, 255, 0}};
    for (const Named& n : kNames) {
        if (t == n.name) {
            red = n.r, green = n.g, blue = n.b;
            return true;
        }
    }
    return false;
}

// One pass, and replaced text is not read again: "&amp;lt;" becomes "&lt;" and stays so. Names
// match in lower case alone, and what is not recognised is kept as written.
JxString decodeEntities(std::string_view text)
{
    JxString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&') {
            out += c;
            continue;
        }
        // A name of at most 15 bytes: the ";" lies at most 16 bytes after the "&".
        const std::string_view window = text.substr(i + 1, 16);
        const std::size_t semi = window.find(';');
        if (semi == window.npos || semi == 0) {
            out += '&';
            continue;
        }
        const std::string_view name = window.substr(0, semi);
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
        char replacement = 0;
        bool found = false;
        for (const auto& [n, r] : kNamed)
            if (name == n)
                replacement = r, found = true;
        // The name is not empty here, as a ";" straight after the "&" was turned away above.
        if (!found && name[0] == '#') {
            found = true;
            std::int64_t value = -1;
            if (name.size() >= 3 && (name[1] == 'x' || name[1] == 'X')) {
                std::uint32_t v = 0;
                const auto [end, ec] = std::from_chars(name.data() + 2, name.data() + name.size(), v, 16);
                if (ec == std::errc())
                    value = v;
            } else {
                std::int32_t v = 0;
                if (parseLeadingInt(name.substr(1), v))
                    value = v;
            }
            // The replacement is a single byte, so codes above 127 and unreadable numbers become
            // "?": "&#65;" and "&#x41;" both give "A", "&#8217;" gives "?".
            replacement = value >= 0 && value <= 127 ? static_cast<char>(value) : '?';
        }
        if (!found) {
            // The "&" alone is copied; the name after it follows as ordinary characters.
            out += '&';
            continue;
        }
        out += replacement;
        // Lands on the ";" and the loop steps past it: in "&lt;x" semi is 2, so i goes from 0 to 3
        // and then to 4, the "x".
        i += semi + 1;
    }
    return out;
}

// Reads a whole number at the start and ignores what follows: "14px" gives 14. No digits, or a
// number too large for 32 bits, gives false and leaves value alone, so callers can set a default
// first.
bool parseLeadingInt(std::string_view text, std::int32_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    // from_chars takes a "-" but neither white space nor "+", so both are skipped here. "+-5" is
    // refused, since it would otherwise read as -5.
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && text[i] == '-')
            return false;
    }
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v, 10);
    if (ec != std::errc())
        return false;
    value = v;
    return true;
}

std::int32_t headingPointSize(int level) noexcept
{
    static constexpr std::int32_t kSizes[] = {24, 18, 14, 12, 10, 8};
    // A level outside 1 to 6 gives 0, which stands for the widget font's size.
    return level >= 1 && level <= 6 ? kSizes[level - 1] : 0;
}

// The offsets are in bytes and end is exclusive. An empty range or a start outside the text gives
// 0. The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9; if end falls between them, the result is the lead
// byte, 0xC3.
std::uint32_t utf8CodePointAt(std::string_view text, int start, int end) noexcept
{
    if (start < 0 || static_cast<std::size_t>(start) >= text.size() || start >= end)
        return 0;
    // The checks above make start less than both limits, so at least one byte is available and the
    // subtraction cannot wrap.
    const std::size_t available = std::min(static_cast<std::size_t>(end), text.size()) - static_cast<std::size_t>(start);
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[start + k])); };
    const std::uint32_t lead = byte(0);
    if (lead < 0x80 || available == 1)
        return lead;
    if ((lead & 0xE0) == 0xC0 && available >= 2)
        return (lead & 0x1F) << 6 | (byte(1) & 0x3F);
    if ((lead & 0xF0) == 0xE0 && available >= 3)
        return (lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    if ((lead & 0xF8) == 0xF0 && available >= 4)
        return (lead & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    // Reached by a lead byte whose sequence is cut short and by a byte that starts no sequence;
    // the byte's own value stands in.
    return lead;
}

} // namespace richtext

} // namespace jx
