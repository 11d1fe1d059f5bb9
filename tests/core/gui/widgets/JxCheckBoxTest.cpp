// Check box and status light: click cycles, state clamping, what they paint (against a
// recording painter), size hints and the disabled rule.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxStatusLight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jx {
namespace {

constexpr JxMouseButton kLeft = JxMouseButton::Left;

// One recorded painter call. The fields are reused by kind: a line keeps its end points in rect,
// and a text keeps its flags in radius and its colour in both fill and border.
struct Call {
    std::string op;
    JxRect rect;
    JxColor fill;
    JxColor border;
    int radius = 0; // lines: their width
};

// Only the arguments the tests compare are kept; border widths, the text itself and the font are
// dropped, and clear leaves no entry.
class Painter final : public JxPainter {
public:
    std::vector<Call> calls;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int) override
    {
        calls.push_back({"fillRect", r, f, b, 0});
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& f, const JxColor& b, int) override
    {
        calls.push_back({"rounded", r, f, b, radius});
    }
    void drawRect(const JxRect& r, const JxColor& c, int) override { calls.push_back({"drawRect", r, c, c, 0}); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int w) override
    {
        calls.push_back({"line", {x1, y1, x2, y2}, c, c, w});
    }
    void drawText(const JxRect& r, const JxString&, int flags, const JxColor& c, const JxFont&) override
    {
        calls.push_back({"text", r, c, c, flags});
    }
};

// Calls paintEvent directly, so no window is needed, and returns the calls in drawing order.
std::vector<Call> paint(JxWidget& w)
{
    Painter painter;
    PaintEvent e(&painter, w.rect());
    JxWidgetTestAccess::paintEvent(w, &e);
    return painter.calls;
}

struct CheckBoxFixture : ::testing::Test {
    JxWidget root;
    JxCheckBox* box = nullptr;
    std::vector<std::string> log;

    // The box stays at the root's origin with its default 200 x 28, so a press at 10,10 hits it,
    // while the root is wide enough for a release beside it.
    void SetUp() override
    {
        root.resize(300, 100);
        box = new JxCheckBox(&root);
        JxObject::connect(box, &JxCheckBox::toggled, [this](bool on) { log.push_back(on ? "toggled 1" : "toggled 0"); });
        JxObject::connect(box, &JxCheckBox::stateChanged, [this](int s) { log.push_back("state " + std::to_string(s)); });
        JxObject::connect(box, &JxCheckBox::clicked, [this](bool on) { log.push_back(on ? "clicked 1" : "clicked 0"); });
        JxObject::connect(box, &JxCheckBox::PressedChanged, [this](const bool&) { log.push_back("pressed"); });
    }
    // Goes in through the root's native entry points rather than the box's handlers, so finding
    // the widget under the point is part of what is tested.
    void click(int x = 10, int y = 10, int releaseX = 10)
    {
        JxWidgetTestAccess::onNativeMousePress(root, x, y, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root, releaseX, y, kLeft, false, false, false);
    }
    // Returns the log and empties it, so a check sees only what came since the last one.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

// Both press changes come first, then the state, then toggled if the checked flag changed, then
// clicked. In tristate mode 0 goes to 1, which does not count as checked: there is no toggled, and
// clicked carries 0.
TEST_F(CheckBoxFixture, ClickCycles)
{
    using Log = std::vector<std::string>;
    struct Row {
        bool tristate;
        int from;
        Log expected;
    };
    const Row rows[] = {
        {false, 0, {"pressed", "pressed", "state 2", "toggled 1", "clicked 1"}},
        {false, 1, {"pressed", "pressed", "state 2", "toggled 1", "clicked 1"}},
        {false, 2, {"pressed", "pressed", "state 0", "toggled 0", "clicked 0"}},
        {true, 0, {"pressed", "pressed", "state 1", "clicked 0"}},
        {true, 1, {"pressed", "pressed", "state 2", "toggled 1", "clicked 1"}},
        {true, 2, {"pressed", "pressed", "state 0", "toggled 0", "clicked 0"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.tristate) + " from " + std::to_string(r.from));
        box->setTristate(r.tristate);
        box->setCheckState(r.from);
        // Setting the start state can emit signals of its own; they are dropped before the click.
        take();
        click();
        EXPECT_EQ(take(), r.expected);
    }
    // Released outside: only Pressed moves, twice.
    box->setCheckState(0);
    take();
    // x 250 lies outside the box, which is 200 wide, but inside the root.
    click(10, 10, 250);
    EXPECT_EQ(take(), (Log{"pressed", "pressed"}));
    EXPECT_EQ(box->checkState(), 0);
}

// A state outside 0 to 2 becomes 0, not the nearest valid one: 5 and 3 do not end at 2. Starting
// from 2 makes the change visible.
TEST_F(CheckBoxFixture, SetCheckStateClamps)
{
    for (int bad : {5, 3, -1}) {
        SCOPED_TRACE(bad);
        box->setCheckState(2);
        box->setCheckState(bad);
        EXPECT_EQ(box->checkState(), 0);
    }
    box->setChecked(true);
    EXPECT_TRUE(box->isChecked());
}

// The box must ignore input both when it is disabled itself and when only its parent is. Each turn
// enables the widget again, so the second one tests the parent alone.
TEST_F(CheckBoxFixture, DisabledGetsNoInput)
{
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "own Enable" : "parent Enable");
        (own ? static_cast<JxWidget*>(box) : &root)->setEnable(false);
        click();
        JxWidgetTestAccess::onNativeMousePress(root, 10, 10, JxMouseButton::Right, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root, 10, 10, JxMouseButton::Right, false, false, false);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(box->checkState(), 0);
        (own ? static_cast<JxWidget*>(box) : &root)->setEnable(true);
    }
}

// The indicator size is clamped to 12 to 28 and centred in the height of 28: 18 gives y 5, 12
// gives y 8. The expected radius is a quarter of the drawn size, rounded down, so 18 gives 4. The
// frame comes first, then the accent parts and the mark, then the text.
TEST(JxCheckBox, PaintsIndicatorMarkAndText)
{
    const JxColor white{255, 255, 255}, grey{160, 160, 160}, accent{0, 120, 215};
    struct Row {
        const char* name;
        int indicator;
        int state;
        bool enable;
        bool hover;
        std::vector<Call> expected; // the text's call is checked apart
    };
    // The box is 200 x 28.
    const Row rows[] = {
        {"unchecked 18", 18, 0, true, false, {{"rounded", {0, 5, 18, 18}, white, grey, 4}}},
        {"indicator 40 draws 28, radius 7", 40, 0, true, false, {{"rounded", {0, 0, 28, 28}, white, grey, 7}}},
        {"indicator 8 draws 12, radius 3", 8, 0, true, false, {{"rounded", {0, 8, 12, 12}, white, grey, 3}}},
        {"checked: accent and the white mark",
         18,
         2,
         true,
         false,
         {{"rounded", {0, 5, 18, 18}, white, grey, 4},
          {"rounded", {2, 7, 14, 14}, accent, accent, 3},
          {"line", {4, 14, 8, 19}, white, white, 2},
          {"line", {8, 19, 14, 9}, white, white, 2}}},
        {"partial: a bar", 18, 1, true, false,
         {{"rounded", {0, 5, 18, 18}, white, grey, 4}, {"rounded", {3, 12, 12, 3}, accent, accent, 1}}},
        {"hovered border", 18, 0, true, true, {{"rounded", {0, 5, 18, 18}, white, {120, 120, 120}, 4}}},
        {"disabled", 18, 0, false, false, {{"rounded", {0, 5, 18, 18}, {245, 245, 245}, {190, 190, 190}, 4}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JxCheckBox box;
        box.setText(JxString("Errors"));
        box.setIndicatorSize(r.indicator);
        box.setCheckState(r.state);
        box.setEnable(r.enable);
        box.setHover(r.hover);
        std::vector<Call> calls = paint(box);
        // Checked before indexing into expected; the one extra call is the text, drawn last.
        ASSERT_EQ(calls.size(), r.expected.size() + 1);
        const Call text = calls.back();
        calls.pop_back();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(calls[i].op, r.expected[i].op);
            EXPECT_EQ(calls[i].rect, r.expected[i].rect);
            EXPECT_EQ(calls[i].fill, r.expected[i].fill);
            EXPECT_EQ(calls[i].border, r.expected[i].border);
            EXPECT_EQ(calls[i].radius, r.expected[i].radius);
        }
        // The text starts 10 after the indicator as drawn, not as requested: for 40 it begins at
        // 38 and is 162 wide.
        const int c = std::clamp(r.indicator, 12, 28);
        EXPECT_EQ(text.rect, (JxRect{c + 10, 0, 200 - 10 - c, 28}));
        EXPECT_EQ(text.fill, (r.enable ? JxColor{30, 30, 30} : JxColor{150, 150, 150}));
        EXPECT_EQ(text.radius, 36);
    }
}

// The JxWidget rule reaches the check box too and supplies the border its own rule lacks. With
// this dark background the disabled box turns to 50, 50, 50 instead of the light 245, 245, 245,
// and the sheet's fill and border no longer show.
TEST(JxCheckBox, SheetColoursAndDarkDisabled)
{
    JxCheckBox box;
    box.setStyleSheet(JxString("JxCheckBox { background-color-unchecked: rgb(20, 20, 20); color: rgb(1, 2, 3) }"
                               " JxWidget { border-color-unchecked: rgb(9, 8, 7) }"));
    std::vector<Call> calls = paint(box);
    EXPECT_EQ(calls[0].fill, (JxColor{20, 20, 20}));
    EXPECT_EQ(calls[0].border, (JxColor{9, 8, 7}));
    EXPECT_EQ(calls.back().fill, (JxColor{1, 2, 3}));
    box.setEnable(false);
    calls = paint(box);
    EXPECT_EQ(calls[0].fill, (JxColor{50, 50, 50}));
    EXPECT_EQ(calls[0].border, (JxColor{55, 55, 55}));
}

// A ticked box takes the checked colours its sheet names, mark included; a sheet naming
// none keeps the accent and the white mark.
TEST(JxCheckBox, SheetCheckedColours)
{
    const JxColor amber{220, 154, 84}, ink{11, 18, 22}, unchecked{61, 87, 95};
    JxCheckBox box;
    box.setCheckState(2);
    box.setStyleSheet(JxString("JxCheckBox { background-color-checked: rgb(220, 154, 84);"
                               " border-color-checked: rgb(220, 154, 84); indicator-color-checked: rgb(11, 18, 22);"
                               " border-color-unchecked: rgb(61, 87, 95) }"));
    std::vector<Call> calls = paint(box);
    // Five calls: frame, inner fill, two strokes of the mark, and the text.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].border, amber);
    EXPECT_EQ(calls[1].fill, amber);
    EXPECT_EQ(calls[2].fill, ink);
    EXPECT_EQ(calls[3].fill, ink);
    box.setCheckState(0);
    calls = paint(box);
    EXPECT_EQ(calls[0].border, unchecked);

    box.setCheckState(2);
    // The new sheet replaces the old one whole, so the amber and ink are gone rather than merged
    // in.
    box.setStyleSheet(JxString("JxCheckBox { color: rgb(1, 2, 3) }"));
    calls = paint(box);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].border, (JxColor{160, 160, 160}));
    EXPECT_EQ(calls[1].fill, (JxColor{0, 120, 215}));
    EXPECT_EQ(calls[2].fill, (JxColor{255, 255, 255}));
}

TEST(JxCheckBox, DefaultsAndSizeHint)
{
    JxCheckBox box;
    EXPECT_EQ(box.size(), (JxSize{200, 28}));
    EXPECT_EQ(box.focusPolicy(), FocusPolicyEnum::Strong);
    EXPECT_EQ(box.cursor(), CursorType::Hand);
    // An empty text is measured as CheckBox, so the hint does not collapse to the indicator.
    box.setText(JxString());
    JxFont font = JxWidgetTestAccess::resolvedStyle(box).font;
    EXPECT_EQ(box.sizeHint(), (JxSize{10 + font.textWidth(JxString("CheckBox")) + 18, std::max(18, font.lineHeight())}));
}

// Of the four shapes the first is the body and the third the core. The body is 2 smaller than the
// widget but at least 8, and centred: in 6 x 6 it starts at (6 - 8) / 2 = -1.
TEST(JxStatusLight, PaintsFourCircles)
{
    struct Row {
        const char* name;
        int w, h, state;
        JxRect body;
        JxColor core;
    };
    const Row rows[] = {
        {"18 x 18 green", 18, 18, 1, {1, 1, 16, 16}, {74, 165, 132}},
        {"6 x 6 keeps 8 px", 6, 6, 3, {-1, -1, 8, 8}, {196, 93, 93}},
        {"state 7 paints grey", 18, 18, 7, {1, 1, 16, 16}, {83, 99, 109}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JxStatusLight light;
        // The default minimum of 16 x 16 would otherwise keep the widget from shrinking to 6 x 6.
        light.setMinimumSize(0, 0);
        light.resize(r.w, r.h);
        ASSERT_EQ(light.size(), (JxSize{r.w, r.h}));
        light.setState(r.state);
        const std::vector<Call> calls = paint(light);
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].rect, r.body);
        EXPECT_EQ(calls[0].fill, (JxColor{14, 22, 28}));
        EXPECT_EQ(calls[2].fill, r.core);
        EXPECT_EQ(JxStatusLight::coreColor(r.state), r.core);
    }
}

// The diameter is kept within 10 to 48, and the minimum size is 4 larger: 4 becomes 10 and gives
// 14, 60 becomes 48 and gives 52. The size hint follows the same sum.
TEST(JxStatusLight, DiameterClampsAndFixesTheMinimum)
{
    JxStatusLight light;
    EXPECT_EQ(light.size(), (JxSize{100, 100}));
    EXPECT_EQ(light.minimumSize(), (JxSize{16, 16}));
    EXPECT_EQ(light.focusPolicy(), FocusPolicyEnum::NoFocus);
    light.setDiameter(4);
    EXPECT_EQ(light.diameter(), 10);
    EXPECT_EQ(light.minimumSize(), (JxSize{14, 14}));
    light.setDiameter(60);
    EXPECT_EQ(light.diameter(), 48);
    EXPECT_EQ(light.minimumSize(), (JxSize{52, 52}));
    EXPECT_EQ(light.sizeHint(), (JxSize{52, 52}));
}

} // namespace
} // namespace jx

namespace jx {
namespace {

// A connection by signal name must pass the bool through as the typed one does. The box is not
// tristate, so two clicks give on and then off.
TEST_F(CheckBoxFixture, ClickedByNameCarriesTheBool)
{
    std::vector<bool> seen;
    box->connect("clicked", [&seen](bool on) { seen.push_back(on); });
    click();
    click();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(box->propertyClassName("Text"), JxString("JxCheckBox"));
    EXPECT_TRUE(box->hasProperty("Pressed"));
}

} // namespace
} // namespace jx
