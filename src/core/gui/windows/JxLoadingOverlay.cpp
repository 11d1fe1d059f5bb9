// The overlay's life: construction, its properties, activation, input blocking, the
// animation timer and the tracking of its parent. Values and layout are in
// JxLoadingOverlayStyle.cpp, painting in JxLoadingOverlayPaint.cpp.
#include "core/gui/windows/JxLoadingOverlay.h"

#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/windows/JxLoadingOverlayShapes.h"
#include "core/gui/windows/JxOverlaySpinnerCache.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>

namespace jx {
namespace {

// The overlay tells its own sheet from a program's by comparing against this text, so the match is
// exact: a sheet that differs by one space counts as the program's. The values repeat the property
// defaults in the header (spinner-size 68px and spinnerSize_ = 68, for one), so a default has to
// change in both places.
constexpr const char* kOverlayStyle = "\n        JxLoadingOverlay {\n"
                                      "            background-color: rgba(7, 11, 19, 0.42);\n"
                                      "            panel-background-color: rgba(15, 23, 42, 0.92);\n"
                                      "            panel-border-color: rgba(148, 163, 184, 0.28);\n"
                                      "            panel-shadow-color: rgba(2, 6, 23, 0.40);\n"
                                      "            color: rgb(241, 245, 249);\n"
                                      "            spinner-color: rgb(125, 211, 252);\n"
                                      "            spinner-trail-color: rgba(148, 163, 184, 0.18);\n"
                                      "            spinner-glow-color: rgba(56, 189, 248, 0.34);\n"
                                      "            spinner-style: segments;\n"
                                      "            spinner-size: 68px;\n"
                                      "            spinner-thickness: 6px;\n"
                                      "            spinner-segment-count: 12;\n"
                                      "            spinner-segment-length: 18px;\n"
                                      "            spinner-sweep: 220;\n"
                                      "            box-width: 178px;\n"
                                      "            box-min-height: 154px;\n"
                                      "            box-padding: 26px;\n"
                                      "            box-spacing: 16px;\n"
                                      "            box-radius: 26px;\n"
                                      "        }\n    ";

// The property keeps the number it was given, and the limit applies where the timer or the window
// system gets it: 5 becomes 12, 28 stays 28 and 5000 becomes 1000.
int clampedInterval(int ms) noexcept { return std::min(std::max(ms, 12), 1000); }

// At most this many kept frames go to the window system at each tick. What the window is
// asked to do meanwhile waits behind them, so they span at most two intervals.
constexpr int kFramesHandedOver = 3;

} // namespace

// The fields already hold their defaults when they are registered, so nothing here goes through a
// setter and no hook or signal runs for them. The timer comes after the sheet, which is why code
// that may run earlier tests timer_ for null.
JxLoadingOverlay::JxLoadingOverlay(JxWidget* parent) : JxWidget(parent)
{
    using O = JxLoadingOverlay;
    registerOwnProperty_("Active", &active_, &O::setActive);
    registerOwnProperty_("AutoFillParent", &autoFillParent_, &O::setAutoFillParent);
    registerOwnProperty_("BlockInput", &blockInput_, &O::setBlockInput);
    registerOwnProperty_("ShowBackdrop", &showBackdrop_, &O::setShowBackdrop);
    registerOwnProperty_("ShowPanel", &showPanel_, &O::setShowPanel);
    registerOwnProperty_("Text", &text_, &O::setText);
    registerOwnProperty_("OverlayColor", &overlayColorText_, &O::setOverlayColor);
    registerOwnProperty_("PanelColor", &panelColorText_, &O::setPanelColor);
    registerOwnProperty_("PanelBorderColor", &panelBorderColorText_, &O::setPanelBorderColor);
    registerOwnProperty_("PanelShadowColor", &panelShadowColorText_, &O::setPanelShadowColor);
    registerOwnProperty_("SpinnerColor", &spinnerColorText_, &O::setSpinnerColor);
    registerOwnProperty_("SpinnerTrailColor", &spinnerTrailColorText_, &O::setSpinnerTrailColor);
    registerOwnProperty_("SpinnerGlowColor", &spinnerGlowColorText_, &O::setSpinnerGlowColor);
    registerOwnProperty_("SpinnerStyle", &spinnerStyle_, &O::setSpinnerStyle);
    registerOwnProperty_("TextColor", &textColorText_, &O::setTextColor);
    registerOwnProperty_("SpinnerSize", &spinnerSize_, &O::setSpinnerSize);
    registerOwnProperty_("SpinnerThickness", &spinnerThickness_, &O::setSpinnerThickness);
    registerOwnProperty_("SegmentCount", &segmentCount_, &O::setSegmentCount);
    registerOwnProperty_("SegmentLength", &segmentLength_, &O::setSegmentLength);
    registerOwnProperty_("SpinnerSweepDegrees", &spinnerSweepDegrees_, &O::setSpinnerSweepDegrees);
    registerOwnProperty_("AnimationInterval", &animationInterval_, &O::setAnimationInterval);
    registerOwnProperty_("AnimationStep", &animationStep_, &O::setAnimationStep);
    registerOwnProperty_("BoxWidth", &boxWidth_, &O::setBoxWidth);
    registerOwnProperty_("BoxMinHeight", &boxMinHeight_, &O::setBoxMinHeight);
    registerOwnProperty_("BoxPadding", &boxPadding_, &O::setBoxPadding);
    registerOwnProperty_("BoxSpacing", &boxSpacing_, &O::setBoxSpacing);
    registerOwnProperty_("BoxRadius", &boxRadius_, &O::setBoxRadius);

    resize(180, 160);
    setFocusPolicy(FocusPolicyEnum::Accept);
    setCursor(CursorType::Arrow);
    setFont(JxFont(u"Segoe UI", 10, 500));
    setStyleSheet(JxString(kOverlayStyle));
    // Made but not started: startAnimation_ sets the clamped interval again before each start, so
    // the raw value given here never paces a running animation.
    timer_ = new JxTimer(animationInterval_, this);
    JxObject::connect(timer_, &JxTimer::timeout, this, [this] { advanceAnimation_(); });
    hide();
}

JxLoadingOverlay::~JxLoadingOverlay()
{
    // Comes before the parent test because both ways out need it: it touches the timer and the
    // kept frames, which are the overlay's own, and nothing of the parent.
    stopAnimation_();
    // A parent being destroyed cuts our parent link before it deletes us, and its widget
    // part is gone by then: nothing of it (connections, focus, visibility) is touched.
    if (parent() == nullptr && parentWidget() != nullptr) {
        // The two pointers are emptied by hand, so that nothing later in the destruction follows
        // them to the parent or to the widget that had the focus.
        trackedParent_.clear();
        previousFocus_.clear();
        return;
    }
    untrackParent_();
    releaseInput_();
}

void JxLoadingOverlay::onStyleSheetChanged(const JxString& text)
{
    // Set before the base class handles the sheet, so that a style lookup made during the restyle
    // already knows which sheet to search.
    builtInSheet_ = text == kOverlayStyle;
    JxWidget::onStyleSheetChanged(text);
}

// --- Properties ----------------------------------------------------------------------------

template <class T, class Hook, class Signal>
void JxLoadingOverlay::setOverlayProperty_(T& field, const T& value, Hook hook, Signal signal)
{
    // An equal value ends here with no hook, no signal and no repaint. It also stops a listener
    // that sets the same value again from looping.
    if (field == value) {
        return;
    }
    const T copy = value; // value may refer to something the hook changes
    // The order is a rule: the field first, since the hooks read the members (startAnimation_
    // tests active_), then the hook, then the signal, so that listeners find the overlay already
    // adapted to the new value.
    field = copy;
    (this->*hook)(copy);
    (this->*signal)(copy);
}

// Writes the setter and the signal of one property by pasting its name: Active gives setActive,
// ActiveChanged and the signal string "ActiveChanged", and expects a hook onActiveChanged. The
// hook is called through a member pointer to a virtual, so a derived class's override runs. A new
// property needs a line in this list, its registration in the constructor, a hook body and the
// declarations in the header.
#define JX_OVERLAY_PROPERTY(Name, Type, field)                                                                 \
    void JxLoadingOverlay::set##Name(const Type& value)                                                         \
    {                                                                                                           \
        setOverlayProperty_(field, value, &JxLoadingOverlay::on##Name##Changed, &JxLoadingOverlay::Name##Changed); \
    }                                                                                                           \
    void JxLoadingOverlay::Name##Changed(const Type& value)                                                     \
    {                                                                                                           \
        emitSignal_(#Name "Changed", &JxLoadingOverlay::Name##Changed, value);                                  \
    }

// The type given here must match the header's declarations, and the name must match the one
// registered in the constructor.
JX_OVERLAY_PROPERTY(Active, bool, active_)
JX_OVERLAY_PROPERTY(AutoFillParent, bool, autoFillParent_)
JX_OVERLAY_PROPERTY(BlockInput, bool, blockInput_)
JX_OVERLAY_PROPERTY(ShowBackdrop, bool, showBackdrop_)
JX_OVERLAY_PROPERTY(ShowPanel, bool, showPanel_)
JX_OVERLAY_PROPERTY(Text, JxString, text_)
JX_OVERLAY_PROPERTY(OverlayColor, JxString, overlayColorText_)
JX_OVERLAY_PROPERTY(PanelColor, JxString, panelColorText_)
JX_OVERLAY_PROPERTY(PanelBorderColor, JxString, panelBorderColorText_)
JX_OVERLAY_PROPERTY(PanelShadowColor, JxString, panelShadowColorText_)
JX_OVERLAY_PROPERTY(SpinnerColor, JxString, spinnerColorText_)
JX_OVERLAY_PROPERTY(SpinnerTrailColor, JxString, spinnerTrailColorText_)
JX_OVERLAY_PROPERTY(SpinnerGlowColor, JxString, spinnerGlowColorText_)
JX_OVERLAY_PROPERTY(SpinnerStyle, JxString, spinnerStyle_)
JX_OVERLAY_PROPERTY(TextColor, JxString, textColorText_)
JX_OVERLAY_PROPERTY(SpinnerSize, int, spinnerSize_)
JX_OVERLAY_PROPERTY(SpinnerThickness, int, spinnerThickness_)
JX_OVERLAY_PROPERTY(SegmentCount, int, segmentCount_)
JX_OVERLAY_PROPERTY(SegmentLength, int, segmentLength_)
JX_OVERLAY_PROPERTY(SpinnerSweepDegrees, int, spinnerSweepDegrees_)
JX_OVERLAY_PROPERTY(AnimationInterval, int, animationInterval_)
JX_OVERLAY_PROPERTY(AnimationStep, int, animationStep_)
JX_OVERLAY_PROPERTY(BoxWidth, int, boxWidth_)
JX_OVERLAY_PROPERTY(BoxMinHeight, int, boxMinHeight_)
JX_OVERLAY_PROPERTY(BoxPadding, int, boxPadding_)
JX_OVERLAY_PROPERTY(BoxSpacing, int, boxSpacing_)
JX_OVERLAY_PROPERTY(BoxRadius, int, boxRadius_)

#undef JX_OVERLAY_PROPERTY

void JxLoadingOverlay::onActiveChanged(const bool& value)
{
    if (value) {
        // Sized before it is shown, so that it does not appear first at an old size.
        if (autoFillParent_) {
            fillParent_();
        }
        // Must come before the focus and the timer: startAnimation_ does nothing while the overlay
        // is not effectively visible. If showing also runs showEvent, the steps below simply
        // repeat: a running timer is left alone, and grabInput_ does not record the overlay itself
        // as the previous focus.
        show();
        if (blockInput_) {
            grabInput_();
        }
        startAnimation_();
    } else {
        // The focus goes back before the overlay hides. A hideEvent that follows finds the timer
        // stopped and previousFocus_ empty, so it does not move the focus a second time.
        stopAnimation_();
        releaseInput_();
        hide();
    }
    update();
}

void JxLoadingOverlay::onAutoFillParentChanged(const bool& value)
{
    // Turning the property off leaves the overlay at its present place and size; it just stops
    // following the parent.
    if (value) {
        fillParent_();
    }
}

void JxLoadingOverlay::onBlockInputChanged(const bool& value)
{
    // An inactive or hidden overlay holds no focus to take or give back. The new value is read
    // when it is next activated or shown.
    if (active_ && isEffectivelyVisible()) {
        if (value) {
            grabInput_();
        } else {
            releaseInput_();
        }
    }
    update();
}

void JxLoadingOverlay::onAnimationIntervalChanged(const int& value)
{
    if (timer_ != nullptr) {
        // Worked out from the state and not from the timer, so a timer that had stopped while the
        // overlay is active and visible is started again here.
        const bool running = active_ && isEffectivelyVisible();
        if (running) {
            timer_->stop();
        }
        // Must agree with the interval set next. Left at 3 beside a single interval, it would make
        // paceTimer_(3) return early, and ticks would come three times too often.
        framesATick_ = 1;
        timer_->setInterval(clampedInterval(value));
        if (running) {
            timer_->start();
        }
    }
    update();
}

// Like the other plain hooks below, this calls update() and not updateOwn_. The request is then
// missing from ownRequests_, so onlyStepSinceLastPaint_ turns false and frames drawn with the old
// value are not put back.
void JxLoadingOverlay::onShowBackdropChanged(const bool&) { update(); }
void JxLoadingOverlay::onShowPanelChanged(const bool&) { update(); }
void JxLoadingOverlay::onTextChanged(const JxString&)
{
    // A new caption in the same panel (a busy text's dots): only the caption repaints, and
    // the spinner's kept frames stay right.
    if (lastLayout_ && !stepSquare_.isEmpty()) {
        const JxLoadingOverlayLayout now = computeLayout_();
        // captionNow_ is empty until a caption has changed on its own; before that, the caption on
        // screen is the one the last full paint laid out.
        const JxRect was = captionNow_.isEmpty() ? captionArea_(*lastLayout_) : captionNow_;
        const JxRect will = captionArea_(now);
        // The short way needs the same panel, the same spinner square and a caption before and
        // after. It also needs both caption areas clear of the spinner's square, or the kept
        // frames would hold pieces of the old text. Anything else falls through to a full repaint.
        if (now.box == lastLayout_->box && now.spinner == lastLayout_->spinner && now.hasText == lastLayout_->hasText &&
            !JxRect::intersects(was, stepSquare_) && !JxRect::intersects(will, stepSquare_)) {
            // Stored before any repaint is asked for, because paintsOpaquely compares the area to
            // paint with the new caption's place.
            captionNow_ = will;
            // Nothing else changed, and the window keeps this text's caption over all the
            // old one covered: it is put back, and nothing paints.
            if (detail::intersectRect(was, will) == was && spinnerCache_ && onlyStepSinceLastPaint_() &&
                spinnerCache_->showCaption(nativeWindow().window, text_, shiftedCaption_(will))) {
                return;
            }
            // Both areas are needed: the first wipes the old text where the new one is narrower,
            // the second draws the new. Going through updateOwn_ counts them as the overlay's own
            // requests, so the spinner's frames stay usable.
            updateOwn_(was);
            updateOwn_(will);
            return;
        }
    }
    // The full repaint makes a new layout, so the place noted for a caption changed on its own no
    // longer holds.
    captionNow_ = {};
    update();
}
void JxLoadingOverlay::onOverlayColorChanged(const JxString&) { update(); }
void JxLoadingOverlay::onPanelColorChanged(const JxString&) { update(); }
void JxLoadingOverlay::onPanelBorderColorChanged(const JxString&) { update(); }
void JxLoadingOverlay::onPanelShadowColorChanged(const JxString&) { update(); }
void JxLoadingOverlay::onSpinnerColorChanged(const JxString&) { update(); }
void JxLoadingOverlay::onSpinnerTrailColorChanged(const JxString&) { update(); }
void JxLoadingOverlay::onSpinnerGlowColorChanged(const JxString&) { update(); }
void JxLoadingOverlay::onSpinnerStyleChanged(const JxString&) { update(); }
void JxLoadingOverlay::onTextColorChanged(const JxString&) { update(); }
void JxLoadingOverlay::onSpinnerSizeChanged(const int&) { update(); }
void JxLoadingOverlay::onSpinnerThicknessChanged(const int&) { update(); }
void JxLoadingOverlay::onSegmentCountChanged(const int&) { update(); }
void JxLoadingOverlay::onSegmentLengthChanged(const int&) { update(); }
void JxLoadingOverlay::onSpinnerSweepDegreesChanged(const int&) { update(); }
void JxLoadingOverlay::onAnimationStepChanged(const int&) { update(); }
void JxLoadingOverlay::onBoxWidthChanged(const int&) { update(); }
void JxLoadingOverlay::onBoxMinHeightChanged(const int&) { update(); }
void JxLoadingOverlay::onBoxPaddingChanged(const int&) { update(); }
void JxLoadingOverlay::onBoxSpacingChanged(const int&) { update(); }
void JxLoadingOverlay::onBoxRadiusChanged(const int&) { update(); }

// --- Showing, hiding, the parent -------------------------------------------------------------

void JxLoadingOverlay::showEvent(Event*)
{
    if (autoFillParent_) {
        fillParent_();
    }
    // Covers an overlay that was activated under a hidden ancestor: onActiveChanged could not
    // start the timer then, and it starts here once the overlay becomes visible.
    if (active_) {
        startAnimation_();
        if (blockInput_) {
            grabInput_();
        }
    }
}

void JxLoadingOverlay::hideEvent(Event*)
{
    // active_ stays as it is, so showing the overlay again resumes the animation and takes the
    // focus back.
    stopAnimation_();
    releaseInput_();
}

void JxLoadingOverlay::effectiveVisibilityChanged_(bool visible)
{
    // The handlers are called directly with a local event, so they must not keep its address.
    Event e(visible ? Event::Show : Event::Hide);
    if (visible) {
        showEvent(&e);
    } else {
        hideEvent(&e);
    }
}

void JxLoadingOverlay::resizeEvent(ResizeEvent* event)
{
    JxWidget::resizeEvent(event);
    update();
}

void JxLoadingOverlay::onParentChanged(JxObject* newParent)
{
    JxWidget::onParentChanged(newParent);
    // Another window's pixels, and another window's count of repaint requests.
    stepSquare_ = {};
    if (spinnerCache_) {
        spinnerCache_->dropComposed();
    }
    // A parent that is not a widget gives null here, which only ends the tracking of the old one.
    trackParent_(dynamic_cast<JxWidget*>(newParent));
    fillParent_();
}

void JxLoadingOverlay::fillParent_()
{
    JxWidget* parent = parentWidget();
    // The one test for all callers: without the property or a parent widget, the geometry is left
    // alone.
    if (!autoFillParent_ || parent == nullptr) {
        return;
    }
    // The origin is the parent's own top left corner, so the overlay covers the parent's whole
    // area.
    move(0, 0);
    resize(parent->width(), parent->height());
}

void JxLoadingOverlay::trackParent_(JxWidget* parent)
{
    // Returning for the same parent keeps a single connection; a second one would run fillParent_
    // twice for each resize.
    if (parent == trackedParent_.data()) {
        return;
    }
    untrackParent_();
    trackedParent_ = parent;
    if (parent != nullptr) {
        // The handler compares its captured parent with the one tracked now, so a resize reported
        // by a former parent does not change the overlay's size.
        JxObject::connect(parent, &JxWidget::resized, this, [this, parent](int, int) {
            if (trackedParent_.data() == parent) {
                fillParent_();
            }
        });
    }
}

void JxLoadingOverlay::untrackParent_()
{
    // Null when no parent is tracked; there is nothing to disconnect then.
    if (JxWidget* parent = trackedParent_.data()) {
        JxObject::disconnect(parent, this);
    }
    trackedParent_.clear();
}

// --- Input -------------------------------------------------------------------------------------

bool JxLoadingOverlay::blocking_() { return active_ && blockInput_ && isEffectivelyVisible(); }

void JxLoadingOverlay::grabInput_()
{
    if (!blockInput_) {
        return;
    }
    // Asked of the topmost widget, so that a focus held anywhere in the window is found and not
    // just one under the parent.
    JxWidget* held = farthestWidgetAncestor()->focusWidget();
    // A second grab finds the overlay itself holding the focus and must not record it: that would
    // lose the widget to return to. With no focus held, an earlier record stays.
    if (held != nullptr && held != this) {
        previousFocus_ = held;
    }
    setFocus(true);
}

void JxLoadingOverlay::releaseInput_()
{
    // If the focus has moved elsewhere meanwhile, there is nothing of the overlay's own to clear.
    if (focus()) {
        setFocus(false); // leaves the focus map and clears Focus with hook and signal
    }
    // Taken out and emptied before setFocus, whose hooks and signals may lead back here; a nested
    // or repeated call then finds nothing to restore.
    JxWidget* previous = previousFocus_.data();
    previousFocus_.clear();
    // A widget hidden in the meantime does not get the focus back.
    if (previous != nullptr && previous != this && previous->isEffectivelyVisible()) {
        previous->setFocus(true);
    }
}

// The pattern of the input handlers below: while blocking, the event is accepted and the base
// class does not see it. Blocking is worked out for each event, so a change of BlockInput or
// visibility counts from the next one. A null event goes to the base class.
void JxLoadingOverlay::mousePressEvent(MouseEvent* event)
{
    if (event != nullptr && blocking_()) {
        event->accept();
        return;
    }
    JxWidget::mousePressEvent(event);
}

void JxLoadingOverlay::mouseReleaseEvent(MouseEvent* event)
{
    if (event != nullptr && blocking_()) {
        event->accept();
        return;
    }
    JxWidget::mouseReleaseEvent(event);
}

void JxLoadingOverlay::mouseDoubleClickEvent(MouseEvent* event)
{
    if (event != nullptr && blocking_()) {
        event->accept();
        return;
    }
    JxWidget::mouseDoubleClickEvent(event);
}

void JxLoadingOverlay::mouseMoveEvent(MouseEvent* event)
{
    if (event != nullptr && blocking_()) {
        // The base handler is skipped, so hover is kept up here. The far edges are outside: at a
        // width of 180, x from 0 to 179 is inside and 180 is not.
        setHover(event->x() >= 0 && event->x() < width() && event->y() >= 0 && event->y() < height());
        event->accept(); // the cursor stays as it is
        return;
    }
    JxWidget::mouseMoveEvent(event);
}

void JxLoadingOverlay::keyPressEvent(KeyEvent* event)
{
    if (event != nullptr && blocking_()) {
        event->accept();
        return;
    }
    JxWidget::keyPressEvent(event);
}

void JxLoadingOverlay::keyReleaseEvent(KeyEvent* event)
{
    if (event != nullptr && blocking_()) {
        event->accept();
        return;
    }
    JxWidget::keyReleaseEvent(event);
}

void JxLoadingOverlay::wheelEvent(WheelEvent* event)
{
    if (event != nullptr && blocking_()) {
        event->accept();
        return;
    }
    JxWidget::wheelEvent(event);
}

// --- Animation -----------------------------------------------------------------------------

void JxLoadingOverlay::startAnimation_()
{
    // Callers may ask at any time; the timer starts only for an active overlay that can be seen.
    if (timer_ == nullptr || !active_ || !isEffectivelyVisible()) {
        return;
    }
    // A running timer keeps its beat and its pace; restarting it on each call would delay the next
    // frame.
    if (!timer_->isActive()) {
        framesATick_ = 1;
        timer_->setInterval(clampedInterval(animationInterval_));
        timer_->start();
    }
}

void JxLoadingOverlay::paceTimer_(int frames)
{
    // An unchanged pace must not restart the timer, as each tick asks for one.
    if (frames == framesATick_ || timer_ == nullptr) {
        return;
    }
    framesATick_ = frames;
    timer_->stop();
    // The limit applies to one frame, not to the product: an interval of 28 with 3 frames ticks
    // every 84 ms, and one of 1000 ticks every 3000 ms.
    timer_->setInterval(clampedInterval(animationInterval_) * frames);
    timer_->start();
}

void JxLoadingOverlay::stopAnimation_()
{
    if (timer_ != nullptr && timer_->isActive()) {
        timer_->stop();
    }
    // Without this, the first step of the next run could count as following a paint whose frames
    // are dropped below.
    animationTicked_ = false;
    if (spinnerCache_) {
        spinnerCache_->clear();
    }
}

void JxLoadingOverlay::advanceAnimation_()
{
    // Nothing shows the spinner: the timer stops, and the paint that showing the window
    // again brings starts it again.
    if (detail::isNativeWindowHidden(nativeWindow().window)) {
        stopAnimation_();
        return;
    }
    // The count and the square come from the last full paint while it holds: a step does
    // no style work.
    if (stepSquare_.isEmpty()) {
        // Reached when no full paint has left a square, or when a new parent emptied it. Count and
        // square are filled together, since the phase below is taken modulo stepCount_.
        stepCount_ = spinnerSegmentCount();
        const JxRect square = computeLayout_().spinner;
        const int reach = detail::overlaySpinnerReach(spinnerThickness());
        // Grown by the reach on all four sides: a 68 pixel square at 56, 30 with a reach of 10
        // becomes 88 by 88 at 46, 20.
        stepSquare_ = {square.x - reach, square.y - reach, square.width + 2 * reach, square.height + 2 * reach};
    }
    // The phase stays in 0..count - 1. With 12 segments and a step of 1, phase 11 goes to 0; a
    // phase of 20 left from a larger count is first reduced to 8 and then goes to 9. A step below
    // 1 counts as 1, and one above the count as the count.
    const int count = stepCount_;
    const int step = animationStep_ < 1 ? 1 : std::min(animationStep_, count);
    // The phase may come from a larger count: taken modulo before it grows.
    phase_ = static_cast<int>((static_cast<long long>(phase_ % count) + step) % count);
    // Must be set before the test below, which is false for an animation that has not ticked.
    animationTicked_ = true;
    if (!spinnerCache_) {
        spinnerCache_ = std::make_unique<detail::JxOverlaySpinnerCache>();
    }
    // Nothing else changed since the last paint: a frame the window keeps is put back as
    // it is, and nothing paints.
    void* window = nativeWindow().window;
    // phase_ has already moved on, so the frame asked for is the new one. If it is not kept, the
    // normal repaint at the end draws it.
    if (onlyStepSinceLastPaint_() && spinnerCache_->showComposed(window, phase_, composedSquare_)) {
        // The next kept frames too, where the window system can time them.
        int frames = 1;
        const int interval = clampedInterval(animationInterval_);
        while (frames < kFramesHandedOver) {
            // Held in a local until the frame is accepted, so that phase_ names the last frame
            // handed over. With 12 segments and phase 5 shown now, 6 and 7 are queued, phase_ ends
            // at 7, the timer waits three intervals and the next tick begins at 8.
            const int next = (phase_ + step) % count;
            // A refusal is no error: the timer just ticks for the frames handed over so far, down
            // to one.
            if (!spinnerCache_->showComposedAfter(window, next, composedSquare_, interval)) {
                break;
            }
            phase_ = next;
            ++frames;
        }
        paceTimer_(frames);
        return;
    }
    // A painted step covers one frame, so a timer slowed for queued frames has to return to one
    // interval.
    paceTimer_(1);
    // Only the spinner moves: its square and what its glow and pens reach past it.
    updateOwn_(stepSquare_);
}

void JxLoadingOverlay::updateOwn_(const JxRect& rect)
{
    void* window = nativeWindow().window;
    // Measures what update() really adds to the window's count and does not assume one request.
    // Nothing may be put between the two readings, or its requests would pass as the overlay's
    // own.
    const std::uint64_t before = detail::repaintRequests(window);
    update(rect);
    ownRequests_ += detail::repaintRequests(window) - before;
}

bool JxLoadingOverlay::onlyStepSinceLastPaint_()
{
    // If the last paint saw 40 requests and two steps added 2, a count of 42 means that nothing
    // else asked for a repaint. A request from any other widget makes it 43, and the kept pixels
    // are no longer used.
    return animationTicked_ && detail::repaintRequests(nativeWindow().window) == requestsSeen_ + ownRequests_;
}

JxRect JxLoadingOverlay::captionArea_(const JxLoadingOverlayLayout& layout) noexcept
{
    // Four pixels more on each side than the text's rectangle: 80 by 20 at 60, 110 becomes 88 by
    // 28 at 56, 106.
    return {layout.text.x - 4, layout.text.y - 4, layout.text.width + 8, layout.text.height + 8};
}

bool JxLoadingOverlay::paintsOpaquely(const JxRect& area)
{
    // Answering true means that what lies under the area need not be painted, so any doubt about
    // the kept pixels gives false.
    if (!active_ || !spinnerCache_ || stepSquare_.isEmpty() || !onlyStepSinceLastPaint_()) {
        return false;
    }
    // The intersection equals the area only when the area lies wholly inside the square. An area
    // that reaches past it is not covered by the kept frame, even by one pixel.
    if (detail::intersectRect(area, stepSquare_) == area) {
        return spinnerCache_->hasComposed(phase_, composedSquare_);
    }
    // The kept caption must match both the text and its place in device coordinates; a caption
    // kept for another text does not count.
    return !captionNow_.isEmpty() && detail::intersectRect(area, captionNow_) == area &&
           spinnerCache_->hasCaption(text_, shiftedCaption_(captionNow_));
}

} // namespace jx
