// Label and push button: properties by name, clicks and toggles through the root's
// routing, painting per state through the widget's control painter, size hints, and
// the disabled rule.
#include "core/gui/common/JxWidgetShot.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/types/JxAny.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace jx {
namespace {

// Drives the label and the push button from outside: mouse events enter at a root widget, which
// routes them to the control under the pointer, and the tests compare the signals that were logged
// or counted. Painting bypasses the root: paint() sends a paint event straight to the control and
// returns the recorded calls, whose colours and rectangles follow from the control's style and
// state. The size tests take their fonts from that same resolved style, and one test renders real
// pixels to compare measured rows with painted ones.
constexpr JxMouseButton kLeft = JxMouseButton::Left;

struct Call {
    std::string op;
    JxRect rect;
    JxColor color; // the fill, the outline's or the text's colour
    JxColor border;
    std::string text;
    // Its meaning depends on op: the radius for "rounded", the line width for "drawRect" and the
    // text flags for "text".
    int flags = 0;
};

// Lines and clears are dropped, and so are the border widths of filled shapes, so a change in
// those would not show in the tests.
class Painter final : public JxPainter {
public:
    std::vector<Call> calls;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int) override
    {
        calls.push_back({"fillRect", r, f, b, {}, 0});
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& f, const JxColor& b, int) override
    {
        calls.push_back({"rounded", r, f, b, {}, radius});
    }
    void drawRect(const JxRect& r, const JxColor& c, int w) override { calls.push_back({"drawRect", r, c, {}, {}, w}); }
    void drawLine(int, int, int, int, const JxColor&, int) override {}
    void drawText(const JxRect& r, const JxString& t, int flags, const JxColor& c, const JxFont&) override
    {
        calls.push_back({"text", r, c, {}, std::string(t), flags});
    }
};

std::vector<Call> paint(JxWidget& w)
{
    Painter painter;
    PaintEvent e(&painter, w.rect());
    JxWidgetTestAccess::paintEvent(w, &e);
    return painter.calls;
}

// A root 300 x 100 holding the button at (10, 10), 150 x 50, with a log of its signals.
struct ButtonFixture : ::testing::Test {
    JxWidget root;
    JxPushButton* button = nullptr;
    std::vector<std::string> log;

    // The slots append in the order the signals arrive, so comparing the log also checks that
    // order.
    void SetUp() override
    {
        root.resize(300, 100);
        button = new JxPushButton(JxString("Go"), &root);
        button->move(10, 10);
        JxObject::connect(button, &JxPushButton::clicked, [this] { log.push_back("clicked"); });
        JxObject::connect(button, &JxPushButton::toggled,
                          [this](bool on) { log.push_back(on ? "toggled 1" : "toggled 0"); });
        JxObject::connect(button, &JxPushButton::PressedChanged,
                          [this](const bool& on) { log.push_back(on ? "pressed 1" : "pressed 0"); });
    }
    // Coordinates are the root's: 20, 20 lies 10, 10 inside the button. The result tells whether
    // the press was taken.
    bool press(int x, int y, JxMouseButton b = kLeft)
    {
        return JxWidgetTestAccess::onNativeMousePress(root, x, y, b, false, false, false);
    }
    bool release(int x, int y, JxMouseButton b = kLeft)
    {
        return JxWidgetTestAccess::onNativeMouseRelease(root, x, y, b, false, false, false);
    }
    // Empties the log as it reads it, so the next sequence starts from nothing.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

TEST_F(ButtonFixture, ClickSequences)
{
    using Log = std::vector<std::string>;
    EXPECT_TRUE(press(20, 20));
    EXPECT_TRUE(release(20, 20));
    // clicked is emitted before the change of Pressed back to false is announced.
    EXPECT_EQ(take(), (Log{"pressed 1", "clicked", "pressed 0"}));

    // Released outside: no click, Pressed ends false.
    press(20, 20);
    // 250, 90 is outside the button, which spans 10 to 160 and 10 to 60, yet the release still
    // reaches it, or Pressed would stay true.
    release(250, 90);
    EXPECT_EQ(take(), (Log{"pressed 1", "pressed 0"}));
    EXPECT_FALSE(button->pressed());

    // Right and middle buttons click as the left one does.
    for (JxMouseButton b : {JxMouseButton::Right, JxMouseButton::Middle}) {
        press(20, 20, b);
        release(20, 20, b);
        EXPECT_EQ(take(), (Log{"pressed 1", "clicked", "pressed 0"}));
    }

    // A double click: the second press is a double-click event, so one click only.
    press(20, 20);
    release(20, 20);
    // The button does not treat this as a press, so the release after it has nothing to finish.
    JxWidgetTestAccess::onNativeMouseDoubleClick(root, 20, 20, kLeft, false, false, false);
    release(20, 20);
    EXPECT_EQ(take(), (Log{"pressed 1", "clicked", "pressed 0"}));

    // Checkable: "clicked" before "toggled".
    button->setCheckable(true);
    press(20, 20);
    release(20, 20);
    EXPECT_EQ(take(), (Log{"pressed 1", "clicked", "toggled 1", "pressed 0"}));
    EXPECT_TRUE(button->isChecked());

    // Checkable off on a checked button unchecks it; setChecked then does nothing.
    button->setCheckable(false);
    EXPECT_EQ(take(), (Log{"toggled 0"}));
    button->setChecked(true);
    EXPECT_FALSE(button->isChecked());
    EXPECT_TRUE(take().empty());
}

TEST_F(ButtonFixture, DisabledButtonsGetNoInput)
{
    struct Row {
        const char* name;
        bool ownEnable;
        bool parentEnable;
    };
    const Row rows[] = {{"own Enable false", false, true}, {"parent disabled", true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto* holder = new JxWidget(&root);
        // Covers the whole root and is newer than the fixture's button, so presses at 20, 20 land
        // on b instead.
        holder->setGeometry(0, 0, 300, 100);
        auto* b = new JxPushButton(JxString("Sign In"), holder);
        b->move(10, 10);
        b->setCheckable(true);
        int events = 0;
        JxObject::connect(b, &JxPushButton::clicked, [&events] { ++events; });
        JxObject::connect(b, &JxPushButton::toggled, [&events](bool) { ++events; });
        JxObject::connect(b, &JxPushButton::PressedChanged, [&events](const bool&) { ++events; });
        // Either flag alone is enough to keep input out: the parent's state counts even if the
        // button's own Enable is true.
        b->setEnable(r.ownEnable);
        holder->setEnable(r.parentEnable);
        press(20, 20);
        release(20, 20);
        press(20, 20, JxMouseButton::Right);
        release(20, 20, JxMouseButton::Right);
        EXPECT_EQ(events, 0);
        EXPECT_FALSE(b->pressed());
        EXPECT_FALSE(b->isChecked());
        // Enabled again, it clicks.
        b->setEnable(true);
        holder->setEnable(true);
        press(20, 20);
        release(20, 20);
        EXPECT_EQ(events, 4); // pressed, clicked, toggled, released
        // The slots hold a reference to events, which ends with this turn of the loop, and the
        // next row puts its own holder in the same place.
        delete holder;
    }
    EXPECT_TRUE(take().empty()); // the fixture's button lies under the holders
}

TEST(JxPushButton, PaintsEachStateFromItsSheet)
{
    struct Row {
        const char* name;
        bool hover, pressed, checked, disabled;
        JxColor fill, border, text;
    };
    const Row rows[] = {
        {"normal", false, false, false, false, {243, 243, 243}, {173, 173, 173}, {18, 18, 18}},
        {"hover", true, false, false, false, {229, 241, 251}, {0, 120, 215}, {18, 18, 18}},
        {"pressed", true, true, false, false, {204, 228, 247}, {0, 84, 153}, {18, 18, 18}},
        {"checked", false, false, true, false, {214, 231, 248}, {0, 120, 215}, {18, 18, 18}},
        {"disabled", false, false, false, true, {244, 244, 244}, {205, 205, 205}, {122, 122, 122}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JxPushButton b(JxString("OK"));
        // States can hold together: the pressed row also hovers, and the pressed colours win.
        b.setHover(r.hover);
        b.setPressed(r.pressed);
        // Must come before setChecked, which does nothing on a button that is not checkable.
        b.setCheckable(r.checked);
        b.setChecked(r.checked);
        b.setEnable(!r.disabled);
        const std::vector<Call> calls = paint(b);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].op, "rounded");
        EXPECT_EQ(calls[0].rect, (JxRect{0, 0, 150, 50}));
        EXPECT_EQ(calls[0].color, r.fill);
        EXPECT_EQ(calls[0].border, r.border);
        EXPECT_EQ(calls[0].flags, 4);
        EXPECT_EQ(calls[1].text, "OK");
        EXPECT_EQ(calls[1].color, r.text);
        EXPECT_EQ(calls[1].flags, 37);
        // Each side loses 1 + 14 across and 1 + 8 down: 150 - 30 = 120 and 50 - 18 = 32.
        EXPECT_EQ(calls[1].rect, (JxRect{15, 9, 120, 32})); // inside border and padding
    }
}

TEST(JxLabel, ConstructionPropertiesAndPainting)
{
    JxLabel empty{JxString()};
    EXPECT_EQ(empty.text(), JxString());
    EXPECT_EQ(empty.focusPolicy(), FocusPolicyEnum::NoFocus);
    EXPECT_EQ(empty.size(), (JxSize{200, 30}));
    // An empty text is not drawn at all, rather than drawn as an empty string.
    EXPECT_TRUE(paint(empty).empty());

    struct Row {
        const char* name;
        const char* sheet;
        bool enable;
        std::vector<std::string> ops;
        JxColor textColor;
    };
    const Row rows[] = {
        {"no sheet", "", true, {"text"}, {32, 32, 32}},
        {"transparent background", "JxLabel { background-color: rgba(0, 0, 0, 0) }", true, {"text"}, {32, 32, 32}},
        {"1 px border, no background", "JxLabel { border-width: 1px; border-color: rgb(1, 1, 1) }", true,
         {"drawRect", "text"}, {32, 32, 32}},
        {"disabled colour", "JxLabel:disabled { color: rgb(150, 150, 150) }", false, {"text"}, {150, 150, 150}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JxLabel label(JxString("Status"));
        label.setStyleSheet(JxString(r.sheet));
        label.setEnable(r.enable);
        const std::vector<Call> calls = paint(label);
        std::vector<std::string> ops;
        for (const Call& c : calls)
            ops.push_back(c.op);
        // The box is drawn as far as it shows: a transparent background gives no fill, and a
        // border without a background gives an outline alone, before the text.
        EXPECT_EQ(ops, r.ops);
        EXPECT_EQ(calls.back().text, "Status");
        EXPECT_EQ(calls.back().color, r.textColor);
        EXPECT_EQ(calls.back().flags, 36);
    }
}

// A label sized to the rows textRows reports paints them all inside its border and
// padding, down to the last row's bottom, in the font of its state.
TEST(JxLabel, TextRowsAreTheRowsItPaints)
{
    const JxString text("Log: /var/lib/TarnelVpnConsole/crash/TarnelVpnConsole_startup_20261216_182428.log\nDone");
    struct Row {
        const char* what;
        const char* sheet;
        bool hover;
        // Border plus padding: 2 + 5 = 7 above and 2 + 7 = 9 below, the padding being listed top,
        // right, bottom, left.
        int top, bottom; // the insets
    } rows[] = {
        {"bare", "JxLabel { color: rgb(0,0,0); font-size: 13px; }", false, 0, 0},
        {"border and padding",
         "JxLabel { color: rgb(0,0,0); font-size: 13px; border-width: 2px; border-color: rgb(255,0,0); "
         "padding: 5px 1px 7px 3px; }",
         false, 7, 9},
        {"the hover state's font", "JxLabel { color: rgb(0,0,0); font-size: 13px; } JxLabel:hover { font-size: 19px; }",
         true, 0, 0},
    };
    // Filled by the first row, so the bare case must stay first; the hover case is compared with
    // it.
    int bareRows = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        JxLabel label(text);
        label.setStyleSheet(JxString(r.sheet));
        label.setAlignment(JxFlagSet<DrawTextFormat>(16u));
        // Set before measuring, since textRows uses the font of the current state: 19 px wraps
        // into more rows than 13 px.
        label.setHover(r.hover);
        const detail::TextRows measured = label.textRows(text, 200, 1000);
        ASSERT_TRUE(measured.complete);
        ASSERT_GE(measured.rows.size(), 3u) << "the path wraps";
        bareRows = bareRows == 0 ? static_cast<int>(measured.rows.size()) : bareRows;
        if (r.hover) {
            EXPECT_GT(static_cast<int>(measured.rows.size()), bareRows);
        }
        // The width is the one measured with, so both wrap alike, and the measured height is taken
        // as the whole label, border and padding included.
        label.resize(200, measured.height());
        const test::WidgetShot shot(label);
        // With no ink found last stays at -1 and the final check fails, so a blank label does not
        // pass.
        int first = label.height(), last = -1; // the text's ink: grey, not the red border
        for (int y = 0; y < label.height(); ++y)
            for (int x = 0; x < label.width(); ++x) {
                const std::uint32_t p = shot.at(x, y);
                // Red is not masked, so this relies on shot.at leaving the byte above it clear.
                const std::uint32_t red = p >> 16, green = (p >> 8) & 0xFF, blue = p & 0xFF;
                // Equal channels rule out the red border, and the limit of 200 leaves out light
                // greys such as the faint edges of glyphs.
                if (red == green && green == blue && red < 200)
                    first = std::min(first, y), last = std::max(last, y);
            }
        EXPECT_GE(first, r.top);
        EXPECT_LT(last, label.height() - r.bottom);
        // "Done" has no descenders, so its ink stops at the baseline, which may lie up to 6 px
        // above the row's bottom.
        EXPECT_GE(last, label.height() - r.bottom - 6) << "the last row reaches down to its bottom";
    }
}

TEST(JxLabel, IgnoresInputAndTakesNoFocus)
{
    JxWidget root;
    root.resize(300, 100);
    auto* label = new JxLabel(JxString("x"), &root);
    // The label, 200 x 30 by default, covers 5, 5, but neither it nor the root takes the press.
    EXPECT_FALSE(JxWidgetTestAccess::onNativeMousePress(root, 5, 5, kLeft, false, false, false));
    EXPECT_FALSE(label->focus());
}

TEST(JxTextControls, SizeHints)
{
    JxPushButton button(JxString("Sign In"));
    JxFont font = JxWidgetTestAccess::resolvedStyle(button).font;
    // 30 and 18 are the border and padding of both sides, 2 * (1 + 14) and 2 * (1 + 8).
    EXPECT_EQ(button.sizeHint(), (JxSize{font.textWidth(JxString("Sign In")) + 30, font.lineHeight() + 18}));
    EXPECT_EQ(button.minimumSizeHint(), button.sizeHint());

    // Style and widget bounds: min-width with padding and borders, the widget maximum.
    button.setStyleSheet(JxString("JxPushButton { min-width: 300px }"));
    // min-width bounds the content, so padding and border are added on top, and they stay in force
    // though this sheet names neither.
    EXPECT_EQ(button.sizeHint().width, 300 + 28 + 2);
    button.setMaximumSize(100, 1000);
    // The widget's own maximum beats the 330 that come from the style.
    EXPECT_EQ(button.sizeHint().width, 100);

    JxLabel label(JxString("Ready"));
    JxFont labelFont = JxWidgetTestAccess::resolvedStyle(label).font;
    EXPECT_EQ(label.sizeHint(), (JxSize{labelFont.textWidth(JxString("Ready")), labelFont.lineHeight()}));
    label.setStyleSheet(JxString("JxLabel { border-width: 2px; padding: 1px 3px }"));
    // Resolved anew because the sheet has changed. The borders add 4 each way, the padding 6
    // across and 2 down.
    labelFont = JxWidgetTestAccess::resolvedStyle(label).font;
    EXPECT_EQ(label.sizeHint(),
              (JxSize{labelFont.textWidth(JxString("Ready")) + 4 + 6, labelFont.lineHeight() + 4 + 2}));
}

TEST(JxTextControls, PropertiesByName)
{
    JxPushButton button(JxString("A"));
    int changes = 0;
    button.connect("PressedChanged", [&changes](bool) { ++changes; });
    button.connect("TextChanged", [&changes](JxString) { ++changes; });
    // The result is true even when the value stays the same; just the signal is left out.
    EXPECT_TRUE(button.setProperty("Pressed", JxAny(false))); // equal: emits nothing
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(button.setProperty("Pressed", JxAny(true)));
    EXPECT_TRUE(button.setProperty("Text", JxAny(JxString("B"))));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(button.text(), JxString("B"));
    EXPECT_EQ(button.property("Text").toString(), JxString("B"));
    EXPECT_EQ(button.propertyClassName("Checkable"), JxString("JxPushButton"));

    JxLabel label(JxString("L"));
    EXPECT_EQ(label.property("Text").toString(), JxString("L"));
    EXPECT_EQ(label.className(), JxString("JxLabel"));
    EXPECT_EQ(JxWidgetTestAccess::styleClassChain(label).front(), JxString("JxLabel"));
}

} // namespace
} // namespace jx

namespace jx {
namespace {

TEST(JxTextControls, SignalsByNameAndByKey)
{
    // The push button's "clicked" delivers nothing: a slot taking a bool never runs.
    JxWidget root;
    root.resize(300, 100);
    // Never moved, the button lies at the root's corner and covers 5, 5.
    auto* button = new JxPushButton(JxString("A"), &root);
    int withBool = 0, plain = 0;
    button->connect("clicked", [&withBool](bool) { ++withBool; });
    button->connect("clicked", [&plain] { ++plain; });
    JxWidgetTestAccess::onNativeMousePress(root, 5, 5, kLeft, false, false, false);
    JxWidgetTestAccess::onNativeMouseRelease(root, 5, 5, kLeft, false, false, false);
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(withBool, 0);

    // A base signal by key runs for the label.
    JxLabel label(JxString("L"));
    int resized = 0;
    JxObject::connect(&label, &JxWidget::resized, [&resized](int, int) { ++resized; });
    // Differs from the label's default of 200 x 30, so there is a change to announce.
    label.resize(50, 20);
    EXPECT_EQ(resized, 1);
}

} // namespace
} // namespace jx
