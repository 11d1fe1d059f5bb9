// The main window's About dialog: built once on first use, a child of the window, opened
// in its own modal window by the "?" menu's "About..." entry.
#include "core/gui/windows/JxMainWindow.h"

#include "core/gui/paint/JxTextWrap.h"
#include "core/gui/text/JxTextEdit.h"
#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jx {

namespace {

constexpr int kAboutWidth = 460;
constexpr int kAboutHeight = 380;
constexpr int kCaptionWidth = 140;
constexpr int kCloseWidth = 90;
constexpr int kCloseHeight = 32;

const char* const kLicence = "Proprietary licence";

// The About text, a paragraph a row, each wrapped to the text view's width when it is
// laid out (the view itself never wraps a row).
enum class AboutStyle { Plain, Muted, Bold, LeadBold };
// text must not be null, as string views are built from it. An empty text is allowed and stands
// for a blank row.
struct AboutParagraph {
    const char* text;
    AboutStyle style;
};
const AboutParagraph kAboutText[] = {
    {"version 1.0  -  Proprietary licence  -  JxStack Project", AboutStyle::Muted},
    {"", AboutStyle::Plain},
    {"JxStack is a C++ framework for polished desktop applications on Windows and Linux, from its widgets to "
     "the processes, shared memory and networks behind them.",
     AboutStyle::LeadBold},
    {"", AboutStyle::Plain},
    {"What it includes", AboutStyle::Bold},
    {"- Widgets, layouts, dialogs, menus, toolbars, status bars", AboutStyle::Plain},
    {"- Typed signals and slots, property system, stylesheet engine", AboutStyle::Plain},
    {"- IPC and RPC: live inter-process signals across processes", AboutStyle::Plain},
    {"- JxNode: distributed computing with desktop integration", AboutStyle::Plain},
    {"- Node-based graphics canvas for custom visual editors", AboutStyle::Plain},
    {"", AboutStyle::Plain},
    {"Designed and written by the JxStack developers.", AboutStyle::Muted},
    {"Thanks to all who tested it and reported what went wrong.", AboutStyle::Muted},
};
// The muted rows' grey, dark enough to read on white (4.5:1 and more).
const char* const kMutedColour = "#5F6673";
// The text view's padding (its sheet) and a little slack for rounding.
constexpr int kTextInsetX = 2 * 4 + 2;
// Both insets repeat the "2px 4px" padding in kTextSheet and must change with it: 10 pixels come
// off the wrapping width, and 4 are added to the height the rows need.
constexpr int kTextInsetY = 2 * 2;

// The import collapses runs of white space, so a second space goes as &nbsp;.
std::string escapeAboutText(std::string_view text)
{
    std::string out;
    // One pass over the source text, so the ampersand of an entity just written is not escaped a
    // second time. Bytes of multi-byte characters are copied as they are.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            // Only blanks that follow another blank become entities: "1.0  -" gives "1.0 &nbsp;-",
            // and of three blanks the first stays plain.
            out += "&gt;";
        } else if (c == ' ' && i > 0 && text[i - 1] == ' ') {
            out += "&nbsp;";
        } else {
            out += c;
        }
    }
    return out;
}

// The paragraph's rows at width, in the bold face or the plain one.
std::vector<std::string_view> wrapAboutParagraph(std::string_view text, bool bold, int width)
{
    // The rows are views into text and own nothing, so the caller's text must outlive them. For
    // the About text they point into string literals.
    std::vector<std::string_view> rows;
    if (text.empty()) {
        // One empty row, not none: it is what makes the blank line between two paragraphs.
        rows.push_back(text);
        return rows;
    }
    // The width may arrive as 0 or negative while the view is still narrower than its insets,
    // hence the lower limit of 1.
    detail::TextWrapper wrapper(JxFont(u"Segoe UI", 10, bold ? 700 : 400), std::max(width, 1));
    std::vector<std::uint64_t> lengths;
    if (!wrapper.wrap(text, lengths)) {
        lengths.assign(1, text.size()); // plain ASCII: not reached
    }
    std::size_t at = 0;
    for (std::uint64_t length : lengths) {
        std::string_view row = text.substr(at, static_cast<std::size_t>(length));
        // The lengths are byte counts that follow one another through the text. The position moves
        // on by the full length, before the trailing blanks are cut off, or the next row would
        // start too early.
        at += static_cast<std::size_t>(length);
        while (!row.empty() && row.back() == ' ') {
            row.remove_suffix(1); // the blank the row broke after
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace

namespace detail {

// Rows are wrapped first and escaped afterwards, so entities and tags neither count towards the
// width nor get split by a break. Each row carries its own complete tags, and no element reaches
// across a <br>.
std::string aboutHtml(int width)
{
    std::string html;
    bool first = true;
    for (const AboutParagraph& paragraph : kAboutText) {
        const bool bold = paragraph.style == AboutStyle::Bold;
        bool lead = paragraph.style == AboutStyle::LeadBold;
        int rowWidth = width;
        if (lead) {
            // Its first word is bold: the rows leave room for what the bold face adds.
            const std::string_view text(paragraph.text);
            const JxString word(std::string(text.substr(0, text.find(' '))));
            // The reduced width holds for all rows of this paragraph, although only the first has
            // a bold word. With a word of 40 pixels in plain and 44 in bold, a width of 400
            // becomes 396. A bold face that is not wider changes nothing, as max stops at 0.
            rowWidth -= std::max(0, JxFont(u"Segoe UI", 10, 700).textWidth(word) -
                                        JxFont(u"Segoe UI", 10, 400).textWidth(word));
        }
        for (std::string_view row : wrapAboutParagraph(paragraph.text, bold, rowWidth)) {
            // The break goes before every row but the very first of the whole text, so none is
            // left at the end. fitAboutText_ relies on this when it counts the rows as newlines
            // plus one.
            if (!first) {
                html += "<br>";
            }
            first = false;
            if (paragraph.style == AboutStyle::Muted) {
                html += std::string("<span style=\"color:") + kMutedColour + "\">" + escapeAboutText(row) + "</span>";
            } else if (paragraph.style == AboutStyle::Bold) {
                html += "<b>" + escapeAboutText(row) + "</b>";
            } else if (lead) {
                // A row without a blank makes find return npos; limited to the row's size, the
                // whole row becomes bold and the second substr is empty instead of throwing.
                // "JxStack is a" gives "<b>JxStack</b> is a".
                const std::size_t word = std::min(row.find(' '), row.size());
                html += "<b>" + escapeAboutText(row.substr(0, word)) + "</b>" + escapeAboutText(row.substr(word));
                // Cleared after the first row, so the paragraph's other rows take the plain
                // branch.
                lead = false;
            } else {
                html += escapeAboutText(row);
            }
        }
    }
    return html;
}

} // namespace detail

namespace {

const char* const kTextSheet = "\n            JxTextEdit {\n                background-color: rgb(255,255,255);\n"
                               "                border-width: 0px;\n                border-radius: 0px;\n"
                               "                padding: 2px 4px;\n                color: rgb(31,41,55);\n"
                               "            }\n            JxPlainTextEdit {\n"
                               "                background-color: rgb(255,255,255);\n"
                               "                border-width: 0px;\n                border-radius: 0px;\n"
                               "                padding: 2px 4px;\n                color: rgb(31,41,55);\n"
                               "            }\n        ";
const char* const kCaptionSheet = "\n            JxLabel {\n                background-color: rgba(0,0,0,0);\n"
                                  "                border-width: 0px;\n                color: rgb(95,102,115);\n"
                                  "            }\n        ";
const char* const kSpacerSheet = "JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }";
const char* const kCloseSheet = "\n            JxPushButton {\n                background-color: rgb(55,65,81);\n"
                                "                color: rgb(255,255,255);\n                border-radius: 6px;\n"
                                "                border-width: 0px;\n            }\n        ";

} // namespace

JxDialog* JxMainWindow::aboutDialog() const noexcept { return aboutDialog_.data(); }

void JxMainWindow::ensureAboutDialog_()
{
    // The guarded pointer reads as null once the dialog has been deleted, so the next call builds
    // a new one instead of using a dead one.
    if (aboutDialog_) {
        return;
    }
    auto* dialog = new JxDialog(this);
    // Stored before the content is built, because fitAboutText_ at the end finds the dialog
    // through this member and returns at once when it is null.
    aboutDialog_ = dialog;
    // Until it opens, a child must not paint over its window's content.
    dialog->setVisible(false);
    dialog->setMinimumSize(kAboutWidth, kAboutHeight);
    const JxSize maximum = dialog->maximumSize();
    // The maximum is only ever raised here, so that it cannot fall below the minimum just set or
    // stand in the way of the resizes that follow.
    dialog->setMaximumSize(std::max(maximum.width, kAboutWidth), std::max(maximum.height, kAboutHeight));
    dialog->resize(std::max(dialog->width(), kAboutWidth), std::max(dialog->height(), kAboutHeight));
    dialog->resize(kAboutWidth, kAboutHeight);
    dialog->setWindowTitle("About JxStack");

    auto* content = new JxVerticalLayout(nullptr);
    dialog->contentWidget()->setLayout(content);
    auto* text = new JxTextEdit(dialog->contentWidget());
    text->setReadOnly(true);
    text->setFocusPolicy(FocusPolicyEnum::NoFocus);
    text->setCursor(CursorType::Arrow);
    text->setFont(JxFont(u"Segoe UI", 10, 400));
    text->setStyleSheet(kTextSheet);
    content->addWidget(text, 1);
    // Wrapped again whenever the view's width changes: it never wraps a row itself.
    const JxPointer<JxTextEdit> view(text);
    // The lambda is copied into the connection, and the shared integer lets all copies see the
    // same last width. It starts at -1, which no real width equals, so the first call wraps.
    auto wrappedAt = std::make_shared<int>(-1);
    const auto wrap = [view, wrappedAt] {
        JxTextEdit* t = view.data();
        // Height-only changes end here without a new layout. The width is also recorded before
        // setHtml is called, so a resize signal sent from inside that call finds it unchanged and
        // does not start another round.
        if (t == nullptr || t->width() == *wrappedAt) {
            return;
        }
        *wrappedAt = t->width();
        t->setHtml(detail::aboutHtml(t->width() - kTextInsetX));
    };
    // The signal's sizes are ignored, since the lambda reads the view's current width itself.
    JxObject::connect(text, &JxWidget::resized, text, [wrap](int, int) { wrap(); });
    // Fills the view right away, without waiting for a resize signal that may not come before the
    // dialog is measured.
    wrap();

    auto* buttons = new JxHorizontalLayout(nullptr);
    dialog->buttonBar()->setLayout(buttons);
    auto* caption = new JxLabel(kLicence, dialog->buttonBar());
    caption->setFont(JxFont(u"Segoe UI", 9, 400));
    caption->setStyleSheet(kCaptionSheet);
    // Inserting at count() appends, so the order is caption, spacer, button. Caption and button
    // are given their widths, 140 and 90, with a factor of 0; the spacer alone has a factor of 1,
    // to take up the room between them.
    buttons->insertWidget(buttons->count(), caption, 0, kCaptionWidth);
    auto* spacer = new JxWidget(dialog->buttonBar());
    spacer->setStyleSheet(kSpacerSheet);
    buttons->insertWidget(buttons->count(), spacer, 1);
    auto* close = new JxPushButton("Close", dialog->buttonBar());
    close->resize(kCloseWidth, kCloseHeight);
    close->setStyleSheet(kCloseSheet);
    // The handler holds a guarded pointer instead of this, and looks the dialog up through the
    // window when clicked, so a click does nothing if either is gone.
    const JxPointer<JxMainWindow> self(this);
    JxObject::connect(close, &JxPushButton::clicked, dialog, [self] {
        if (JxMainWindow* window = self.data()) {
            if (JxDialog* about = window->aboutDialog_.data()) {
                about->done(1);
            }
        }
    });
    buttons->insertWidget(buttons->count(), close, 0, close->width());
    // Comes last, when both layouts hold their widgets, because it measures the height the
    // finished dialog leaves to the text.
    fitAboutText_(text);
}

void JxMainWindow::fitAboutText_(JxTextEdit* text)
{
    JxDialog* dialog = aboutDialog_.data();
    if (dialog == nullptr || text == nullptr) {
        return;
    }
    // Laid out at its size, the view wraps; then the dialog grows by what the rows lack.
    dialog->resize(dialog->width(), dialog->height());
    // The rows come from the stored text and not from the source paragraphs, so the breaks added
    // by wrapping count as well. Rows are numbered from 0, so asking for the offset of line number
    // rows gives the place just below the last one.
    const int rows = static_cast<int>(text->textStore().newlineCount()) + 1;
    const int needed = text->offsetOfLine(rows, 0) + kTextInsetY;
    // The dialog only grows, never shrinks. If the rows need 384 pixels and the view has 320, a
    // dialog 380 high becomes 444.
    if (needed > text->height()) {
        const int height = dialog->height() + needed - text->height();
        // The minimum rises with the height, so the dialog cannot later be made too low for its
        // text. The width stays at 460, since another width would wrap the text anew and make the
        // count of rows wrong.
        dialog->setMinimumSize(kAboutWidth, height);
        dialog->resize(kAboutWidth, height);
    }
}

void JxMainWindow::openAboutDialog_()
{
    ensureAboutDialog_();
    // A dialog from an earlier call is opened again as it is; it is looked up afresh through the
    // guarded pointer rather than assumed to exist.
    if (JxDialog* dialog = aboutDialog_.data()) {
        dialog->open();
    }
}

} // namespace jx
