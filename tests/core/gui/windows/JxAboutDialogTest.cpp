// The main window's About dialog off-screen: built once and opened again, its parts and
// their layout, the About text's records, "Close" and Escape giving the owner back its
// input, and a window destroyed while its About dialog is open.
#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/text/JxTextEdit.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;

// 380 grown by the two rows the test fonts wrap onto (16 rows of 20 and 4 of padding in
// a view of 290): the whole text shows.
constexpr int kFittedHeight = 414;

// Opens the About dialog as the "?" menu's "About..." entry does.
class AboutWindow : public JxMainWindow {
public:
    using JxMainWindow::JxMainWindow;
    using JxMainWindow::ensureAboutDialog_;
    using JxMainWindow::openAboutDialog_;
};

// Only direct children are looked at, and they come back in the order the parent holds them; no
// match gives an empty vector. The match is by dynamic_cast, so a derived type counts as well:
// asked for JxWidget, the button bar returns its label and its button along with the spacer.
template <class T>
std::vector<T*> childrenOf(JxObject* parent)
{
    std::vector<T*> out;
    for (JxObject* child : parent->children()) {
        if (auto* t = dynamic_cast<T*>(child)) {
            out.push_back(t);
        }
    }
    return out;
}

// One shown 800 x 600 window per test. The About dialog is not built by the fixture, so each test
// starts without one and must call ensureAboutDialog_ or openAboutDialog_ before it touches the
// dialog.
class JxAboutDialogTest : public test::OffscreenAppTest {
protected:
    void SetUp() override
    {
        OffscreenAppTest::SetUp();
        window_ = std::make_unique<AboutWindow>(u"Main", 800, 600);
        window_->show();
    }
    void TearDown() override
    {
        // The window goes before the base class's teardown, the reverse of SetUp, so no widget
        // outlives what the base set up. In the test that has already destroyed the window this
        // reset does nothing.
        window_.reset();
        OffscreenAppTest::TearDown();
    }
    void* ownerHandle() const { return window_->nativeWindow().window; }
    // Null until the dialog is built. The native window is looked up afresh at each call, so the
    // answer follows the dialog through closing and opening again.
    JxOffscreenPlatformWindow* aboutWindow() const
    {
        JxDialog* d = window_->aboutDialog();
        return d == nullptr ? nullptr : offscreenWindow(d->nativeWindow().window);
    }
    // The lambdas keep the bare log pointer and are never disconnected, so the log must live for
    // as long as the dialog can emit. Call it once per dialog: a second call would write each
    // signal twice.
    static void record(JxDialog* d, Log* log)
    {
        JxObject::connect(d, &JxDialog::finished, [log](int r) { log->push_back("finished " + std::to_string(r)); });
        JxObject::connect(d, &JxDialog::accepted, [log] { log->push_back("accepted"); });
        JxObject::connect(d, &JxDialog::rejected, [log] { log->push_back("rejected"); });
    }
    // Null unless the bar has exactly one button, so an added second button fails the tests that
    // ask for "Close". The dialog must be built already, as its pointer is used unchecked.
    JxPushButton* closeButton() const
    {
        auto buttons = childrenOf<JxPushButton>(window_->aboutDialog()->buttonBar());
        return buttons.size() == 1 ? buttons[0] : nullptr;
    }

    std::unique_ptr<AboutWindow> window_;
};

// A row's width as painted, its runs each in their own font.
int rowWidth(JxTextEdit& text, std::size_t from, const std::string& row)
{
    // Both offsets count from the start of their own string: at within the row, from + at within
    // the whole text. A row of 10 characters whose first 4 are bold is measured as two runs, 0 to
    // 4 and 4 to 10, and their widths added; an empty row gives 0.
    int width = 0;
    for (std::size_t at = 0; at < row.size();) {
        const JxRichSpanFormat format = text.formatAt(from + at);
        // A run has at least one character, so at moves forward on every pass and the loop ends.
        std::size_t end = at + 1;
        while (end < row.size() && text.formatAt(from + end) == format) {
            ++end;
        }
        width += text.fontForFormat(format).textWidth(JxString(row.substr(at, end - at)));
        at = end;
    }
    return width;
}

TEST_F(JxAboutDialogTest, ChosenTwiceBuildsOneDialogAndOpensItAgain)
{
    EXPECT_EQ(window_->aboutDialog(), nullptr) << "nothing before first use";
    window_->openAboutDialog_();
    JxDialog* first = window_->aboutDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->presentation(), JxDialog::kInNativeWindow);
    EXPECT_EQ(first->windowTitle(), JxString("About JxStack"));
    EXPECT_EQ(first->size(), (JxSize{460, kFittedHeight}));
    EXPECT_EQ(first->minimumSize(), (JxSize{460, kFittedHeight}));
    EXPECT_GE(first->maximumSize().width, 460);
    EXPECT_GE(first->maximumSize().height, 380);
    JxOffscreenPlatformWindow* native = aboutWindow();
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->title(), JxString("About JxStack"));
    EXPECT_EQ(native->clientSize(), (JxSize{460, kFittedHeight}));
    EXPECT_TRUE(native->flags().modal);
    EXPECT_EQ(native->flags().owner, ownerHandle());
    // Modality is checked from both sides: the dialog's flags name the owner, and the owner's own
    // window has stopped taking input.
    EXPECT_FALSE(detail::isNativeWindowEnabled(ownerHandle()));

    window_->openAboutDialog_(); // while open: raised, not built again
    EXPECT_EQ(window_->aboutDialog(), first);
    EXPECT_EQ(aboutWindow(), native);

    first->done(1);
    EXPECT_EQ(first->parent(), window_.get()) << "a child of the window between openings";
    EXPECT_TRUE(detail::isNativeWindowEnabled(ownerHandle()));
    // With the dialog already built this must keep the one there is; the comparison with first,
    // two lines down, fails if another is made.
    window_->ensureAboutDialog_();
    window_->openAboutDialog_();
    EXPECT_EQ(window_->aboutDialog(), first);
    EXPECT_EQ(childrenOf<JxDialog>(window_.get()).size(), 0u) << "in its own window now";
    EXPECT_EQ(first->presentation(), JxDialog::kInNativeWindow);
    EXPECT_EQ(aboutWindow()->title(), JxString("About JxStack"));
    EXPECT_EQ(aboutWindow()->clientSize(), (JxSize{460, kFittedHeight}));
    // Closing hands the dialog back to the window as a child. The list must hold first and nothing
    // else, which rules out a second dialog left over from the reopening.
    first->done(1);
    EXPECT_EQ(childrenOf<JxDialog>(window_.get()), (std::vector<JxDialog*>{first}));
}

TEST_F(JxAboutDialogTest, PartsAndTheirLayout)
{
    // Builds the dialog without opening it, so the geometry below is the laid-out one even though
    // the dialog is hidden.
    window_->ensureAboutDialog_();
    JxDialog* d = window_->aboutDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->visible()) << "built, not shown";

    const auto texts = childrenOf<JxTextEdit>(d->contentWidget());
    ASSERT_EQ(texts.size(), 1u);
    JxTextEdit* text = texts[0];
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->focusPolicy(), FocusPolicyEnum::NoFocus);
    EXPECT_EQ(text->cursor(), CursorType::Arrow);
    EXPECT_EQ(text->font().family(), u"Segoe UI");
    EXPECT_EQ(text->font().pointSize(), 10);
    EXPECT_EQ(text->font().weight(), 400);
    EXPECT_NE(text->styleSheet().find("color: rgb(31,41,55);"), JxString::npos);
    // The content widget (424 x 340 inside the dialog's chrome) less its 8 px margins.
    const JxWidget* content = d->contentWidget();
    EXPECT_EQ(content->size(), (JxSize{424, 340}));
    EXPECT_EQ(text->geometry(), (JxRect{8, 8, 408, 324}));

    const auto labels = childrenOf<JxLabel>(d->buttonBar());
    ASSERT_EQ(labels.size(), 1u);
    JxLabel* caption = labels[0];
    EXPECT_FALSE(caption->text().empty());
    EXPECT_EQ(caption->font().pointSize(), 9);
    EXPECT_EQ(caption->font().weight(), 400);
    EXPECT_NE(caption->styleSheet().find("color: rgb(95,102,115);"), JxString::npos) << "4.5:1 on white";
    JxPushButton* close = closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), JxString("Close"));
    EXPECT_NE(close->styleSheet().find("background-color: rgb(55,65,81);"), JxString::npos);

    // Caption, spacer, button: 140 fixed, the rest, 90 fixed, inside the bar's margins.
    EXPECT_EQ(caption->geometry().x, 8);
    EXPECT_EQ(caption->width(), 140);
    EXPECT_EQ(close->width(), 90);
    // With the bar 424 wide the button spans 326 to 416.
    EXPECT_EQ(close->geometry().x + 90, 424 - 8) << "the button ends at the right margin";
    // Label and button are widgets too, so all three parts are listed, in child order, and the
    // spacer is the one at index 1. The size is asserted first because that index is used
    // unchecked.
    const auto plain = childrenOf<JxWidget>(d->buttonBar());
    ASSERT_EQ(plain.size(), 3u) << "caption, spacer and button";
    JxWidget* spacer = plain[1];
    // The spacer starts at 156, after the margin, the caption and a gap of 8. With another gap of
    // 8 before the button at 326, it is 162 wide.
    EXPECT_EQ(spacer->geometry().x, 8 + 140 + 8);
    EXPECT_EQ(spacer->geometry().x + spacer->width() + 8, close->geometry().x);
}

// The rows in order, each within the view's width (the view cuts what does not fit), the
// long ones wrapped at a blank, and every row shown in the dialog's height.
TEST_F(JxAboutDialogTest, AboutTextLinesAndColours)
{
    window_->ensureAboutDialog_();
    JxTextEdit* text = childrenOf<JxTextEdit>(window_->aboutDialog()->contentWidget()).at(0);
    const std::string plain = static_cast<const std::string&>(text->toPlainText());
    std::vector<std::string> lines;
    // Splits at every newline and keeps empty pieces, so the blank lines hold their index. The
    // piece after the last newline is pushed too: "a\n\nb" gives "a", "" and "b", and a newline at
    // the very end would add an empty line to the count.
    for (std::size_t from = 0;;) {
        const std::size_t cut = plain.find('\n', from);
        lines.push_back(plain.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
        if (cut == std::string::npos) {
            break;
        }
        from = cut + 1;
    }
    // Fatal on a mismatch, since the lines below are read by fixed index.
    ASSERT_EQ(lines.size(), 16u) << plain;
    EXPECT_EQ(lines[0].rfind("version 1.0  -  ", 0), 0u) << "two spaces, a dash, two spaces: " << lines[0];
    // The prefix just checked is 16 characters long (11 for "version 1.0", 5 for the separator),
    // so a search from 16 can only find a second separator.
    EXPECT_NE(lines[0].find("  -  ", 16), std::string::npos) << lines[0];
    for (int empty : {1, 5, 13}) {
        EXPECT_EQ(lines[empty], "") << empty;
    }
    EXPECT_EQ(lines[2].rfind("JxStack ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[6], "What it includes");
    EXPECT_EQ(lines[7], "- Widgets, layouts, dialogs, menus, toolbars, status bars");
    // A wrap puts a newline where the blank was, so joining the two rows with a blank gives the
    // sentence back. A break inside a word would leave a stray blank and fail here.
    EXPECT_EQ(lines[8] + " " + lines[9], "- Typed signals and slots, property system, stylesheet engine")
        << "wrapped at a blank";
    EXPECT_EQ(lines[12], "- Node-based graphics canvas for custom visual editors");
    const int room = text->width() - 8; // the sheet's padding, 4 each side
    // from is the row's offset in the whole text: it advances by the row's length plus 1 for the
    // newline, since formats are asked for by whole-text position.
    for (std::size_t i = 0, from = 0; i < lines.size(); from += lines[i].size() + 1, ++i) {
        EXPECT_LE(rowWidth(*text, from, lines[i]), room) << i << ": " << lines[i];
    }
    // The index is the row count, so this is where a row after the last would start. That point
    // plus the bottom padding of 4 must still lie inside the view.
    EXPECT_LE(text->offsetOfLine(static_cast<int>(lines.size()), 0) + 4, text->height()) << "no row cut below";

    // The same colour as the caption's rgb(95,102,115).
    const JxColor muted{0x5F, 0x66, 0x73};
    const JxRichSpanFormat first = text->formatAt(0);
    EXPECT_TRUE(first.hasForeground);
    EXPECT_EQ(first.foreground, muted);
    // Searching with the newline finds the name at the start of a line; the 1 added steps over
    // that newline onto the "J".
    const std::uint64_t name = plain.find("\nJxStack ") + 1;
    EXPECT_TRUE(text->formatAt(name).bold);
    // "JxStack " is 8 characters, so this is the first one of the sentence.
    EXPECT_FALSE(text->formatAt(name + 8).bold) << "the sentence after the name is plain";
    EXPECT_TRUE(text->formatAt(plain.find("What it includes")).bold);
    const JxRichSpanFormat credit = text->formatAt(plain.size() - 1);
    EXPECT_TRUE(credit.hasForeground);
    EXPECT_EQ(credit.foreground, muted);
    EXPECT_FALSE(text->formatAt(plain.find("- Widgets")).hasForeground);
}

// A narrower view wraps the rows again, none past its width.
TEST_F(JxAboutDialogTest, TheTextWrapsAgainAtANewWidth)
{
    window_->ensureAboutDialog_();
    JxTextEdit* text = childrenOf<JxTextEdit>(window_->aboutDialog()->contentWidget()).at(0);
    // Wrapping shows up as newlines in the text store, so a larger count after the resize means
    // more rows.
    const std::size_t before = text->textStore().newlineCount();
    text->resize(300, text->height());
    EXPECT_GT(text->textStore().newlineCount(), before);
    // Read after the resize, because wrapping again moves the newlines and an earlier copy would
    // no longer match the formats' offsets.
    const std::string plain = static_cast<const std::string&>(text->toPlainText());
    for (std::size_t from = 0; from < plain.size();) {
        // Without a further newline find gives npos, which min turns into the text's end; from
        // then becomes size + 1 and the loop stops.
        const std::size_t cut = std::min(plain.find('\n', from), plain.size());
        const std::string line = plain.substr(from, cut - from);
        EXPECT_LE(rowWidth(*text, from, line), 300 - 8) << line;
        from = cut + 1;
    }
}

TEST_F(JxAboutDialogTest, CloseOrEscapeGivesTheOwnerItsInputBack)
{
    struct Row {
        const char* how;
        Log expected;
    } rows[] = {{"Close", {"finished 1", "accepted"}}, {"Escape", {"finished 0", "rejected"}}};
    window_->ensureAboutDialog_();
    JxDialog* d = window_->aboutDialog();
    Log log;
    // Connected once, before the loop, as both rows use the same dialog; the log is emptied for
    // each row instead. The expected order also counts: finished comes before accepted or
    // rejected.
    record(d, &log);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        log.clear();
        window_->openAboutDialog_();
        ASSERT_NE(aboutWindow(), nullptr);
        EXPECT_FALSE(detail::isNativeWindowEnabled(ownerHandle()));
        if (std::string(row.how) == "Close") {
            JxPushButton* close = closeButton();
            ASSERT_NE(close, nullptr);
            const JxPoint at = close->absolutePosition();
            JxMouseEvent press;
            // 45 is half the button's fixed width of 90, so the press lands in its middle, and the
            // release at the same point completes the click.
            press.x = at.x + 45, press.y = at.y + close->height() / 2, press.button = JxMouseButton::Left;
            aboutWindow()->callbacks().mousePress(press);
            aboutWindow()->callbacks().mouseRelease(press);
            ASSERT_TRUE(spinUntil([&] { return !log.empty(); }));
        } else {
            aboutWindow()->callbacks().keyPress({27});
            ASSERT_TRUE(spinUntil([&] { return !log.empty(); }));
        }
        EXPECT_EQ(log, row.expected);
        EXPECT_EQ(d->presentation(), JxDialog::kHidden);
        EXPECT_TRUE(detail::isNativeWindowEnabled(ownerHandle()));
        EXPECT_EQ(window_->aboutDialog(), d);
    }
}

TEST_F(JxAboutDialogTest, WindowDestroyedWhileItsAboutDialogIsOpen)
{
    window_->openAboutDialog_();
    // Turns false when the dialog is deleted, so it can be tested after the window is gone, where
    // a plain pointer would dangle.
    const JxPointer<JxDialog> about(window_->aboutDialog());
    ASSERT_TRUE(about);
    // Taken while the dialog is alive; afterwards it serves only as a key to look up whether the
    // native window still exists.
    void* aboutHandle = about->nativeWindow().window;
    ASSERT_NE(offscreenWindow(aboutHandle), nullptr);
    ASSERT_EQ(about->parent(), nullptr) << "parentless while in its own window";
    Log log;
    record(about.data(), &log);
    // The dialog has no parent at this moment, so deleting the window's children would not reach
    // it: the window has to delete it by itself.
    window_.reset();
    EXPECT_FALSE(about) << "deleted with its window, not left behind";
    EXPECT_EQ(offscreenWindow(aboutHandle), nullptr) << "its native window went with it";
    EXPECT_TRUE(log.empty()) << "a dialog deleted while open emits nothing";
    drain();
}

} // namespace
} // namespace jx
