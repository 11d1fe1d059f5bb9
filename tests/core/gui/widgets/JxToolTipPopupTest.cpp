// The tool tip popup: its size from the measured lines, its place beside the pointer
// inside the root, the tracker's timer showing it, and the popup of a root that dies
// (the ASan build checks that nothing is freed twice or read after its death).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/widgets/JxToolTipPopup.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/widgets/JxWidget.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace jx {
namespace {

// Checks how a tip's popup is sized, placed, reused and destroyed. The sizing tests use a popup of
// their own with a replaced measuring function, while the others go through the one JxToolTip
// instance that the whole process shares. There trackMouse() notes the root, the widget and the
// pointer, and showPopup() then does at once what the timer would do later; the last test waits
// for the real timer. As the instance outlives each test, the tip is hidden before the root it was
// shown in goes away.
TEST(JxToolTipPopupTest, SizeFromTheMeasuredLines)
{
    struct Row {
        const char* text;
        std::map<std::string, int> widths; // a line missing here fails to measure
        JxSize size;
    };
    // The width is the widest line plus 20, held between 40 and 540, and the height is 18 for each
    // row plus 12. A line wraps at 540 - 20 = 520, so 1300 pixels take three rows and 3 x 18 + 12
    // = 66. An empty line still counts as a row.
    const Row rows[] = {
        {"Save", {{"Save", 30}}, {50, 30}},
        {"long", {{"long", 1300}}, {540, 66}},         // three wrapped rows
        {"ab\ncd", {{"ab", 20}, {"cd", 22}}, {42, 48}}, // two lines
        {"x", {{"x", 0}}, {40, 30}},                    // the 40-pixel floor
        {"abc", {}, {41, 30}},                          // 7 pixels a byte when measuring fails
        {"a\n\nb", {{"a", 10}, {"", 0}, {"b", 10}}, {40, 66}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        JxToolTip::Popup popup;
        JxToolTipTestAccess::setMeasure(popup, [&r](const JxString& line) {
            const auto it = r.widths.find(std::string(line));
            return it != r.widths.end() ? it->second : -1;
        });
        EXPECT_EQ(popup.sizeHint(), (JxSize{120, 32})) << "before any text";
        popup.setText(r.text);
        EXPECT_EQ(popup.sizeHint(), r.size);
    }
}

TEST(JxToolTipPopupTest, HugeTextsStayInIntRange)
{
    JxToolTip::Popup popup;
    JxToolTipTestAccess::setMeasure(popup, [](const JxString&) { return 2147483647; });
    popup.setText("a\nb\nc");
    EXPECT_EQ(popup.sizeHint().width, 540);
    // INT_MAX / 520 rounds up to 4129777 rows a line, so three lines make 223007970 pixels, which
    // still fits an int.
    EXPECT_EQ(popup.sizeHint().height, 3 * 4129777 * 18 + 12);
    // 600 lines of 4,129,777 rows each pass INT_MAX: summed in 64 bits, clamped.
    JxString many("a");
    for (int i = 0; i < 599; ++i) {
        many += "\na";
    }
    popup.setText(many);
    EXPECT_EQ(popup.sizeHint().height, 2147483647);
}

TEST(JxToolTipPopupTest, SameTextChangesNothing)
{
    JxToolTip::Popup popup;
    int measured = 0;
    JxToolTipTestAccess::setMeasure(popup, [&measured](const JxString&) { return ++measured, 30; });
    popup.setText("Save");
    // The count is kept rather than compared with 1, because how often one text is measured is not
    // what is tested; only a second round of measuring would be wrong.
    const int once = measured;
    popup.setText("Save");
    EXPECT_EQ(measured, once);
    EXPECT_EQ(popup.className(), "JxToolTip::Popup");
    EXPECT_EQ(popup.focusPolicy(), FocusPolicyEnum::NoFocus);
    EXPECT_EQ(popup.cursor(), CursorType::Arrow);
}

class ToolTipShowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::make_unique<JxWidget>();
        root_->resize(800, 600);
        tipped_ = new JxWidget(root_.get());
        tipped_->setGeometry(0, 0, 800, 600);
        tipped_->setToolTips("Save");
    }
    void TearDown() override
    {
        // The tip is hidden while its root is still alive; only then is the root destroyed and the
        // instance made to notice it, so the next test starts without a stale root.
        tip().hideText();
        root_.reset();
        JxToolTipTestAccess::showPopup(tip()); // forgets the dead root
    }
    static JxToolTip& tip() { return JxToolTip::instance(); }

    std::unique_ptr<JxWidget> root_;
    JxWidget* tipped_ = nullptr;
};

TEST_F(ToolTipShowTest, PlacedBesideThePointerInsideTheRoot)
{
    // The popup goes 16 pixels to the right of the pointer and 22 below it, so (10, 10) gives (26,
    // 32). It is then kept 6 pixels inside the root, which turns the (-34, -28) of the third row
    // into (6, 6).
    struct Row {
        JxPoint mouse;
        JxPoint at;
    };
    // "Save" without a window: 4 bytes x 7 = 28 pixels, a 48 x 30 popup.
    const Row rows[] = {
        {{10, 10}, {26, 32}},
        {{790, 590}, {800 - 48 - 6, 600 - 30 - 6}}, // the corner keeps 6 pixels
        {{-50, -50}, {6, 6}},
        {{400, 100}, {416, 122}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.mouse.x) + "," + std::to_string(r.mouse.y));
        JxToolTipTestAccess::trackMouse(tip(), root_.get(), tipped_, r.mouse.x, r.mouse.y);
        JxToolTipTestAccess::showPopup(tip());
        JxToolTip::Popup* popup = tip().popup();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->parentWidget(), root_.get());
        EXPECT_EQ(popup->geometry(), (JxRect{r.at.x, r.at.y, 48, 30}));
        EXPECT_TRUE(popup->isEffectivelyVisible());
        EXPECT_EQ(popup->text(), JxString("Save"));
        tip().hideText();
        EXPECT_FALSE(popup->visible()) << "hidden, kept for the next tip";
        EXPECT_EQ(tip().popup(), popup);
    }
}

TEST_F(ToolTipShowTest, EmptyTextIsNeverShown)
{
    tipped_->setToolTips("");
    JxToolTipTestAccess::trackMouse(tip(), root_.get(), tipped_, 10, 10);
    JxToolTipTestAccess::showPopup(tip());
    JxToolTip::Popup* popup = tip().popup();
    // Both outcomes are fine: no popup was created, or one exists but stays hidden.
    EXPECT_TRUE(popup == nullptr || !popup->visible());
}

TEST_F(ToolTipShowTest, RootDestroyedWhileShownThenATipElsewhere)
{
    JxToolTipTestAccess::trackMouse(tip(), root_.get(), tipped_, 10, 10);
    JxToolTipTestAccess::showPopup(tip());
    ASSERT_NE(tip().popup(), nullptr);
    ASSERT_TRUE(tip().popup()->visible());
    root_.reset(); // a message box destroyed after exec takes its popup along
    // The popup is a child of the root and dies with it, so the instance must drop its pointer;
    // the two calls that follow would otherwise touch a deleted widget.
    EXPECT_EQ(tip().popup(), nullptr);
    JxToolTipTestAccess::showPopup(tip()); // a late tick
    tip().hideText();

    JxWidget other;
    other.resize(300, 200);
    other.setToolTips("Other");
    JxToolTipTestAccess::trackMouse(tip(), &other, &other, 20, 20);
    JxToolTipTestAccess::showPopup(tip());
    ASSERT_NE(tip().popup(), nullptr);
    EXPECT_EQ(tip().popup()->parentWidget(), &other);
    EXPECT_EQ(tip().popup()->text(), JxString("Other"));
    EXPECT_TRUE(tip().popup()->visible());
    tip().hideText();
}

TEST_F(ToolTipShowTest, AnotherRootTakesANewPopup)
{
    JxToolTipTestAccess::trackMouse(tip(), root_.get(), tipped_, 10, 10);
    JxToolTipTestAccess::showPopup(tip());
    // A guarded pointer becomes null when its widget dies. Comparing raw addresses would prove
    // nothing, as the new popup could be given the memory of the old one.
    const JxPointer<JxWidget> first(tip().popup());
    ASSERT_TRUE(first);

    auto other = std::make_unique<JxWidget>();
    other->resize(300, 200);
    other->setToolTips("Other");
    JxToolTipTestAccess::trackMouse(tip(), other.get(), other.get(), 20, 20);
    JxToolTipTestAccess::showPopup(tip());
    EXPECT_TRUE(first.isNull()) << "the popup under the old root is deleted";
    ASSERT_NE(tip().popup(), nullptr);
    EXPECT_EQ(tip().popup()->parentWidget(), other.get());
    // The old root no longer holds the current popup, so its death must not clear the instance's
    // pointer.
    root_.reset();
    EXPECT_NE(tip().popup(), nullptr) << "the other root's popup lives on";
    tip().hideText();
    other.reset();
    EXPECT_EQ(tip().popup(), nullptr);
}

class ToolTipTimerTest : public test::OffscreenAppTest {};

TEST_F(ToolTipTimerTest, TheTickShowsThePopup)
{
    JxWidget root;
    root.resize(400, 300);
    root.setToolTips("Reload");
    JxToolTip& tip = JxToolTip::instance();
    JxToolTipTestAccess::trackMouse(tip, &root, &root, 30, 40);
    ASSERT_TRUE(tip.isTimerActive());
    ASSERT_TRUE(spinUntil([&] { return tip.popup() != nullptr && tip.popup()->visible(); }));
    // The pointer at (30, 40) plus the offsets 16 and 22.
    EXPECT_EQ(tip.popup()->pos(), (JxPoint{46, 62}));
    tip.hideText();
}

} // namespace
} // namespace jx
