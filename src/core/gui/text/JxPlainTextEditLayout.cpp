// The plain text edit's metrics: line height, border and padding, the mapping between
// points, positions and visual lines, the shown part of a long line, scrolling and size
// hints. The wrap table is built in JxPlainTextEditWrap.cpp.
#include "core/gui/text/JxPlainTextEdit.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxShownText.h"
#include "core/gui/paint/JxTextBoundaries.h"
#include "core/gui/style/JxStyleSheet.h"
#include "core/gui/style/JxStyleValues.h"

#include <climits>
#include <sstream>

namespace jx {
// Turns pixels into text positions and back for the plain text edit. Border and padding come from
// the resolved style and give the text area; its height and the line height give the page. Visual
// lines are rows of the wrap table when there is one and logical lines of the store otherwise, and
// the lookups here hide that difference from their callers. Scrolling, clicks and the cursor share
// firstVisibleLine_, which is clamped again after the line count or page may have changed.
// Positions and columns are byte offsets, not character counts.
int JxPlainTextEdit::lineHeight() const
{
    // A 12 point font gives 22; 8 points and less stay at 18, 24 and more at 34.
    return std::clamp(ownFont_().pointSize() + 10, 18, 34);
}

// A sheet without selectors means the default border of 1. Otherwise borderNone wins over a
// declared width, and 1 remains when neither is set.
int JxPlainTextEdit::borderWidth_()
{
    if (effectiveStyleSheet().selectorMap().empty())
        return 1;
    const JxResolvedStyle& style = resolvedStyle_();
    if (style.borderNone)
        return 0;
    return style.hasBorderWidth ? style.borderWidth : 1;
}

// Collects the shorthand and the four side properties over the class chain first and parses them
// afterwards, starting from the default padding. A null sheet gives those defaults.
JxPadding JxPlainTextEdit::resolvePadding_(const JxStyleSheet* styleSheet)
{
    JxPadding padding{10, 12, 10, 12};
    if (styleSheet == nullptr)
        return padding;
    std::vector<JxString> chain = classHierarchy();
    // Appended at the back, JxWidget is visited first by the reverse walk below, so a value found
    // for another class in the chain replaces its value.
    if (std::find(chain.begin(), chain.end(), JxString("JxWidget")) == chain.end())
        chain.emplace_back("JxWidget");

    static const char* const kNames[] = {"padding", "padding-top", "padding-right", "padding-bottom", "padding-left"};
    JxString found[5];
    for (auto name = chain.rbegin(); name != chain.rend(); ++name) {
        if (name->empty())
            continue;
        for (int i = 0; i < 5; ++i) {
            // property() tries the selector's alias itself; a base class visited later
            // replaces what a derived one declared.
            JxString value = styleSheet->property(*name, JxString(kNames[i]));
            // An empty result means not declared here and must not wipe what an earlier name gave.
            if (!value.empty())
                found[i] = std::move(value);
        }
    }
    if (std::all_of(std::begin(found), std::end(found), [](const JxString& v) { return v.empty(); }))
        return padding;

    // The shorthand goes first so that a side property refines it, whichever class declared either
    // one.
    if (!found[0].empty()) {
        std::istringstream words(found[0]);
        std::vector<int> sides;
        // At most four words are kept. INT_MIN marks a word that did not parse, since 0 and
        // negative numbers are possible results.
        for (std::string word; words >> word && sides.size() < 4;)
            sides.push_back(detail::parseStyleLength(JxString(word), INT_MIN));
        // A word that is not a number keeps the side it would set.
        auto set = [](int& side, int value) {
            if (value != INT_MIN)
                side = value;
        };
        // The words go round as in CSS: "4 8" sets top and bottom to 4, right and left to 8; "4 8
        // 6" differs only in a bottom of 6. A blank shorthand has no words and changes nothing.
        switch (sides.size()) {
        case 1:
            set(padding.top, sides[0]), set(padding.right, sides[0]), set(padding.bottom, sides[0]),
                set(padding.left, sides[0]);
            break;
        case 2:
            set(padding.top, sides[0]), set(padding.bottom, sides[0]), set(padding.right, sides[1]),
                set(padding.left, sides[1]);
            break;
        case 3:
            set(padding.top, sides[0]), set(padding.right, sides[1]), set(padding.left, sides[1]),
                set(padding.bottom, sides[2]);
            break;
        case 4:
            set(padding.top, sides[0]), set(padding.right, sides[1]), set(padding.bottom, sides[2]),
                set(padding.left, sides[3]);
            break;
        default:
            break;
        }
    }
    int* sides[] = {&padding.top, &padding.right, &padding.bottom, &padding.left};
    // The side's present value is the fallback, so an unreadable padding-left keeps what the
    // shorthand or the default gave.
    for (int i = 0; i < 4; ++i)
        if (!found[i + 1].empty())
            *sides[i] = detail::parseStyleLength(found[i + 1], *sides[i]);
    // Negative lengths become 0, so padding never widens the text area beyond the border.
    for (int* side : sides)
        *side = std::max(0, *side);
    return padding;
}

JxPadding JxPlainTextEdit::padding_()
{
    // It follows the sheet and the class chain only, while the layout asks for it many
    // times per edit: resolved again when the cascade was composed anew (or, in a base
    // class's constructor, the chain was shorter).
    const std::uint64_t revision = effectiveStyleSheetRevision();
    if (revision != paddingRevision_ || paddingType_ != &typeid(*this)) {
        const JxStyleSheet& sheet = effectiveStyleSheet();
        // An empty sheet is passed as null, which skips the class chain walk.
        cachedPadding_ = resolvePadding_(sheet.selectorMap().empty() ? nullptr : &sheet);
        paddingRevision_ = revision;
        paddingType_ = &typeid(*this);
    }
    return cachedPadding_;
}

// The rectangle inside border and padding, in widget coordinates. With a width of 300, border 1
// and side paddings of 12, it starts at x 13 and is 300 - 2 - 24 = 274 wide. wrapWidth_ subtracts
// the same amounts, so the two must change together or wrapped rows no longer fit the area. The
// sums are long long because large style values could overflow an int.
JxRect JxPlainTextEdit::textArea_()
{
    const int border = borderWidth_();
    const JxPadding pad = padding_();
    const int w = detail::clampToSize(static_cast<long long>(width()) - 2LL * border - pad.right - pad.left);
    const int h = detail::clampToSize(static_cast<long long>(height()) - 2LL * border - pad.bottom - pad.top);
    return {border + pad.left, border + pad.top, w, h};
}

// Whole lines only, and at least 1 even in a widget too low for one. Height 200 with 10 above and
// below and a line height of 22 gives 178 / 22 = 8.
int JxPlainTextEdit::pageLines_()
{
    const JxPadding pad = padding_();
    const long long h = std::max(0LL, static_cast<long long>(height()) - pad.bottom - pad.top - 2);
    return std::max(1, static_cast<int>(h / lineHeight()));
}

// An empty table with wrapping on is a normal state: clearWrapTable_ leaves it so when the width
// is too small to wrap. The accessors below make the same test, so a line index means the same
// thing in each of them.
int JxPlainTextEdit::visualLineCount_() const
{
    if (lineWrap_ && !wrapLines_.empty())
        return static_cast<int>(wrapLines_.size());
    return textStore_.lineCount();
}

std::uint64_t JxPlainTextEdit::visualLineStart_(int line) const
{
    // An index outside the table gives 0 instead of reading past it.
    if (lineWrap_ && !wrapLines_.empty()) {
        if (line < 0 || static_cast<std::size_t>(line) >= wrapLines_.size())
            return 0;
        return wrapLines_[static_cast<std::size_t>(line)].start;
    }
    return textStore_.lineStart(line);
}

JxString JxPlainTextEdit::visualLineText_(int line) const
{
    if (lineWrap_ && !wrapLines_.empty()) {
        if (line < 0 || static_cast<std::size_t>(line) >= wrapLines_.size())
            return {};
        const JxWrapLine& entry = wrapLines_[static_cast<std::size_t>(line)];
        return textStore_.text(entry.start, entry.length);
    }
    if (line < 0 || line >= textStore_.lineCount())
        return {};
    return textStore_.text(textStore_.lineStart(line), textStore_.lineLength(line));
}

std::uint64_t JxPlainTextEdit::visualLineLength_(int line) const
{
    if (lineWrap_ && !wrapLines_.empty()) {
        if (line < 0 || static_cast<std::size_t>(line) >= wrapLines_.size())
            return 0;
        return wrapLines_[static_cast<std::size_t>(line)].length;
    }
    if (line < 0 || line >= textStore_.lineCount())
        return 0;
    return textStore_.lineLength(line);
}

// Returns the start of a visual line, long enough to cover `reach` pixels, so that painting or
// clicking in a huge line does not fetch it whole. The result is a prefix, so its offsets are
// valid in the line too; a size below visualLineLength_ tells the caller that it was cut.
JxString JxPlainTextEdit::shownLineText_(int line, long long reach)
{
    const std::uint64_t start = visualLineStart_(line);
    const std::uint64_t length = visualLineLength_(line);
    if (length <= kWholeLineBytes)
        return textStore_.text(start, length);
    JxString head = textStore_.text(start, std::min<std::uint64_t>(length, detail::kMostShownFetch));
    head.resize(detail::shownPrefixBytes(nativeWindow().window, head, font(), reach));
    return head;
}

int JxPlainTextEdit::visualLineOfPosition_(std::uint64_t position) const
{
    const std::uint64_t p = std::min(position, textStore_.length());
    if (lineWrap_ && !wrapLines_.empty()) {
        // Finds the first row starting after p and takes the one before, which needs the rows
        // sorted by start. With starts 0, 40 and 75, position 39 is in row 0 and 40 in row 1: a
        // wrap boundary belongs to the later row.
        const auto after = std::upper_bound(wrapLines_.begin(), wrapLines_.end(), p,
                                            [](std::uint64_t v, const JxWrapLine& e) { return v < e.start; });
        return after == wrapLines_.begin() ? 0 : static_cast<int>(after - wrapLines_.begin()) - 1;
    }
    return textStore_.lineOfPosition(p);
}

JxPlainTextEdit::VisualPlace JxPlainTextEdit::cursorVisualLine_() const
{
    const std::uint64_t c = characterStart(cursorPosition_);
    VisualPlace place;
    const int index = visualLineOfPosition_(c);
    place.lineStart = visualLineStart_(index);
    place.line = std::clamp(index, 0, std::max(0, visualLineCount_() - 1));
    place.column = c - place.lineStart;
    return place;
}

void JxPlainTextEdit::clampFirstVisibleLine_(int pageLines)
{
    if (firstVisibleLine_ < 0) {
        firstVisibleLine_ = 0;
        return;
    }
    firstVisibleLine_ = std::min(firstVisibleLine_, std::max(0, visualLineCount_() - std::max(pageLines, 1)));
}

void JxPlainTextEdit::ensureCursorVisible()
{
    // paintEvent draws no caret while this is false.
    cursorVisible_ = true;
    if (lineHeight() <= 0)
        return;
    const int page = pageLines_();
    // The line count may have shrunk since the last scroll, so the old top is made valid before it
    // is compared with the cursor's line.
    clampFirstVisibleLine_(page);
    const int d = cursorVisualLine_().line;
    if (d < firstVisibleLine_)
        firstVisibleLine_ = d;
    else if (d >= firstVisibleLine_ + page)
        firstVisibleLine_ = d - page + 1;
    clampFirstVisibleLine_(page);
}

void JxPlainTextEdit::moveCursorToPoint(int x, int y)
{
    const JxPadding pad = padding_();
    const long long aw = std::max(0LL, static_cast<long long>(width()) - pad.right - pad.left - 2);
    const int lh = lineHeight();
    // With a top padding of 10 and a line height of 22, y 60 gives 49 / 22 = row 2. Points above
    // the text become row 0, points below it the last line.
    long long row = lh < 1 ? 0 : (static_cast<long long>(y) - pad.top - 1) / lh;
    row = std::max(0LL, row);
    const int line = static_cast<int>(
        std::clamp<long long>(row + firstVisibleLine_, 0, std::max(0, visualLineCount_() - 1)));
    const int hit = detail::clampToSize(static_cast<long long>(x) - pad.left - 1);
    void* window = nativeWindow().window;
    // Without a window the estimate spreads the area over the whole line's bytes.
    const JxString text = window != nullptr ? shownLineText_(line, hit) : visualLineText_(line);
    const int fallback = aw <= 1 ? 1 : detail::clampToSize(aw);
    const int b = measureTextExtent(window, text, font(), hit, fallback);
    // Back to a character start within the line's own bytes.
    std::uint64_t offset = std::min<std::uint64_t>(text.size(), static_cast<std::uint64_t>(std::max(0, b)));
    // At the very end there is no byte to test, hence the upper bound.
    while (offset > 0 && offset < text.size() && detail::isUtf8Continuation(text[offset]))
        --offset;
    cursorPosition_ = std::min(textStore_.length(), visualLineStart_(line) + offset);
}

void JxPlainTextEdit::wheelEvent(WheelEvent* event)
{
    // Such an event returns without being accepted here.
    if (event->x() < 0 || event->x() >= width() || event->y() < 0 || event->y() >= height() || event->shift())
        return;
    if (lineHeight() <= 0 || event->delta() == 0)
        return;
    const int page = pageLines_();
    clampFirstVisibleLine_(page);
    const int most = std::max(0, visualLineCount_() - page);
    // One line per 120 of delta; a smaller one still moves a line, so 30 scrolls one line up and
    // -30 one down.
    int steps = event->delta() / 120;
    if (steps == 0)
        steps = event->delta() > 0 ? 1 : -1;
    firstVisibleLine_ = static_cast<int>(std::clamp<long long>(static_cast<long long>(firstVisibleLine_) - steps, 0, most));
    event->accept();
    update();
}

void JxPlainTextEdit::resizeEvent(ResizeEvent* event)
{
    JxFrame::resizeEvent(event);
    if (!lineWrap_)
        return;
    // Wrapping comes first, as the cursor's row is looked up in the new table.
    rewrapInSlices_();
    ensureCursorVisible();
    update();
}

namespace {

// Adds border and padding to the measured letters and lines, then applies floor, minimum and
// maximum in that order, so the maximum wins when they conflict.
JxSize textEditSizeHint(JxPlainTextEdit& edit, int letters, int widthFloor, int lines, int heightFloor,
                        int border, const JxPadding& pad, const JxResolvedStyle& style,
                        const JxWidget::StyleBounds& bounds, int lh)
{
    JxFont styleFont = style.font;
    const int f = styleFont.lineHeight();
    const JxString ms(static_cast<std::size_t>(letters), 'M');
    const int mWidth = detail::measureTextWidth(edit.nativeWindow().window, ms, styleFont, letters,
                                                styleFont.approxTextWidth(ms));
    const int b = std::max(0, border);
    long long w = 2LL * b + pad.right + pad.left + mWidth;
    w = std::max<long long>(w, widthFloor);
    w = std::max<long long>(w, std::max(edit.minimumSize().width, bounds.minWidth));
    w = std::min<long long>(w, std::min(edit.maximumSize().width, bounds.maxWidth));
    long long h = static_cast<long long>(lines) * std::max(lh, f) + 2LL * b + pad.bottom + pad.top;
    h = std::max<long long>(h, heightFloor);
    h = std::max<long long>(h, std::max(edit.minimumSize().height, bounds.minHeight));
    h = std::min<long long>(h, std::min(edit.maximumSize().height, bounds.maxHeight));
    return {detail::clampToSize(w), detail::clampToSize(h)};
}

} // namespace

JxSize JxPlainTextEdit::sizeHint() const
{
    // The resolved style and sheets are caches of the widget's own state.
    auto& self = const_cast<JxPlainTextEdit&>(*this);
    // With a border of 1, vertical paddings of 10 and lines of 22, the height is 8 * 22 + 22 =
    // 198, just above the floor of 192.
    return textEditSizeHint(self, 24, 256, 8, 192, self.borderWidth_(), self.padding_(), self.resolvedStyle_(),
                            self.styleBounds_(), lineHeight());
}

JxSize JxPlainTextEdit::minimumSizeHint() const
{
    auto& self = const_cast<JxPlainTextEdit&>(*this);
    return textEditSizeHint(self, 12, 160, 4, 96, self.borderWidth_(), self.padding_(), self.resolvedStyle_(),
                            self.styleBounds_(), lineHeight());
}

} // namespace jx
