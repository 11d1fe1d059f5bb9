// A completer bound to a line edit (JxCompleter::setLineEdit): the edit's text changes
// go to onTextEdited_, the picked text is written back, and the completer takes the
// edit's keys first. Keys and clicks arrive through the root as from a window.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/itemviews/JxSortFilterProxyModel.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxLineEdit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// Codes for key(). Printable characters go through type() instead, with key code 0 and the
// character itself.
constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kDown = 40;

// Builds a 400x300 root holding a focused line edit and a completer with five addresses, four of
// which start with "al" when case is ignored. completer_ and edit_ are plain pointers to objects
// created with root_ as parent, and they must not be used once root_ is reset.
class CompleterLineEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the application is built, so it is in place whenever the platform is chosen.
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        root_ = std::make_unique<JxWidget>();
        root_->resize(400, 300);
        completer_ = new JxCompleter(root_.get());
        completer_->setStringList({JxString("alice@example.org"), JxString("alan@example.org"),
                                   JxString("albert@example.org"), JxString("bob@example.org"),
                                   JxString("Alma@example.org")});
        edit_ = new JxLineEdit(JxString(), root_.get());
        completer_->setLineEdit(edit_);
        edit_->setGeometry(20, 20, 300, 32);
        // Keys are sent to the root, so the edit needs the focus to receive them.
        edit_->setFocus(true);
    }
    void TearDown() override
    {
        // The widgets go while the application they were created under still exists.
        root_.reset();
        app_.reset();
        unsetenv("JX_PLATFORM");
    }
    // Sends one key press per character, so the completer sees each intermediate text. ASCII only:
    // where char is signed, the byte 0x80 would widen to 0xFF80.
    void type(const std::string& ascii)
    {
        for (char c : ascii)
            (void)JxWidgetTestAccess::onNativeKeyPress(*root_, 0, false, false, false, static_cast<std::uint16_t>(c),
                                                       true);
    }
    void key(int code) { (void)JxWidgetTestAccess::onNativeKeyPress(*root_, code, false, false, false, 0, true); }
    // The popup's rows as text, in model order. A hidden popup and one without rows both give an
    // empty list.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        if (!completer_->isPopupVisible())
            return out;
        const JxAbstractItemModel* m = completer_->completionModel();
        for (int r = 0; r < m->rowCount({}); ++r)
            out.push_back(detail::anyText(m->data(m->index(r, 0, {}), 0)));
        return out;
    }
    // A double click on a popup row, at the root's coordinates of the row's middle.
    void doubleClickRow(int row)
    {
        JxListView* popup = completer_->popup();
        // visualRect is relative to the list, so the popup's own position is added to reach the
        // root's coordinates. The popup must be visible and hold the row.
        const JxRect r = popup->visualRect(popup->model()->index(row, 0, {}));
        const int x = popup->geometry().x + r.x + r.width / 2;
        const int y = popup->geometry().y + r.y + r.height / 2;
        (void)JxWidgetTestAccess::onNativeMousePress(*root_, x, y, JxMouseButton::Left, false, false, false);
        (void)JxWidgetTestAccess::onNativeMouseRelease(*root_, x, y, JxMouseButton::Left, false, false, false);
        (void)JxWidgetTestAccess::onNativeMouseDoubleClick(*root_, x, y, JxMouseButton::Left, false, false, false);
        (void)JxWidgetTestAccess::onNativeMouseRelease(*root_, x, y, JxMouseButton::Left, false, false, false);
    }

    std::unique_ptr<JxGuiApplication> app_;
    std::unique_ptr<JxWidget> root_;
    JxCompleter* completer_ = nullptr;
    JxLineEdit* edit_ = nullptr;
};

using Rows = std::vector<std::string>;

// Follows one text through narrowing, widening and no match. "a" and "al" match four addresses,
// "Alma" among them since case is ignored; "ali" leaves one, and "alx" none, with the typed text
// kept.
TEST_F(CompleterLineEdit, TypingFiltersAndTheLastCharacterGoneWidensAgain)
{
    type("a");
    EXPECT_EQ(shown(), (Rows{"alice@example.org", "alan@example.org", "albert@example.org", "Alma@example.org"}));
    type("li");
    EXPECT_EQ(shown(), (Rows{"alice@example.org"}));
    // The popup sits right below the edit, at least as wide.
    EXPECT_EQ(completer_->popup()->geometry().y, 52);
    // The edit's top of 20 plus its height of 32 is 52, and 300 is its width.
    EXPECT_GE(completer_->popup()->width(), 300);
    key(kBackspace);
    EXPECT_EQ(completer_->completionPrefix(), "al");
    EXPECT_EQ(shown().size(), 4u);
    type("x");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(edit_->text(), JxString("alx"));
}

// Picks a row first by mouse, then by keyboard. The cursor has to end up behind the written text,
// because the second half deletes from there with Backspace.
TEST_F(CompleterLineEdit, PickingARowWritesTheTextAndClosesThePopup)
{
    type("al");
    ASSERT_TRUE(completer_->isPopupVisible());
    doubleClickRow(1);
    EXPECT_EQ(edit_->text(), JxString("alan@example.org"));
    EXPECT_FALSE(completer_->isPopupVisible());
    EXPECT_EQ(edit_->cursorPosition(), edit_->text().size());
    EXPECT_TRUE(edit_->focus());

    // With the keys: Down to the second row, Enter picks it.
    key(kBackspace);
    for (int i = 0; i < 13; ++i)
        key(kBackspace);
    EXPECT_EQ(edit_->text(), JxString("al"));
    ASSERT_EQ(shown().size(), 4u);
    // The first Down already lands on row 1, "alan", so the second reaches row 2, "albert", which
    // Enter then writes.
    key(kDown);
    EXPECT_EQ(completer_->currentCompletion(), "alan@example.org");
    key(kDown);
    key(kEnter);
    EXPECT_EQ(edit_->text(), JxString("albert@example.org"));
    EXPECT_FALSE(completer_->isPopupVisible());
}

// Escape only dismisses the popup: text and focus stay, and the next typed character filters again
// with the whole text, here "bo".
TEST_F(CompleterLineEdit, EscapeClosesAndKeepsTheText)
{
    type("b");
    ASSERT_EQ(shown(), (Rows{"bob@example.org"}));
    key(kEscape);
    EXPECT_FALSE(completer_->isPopupVisible());
    EXPECT_EQ(edit_->text(), JxString("b"));
    EXPECT_TRUE(edit_->focus());
    // Escape with the popup closed is the edit's own key again; typing reopens it.
    key(kEscape);
    type("o");
    EXPECT_EQ(shown(), (Rows{"bob@example.org"}));
    // Focus gone: the next change hides it.
    edit_->setFocus(false);
    edit_->setText(JxString("bo "));
    EXPECT_FALSE(completer_->isPopupVisible());
}

// Moves the edit from one completer to another, then deletes the new completer, and last an edit
// that is still bound. At each step the side that remains must keep working without the other.
TEST_F(CompleterLineEdit, ARebindLetsTheOldEditGoAndADeletedCompleterLeavesTheEditAlone)
{
    auto* other = new JxCompleter(root_.get());
    // "alex" is in this list only, so a popup or pick showing it must come from the new completer.
    other->setStringList({JxString("carol@example.org"), JxString("alex@example.org")});
    completer_->setLineEdit(nullptr);
    other->setLineEdit(edit_);
    EXPECT_EQ(completer_->lineEdit(), nullptr);
    EXPECT_EQ(other->lineEdit(), edit_);
    EXPECT_EQ(other->widget(), edit_);
    type("a");
    EXPECT_FALSE(completer_->isPopupVisible());
    ASSERT_TRUE(other->isPopupVisible());
    // The first match is current without any Down, which is why Enter alone picks it below.
    EXPECT_EQ(other->currentCompletion(), "alex@example.org");
    // The old completer's picks no longer reach the edit.
    completer_->activated(JxString("alice@example.org"));
    EXPECT_EQ(edit_->text(), JxString("a"));
    key(kEnter);
    EXPECT_EQ(edit_->text(), JxString("alex@example.org"));

    // With the completer gone, the keys must go straight to the edit: Escape changes nothing and
    // "x" is appended to the picked address.
    delete other;
    key(kEscape);
    type("x");
    EXPECT_EQ(edit_->text(), JxString("alex@example.orgx"));

    // A deleted edit reads as none.
    completer_->setLineEdit(edit_);
    // completer_ outlives the edit here, so it has to notice the deletion by itself. edit_ is
    // cleared so that the fixture keeps no dangling pointer.
    delete edit_;
    edit_ = nullptr;
    EXPECT_EQ(completer_->lineEdit(), nullptr);
}

} // namespace
} // namespace jx
