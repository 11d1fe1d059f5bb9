/*
 * Lays out and paints a strip that holds a message label on the left and permanent widgets on the
 * right. Changes to the message, the widget list or the size all end in layoutItems_, which places
 * the widgets from the right edge inward and gives the label what is left. A timed message runs on
 * one timer, made on first need, whose timeout calls clearMessage. Painting goes in a fixed order
 * on one painter: fill, top line, children.
 */
#include "core/gui/windows/JxStatusBar.h"

#include "core/gui/widgets/JxLabel.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>

namespace jx {
namespace {

constexpr const char* kStatusBarStyle = "\n            JxStatusBar {\n"
                                        "                background-color: rgba(0, 0, 0, 0);\n"
                                        "                border-color: rgb(218, 218, 218);\n"
                                        "                border-width: 0px;\n"
                                        "                border-radius: 0px;\n"
                                        "            }\n        ";

constexpr const char* kMessageStyle = "\n            JxLabel {\n"
                                      "                background-color: rgba(0,0,0,0);\n"
                                      "                border-width: 0px;\n"
                                      "                color: rgb(51, 65, 85);\n"
                                      "                font-size: 12px;\n"
                                      "            }\n        ";

constexpr JxColor kTopLine{218, 218, 218};

} // namespace

JxStatusBar::JxStatusBar(JxWidget* parent) : JxFrame(parent)
{
    resize(520, 26);
    setCursor(CursorType::Arrow);
    setFocusPolicy(FocusPolicyEnum::NoFocus);
    setFrameShape(kNoFrame);
    setStyleSheet(JxString(kStatusBarStyle));
    // Last, because the layout it ends with reads the size and the style sheet set above.
    ensureMessageLabel_();
}

JxStatusBar::~JxStatusBar() = default;

void JxStatusBar::ensureMessageLabel_()
{
    if (label_ != nullptr) {
        return;
    }
    label_ = new JxLabel(JxString(), this);
    label_->setStyleSheet(JxString(kMessageStyle));
    label_->setAlignment(DrawTextFormat::VCenter | DrawTextFormat::SingleLine); // 36
    layoutItems_();
}

void JxStatusBar::ensureMessageTimer_()
{
    if (timer_ != nullptr) {
        return;
    }
    // The interval of 0 is a placeholder: showMessage passes the real one to start. clearMessage
    // stops the timer, so one countdown clears the message once.
    timer_ = new JxTimer(0, this);
    JxObject::connect(timer_, &JxTimer::timeout, this, [this] { clearMessage(); });
}

void JxStatusBar::showMessage(const JxString& text, int timeoutMs)
{
    if (label_ != nullptr) {
        label_->setText(text);
        label_->update();
    }
    // The countdown belongs to the message it came with: a newer message never inherits
    // what is left of an older one.
    if (timer_ != nullptr) {
        timer_->stop();
    }
    if (timeoutMs > 0) {
        ensureMessageTimer_();
        timer_->start(timeoutMs);
    }
    layoutItems_();
}

void JxStatusBar::clearMessage()
{
    if (label_ != nullptr) {
        label_->setText(JxString());
    }
    if (timer_ != nullptr) {
        timer_->stop();
    }
    layoutItems_();
}

JxString JxStatusBar::currentMessage() const { return label_ != nullptr ? label_->text() : JxString(); }

void JxStatusBar::addPermanentWidget(JxWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    if (widget->parent() == nullptr) {
        widget->setParent(this);
    }
    permanent_.emplace_back(widget);
    layoutItems_();
}

// With size 520 x 26, margin 4, border 0 and spacing 6, items start at 4 and are 18 high. A widget
// hinting a width of 50 goes to x 466 (516 - 50), right becomes 460, and the label gets 456 pixels
// from x 4.
void JxStatusBar::layoutItems_()
{
    int border = 1;
    if (!effectiveStyleSheet().rules().empty()) {
        const JxResolvedStyle& s = resolvedStyle_(-1);
        // Without any style rules the border counts as 1. With rules, an explicit none gives 0, a
        // given width is used but not below 0, and otherwise it is 1 again.
        border = s.borderNone ? 0 : (s.hasBorderWidth ? std::max(0, s.borderWidth) : 1);
    }
    // Sizes are clamped by the geometry setters; the sums run in 64 bits all the same.
    const long long inset = static_cast<long long>(margin_) + border;
    const int d = static_cast<int>(std::min<long long>(inset, 2147483647LL));
    const int ch = static_cast<int>(std::max<long long>(0, height() - 2 * inset));
    long long right = static_cast<long long>(width()) - margin_ - border;
    // Backwards from the right edge, so the widgets read left to right in the order they were
    // added.
    for (auto it = permanent_.rbegin(); it != permanent_.rend(); ++it) {
        JxWidget* w = it->data();
        if (w == nullptr) {
            continue; // deleted elsewhere
        }
        // A widget with a tiny or empty hint still gets 24 pixels.
        const int extent = std::max(24, w->sizeHint().width);
        right -= extent;
        w->move(static_cast<int>(std::clamp<long long>(right, -2147483647LL - 1, 2147483647LL)), d);
        w->resize(extent, ch);
        right -= spacing_;
    }
    if (label_ != nullptr) {
        label_->move(d, d);
        // When the widgets need the whole strip, right - d turns negative and the label shrinks to
        // width 0.
        label_->resize(static_cast<int>(std::clamp<long long>(right - d, 0, 2147483647LL)), ch);
    }
    update();
}

void JxStatusBar::resizeEvent(ResizeEvent* event)
{
    JxWidget::resizeEvent(event);
    layoutItems_();
}

void JxStatusBar::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    // The default sheet names a clear background, so only a program's fill shows.
    JxColor background;
    float alpha = 0;
    bool shown = true;
    if (styleBackground(styleStateMask_(), background, alpha, shown) && shown && alpha > 0) {
        target.painter->fillRect({0, 0, width(), height()}, background, background, 0);
    }
    // Drawn after the fill, which would otherwise cover it.
    target.painter->drawLine(0, 0, width(), 0, kTopLine, 1);
    // The children must draw on the painter used above. When that is not the event's own painter,
    // or the area differs, they get a new event that carries both.
    if (target.painter == event->painter() && target.area == event->rect()) {
        paintChildren_(event);
    } else {
        PaintEvent inner(target.painter, target.area);
        paintChildren_(&inner);
    }
    // Only after the children, since they draw on the same painter.
    target.painter->finish();
}

} // namespace jx
