/*
 * Implements a scroll bar that maps an integer range onto a track and back. trackRect_,
 * thumbLength_ and thumbRect_ turn the value into pixels for painting and hit tests, and
 * setValueFromPosition_ reverses that mapping during a drag. The press on the thumb sets dragging_
 * and dragOffset_, which moves and the release then depend on. Value changes from paging and the
 * wheel go through setValue, which clamps, stores, emits and repaints.
 */
#include "core/gui/widgets/JxScrollBar.h"

#include "core/gui/style/JxStyleSheet.h"
#include "core/gui/style/JxStyleValues.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace jx {
namespace {

constexpr const char* kOwnSheet = "JxScrollBar { background-color: rgba(0,0,0,0); border-width: 0px; }";

// a x b / c without overflow for any int-derived operands; c > 0.
long long wideMulDiv(long long a, long long b, long long c) noexcept
{
    // The marker lets GCC and Clang accept the 128-bit type in pedantic builds. The division
    // truncates towards zero, so 7 x 3 / 2 gives 10.
    __extension__ using Wide = __int128;
    return static_cast<long long>(static_cast<Wide>(a) * b / c);
}

int automaticRadius(const JxRect& r) noexcept
{
    // Half the shorter side makes round ends: a thumb 10 wide and 22 long gets radius 5. The
    // limits hold it between 2 and 10.
    return std::clamp(std::min(r.width, r.height) / 2, 2, 10);
}

bool inside(const JxWidget& w, int x, int y) noexcept
{
    return x >= 0 && y >= 0 && x < w.width() && y < w.height();
}

} // namespace

JxScrollBar::JxScrollBar(int orientation, JxObject* parent) : JxWidget(parent), orientation_(orientation)
{
    if (orientation_ == kVertical)
        resize(14, 180);
    else
        resize(180, 14);
    setCursor(CursorType::Hand);
    setFocusPolicy(FocusPolicyEnum::NoFocus);
    setStyleSheet(JxString(kOwnSheet));
}

void JxScrollBar::setValue(int value)
{
    const int v = value < minimum_ ? minimum_ : std::min(value, maximum_);
    if (v == value_)
        return;
    value_ = v;
    valueChanged(value_);
    update();
}

void JxScrollBar::setRange(int a, int b)
{
    // The new ends are stored before any signal, so slots see the final range. With value 50,
    // setRange(0, 40) emits valueChanged(40) and then rangeChanged(0, 40).
    minimum_ = std::min(a, b);
    maximum_ = std::max(a, b);
    if (value_ < minimum_) {
        value_ = minimum_;
        valueChanged(value_);
        update();
    } else if (value_ > maximum_) {
        value_ = maximum_;
        valueChanged(value_);
        update();
    }
    rangeChanged(minimum_, maximum_);
    update();
}

void JxScrollBar::setPageStep(int step)
{
    // A page of 0 may be stored; thumbLength_ and the track click both count it as 1.
    pageStep_ = step < 1 ? 0 : step;
    update();
}

void JxScrollBar::setSingleStep(int step) { singleStep_ = step < 1 ? 1 : step; }

void JxScrollBar::valueChanged(int value) { emitSignal_("valueChanged", &JxScrollBar::valueChanged, value); }
void JxScrollBar::rangeChanged(int minimum, int maximum)
{
    emitSignal_("rangeChanged", &JxScrollBar::rangeChanged, minimum, maximum);
}
void JxScrollBar::sliderPressed(int value) { emitSignal_("sliderPressed", &JxScrollBar::sliderPressed, value); }
void JxScrollBar::sliderMoved(int value) { emitSignal_("sliderMoved", &JxScrollBar::sliderMoved, value); }
void JxScrollBar::sliderReleased(int value) { emitSignal_("sliderReleased", &JxScrollBar::sliderReleased, value); }

// --- Geometry ----------------------------------------------------------------------------

int JxScrollBar::styleInt_(const char* key, int fallback, int lo, int hi)
{
    const JxString text = styleSheetProperty(JxString(key));
    if (text.empty())
        return fallback;
    // The limits apply to a value found in the sheet; the fallback for an unset key is returned
    // above as it is.
    return std::clamp(detail::parseStyleLength(text, fallback), lo, hi);
}

JxColor JxScrollBar::styleColor_(const char* key, const JxColor& fallback)
{
    const JxString text = styleSheetProperty(JxString(key));
    if (text.empty())
        return fallback;
    try {
        return detail::clampColor(effectiveStyleSheet().parseColor(text));
    } catch (const std::exception&) {
        return fallback; // an unreadable colour keeps the default
    }
}

JxRect JxScrollBar::trackRect_(const JxRect& rect)
{
    // A 14 x 180 vertical bar with padding 2 gets a track 10 wide and 176 long at (2, 2).
    const int p = styleInt_("padding", 2, 0, 16);
    if (orientation_ == kVertical) {
        int t = rect.width - 2 * p;
        // Thickness has a floor of 8 pixels, whatever the padding. The track stays centred, so in
        // a bar 6 wide it starts at x = -1.
        if (t < 9)
            t = 8;
        return {rect.x + (rect.width - t) / 2, rect.y + p, t, std::max(rect.height - 2 * p, 0)};
    }
    int t = rect.height - 2 * p;
    if (t < 9)
        t = 8;
    return {rect.x + p, rect.y + (rect.height - t) / 2, std::max(rect.width - 2 * p, 0), t};
}

int JxScrollBar::thumbLength_(int trackLength)
{
    // The minimum grows with the track so that a huge range still leaves a thumb to grab. For a
    // track of 176 it is max(16, 22) = 22.
    const int m = std::max(styleInt_("thumb-min-length", 16, 8, 256), trackLength / 8);
    if (trackLength <= 0)
        return m;
    const long long range = range_();
    if (range <= 0)
        return trackLength;
    const long long page = std::max(pageStep_, 1);
    // The thumb's share of the track is page / (page + range). With track 176 and range 100, page
    // 100 gives 88, while page 10 gives 16 and falls back to the minimum of 22.
    const long long proportional = wideMulDiv(trackLength, page, page + range);
    return proportional >= m ? static_cast<int>(std::min<long long>(proportional, trackLength)) : m;
}

JxRect JxScrollBar::thumbRect_(const JxRect& rect)
{
    const JxRect track = trackRect_(rect);
    const int length = orientation_ == kVertical ? track.height : track.width;
    const int t = thumbLength_(length);
    long long free = static_cast<long long>(length) - t;
    // At least one pixel of travel is assumed even when the thumb fills the track.
    // setValueFromPosition_ uses the same floor, where it also keeps the divisor above zero.
    if (free < 2)
        free = 1;
    const long long range = range_();
    // Track 176 and thumb 22 leave 154 free, so value 50 of 0..100 lies at offset 77. An empty
    // range puts the thumb at the start.
    const long long offset = range > 0 ? wideMulDiv(static_cast<long long>(value_) - minimum_, free, range) : 0;
    if (orientation_ == kVertical)
        return {track.x, static_cast<int>(track.y + offset), track.width, t};
    return {static_cast<int>(track.x + offset), track.y, t, track.height};
}

void JxScrollBar::setValueFromPosition_(int x, int y)
{
    const JxRect track = trackRect_(rect());
    const int length = orientation_ == kVertical ? track.height : track.width;
    const long long range = range_();
    int v = 0;
    if (range > 0) {
        const long long start = orientation_ == kVertical ? track.y : track.x;
        // Removing the grab offset gives the thumb's leading edge relative to the track, the
        // quantity thumbRect_ computed from the value.
        const long long pos = (orientation_ == kVertical ? y : x) - static_cast<long long>(dragOffset_) - start;
        long long free = static_cast<long long>(length) - thumbLength_(length);
        if (free < 2)
            free = 1;
        // The inverse of thumbRect_: an edge at 77 of 154 free pixels gives 100 x 77 / 154 = 50.
        // Clamping the position first lets the pointer leave the track while the value rests at an
        // end.
        const long long moved = minimum_ + wideMulDiv(range, std::clamp(pos, 0LL, free), free);
        v = static_cast<int>(std::clamp<long long>(moved, minimum_, maximum_));
    } else {
        v = maximum_ < minimum_ ? maximum_ : minimum_;
    }
    if (v == value_)
        return;
    value_ = v;
    valueChanged(value_);
    update();
}

// --- Input ------------------------------------------------------------------------------------

void JxScrollBar::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr)
        return;
    if (!inside(*this, event->x(), event->y())) {
        JxWidget::mousePressEvent(event);
        return;
    }
    const bool vertical = orientation_ == kVertical;
    const JxRect thumb = thumbRect_(rect());
    // The thumb is tested before the track because it lies along it; otherwise grabbing it would
    // be handled as a track click.
    if (thumb.containsInclusive(event->x(), event->y())) {
        dragging_ = true;
        // Remembers where on the thumb the pointer took hold, so the first move does not make the
        // thumb jump to it.
        dragOffset_ = vertical ? event->y() - thumb.y : event->x() - thumb.x;
        sliderPressed(value_);
        event->accept();
        update();
        return;
    }
    if (!trackRect_(rect()).containsInclusive(event->x(), event->y())) {
        JxWidget::mousePressEvent(event);
        return;
    }
    const long long at = vertical ? event->y() : event->x();
    const long long start = vertical ? thumb.y : thumb.x;
    const long long end = start + (vertical ? thumb.height : thumb.width);
    const long long step = pageStep_ < 2 ? 1 : pageStep_;
    // The sum is taken in 64 bits and cut to int before setValue applies the range. One click
    // moves one page towards the pointer, not straight to it.
    if (at < start)
        setValue(static_cast<int>(std::max<long long>(value_ - step, INT_MIN)));
    else if (at > end)
        setValue(static_cast<int>(std::min<long long>(value_ + step, INT_MAX)));
    event->accept();
}

void JxScrollBar::mouseMoveEvent(MouseEvent* event)
{
    if (event == nullptr)
        return;
    if (!dragging_) {
        JxWidget::mouseMoveEvent(event);
        return;
    }
    setValueFromPosition_(event->x(), event->y());
    // Emitted for each move handled during a drag, even when the value stayed the same, and after
    // any valueChanged.
    sliderMoved(value_);
    event->accept();
}

void JxScrollBar::mouseReleaseEvent(MouseEvent* event)
{
    if (event == nullptr)
        return;
    if (!dragging_) {
        JxWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the signal, so slots of sliderReleased see isDragging() as false. The value
    // stays where the last move put it.
    dragging_ = false;
    sliderReleased(value_);
    event->accept();
    update();
}

void JxScrollBar::wheelEvent(WheelEvent* event)
{
    if (event == nullptr || !enable() || !inside(*this, event->x(), event->y()))
        return;
    // A vertical bar takes the wheel without Shift and a horizontal one takes it with Shift; the
    // other combinations are left unaccepted.
    if ((orientation_ == kVertical) == event->shift())
        return;
    const int delta = event->delta();
    if (delta == 0)
        return;
    // A delta of 240 makes two steps; a smaller one such as 30 would divide to zero and is raised
    // to one whole step in its direction.
    long long steps = delta / 120;
    if (steps == 0)
        steps = delta > 0 ? 1 : -1;
    // Large pages speed the wheel up: page 300 moves 30 per step even with a single step of 1.
    const long long step = std::max({singleStep_, pageStep_ / 10, 1});
    const long long target = static_cast<long long>(value_) - steps * step;
    const int before = value_;
    setValue(static_cast<int>(std::clamp<long long>(target, INT_MIN, INT_MAX)));
    // At an end of the range nothing changes, and the event stays unaccepted.
    if (value_ != before)
        event->accept();
}

// --- Painting ---------------------------------------------------------------------------------

void JxScrollBar::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target))
        return;
    JxColor track = styleColor_("background-color", {236, 236, 236});
    JxColor trackBorder = styleColor_("border-color", {210, 210, 210});
    JxColor thumb = styleColor_("thumb-color", {200, 200, 200});
    JxColor thumbBorder = styleColor_("thumb-border-color", {170, 170, 170});
    // Disabled wins over dragging, and dragging over hover. Disabled replaces all four colours,
    // while the other two replace just those of the thumb.
    if (!enable()) {
        track = styleColor_("background-color-disabled", {245, 245, 245});
        trackBorder = styleColor_("border-color-disabled", {230, 230, 230});
        thumb = styleColor_("thumb-color-disabled", {230, 230, 230});
        thumbBorder = styleColor_("thumb-border-color-disabled", {210, 210, 210});
    } else if (dragging_) {
        thumb = styleColor_("thumb-color-pressed", {160, 160, 160});
        thumbBorder = styleColor_("thumb-border-color-pressed", {140, 140, 140});
    } else if (hover()) {
        thumb = styleColor_("thumb-color-hover", {186, 186, 186});
        thumbBorder = styleColor_("thumb-border-color-hover", {160, 160, 160});
    }
    const int borderWidth = styleInt_("border-width", 1, 0, 8);
    const JxRect trackRect = trackRect_(rect());
    const JxRect thumbRect = thumbRect_(rect());
    // Presence is tested apart from the value so that an explicit radius of 0 gives square
    // corners, while an unset one gives the automatic radius.
    const bool hasTrackRadius = !styleSheetProperty(JxString("border-radius")).empty();
    const bool hasThumbRadius = !styleSheetProperty(JxString("thumb-radius")).empty();
    const int trackRadius = hasTrackRadius ? styleInt_("border-radius", 0, 0, 32) : automaticRadius(trackRect);
    const int thumbRadius = hasThumbRadius ? styleInt_("thumb-radius", 0, 0, 32) : automaticRadius(thumbRect);
    // The track goes first because the thumb is painted over it; both use the same border width.
    target.painter->fillRoundedRect(trackRect, trackRadius, track, trackBorder, borderWidth);
    target.painter->fillRoundedRect(thumbRect, thumbRadius, thumb, thumbBorder, borderWidth);
}

} // namespace jx
