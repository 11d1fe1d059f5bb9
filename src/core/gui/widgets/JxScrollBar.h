// JxScrollBar.h: a rounded track with a rounded thumb for an integer value between a
// minimum and a maximum; dragged by its thumb, paged by track clicks, stepped by the wheel.
//   auto* bar = new JxScrollBar(1, view);            // vertical
//   bar->setRange(0, contentHeight - viewportHeight); bar->setPageStep(viewportHeight);
// GUI thread only; nothing here suspends. Disabled, it gets no input (the widget routing
// consumes it) and paints in its disabled colours. Ranges up to the whole of int work:
// every difference and product is taken in 64 bits or wider.
#pragma once
#include "core/gui/widgets/JxWidget.h"

namespace jx {

class JxScrollBar : public JxWidget {
    JX_OBJECT(JxScrollBar, JxWidget)

public:
    static constexpr int kHorizontal = 0;
    static constexpr int kVertical = 1;

    // 14 x 180 (vertical) or 180 x 14, hand cursor, no focus, a transparent borderless
    // own sheet, range 0..100, page 10, single step 1.
    explicit JxScrollBar(int orientation = kVertical, JxObject* parent = nullptr);

    int orientation() const noexcept { return orientation_; }
    int minimum() const noexcept { return minimum_; }
    int maximum() const noexcept { return maximum_; }
    int value() const noexcept { return value_; }
    int pageStep() const noexcept { return pageStep_; }
    int singleStep() const noexcept { return singleStep_; }
    bool isDragging() const noexcept { return dragging_; }

    // Clamped into the range; a change emits "valueChanged" and repaints.
    void setValue(int value);
    // Takes the ends in either order; clamps the value; always emits "rangeChanged".
    void setRange(int a, int b);
    // Below 1 becomes 0.
    void setPageStep(int step);
    // Below 1 becomes 1; no repaint.
    void setSingleStep(int step);

    void valueChanged(int value);
    void rangeChanged(int minimum, int maximum);
    void sliderPressed(int value);
    void sliderMoved(int value);
    void sliderReleased(int value);

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void wheelEvent(WheelEvent* event) override;

private:
    friend struct JxScrollBarTestAccess;

    // Geometry of a widget rectangle (normally (0, 0, width, height)).
    JxRect trackRect_(const JxRect& rect);
    int thumbLength_(int trackLength);
    JxRect thumbRect_(const JxRect& rect);

    void setValueFromPosition_(int x, int y);
    // The range in 64 bits: maximum - minimum.
    long long range_() const noexcept { return static_cast<long long>(maximum_) - minimum_; }
    int styleInt_(const char* key, int fallback, int lo, int hi);
    JxColor styleColor_(const char* key, const JxColor& fallback);

    int orientation_ = kVertical;
    int minimum_ = 0;
    int maximum_ = 100;
    int value_ = 0;
    int pageStep_ = 10;
    int singleStep_ = 1;
    bool dragging_ = false;
    int dragOffset_ = 0;
};

} // namespace jx
