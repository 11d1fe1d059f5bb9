// Scroll bar: thumb geometry, range and value clamping, track paging, dragging, the
// wheel, painting by state, the disabled rule through the routing, and ranges that span
// the whole of int.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/widgets/JxScrollBar.h"

#include "core/gui/common/JxGuiRecordingPainter.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace jx {
namespace {

using test::RecordingPainter;

// Records the bar's signals as text lines in arrival order, so one vector comparison checks which
// signals fired, with what values and in what sequence.
struct ScrollLog {
    std::vector<std::string> lines;
    // The slots capture this, so the log has to stay at the same address after attaching, and the
    // bar must emit nothing once the log is gone. Signals sent before this call are not recorded.
    void attach(JxScrollBar& bar)
    {
        JxObject::connect(&bar, &JxScrollBar::valueChanged, [this](int v) { add("value", v); });
        JxObject::connect(&bar, &JxScrollBar::rangeChanged,
                          [this](int a, int b) { lines.push_back("range " + std::to_string(a) + " " + std::to_string(b)); });
        JxObject::connect(&bar, &JxScrollBar::sliderPressed, [this](int v) { add("pressed", v); });
        JxObject::connect(&bar, &JxScrollBar::sliderMoved, [this](int v) { add("moved", v); });
        JxObject::connect(&bar, &JxScrollBar::sliderReleased, [this](int v) { add("released", v); });
    }
    void add(const char* what, int v) { lines.push_back(std::string(what) + " " + std::to_string(v)); }
    // Hands over the lines and leaves the log empty, so each check covers only the signals since
    // the previous one.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// Calls the bar's handler in the bar's own coordinates, without the routing from a root widget
// that DisabledBarGetsNoMouseInput goes through. The result says whether the bar accepted the
// press.
bool press(JxScrollBar& bar, int x, int y)
{
    MouseEvent e(Event::MouseButtonPress, x, y, JxMouseButton::Left, false, false, false);
    JxWidgetTestAccess::mousePressEvent(bar, &e);
    return e.isAccepted();
}

// The event carries no button, so a drag that follows these moves depends on state the bar kept
// from the press.
bool move(JxScrollBar& bar, int x, int y)
{
    MouseEvent e(Event::MouseMove, x, y, JxMouseButton::None, false, false, false);
    JxWidgetTestAccess::mouseMoveEvent(bar, &e);
    return e.isAccepted();
}

// The pointer position is fixed at (5, 5); the tests vary only the delta and Shift. False means
// the bar left the event unaccepted.
bool wheel(JxScrollBar& bar, int delta, bool shift = false)
{
    WheelEvent e(5, 5, delta, false, shift, false);
    JxWidgetTestAccess::wheelEvent(bar, &e);
    return e.isAccepted();
}

TEST(JxScrollBar, DefaultsAndThumbGeometry)
{
    JxScrollBar bar(JxScrollBar::kVertical);
    EXPECT_EQ(bar.size(), (JxSize{14, 180}));
    EXPECT_EQ(bar.cursor(), CursorType::Hand);
    EXPECT_EQ(bar.focusPolicy(), FocusPolicyEnum::NoFocus);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(bar.pageStep(), 10);
    // A 176-pixel track: 176 x 10 / 110 = 16 is below max(16, 176 / 8), so 22.
    EXPECT_EQ(JxScrollBarTestAccess::trackRect(bar, bar.rect()), (JxRect{2, 2, 10, 176}));
    EXPECT_EQ(JxScrollBarTestAccess::thumbLength(bar, 176), 22);
    EXPECT_EQ(JxScrollBarTestAccess::thumbRect(bar, bar.rect()), (JxRect{2, 2, 10, 22}));
    // At the maximum the thumb has covered its whole travel, the track less the thumb: 176 - 22 =
    // 154 pixels.
    bar.setValue(100);
    EXPECT_EQ(JxScrollBarTestAccess::thumbRect(bar, bar.rect()), (JxRect{2, 2 + 154, 10, 22}));

    JxScrollBar horizontal(JxScrollBar::kHorizontal);
    EXPECT_EQ(horizontal.size(), (JxSize{180, 14}));
    EXPECT_EQ(JxScrollBarTestAccess::trackRect(horizontal, horizontal.rect()), (JxRect{2, 2, 176, 10}));
}

TEST(JxScrollBar, RangeAndValueClamp)
{
    JxScrollBar bar;
    ScrollLog log;
    log.attach(bar);
    // Reversed bounds are swapped. The value 0 lies outside 10..50 and is raised to 10, and that
    // change is signalled before the new range is.
    bar.setRange(50, 10);
    EXPECT_EQ(bar.minimum(), 10);
    EXPECT_EQ(bar.maximum(), 50);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"value 10", "range 10 50"}));
    bar.setRange(10, 50); // the value is inside: the range is still announced
    EXPECT_EQ(log.take(), (std::vector<std::string>{"range 10 50"}));
    // 70 is clamped to 50 and signalled; the repeat clamps to the same 50 and stays silent; -5
    // then becomes 10. The signal carries the clamped value, not the requested one.
    bar.setValue(70);
    bar.setValue(70);
    bar.setValue(-5);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"value 50", "value 10"}));
    // The two steps have different floors: a page step may be 0, while a single step is at least
    // 1.
    bar.setPageStep(-3);
    EXPECT_EQ(bar.pageStep(), 0);
    bar.setSingleStep(0);
    EXPECT_EQ(bar.singleStep(), 1);
}

// With minimum equal to maximum the thumb takes all 176 pixels and has no travel left. A press
// still grabs it and a move still reports sliderMoved, but valueChanged stays silent because the
// value remains 0.
TEST(JxScrollBar, EmptyRangeThumbFillsTheTrackAndDragsNowhere)
{
    JxScrollBar bar;
    ScrollLog log;
    bar.setRange(0, 0);
    // Attached after setRange, so the range signal is not part of the expected lines.
    log.attach(bar);
    EXPECT_EQ(JxScrollBarTestAccess::thumbRect(bar, bar.rect()), (JxRect{2, 2, 10, 176}));
    EXPECT_TRUE(press(bar, 7, 90));
    EXPECT_TRUE(move(bar, 7, 150));
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pressed 0", "moved 0"}));
}

TEST(JxScrollBar, TrackClicksPage)
{
    struct Row {
        int pageStep;
        int y;
        int expected;
    };
    // The thumb of value 50 over 0..100 spans y 79..101 (page 10).
    const Row rows[] = {{10, 170, 60}, {10, 10, 40}, {1, 170, 51}, {0, 170, 51}, {1, 10, 49}};
    // With the thumb at y 79..101, y 170 is below it and pages up in value, while y 10 is above it
    // and pages down. A page step of 0 still moves by 1, from 50 to 51, so a track click is never
    // without effect here. Paging does not start a drag.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "page " << r.pageStep << " y " << r.y);
        JxScrollBar bar;
        bar.setValue(50);
        bar.setPageStep(r.pageStep);
        EXPECT_TRUE(press(bar, 7, r.y));
        EXPECT_EQ(bar.value(), r.expected);
        EXPECT_FALSE(bar.isDragging());
    }
    JxScrollBar bar;
    // The track starts at x 2 and the bar is 14 wide, so x 1 misses only the track and x 40 misses
    // the bar as well. Neither press is accepted.
    EXPECT_FALSE(press(bar, 1, 90)); // inside the widget, beside the track
    EXPECT_FALSE(press(bar, 40, 90)); // outside the widget
}

TEST(JxScrollBar, DragAboveTheTrackSetsTheMinimumAndMovesAlwaysSignal)
{
    JxScrollBar bar;
    bar.setValue(50);
    ScrollLog log;
    log.attach(bar);
    const JxRect thumb = JxScrollBarTestAccess::thumbRect(bar, bar.rect());
    // Grabs the thumb 5 pixels below its top. The drag keeps this offset, which the later move to
    // the track's end has to add back.
    ASSERT_TRUE(press(bar, 7, thumb.y + 5));
    EXPECT_TRUE(bar.isDragging());
    EXPECT_TRUE(move(bar, 7, -40));
    // The value is already 0 after the first move, so this one adds "moved 0" without another
    // "value 0".
    EXPECT_TRUE(move(bar, 7, -60));
    EXPECT_EQ(bar.value(), 0);
    // Less the grab offset, 161 - 5 = 156 puts the thumb's top at 2 + 154, the end of its travel,
    // which is the value 100.
    EXPECT_TRUE(move(bar, 7, 2 + 154 + 5)); // the thumb's end at the track's end
    EXPECT_EQ(bar.value(), 100);
    // Released at y 0, far from the last move, yet the log ends with "released 100": the release
    // ends the drag without taking a value from its own position.
    MouseEvent release(Event::MouseButtonRelease, 7, 0, JxMouseButton::Left, false, false, false);
    JxWidgetTestAccess::mouseReleaseEvent(bar, &release);
    EXPECT_TRUE(release.isAccepted());
    EXPECT_FALSE(bar.isDragging());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pressed 50", "value 0", "moved 0", "moved 0", "value 100",
                                                    "moved 100", "released 100"}));
}

// A positive delta lowers the value and a negative one raises it, one step per 120 units, so -240
// takes 0 to 2. The event is accepted only when the value changes, which leaves it to others at
// the ends of the range, for a zero delta and for the other axis.
TEST(JxScrollBar, WheelStepsWithTheOrientationAndPassesAtTheEnds)
{
    struct Row {
        int orientation;
        bool shift;
        int start;
        int delta;
        bool accepted;
        int value;
    };
    const Row rows[] = {
        {JxScrollBar::kVertical, false, 0, 120, false, 0},    // at the minimum: bubbles
        {JxScrollBar::kVertical, false, 0, -240, true, 2},    // step max(1, 10 / 10)
        {JxScrollBar::kVertical, false, 50, 30, true, 49},    // a small delta is one step
        {JxScrollBar::kVertical, false, 50, 0, false, 50},
        {JxScrollBar::kVertical, true, 50, -120, false, 50},  // Shift: the other axis
        {JxScrollBar::kHorizontal, false, 50, -120, false, 50},
        {JxScrollBar::kHorizontal, true, 50, -120, true, 51},
        {JxScrollBar::kVertical, false, 100, -120, false, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.orientation << " shift " << r.shift << " delta " << r.delta);
        JxScrollBar bar(r.orientation);
        bar.setValue(r.start);
        EXPECT_EQ(wheel(bar, r.delta, r.shift), r.accepted);
        EXPECT_EQ(bar.value(), r.value);
    }
}

// Checks geometry and border colours through the recorded calls. The disabled row is hovered too
// and still expects the disabled colour, so disabled takes precedence over hover.
TEST(JxScrollBar, PaintsByState)
{
    struct Row {
        const char* name;
        JxString sheet;
        bool hover;
        bool drag;
        bool disabled;
        int trackBorderWidth;
        JxColor thumbBorder;
    };
    const Row rows[] = {
        {"own sheet: black track, no borders", JxString("JxScrollBar { background-color: rgba(0,0,0,0); border-width: 0px; }"),
         false, false, false, 0, {170, 170, 170}},
        {"restyled defaults", JxString(), false, false, false, 1, {170, 170, 170}},
        {"hovered", JxString(), true, false, false, 1, {160, 160, 160}},
        {"dragged", JxString(), false, true, false, 1, {140, 140, 140}},
        {"disabled", JxString(), true, false, true, 1, {210, 210, 210}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JxScrollBar bar;
        // An empty sheet field selects the restyled case: a rule that sets only the padding is
        // enough to change the expected track border width from 0 to 1.
        if (r.sheet.empty())
            bar.setStyleSheet(JxString("JxScrollBar { padding: 2px; }"));
        bar.setHover(r.hover);
        bar.setEnable(!r.disabled);
        // At value 0 the thumb spans y 2..24, so a press at y 5 grabs it and starts a drag without
        // changing the value. The thumb rectangle expected below is therefore the same in every
        // row.
        if (r.drag) {
            ASSERT_TRUE(press(bar, 7, 5));
        }
        RecordingPainter painter;
        PaintEvent e(&painter, bar.rect());
        JxWidgetTestAccess::paintEvent(bar, &e);
        // Two calls exactly, the track first and the thumb over it, so the indexes below depend on
        // the paint order.
        ASSERT_EQ(painter.calls.size(), 2u);
        EXPECT_EQ(painter.calls[0].op, "fillRoundedRect");
        EXPECT_EQ(painter.calls[0].rect, (JxRect{2, 2, 10, 176}));
        EXPECT_EQ(painter.calls[0].width, r.trackBorderWidth);
        EXPECT_EQ(painter.calls[0].flags, 5); // automatic radius: min(10, 176) / 2
        EXPECT_EQ(painter.calls[1].rect, (JxRect{2, 2, 10, 22}));
        EXPECT_EQ(painter.calls[1].color, r.thumbBorder);
    }
}

// The painter's fill colours, which the recording painter leaves out.
class FillPainter final : public JxPainter {
public:
    // Fill colours in call order: the track's, then the thumb's. The other drawing calls are
    // ignored, so only rounded rectangles count.
    std::vector<JxColor> fills;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect&, const JxColor&, const JxColor&, int) override {}
    void fillRoundedRect(const JxRect&, int, const JxColor& f, const JxColor&, int) override { fills.push_back(f); }
    void drawRect(const JxRect&, const JxColor&, int) override {}
    void drawLine(int, int, int, int, const JxColor&, int) override {}
    void drawText(const JxRect&, const JxString&, int, const JxColor&, const JxFont&) override {}
};

// No style sheet is set here, unlike in the restyled rows of PaintsByState, so these are the fills
// of a bar as constructed, with a darker thumb for hover and a darker one still for a drag.
TEST(JxScrollBar, UnrestyledTrackIsBlackAndThumbGrey)
{
    struct Row {
        bool hover;
        bool drag;
        JxColor thumb;
    };
    const Row rows[] = {{false, false, {200, 200, 200}}, {true, false, {186, 186, 186}}, {false, true, {160, 160, 160}}};
    for (const Row& r : rows) {
        JxScrollBar bar;
        bar.setHover(r.hover);
        if (r.drag) {
            ASSERT_TRUE(press(bar, 7, 5));
        }
        FillPainter painter;
        PaintEvent e(&painter, bar.rect());
        JxWidgetTestAccess::paintEvent(bar, &e);
        ASSERT_EQ(painter.fills.size(), 2u);
        EXPECT_EQ(painter.fills[0], (JxColor{0, 0, 0}));
        EXPECT_EQ(painter.fills[1], r.thumb);
    }
}

// Sends input through the root, in root coordinates: with the bar at (10, 10), the point (17, 15)
// is (7, 5) in the bar, on the track above the thumb of value 50. The routing returns true even
// though the disabled bar does not react.
TEST(JxScrollBar, DisabledBarGetsNoMouseInput)
{
    JxWidget root;
    root.resize(100, 200);
    auto* bar = new JxScrollBar(JxScrollBar::kVertical, &root);
    bar->move(10, 10);
    bar->setValue(50);
    ScrollLog log;
    log.attach(*bar);
    bar->setEnable(false);
    EXPECT_TRUE(
        JxWidgetTestAccess::onNativeMousePress(root, 17, 15, JxMouseButton::Left, false, false, false)); // track
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMouseRelease(root, 17, 15, JxMouseButton::Left, false, false, false));
    const JxRect thumb = JxScrollBarTestAccess::thumbRect(*bar, bar->rect());
    // Presses 3 pixels inside the thumb, then moves far down. On an enabled bar this would be a
    // drag, so it checks that neither sliderPressed nor a value change gets through.
    EXPECT_TRUE(
        JxWidgetTestAccess::onNativeMousePress(root, 17, 10 + thumb.y + 3, JxMouseButton::Left, false, false, false));
    (void)JxWidgetTestAccess::onNativeMouseMove(root, 17, 180, false, false, false);
    EXPECT_TRUE(JxWidgetTestAccess::onNativeWheel(root, 17, 100, -120, false, false, false));
    EXPECT_FALSE(bar->isDragging());
    EXPECT_EQ(bar->value(), 50);
    EXPECT_TRUE(log.take().empty());
    // The same track press as at the start now pages from 50 to 40, which shows that the point was
    // well chosen and that only the disabled state held it back.
    bar->setEnable(true);
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(root, 17, 15, JxMouseButton::Left, false, false, false));
    EXPECT_EQ(bar->value(), 40);
}

// The span INT_MAX - INT_MIN is 2^32 - 1, which does not fit in an int, so lengths, positions and
// drag values all need wider arithmetic to pass here.
TEST(JxScrollBar, RangesAcrossTheWholeOfIntStayInside)
{
    JxScrollBar bar;
    bar.setRange(INT_MIN, INT_MAX);
    bar.setPageStep(INT_MAX);
    // Proportional length: 176 x (2^31 - 1) / (2^31 - 1 + 2^32 - 1), about a third.
    EXPECT_EQ(JxScrollBarTestAccess::thumbLength(bar, 176), 58);
    bar.setValue(INT_MAX);
    EXPECT_EQ(JxScrollBarTestAccess::thumbRect(bar, bar.rect()), (JxRect{2, 2 + 176 - 58, 10, 58}));
    // 0 lies almost exactly mid-range, so the thumb sits halfway along its travel of 176 - 58 =
    // 118 pixels: y = 2 + 59 = 61.
    bar.setValue(0);
    const JxRect mid = JxScrollBarTestAccess::thumbRect(bar, bar.rect());
    EXPECT_EQ(mid.y, 2 + (176 - 58) / 2);
    // Grabbed at its very top, so the offset is 0. Both moves go well beyond the track and must
    // land exactly on the range's ends.
    ASSERT_TRUE(press(bar, 7, mid.y));
    EXPECT_TRUE(move(bar, 7, 500));
    EXPECT_EQ(bar.value(), INT_MAX);
    EXPECT_TRUE(move(bar, 7, -500));
    EXPECT_EQ(bar.value(), INT_MIN);
    // Paging at the ends saturates instead of wrapping.
    JxScrollBar paging;
    paging.setRange(INT_MIN, INT_MAX);
    paging.setPageStep(1000);
    // The thumb is near the bottom, so the press at y 10 is above it and pages down by 1000, from
    // INT_MAX - 10 to INT_MAX - 1010.
    paging.setValue(INT_MAX - 10);
    EXPECT_TRUE(press(paging, 7, 10));
    EXPECT_EQ(paging.value(), INT_MAX - 1010);
    // 1000 notches at a step of max(1, 1000 / 10) = 100 ask for 100000, while only 1010 remain
    // below INT_MAX. The event is accepted because the value can still move.
    EXPECT_TRUE(wheel(paging, -120 * 1000));
}

} // namespace
} // namespace jx
