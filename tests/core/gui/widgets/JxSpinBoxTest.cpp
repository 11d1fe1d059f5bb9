// Spin box: layout, steps and their clamping, the sanitised entry and its base-10
// commit, the arrow buttons' clicks, the disabled rule, painting and properties by name.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "core/types/JxAny.h"

#include "core/gui/common/JxGuiThreadTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace jx {
namespace {

// Drives a spin box as a user would: keys and mouse presses enter at the root widget through
// JxWidgetTestAccess, and the outcome is read from the value, the line edit's text and the
// recorded emissions. The fixture's helpers form a sequence: retype() focuses and empties the
// entry, type() feeds it, and commit() drops the focus, which is when the text is read as a
// number. The painting test needs no window; it gives paintEvent a recording painter and compares
// shapes and colours in their painting order.
constexpr JxMouseButton kLeft = JxMouseButton::Left;

// A root 300 x 100 holding the spin box at (10, 10), 160 x 34, with its emissions.
class SpinBoxFixture : public jx::test::GuiThreadTest {
protected:
    void SetUp() override
    {
        root_.resize(300, 100);
        spin_ = new JxSpinBox(&root_);
        spin_->move(10, 10);
        JxObject::connect(spin_, &JxSpinBox::valueChanged, [this](int v) { values_.push_back(v); });
    }
    JxLineEdit* edit() { return spin_->lineEdit(); }
    void type(const std::string& text)
    {
        for (char c : text)
            JxWidgetTestAccess::onNativeKeyPress(root_, 0, false, false, false, static_cast<std::uint8_t>(c), true);
    }
    // Selects the whole entry and deletes it before typing. Typing over the selection would do for
    // most rows, but the row that types nothing relies on the Delete to leave the field empty.
    void retype(const std::string& text)
    {
        edit()->setFocus(true);
        JxWidgetTestAccess::onNativeKeyPress(root_, 'A', true, false, false, 0, true);
        JxWidgetTestAccess::onNativeKeyPress(root_, 46, false, false, false, 0, true); // Delete
        type(text);
    }
    void commit() { edit()->setFocus(false); }
    // Clicks the middle of a button, in root coordinates.
    void click(JxWidget* button, int dx = 0)
    {
        // The middle of the up button is (155, 19) in the root: 10 + 131 + 14 across and 10 + 1 +
        // 8 down. Only the release is shifted by dx, so 200 lets go at x 355, beyond the root's
        // 300 pixels, while the press still hits.
        const JxPoint p = button->mapTo(&root_, {button->width() / 2, button->height() / 2});
        JxWidgetTestAccess::onNativeMousePress(root_, p.x, p.y, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root_, p.x + dx, p.y, kLeft, false, false, false);
    }

    JxWidget root_;
    JxSpinBox* spin_ = nullptr;
    std::vector<int> values_;
};

TEST_F(SpinBoxFixture, ConstructionAndLayout)
{
    EXPECT_EQ(edit()->text(), JxString("0"));
    EXPECT_EQ(spin_->minimum(), 0);
    EXPECT_EQ(spin_->maximum(), 99);
    EXPECT_EQ(spin_->size(), (JxSize{160, 34}));
    // The entry is as wide as the box less both borders and the 28-pixel buttons, plus 1: 160 - 2
    // - 28 + 1 = 131. It ends on column 131, which it shares with the buttons, as they start at
    // 160 - 1 - 28.
    EXPECT_EQ(edit()->geometry(), (JxRect{1, 1, 131, 32}));
    EXPECT_EQ(spin_->upButton()->geometry(), (JxRect{131, 1, 28, 16}));
    EXPECT_EQ(spin_->downButton()->geometry(), (JxRect{131, 17, 28, 16}));
    EXPECT_EQ(edit()->frameShape(), JxFrame::kNoFrame);
    EXPECT_EQ(spin_->focusPolicy(), FocusPolicyEnum::NoFocus);
    EXPECT_EQ(spin_->upButton()->className(), JxString("JxSpinBox::ArrowButton"));

    spin_->resize(200, 50);
    EXPECT_EQ(edit()->geometry(), (JxRect{1, 1, 171, 48}));
    EXPECT_EQ(spin_->downButton()->geometry(), (JxRect{171, 25, 28, 24}));

    const JxSize hint = edit()->sizeHint();
    EXPECT_EQ(spin_->sizeHint(), (JxSize{28 + hint.width + 2, hint.height + 2}));
    // The layout follows the next resize.
    spin_->setStyleSheet(JxString(spin_->styleSheet() + " JxSpinBox { border-width: 3px }"));
    // With 3-pixel borders the same sums give 200 - 6 - 28 + 1 = 167 across and 51 - 6 = 45 down.
    spin_->resize(200, 51);
    EXPECT_EQ(edit()->geometry(), (JxRect{3, 3, 167, 45}));
}

TEST_F(SpinBoxFixture, StepsClampAndEmitOnlyOnChange)
{
    // One click more than the range holds: the 100th finds the value at 99 already and emits
    // nothing, which leaves 99 emissions.
    for (int i = 0; i < 100; ++i)
        click(spin_->upButton());
    EXPECT_EQ(spin_->value(), 99);
    EXPECT_EQ(values_.size(), 99u);
    EXPECT_EQ(edit()->text(), JxString("99"));
    // The arrow gave the line edit the focus and its whole text, caret at 0.
    EXPECT_TRUE(edit()->focus());
    EXPECT_EQ(edit()->selectionAnchor(), 0u);
    EXPECT_EQ(edit()->cursorPosition(), 0u);
    EXPECT_EQ(edit()->selectionEnd(), 2u);

    values_.clear();
    // Bounds given the wrong way round are swapped to 5 and 10. The value 99 is then outside and
    // is pulled to 10, a change that is emitted once.
    spin_->setRange(10, 5);
    EXPECT_EQ(spin_->minimum(), 5);
    EXPECT_EQ(spin_->maximum(), 10);
    EXPECT_EQ(values_, (std::vector<int>{10}));
    spin_->setValue(0);
    EXPECT_EQ(spin_->value(), 5);

    // At the int bounds a step clamps instead of wrapping.
    spin_->setRange(INT_MIN, INT_MAX);
    spin_->setValue(INT_MAX);
    values_.clear();
    spin_->stepUp();
    EXPECT_EQ(spin_->value(), INT_MAX);
    spin_->setValue(INT_MIN);
    spin_->stepDown();
    EXPECT_EQ(spin_->value(), INT_MIN);
    EXPECT_EQ(values_, (std::vector<int>{INT_MIN}));
    EXPECT_EQ(edit()->text(), JxString("-2147483648"));
}

TEST_F(SpinBoxFixture, SanitisedEntry)
{
    struct Row {
        int minimum;
        const char* typed;
        const char* shown;
    };
    // A minus is kept only in first place and only with a negative minimum, so "-5a" gives "5"
    // from 0 but "-5" from -10. Spaces, points and letters are skipped without ending the entry,
    // which turns "1 2.5x" into "125".
    const Row rows[] = {{0, "-5a", "5"}, {-10, "-5a", "-5"}, {0, "5-", "5"}, {-10, "5-", "5"},
                        {-10, "+-3", "+3"}, {0, "1 2.5x", "125"}, {-10, "--", "-"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.typed) + " with minimum " + std::to_string(r.minimum));
        spin_->setRange(r.minimum, 99);
        retype(r.typed);
        EXPECT_EQ(edit()->text(), JxString(r.shown));
        commit();
    }
}

TEST_F(SpinBoxFixture, CommitsInBaseTenAndRestoresWhatItCannotRead)
{
    struct Row {
        const char* name;
        int maximum;
        const char* typed;
        int value;
        const char* shown;
        std::size_t emissions;
    };
    // A number that fits an int but not the range is clamped, 250 to 99, while one beyond int
    // counts as unreadable and brings back 7 instead of the maximum. The leading zeros rule out
    // base detection: as octal, "0123" would be 83 and "08080" would stop at its first 8.
    const Row rows[] = {
        {"AboveTheRange", 99, "250", 99, "99", 1},
        {"LoneMinus", 99, "-", 7, "7", 0},
        {"Empty", 99, "", 7, "7", 0},
        {"LeadingZero", 65535, "0123", 123, "123", 1},
        {"NotOctal", 65535, "08080", 8080, "8080", 1},
        {"BeyondInt", INT_MAX, "99999999999", 7, "7", 0},
        {"IntMax", INT_MAX, "2147483647", INT_MAX, "2147483647", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        spin_->setRange(-100, r.maximum);
        // Each row starts from 7, so a restored entry can be told from a committed one. The list
        // is cleared afterwards, because this call and setRange() may emit too.
        spin_->setValue(7);
        values_.clear();
        retype(r.typed);
        commit();
        EXPECT_EQ(spin_->value(), r.value);
        EXPECT_EQ(edit()->text(), JxString(r.shown));
        EXPECT_EQ(values_.size(), r.emissions);
    }
    int v = 0;
    // The magnitude of INT_MIN is one above INT_MAX, so this reads only if the limit takes the
    // sign into account.
    EXPECT_TRUE(detail::parseSpinBoxNumber(JxString("-2147483648"), v));
    EXPECT_EQ(v, INT_MIN);
    EXPECT_TRUE(detail::parseSpinBoxNumber(JxString("+42"), v));
    EXPECT_EQ(v, 42);
    for (const char* bad : {"", "+", "-", "2147483648", "-2147483649", "1-", "0x10", " 1", "1e3"})
        EXPECT_FALSE(detail::parseSpinBoxNumber(JxString(bad), v)) << bad;
}

TEST_F(SpinBoxFixture, KeysStayInTheLineEdit)
{
    spin_->setValue(5);
    edit()->setFocus(true);
    values_.clear();
    for (int key : {38, 40, 13, 27}) // Up, Down, Enter, Escape
        EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyPress(root_, key, false, false, false, 0, true));
    EXPECT_EQ(spin_->value(), 5);
    EXPECT_EQ(edit()->text(), JxString("5"));
    EXPECT_TRUE(values_.empty());
}

TEST_F(SpinBoxFixture, ArrowPressReleasedOutsideAndDisabledRows)
{
    std::vector<std::string> log;
    JxObject::connect(spin_->upButton(), &JxSpinBox::ArrowButton::PressedChanged,
                      [&log](const bool& on) { log.push_back(on ? "pressed" : "released"); });
    // The button still reports the press and the release, but a step needs the release to land on
    // the button.
    click(spin_->upButton(), 200);
    EXPECT_EQ(log, (std::vector<std::string>{"pressed", "released"}));
    EXPECT_TRUE(values_.empty());

    struct Row {
        const char* name;
        bool spinEnable, holderEnable, buttonEnable;
    };
    const Row rows[] = {{"SpinBoxDisabled", false, true, true},
                        {"ParentDisabled", true, false, true},
                        {"ButtonDisabled", true, true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The holder is a later child that covers the root, so it lies over the fixture's own spin
        // box, whose up button sits at the same place.
        auto* holder = new JxWidget(&root_);
        holder->setGeometry(0, 0, 300, 100);
        auto* spin = new JxSpinBox(holder);
        spin->move(10, 10);
        int events = 0;
        JxObject::connect(spin, &JxSpinBox::valueChanged, [&events](int) { ++events; });
        JxObject::connect(spin->upButton(), &JxSpinBox::ArrowButton::PressedChanged,
                          [&events](const bool&) { ++events; });
        // Focused while still enabled, so that the key press below has a target and only the
        // disabled state can stop it.
        spin->lineEdit()->setFocus(true);
        spin->setEnable(r.spinEnable);
        holder->setEnable(r.holderEnable);
        spin->upButton()->setEnable(r.buttonEnable);
        click(spin->upButton());
        EXPECT_EQ(events, 0);
        if (r.buttonEnable) {
            JxWidgetTestAccess::onNativeKeyPress(root_, 0, false, false, false, '7', true);
            JxWidgetTestAccess::onNativeMousePress(root_, 30, 25, kLeft, false, false, false);
            JxWidgetTestAccess::onNativeMouseRelease(root_, 30, 25, kLeft, false, false, false);
            EXPECT_EQ(spin->lineEdit()->text(), JxString("0")) << "typing reached a disabled spin box";
        }
        // The same click now takes the value from 0 to 1, which shows that the silence before came
        // from the disabled state and not from a missed button.
        spin->setEnable(true);
        holder->setEnable(true);
        spin->upButton()->setEnable(true);
        click(spin->upButton());
        EXPECT_EQ(spin->value(), 1);
        // The slots hold events by reference, so the spin box has to go with its holder before the
        // row ends.
        delete holder;
    }
}

TEST_F(SpinBoxFixture, PropertiesByName)
{
    JxSpinBox::ArrowButton* up = spin_->upButton();
    int changes = 0;
    up->connect("PressedChanged", [&changes](bool) { ++changes; });
    // The result is true although nothing changed: it does not tell whether the value differed.
    EXPECT_TRUE(up->setProperty("Pressed", JxAny(false))); // its value: nothing
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(up->setProperty("Pressed", JxAny(true)));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(up->pressed());
    EXPECT_EQ(up->propertyClassName("Pressed"), JxString("JxSpinBox::ArrowButton"));

    // "valueChanged" reaches slots by name and by key.
    int byName = 0, byKey = 0;
    spin_->connect("valueChanged", [&byName](int v) { byName = v; });
    JxObject::connect(spin_, &JxSpinBox::valueChanged, [&byKey](int v) { byKey = v; });
    spin_->setValue(42);
    EXPECT_EQ(byName, 42);
    EXPECT_EQ(byKey, 42);
}

// One recorded shape. For a line, rect holds the end points x1, y1, x2, y2 instead of a size, and
// the colour is in fill; drawRect puts its colour in border and leaves fill at its default.
struct Op {
    std::string op;
    JxRect rect;
    JxColor fill;
    JxColor border;
};

// Clears and texts are not recorded, so an index into ops counts shapes alone. Radii and pen
// widths are dropped: "rounded" tells that a shape was painted as rounded, not by how much.
class Recorder final : public JxPainter {
public:
    std::vector<Op> ops;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int) override { ops.push_back({"fillRect", r, f, b}); }
    void fillRoundedRect(const JxRect& r, int, const JxColor& f, const JxColor& b, int) override
    {
        ops.push_back({"rounded", r, f, b});
    }
    void drawRect(const JxRect& r, const JxColor& c, int) override { ops.push_back({"drawRect", r, {}, c}); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int) override
    {
        ops.push_back({"line", {x1, y1, x2, y2}, c, {}});
    }
    void drawText(const JxRect&, const JxString&, int, const JxColor&, const JxFont&) override {}
};

class JxSpinBoxPaint : public jx::test::GuiThreadTest {};

TEST_F(JxSpinBoxPaint, BoxDividersAndArrows)
{
    struct Row {
        const char* name;
        bool hover, focus, disabled;
        JxColor fill, border;
    };
    // The disabled row has the focus as well and still expects the normal colours, so being
    // disabled outranks being focused.
    const Row rows[] = {{"normal", false, false, false, {255, 255, 255}, {220, 224, 232}},
                        {"hover", true, false, false, {250, 251, 253}, {150, 150, 150}},
                        {"focus", false, true, false, {255, 255, 255}, {59, 130, 246}},
                        {"disabled", false, true, true, {255, 255, 255}, {220, 224, 232}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JxWidget root;
        root.resize(300, 100);
        auto* spin = new JxSpinBox(&root);
        spin->setHover(r.hover);
        if (r.focus)
            spin->lineEdit()->setFocus(true);
        spin->setEnable(!r.disabled);
        Recorder rec;
        PaintEvent e(&rec, spin->rect());
        JxWidgetTestAccess::paintEvent(*spin, &e);
        ASSERT_GE(rec.ops.size(), 3u);
        EXPECT_EQ(rec.ops[0].op, "rounded");
        EXPECT_EQ(rec.ops[0].fill, r.fill);
        EXPECT_EQ(rec.ops[0].border, r.border);
        // The vertical divider stands on the first column of the buttons, x 131, and runs from 4
        // to 34 - 4 = 30. The horizontal one starts a pixel to its right, at y 17, where the lower
        // button begins.
        EXPECT_EQ(rec.ops[1].rect, (JxRect{131, 4, 131, 30}));
        EXPECT_EQ(rec.ops[1].fill, (JxColor{226, 232, 240}));
        EXPECT_EQ(rec.ops[2].rect, (JxRect{132, 17, 158, 17}));
    }

    // A hovered arrow fills its background and rounds only its outer corner.
    JxSpinBox spin;
    JxSpinBox::ArrowButton* up = spin.upButton();
    up->setHover(true);
    Recorder rec;
    PaintEvent e(&rec, up->rect());
    JxWidgetTestAccess::paintEvent(*up, &e);
    ASSERT_FALSE(rec.ops.empty());
    EXPECT_EQ(rec.ops[0].op, "rounded");
    EXPECT_EQ(rec.ops[0].rect, (JxRect{1, 1, 26, 14}));
    EXPECT_EQ(rec.ops[0].fill, (JxColor{241, 245, 249}));
    // The arrow's strokes come last, since the background would otherwise cover them.
    EXPECT_EQ(rec.ops.back().op, "line");
    EXPECT_EQ(rec.ops.back().fill, (JxColor{51, 65, 85}));
}

} // namespace
} // namespace jx
