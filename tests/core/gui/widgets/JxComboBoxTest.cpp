// The combo box with its fallback popup (no popup window): selection and its signals,
// keys, type-ahead, the wheel, size hint, state colours against a recording painter,
// popup geometry and placement, presses on the overlay, the disabled rule, and what
// happens to the overlay and list when the box dies first (the ASan build checks).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/widgets/JxComboBox.h"

#include "core/gui/common/JxTestWindow.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/runtime/JxCoreApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;
constexpr JxMouseButton kLeft = JxMouseButton::Left;
constexpr int kEnter = 13, kEscape = 27, kEnd = 35, kHome = 36, kUp = 38, kDown = 40;

// One recorded painter call. For lines rect holds the two end points; for texts radius holds the
// flags, and fill and border both hold the colour.
struct Call {
    std::string op;
    JxRect rect;
    JxColor fill;
    JxColor border;
    int radius = 0; // lines: their width
    std::string text;
};

class Painter final : public JxPainter {
public:
    std::vector<Call> calls;
    void clear(const JxColor& c) override { calls.push_back({"clear", {}, c, c, 0, {}}); }
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int) override
    {
        calls.push_back({"fillRect", r, f, b, 0, {}});
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& f, const JxColor& b, int) override
    {
        calls.push_back({"rounded", r, f, b, radius, {}});
    }
    // The four radii go into op, clockwise from the top left, so a test can compare them as one
    // string.
    void fillRoundedRectCorners(const JxRect& r, int tl, int tr, int br, int bl, const JxColor& f, const JxColor& b,
                                int) override
    {
        calls.push_back({"corners " + std::to_string(tl) + "," + std::to_string(tr) + "," + std::to_string(br) + "," +
                             std::to_string(bl),
                         r, f, b, 0, {}});
    }
    void drawRect(const JxRect& r, const JxColor& c, int) override { calls.push_back({"drawRect", r, c, c, 0, {}}); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int w) override
    {
        calls.push_back({"line", {x1, y1, x2, y2}, c, c, w, {}});
    }
    void drawText(const JxRect& r, const JxString& t, int flags, const JxColor& c, const JxFont&) override
    {
        calls.push_back({"text", r, c, c, flags, std::string(t)});
    }
};

std::vector<Call> paint(JxWidget& w)
{
    Painter painter;
    PaintEvent e(&painter, w.rect());
    JxWidgetTestAccess::paintEvent(w, &e);
    return painter.calls;
}

// Takes presses, so a press passed on by the overlay can be seen.
class Target : public JxWidget {
public:
    Target(JxWidget* parent, Log* log) : JxWidget(parent), log_(log) {}
    // Logs the position in the target's own coordinates, which shows that a press passed on was
    // also translated.
    void mousePressEvent(MouseEvent* e) override
    {
        log_->push_back("target press " + std::to_string(e->x()) + "," + std::to_string(e->y()));
        e->accept();
    }

private:
    Log* log_;
};

struct ComboFixture : ::testing::Test {
    JxWidget root;
    JxComboBox* box = nullptr;
    Log log;

    // The box keeps its default 220 x 34, so at 50,40 its bottom edge is at y 74, the number the
    // popup tests build on. Signals are logged as they come, so the tests check their order too.
    void SetUp() override
    {
        root.resize(400, 300);
        box = new JxComboBox(&root);
        box->move(50, 40);
        JxObject::connect(box, &JxComboBox::currentIndexChanged, [this](int i) { add("index", i); });
        JxObject::connect(box, &JxComboBox::currentTextChanged,
                          [this](JxString t) { log.push_back("text " + std::string(t)); });
        JxObject::connect(box, &JxComboBox::activated, [this](int i) { add("activated", i); });
        JxObject::connect(box, &JxComboBox::highlighted, [this](int i) { add("highlighted", i); });
    }
    void add(const char* what, int value) { log.push_back(std::string(what) + " " + std::to_string(value)); }
    // Adding the first item makes it current and emits signals, so the log is cleared to let a
    // test start from silence.
    void fill(std::initializer_list<const char*> texts)
    {
        for (const char* t : texts) {
            box->addItem(JxString(t));
        }
        log.clear();
    }
    void click(int x, int y)
    {
        JxWidgetTestAccess::onNativeMousePress(root, x, y, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root, x, y, kLeft, false, false, false);
    }
    void clickBox() { click(60, 50); }
    // Hands the event straight to the box, not through the root. The event type is KeyPress either
    // way; the pressed flag is what tells a key-down apart, and the type-ahead depends on it.
    // Returns whether the box accepted the event.
    bool key(int code, std::uint16_t character = 0, bool pressed = true, bool shift = false)
    {
        KeyEvent e(code, false, shift, false, character, pressed, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(*box, &e);
        return e.isAccepted();
    }
    bool wheel(int delta, bool shift = false)
    {
        WheelEvent e(5, 5, delta, false, shift, false);
        JxWidgetTestAccess::wheelEvent(*box, &e);
        return e.isAccepted();
    }
    Log take() { return std::exchange(log, {}); }
};

TEST_F(ComboFixture, FirstItemBecomesCurrentAndSetCurrentIndexClamps)
{
    box->addItem("All");
    EXPECT_EQ(take(), (Log{"index 0", "text All"}));
    box->addItem("TCP");
    box->addItem("UDP");
    EXPECT_EQ(take(), Log{}) << "later items leave the current one";
    struct Row {
        int asked;
        int expected;
        Log signals;
    };
    // Each row starts from the index the row before left, so their order matters. Below 0 means no
    // current item, not the first; past the end means the last. Asking for the current index again
    // emits nothing, as the second 99 shows.
    const Row rows[] = {
        {-5, -1, {"index -1", "text "}}, {99, 2, {"index 2", "text UDP"}}, {99, 2, {}},
        {1, 1, {"index 1", "text TCP"}}, {1, 1, {}},                       {-1, -1, {"index -1", "text "}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.asked);
        box->setCurrentIndex(r.asked);
        EXPECT_EQ(box->currentIndex(), r.expected);
        EXPECT_EQ(take(), r.signals);
    }
    // With no items even 0 is out of range, so the index stays -1.
    JxComboBox empty;
    for (int asked : {-5, 0, 7}) {
        empty.setCurrentIndex(asked);
        EXPECT_EQ(empty.currentIndex(), -1);
    }
    EXPECT_EQ(box->currentText(), "");
}

// Enter commits the highlighted row. The index and text signals come only when that row was not
// current, and before activated. Opening the popup highlights the current row without a signal.
TEST_F(ComboFixture, ActivatedAloneWhenTheRowWasCurrent)
{
    fill({"All", "TCP", "UDP"});
    box->showPopup();
    ASSERT_TRUE(box->isPopupVisible());
    EXPECT_EQ(box->highlightedIndex(), 0);
    EXPECT_TRUE(key(kEnter));
    EXPECT_EQ(take(), (Log{"activated 0"}));
    EXPECT_FALSE(box->isPopupVisible());

    box->showPopup();
    EXPECT_TRUE(key(kDown));
    EXPECT_TRUE(key(kEnter));
    EXPECT_EQ(take(), (Log{"highlighted 1", "index 1", "text TCP", "activated 1"}));

    // Without items the popup opens 16 pixels high and commits nothing.
    JxComboBox empty(&root);
    // The 16 are the list's padding of 8 above and 8 below, with no rows between.
    empty.showPopup();
    EXPECT_EQ(empty.popupHeight(), 16);
    ASSERT_NE(empty.popupList(), nullptr);
    EXPECT_EQ(empty.popupList()->height(), 16);
    int activations = 0;
    JxObject::connect(&empty, &JxComboBox::activated, [&](int) { ++activations; });
    KeyEvent enter(kEnter, false, false, false, 0, true, Event::KeyPress);
    JxWidgetTestAccess::keyPressEvent(empty, &enter);
    EXPECT_EQ(activations, 0);
    EXPECT_FALSE(empty.isPopupVisible());
}

TEST_F(ComboFixture, KeysOnTheClosedBox)
{
    struct Row {
        int current;
        int key;
        int expected;
        bool accepted;
    };
    // Up and Down stop at the ends and are accepted there too. From no current item Up goes to the
    // last and Down to the first. 112 is also the character code of p, but a key-down without a
    // character starts no search.
    const Row rows[] = {
        {1, kHome, 0, true}, {1, kEnd, 3, true},    {0, kUp, 0, true},   {2, kUp, 1, true},
        {-1, kUp, 3, true},  {-1, kDown, 0, true},  {3, kDown, 3, true}, {1, kDown, 2, true},
        {1, kEscape, 1, false}, {1, 112, 1, false}, // F1: no character, no item
    };
    fill({"All", "TCP", "UDP", "ICMP"});
    box->setFocus(true);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.current) + " key " + std::to_string(r.key));
        box->setCurrentIndex(r.current);
        EXPECT_EQ(key(r.key), r.accepted);
        EXPECT_EQ(box->currentIndex(), r.expected);
        EXPECT_FALSE(box->isPopupVisible());
    }
    EXPECT_TRUE(key(kEnter));
    EXPECT_TRUE(box->isPopupVisible());

    // Without focus nothing is done.
    box->hidePopup();
    box->setFocus(false);
    box->setCurrentIndex(1);
    EXPECT_FALSE(key(kDown));
    EXPECT_EQ(box->currentIndex(), 1);

    // Without items the moves are accepted and do nothing.
    JxComboBox empty(&root);
    empty.setFocus(true);
    for (int k : {kHome, kEnd, kUp, kDown}) {
        KeyEvent e(k, false, false, false, 0, true, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(empty, &e);
        EXPECT_TRUE(e.isAccepted());
        EXPECT_EQ(empty.currentIndex(), -1);
    }
}

TEST_F(ComboFixture, KeysOnTheOpenOverlay)
{
    struct Row {
        int highlight;
        int key;
        int expected;
    };
    const Row rows[] = {
        {2, kHome, 0}, {1, kEnd, 3}, {2, kUp, 1}, {0, kUp, 0}, {1, kDown, 2}, {3, kDown, 3},
    };
    fill({"All", "TCP", "UDP", "ICMP"});
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.highlight) + " key " + std::to_string(r.key));
        box->setCurrentIndex(r.highlight);
        box->showPopup();
        // Nothing here sets the focus beforehand; opening the popup gives it to the box.
        ASSERT_TRUE(box->focus());
        EXPECT_EQ(box->highlightedIndex(), r.highlight) << "opens on the current row";
        take();
        EXPECT_TRUE(key(r.key));
        EXPECT_EQ(box->highlightedIndex(), r.expected);
        EXPECT_EQ(take(), r.expected == r.highlight ? Log{} : Log{"highlighted " + std::to_string(r.expected)});
        EXPECT_EQ(box->currentIndex(), r.highlight) << "moving the highlight commits nothing";
        box->hidePopup();
    }
    box->setCurrentIndex(1);
    box->showPopup();
    // Escape is accepted here, unlike on the closed box. It puts the highlight back to -1 and
    // keeps the current item.
    EXPECT_TRUE(key(kEscape));
    EXPECT_FALSE(box->isPopupVisible());
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->highlightedIndex(), -1);
}

TEST_F(ComboFixture, TypeAhead)
{
    fill({"All", "TCP", "UDP", "tcp"});
    box->setFocus(true);
    box->setCurrentIndex(1);
    take();
    // The search runs from the item after the current one to the end and then from the start: from
    // TCP at 1 it passes UDP and finds tcp at 3, and the next t wraps past All to TCP.
    EXPECT_TRUE(key(0, 't'));
    EXPECT_EQ(box->currentIndex(), 3) << "starts after the current item, ignoring ASCII case";
    EXPECT_TRUE(key(0, 't'));
    EXPECT_EQ(box->currentIndex(), 1) << "wraps round";
    EXPECT_TRUE(key(0, 'U'));
    EXPECT_EQ(box->currentIndex(), 2);

    struct Row {
        const char* what;
        int key;
        std::uint16_t character;
        bool pressed;
        bool open;
        int expected; // index (closed) or highlight (open) after, from UDP
        bool accepted;
    };
    // An event without a character falls back on its key code only when pressed is false; a
    // key-down is left to the character event that follows, so one stroke does not move twice.
    // 0x100 + 'a' has the low byte of a, so cutting it to eight bits would wrongly find All.
    const Row rows[] = {
        {"derived from the key code", 'A', 0, false, false, 0, true},
        {"a key-down before its character event", 'A', 0, true, false, 2, false},
        {"no item with that letter", 0, 'z', true, false, 2, false},
        {"carriage return", 0, 13, true, false, 2, false},
        {"beyond 255 when closed", 0, 0x100 + 'a', true, false, 2, false},
        {"beyond 127 when open", 0, 0xE0, true, true, 2, false},
        {"open, by character", 0, 'a', true, true, 0, true},
        {"open, derived", 'T', 0, false, true, 3, true},
        {"open, a key-down", 'T', 0, true, true, 2, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The popup is closed before the index is set, so each row starts from UDP, whether closed
        // or freshly opened.
        box->hidePopup();
        box->setCurrentIndex(2);
        if (r.open) {
            box->showPopup();
        }
        EXPECT_EQ(key(r.key, r.character, r.pressed), r.accepted);
        EXPECT_EQ(r.open ? box->highlightedIndex() : box->currentIndex(), r.expected);
    }
}

TEST_F(ComboFixture, WheelSteps)
{
    struct Row {
        int delta;
        int steps;
    };
    // A step is 120, cut towards zero, but a nonzero delta gives at least one step: 60 and 119
    // give 1, 239 gives 1, -240 gives -2.
    const Row steps[] = {{0, 0}, {60, 1}, {-60, -1}, {119, 1}, {120, 1}, {239, 1}, {-240, -2}, {1200, 10}};
    for (const Row& r : steps) {
        SCOPED_TRACE(r.delta);
        EXPECT_EQ(detail::wheelSteps(r.delta), r.steps);
    }
    fill({"All", "TCP", "UDP", "ICMP"});
    box->setCurrentIndex(2);
    EXPECT_TRUE(wheel(60));
    EXPECT_EQ(box->currentIndex(), 1) << "away from the user moves towards the first";
    EXPECT_TRUE(wheel(-60));
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_TRUE(wheel(-1200));
    EXPECT_EQ(box->currentIndex(), 3);
    EXPECT_FALSE(wheel(120, true)) << "Shift: a horizontal wheel";
    EXPECT_FALSE(wheel(0));
    EXPECT_EQ(box->currentIndex(), 3);
    // While the popup is open the wheel moves the highlight and leaves the current item alone.
    box->showPopup();
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(box->highlightedIndex(), 2);
    EXPECT_EQ(box->currentIndex(), 3);
}

// With no items the text ComboBox is measured in place of an item. Otherwise the width follows the
// current text, not the widest item, so choosing All narrows the hint. 44 is added to the text
// width and 16 to the line height.
TEST_F(ComboFixture, SizeHint)
{
    JxFont font = box->font();
    const JxSize empty = box->sizeHint();
    EXPECT_EQ(empty.width, font.textWidth("ComboBox") + 44);
    EXPECT_EQ(empty.height, font.lineHeight() + 16);
    fill({"Allow Only listed", "All"});
    EXPECT_EQ(box->sizeHint().width, font.textWidth("Allow Only listed") + 44);
    box->setCurrentIndex(1);
    EXPECT_EQ(box->sizeHint().width, font.textWidth("All") + 44);
    EXPECT_EQ(box->minimumSizeHint(), box->sizeHint());
    box->setMinimumSize(300, 0);
    EXPECT_EQ(box->sizeHint().width, 300);
    box->setMinimumSize(0, 0);
    // max-height limits the content only: to the 10 come 2 of padding and 1 of border on both
    // sides, 16 in all.
    box->setStyleSheet("JxComboBox { max-height: 10px; padding: 2px; border-width: 1px }");
    EXPECT_EQ(box->sizeHint().height, 10 + 4 + 2);
}

// On the dark sheet the hover and pressed fills are its background with 5 and 10 added to each
// channel: 11, 24, 31 becomes 16, 29, 36 and then 21, 34, 41. Disabled drops the sheet's fill,
// border and text colour for fixed ones, while its radius of 9 stays.
TEST_F(ComboFixture, StateColoursOnLightAndDark)
{
    fill({"All", "TCP"});
    const char* darkSheet = "JxComboBox { background-color: rgb(11, 24, 31); border-color: rgb(47, 72, 82); "
                            "color: rgb(224, 231, 233); border-radius: 9px }";
    struct Row {
        const char* what;
        bool darkStyle;
        int state; // 0 plain, 1 hover, 2 pressed, 3 disabled, 4 focused
        JxColor background;
        JxColor border;
        JxColor text;
    };
    const JxColor g150{150, 150, 150};
    const Row rows[] = {
        {"light", false, 0, {255, 255, 255}, {172, 172, 172}, {30, 30, 30}},
        {"light hover", false, 1, {250, 251, 253}, {150, 150, 150}, {30, 30, 30}},
        {"light pressed", false, 2, {244, 246, 250}, {140, 140, 140}, {30, 30, 30}},
        {"light disabled", false, 3, {245, 245, 245}, {210, 210, 210}, g150},
        {"light focused", false, 4, {255, 255, 255}, {0, 120, 215}, {30, 30, 30}},
        {"dark", true, 0, {11, 24, 31}, {47, 72, 82}, {224, 231, 233}},
        {"dark hover", true, 1, {16, 29, 36}, {85, 85, 85}, {224, 231, 233}},
        {"dark pressed", true, 2, {21, 34, 41}, {90, 90, 90}, {224, 231, 233}},
        {"dark disabled", true, 3, {50, 50, 50}, {55, 55, 55}, g150},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        box->setStyleSheet(r.darkStyle ? darkSheet : "");
        // One box serves all rows, so every flag is set each time to clear what the last row left.
        box->setHover(r.state == 1);
        box->setPressed(r.state == 2);
        box->setEnable(r.state != 3);
        box->setFocus(r.state == 4);
        const std::vector<Call> calls = paint(*box);
        // Four calls: frame, text and the two strokes of the arrow, which meet at 204,19.
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].op, "rounded");
        EXPECT_EQ(calls[0].rect, box->rect());
        EXPECT_EQ(calls[0].radius, r.darkStyle ? 9 : 10);
        EXPECT_EQ(calls[0].fill, r.background);
        EXPECT_EQ(calls[0].border, r.border);
        EXPECT_EQ(calls[1].text, "All");
        // Of the width of 220, 12 on the left and 30 on the right stay free; the arrow sits in the
        // latter.
        EXPECT_EQ(calls[1].rect, (JxRect{12, 0, 178, 34}));
        EXPECT_EQ(calls[1].radius, 36);
        EXPECT_EQ(calls[1].fill, r.text);
        EXPECT_EQ(calls[2].rect, (JxRect{200, 15, 204, 19}));
        EXPECT_EQ(calls[3].rect, (JxRect{204, 19, 208, 15}));
        EXPECT_EQ(calls[2].fill, (r.darkStyle || r.state == 3 ? r.text : JxColor{60, 60, 60}));
    }
    box->setEnable(true);
    // Each property is judged alone: the colour is refused, the radius of 99 is cut to 32 and the
    // focus colour still applies.
    box->setStyleSheet("JxComboBox { background-color: #zz; border-radius: 99px; focus-color: #ff0000 }");
    box->setFocus(true);
    const std::vector<Call> odd = paint(*box);
    EXPECT_EQ(odd[0].fill, (JxColor{255, 255, 255})) << "an unreadable colour keeps the default";
    EXPECT_EQ(odd[0].radius, 32);
    EXPECT_EQ(odd[0].border, (JxColor{255, 0, 0}));

    // Open with a square popup top-left corner and no offset: the box's bottom-left is square.
    box->setStyleSheet("JxComboBox { popup-border-top-left-radius: 0px }");
    box->showPopup();
    const std::vector<Call> open = paint(*box);
    // The other three corners keep the default 10. The closed box above was drawn with one radius
    // for all corners; here the frame needs the call that takes four.
    EXPECT_EQ(open[0].op, "corners 10,10,10,0");
}

TEST_F(ComboFixture, PopupHeightsAndScrolling)
{
    fill({"All", "TCP", "UDP"});
    // Rows are 28 high between paddings of 8: three give 84 + 16 = 100. Twenty would need 576, but
    // the height stops at 240, which shows (240 - 16) / 28 = 8 rows at once.
    EXPECT_EQ(box->popupHeight(), 100);
    for (int i = 3; i < 20; ++i) {
        box->addItem(JxString("item ") + JxString(std::to_string(i)));
    }
    EXPECT_EQ(box->popupHeight(), 240);
    box->showPopup();
    EXPECT_EQ(box->popupList()->height(), 240);
    box->setFocus(true);
    // Nine steps reach row 9; the list scrolls just far enough to show it, so rows 2 to 9 are
    // visible.
    for (int i = 0; i < 9; ++i) {
        key(kDown);
    }
    EXPECT_EQ(box->highlightedIndex(), 9);
    EXPECT_EQ(box->firstVisibleRow(), 2);
    // 8 + 28 * 7 + 1 = 205 lies in the eighth visible row, and 2 + 7 = 9. 7 is still in the top
    // padding and 232 is where the bottom padding starts, so both give -1.
    EXPECT_EQ(box->popupList()->indexAt(8 + 28 * 7 + 1), 9);
    EXPECT_EQ(box->popupList()->indexAt(7), -1);
    EXPECT_EQ(box->popupList()->indexAt(8 + 28 * 8), -1);
    key(kEnd);
    EXPECT_EQ(box->firstVisibleRow(), 12);
    key(kHome);
    EXPECT_EQ(box->firstVisibleRow(), 0);

    // The list paints its rows with the highlight and the current row's marker.
    key(kDown);
    const std::vector<Call> calls = paint(*box->popupList());
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, "rounded");
    EXPECT_EQ(calls[0].radius, 12);
    EXPECT_EQ(calls[1].text, "All");
    EXPECT_EQ(calls[1].rect, (JxRect{8, 8, 204, 28}));
    EXPECT_EQ(calls[2].op, "rounded"); // the current row's marker
    // The marker is 16 high and centred in its row of 28: (28 - 16) / 2 = 6 below the row's top at
    // 8.
    EXPECT_EQ(calls[2].rect, (JxRect{14, 14, 4, 16}));
    EXPECT_EQ(calls[3].op, "rounded"); // the highlight of row 1
    EXPECT_EQ(calls[3].rect, (JxRect{8, 36, 204, 28}));
    EXPECT_EQ(calls[3].fill, (JxColor{244, 246, 250}));
}

TEST_F(ComboFixture, FallbackPlacement)
{
    fill({"All", "TCP", "UDP"});
    struct Row {
        JxPoint at;
        JxPoint list;
    };
    // The list is 220 x 100 in a root of 400 x 300 and keeps 2 from the edges: the largest x is
    // 400 - 220 - 2 = 178 and the largest y 300 - 100 - 2 = 198.
    const Row rows[] = {
        {{50, 40}, {50, 74}},   // below the box
        {{0, 0}, {2, 34}},      // kept 2 pixels off the left edge
        {{300, 10}, {178, 44}}, // pulled in from the right
        {{50, 250}, {50, 198}}, // pulled up from the bottom, not flipped
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.at.x) + "," + std::to_string(r.at.y));
        box->hidePopup();
        box->move(r.at.x, r.at.y);
        box->showPopup();
        JxComboBox::PopupOverlay* overlay = box->popupOverlay();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->geometry(), (JxRect{0, 0, 400, 300}));
        EXPECT_EQ(overlay->parentWidget(), &root);
        EXPECT_EQ(box->popupList()->geometry(), (JxRect{r.list.x, r.list.y, 220, 100}));
    }
    // Re-placed when items come while open.
    box->addItem("ICMP");
    EXPECT_EQ(box->popupList()->height(), 128);
    EXPECT_EQ(box->popupList()->className(), "JxComboBox::PopupList");
    EXPECT_EQ(box->popupOverlay()->className(), "JxComboBox::PopupOverlay");
}

TEST_F(ComboFixture, OverlayPressesCloseAndPassOn)
{
    // The target lies clear of the box and the list, so a press there meets only the overlay,
    // which covers the whole root.
    auto* target = new Target(&root, &log);
    target->setGeometry(300, 200, 80, 80);
    fill({"All", "TCP", "UDP"});
    clickBox();
    ASSERT_TRUE(box->isPopupVisible());
    ASSERT_TRUE(box->popupOverlay()->isEffectivelyVisible());

    JxWidgetTestAccess::onNativeMousePress(root, 310, 210, kLeft, false, false, false);
    EXPECT_FALSE(box->isPopupVisible());
    EXPECT_FALSE(box->popupOverlay()->isEffectivelyVisible());
    EXPECT_EQ(take(), (Log{"target press 10,10"})) << "passed on to the widget under the point";
    JxWidgetTestAccess::onNativeMouseRelease(root, 310, 210, kLeft, false, false, false);

    clickBox();
    ASSERT_TRUE(box->isPopupVisible());
    // The press that closes the popup is used up by the closing. If the box saw it as well, it
    // would go down and open the popup again.
    JxWidgetTestAccess::onNativeMousePress(root, 60, 50, kLeft, false, false, false);
    JxWidgetTestAccess::onNativeMouseRelease(root, 60, 50, kLeft, false, false, false);
    EXPECT_FALSE(box->isPopupVisible()) << "a press on the box only closes";
    EXPECT_FALSE(box->pressed());
    EXPECT_EQ(take(), Log{});

    // A press on a row commits it.
    clickBox();
    // List top 74, padding 8, one whole row of 28 and 5 into the next: that is row 1.
    click(60, 74 + 8 + 28 + 5);
    EXPECT_EQ(take(), (Log{"highlighted 1", "index 1", "text TCP", "activated 1"}));
    EXPECT_FALSE(box->isPopupVisible());
}

TEST_F(ComboFixture, DisabledBoxDoesNotOpen)
{
    fill({"All", "TCP", "UDP"});
    box->setEnable(false);
    int pressedChanges = 0;
    JxObject::connect(box, &JxComboBox::PressedChanged, [&](const bool&) { ++pressedChanges; });
    clickBox();
    EXPECT_FALSE(box->isPopupVisible());
    EXPECT_EQ(pressedChanges, 0);
    box->showPopup();
    EXPECT_FALSE(box->isPopupVisible());
    // These go through the root, since the fixture's key and wheel helpers call the box's handlers
    // directly and would skip the routing.
    JxWidgetTestAccess::onNativeWheel(root, 60, 50, -120, false, false, false);
    JxWidgetTestAccess::onNativeKeyPress(root, kDown, false, false, false, 0, true);
    EXPECT_EQ(box->currentIndex(), 0);

    // Disabled while open: it closes.
    box->setEnable(true);
    clickBox();
    ASSERT_TRUE(box->isPopupVisible());
    box->setEnable(false);
    EXPECT_FALSE(box->isPopupVisible());

    // Disabled through an ancestor while open: the list commits nothing, the overlay closes.
    auto* form = new JxWidget(&root);
    // The form covers the first box and is the later child, so the click at 60,50 reaches the
    // inner box, which sits at the same place.
    form->setGeometry(0, 0, 400, 120);
    auto* inner = new JxComboBox(form);
    inner->move(50, 40);
    inner->addItem("All");
    inner->addItem("TCP");
    int activations = 0;
    JxObject::connect(inner, &JxComboBox::activated, [&](int) { ++activations; });
    click(60, 50);
    ASSERT_TRUE(inner->isPopupVisible());
    // Only the ancestor is disabled and the popup stays open, so a click or a wheel turn on the
    // list has to be checked against the box's effective state.
    form->setEnable(false);
    click(60, 74 + 8 + 28 + 5);
    JxWidgetTestAccess::onNativeWheel(root, 60, 74 + 20, -120, false, false, false);
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(inner->currentIndex(), 0);
    EXPECT_EQ(inner->highlightedIndex(), 0);
    // This point is outside the form, which is 120 high, but still on the overlay: a press there
    // closes the popup although the box is disabled.
    click(390, 290);
    EXPECT_FALSE(inner->isPopupVisible());
}

TEST_F(ComboFixture, DestroyedBoxTakesItsOverlayAndList)
{
    auto* target = new Target(&root, &log);
    target->setGeometry(50, 74, 220, 100); // under the list
    fill({"All", "TCP", "UDP"});
    clickBox();
    // These pointers turn null when their object is destroyed, so they can still be asked after
    // the delete.
    JxPointer<JxComboBox::PopupOverlay> overlay(box->popupOverlay());
    JxPointer<JxComboBox::PopupList> list(box->popupList());
    ASSERT_TRUE(overlay && list);
    // The box goes while its popup is open. The overlay is a child of the root, not of the box, so
    // the box has to remove it itself; left behind, it would go on catching clicks meant for the
    // widgets below.
    delete box;
    EXPECT_TRUE(overlay.isNull());
    EXPECT_TRUE(list.isNull());
    // Clicks and paints where the old overlay and list were reach what is left.
    click(60, 74 + 8 + 28 + 5);
    EXPECT_EQ(take(), (Log{"target press 10,41"}));
    Painter painter;
    PaintEvent e(&painter, root.rect());
    JxWidgetTestAccess::paintEvent(root, &e);

    // A top-level widget that dies first deletes the overlay itself; the box does not
    // delete it again.
    auto* top = new JxWidget;
    top->resize(300, 200);
    auto* holder = new JxWidget(top);
    auto* inner = new JxComboBox(holder);
    inner->addItem("All");
    inner->showPopup();
    JxPointer<JxComboBox::PopupOverlay> innerOverlay(inner->popupOverlay());
    ASSERT_TRUE(innerOverlay);
    delete top;
    EXPECT_TRUE(innerOverlay.isNull());
}

TEST(ComboBoxDeferral, PostedActionsRunOnlyWhileTheBoxLives)
{
    int runs = 0;
    JxComboBoxTestAccess::postToComboBox(nullptr, [&](JxComboBox*) { ++runs; });
    {
        JxComboBox box;
        JxComboBoxTestAccess::postToComboBox(&box, [&](JxComboBox*) { ++runs; });
        EXPECT_EQ(runs, 1) << "no application: at once";
        JxComboBoxTestAccess::postToComboBox(&box, {});
    }
    // From here on an application exists, so posting only queues the action.
    JxCoreApplication app;
    auto* doomed = new JxComboBox;
    auto* kept = new JxComboBox;
    JxComboBoxTestAccess::postToComboBox(doomed, [&](JxComboBox*) { ++runs; });
    // Adds 10 for the right box and 100 for a wrong one, so the final 11 shows that this action
    // ran once with its own box and that the one for the deleted box did not run.
    JxComboBoxTestAccess::postToComboBox(kept, [&](JxComboBox* b) { runs += b == kept ? 10 : 100; });
    EXPECT_EQ(runs, 1) << "posted, not run";
    delete doomed;
    while (app.processNextEvent(false) == 0) {
    }
    EXPECT_EQ(runs, 11);
    delete kept;
}

// An off-screen window has no popup windows: the box uses the overlay form there.
TEST(ComboBoxOffscreen, UsesTheOverlayForm)
{
    // Set before the application is constructed, so that it is in place when the platform is
    // chosen.
    setenv("JX_PLATFORM", "offscreen", 1);
    {
        JxGuiApplication app;
        JxWidget root;
        root.resize(300, 200);
        auto* box = new JxComboBox(&root);
        box->addItem("All");
        // Declared after root, so the window is destroyed first, while the widget it shows still
        // exists; app outlives both.
        test::TestWindow window(&root);
        window.show();
        // Without a native window the overlay form would be used anyway, as in the tests above,
        // and the checks below would prove nothing about off-screen windows.
        ASSERT_NE(box->nativeWindow().window, nullptr);
        box->showPopup();
        EXPECT_EQ(box->nativePopup(), nullptr);
        ASSERT_NE(box->popupOverlay(), nullptr);
        EXPECT_TRUE(box->popupList()->isEffectivelyVisible());
    }
    unsetenv("JX_PLATFORM");
}

} // namespace
} // namespace jx
