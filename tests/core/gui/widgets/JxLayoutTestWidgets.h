// Test widgets and items with the hints a layout case needs, and a pass counter.
#pragma once
#include "core/gui/widgets/JxAbstractLayout.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/types/JxAny.h"

#include <ostream>
#include <utility>

namespace jx::test {

// A widget whose hint and minimum are set by the test; className as given, so that the
// per-class policy defaults apply.
class HintWidget : public JxWidget {
public:
    HintWidget(JxSize hint, JxSize minimum, JxObject* parent = nullptr, JxString name = "HintWidget")
        : JxWidget(parent), hint_(hint), minimum_(minimum), name_(std::move(name))
    {
    }
    JxString className() const override { return name_; }
    JxSize sizeHint() const override { return hint_; }
    JxSize minimumSizeHint() const override { return minimum_; }

private:
    JxSize hint_;
    JxSize minimum_;
    JxString name_;
};

// An item of any extents, including ones no widget would report.
class SizedItem : public JxLayoutItem {
public:
    SizedItem(JxSize hint, JxSize minimum) : hint_(hint), minimum_(minimum) {}
    int expandingDirections() const override { return 0; }
    JxRect geometry() const override { return geometry_; }
    bool isEmpty() const override { return false; }
    JxSize maximumSize() const override { return {2147483647, 2147483647}; }
    JxSize minimumSize() const override { return minimum_; }
    void setGeometry(const JxRect& rect) override { geometry_ = rect; }
    JxSize sizeHint() const override { return hint_; }

private:
    JxSize hint_;
    JxSize minimum_;
    JxRect geometry_;
};

// Counts passes and keeps the content rectangle of the last one.
class CountingLayout : public JxAbstractLayout {
public:
    explicit CountingLayout(JxWidget* parent = nullptr) : JxAbstractLayout(parent) {}
    void setGeometry(const JxRect& content) override
    {
        ++passes;
        last = content;
    }
    int passes = 0;
    JxRect last;
};

} // namespace jx::test

namespace jx {
// Readable failures for the geometry types.
inline void PrintTo(const JxRect& r, std::ostream* os)
{
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
inline void PrintTo(const JxSize& s, std::ostream* os) { *os << "(" << s.width << " x " << s.height << ")"; }
} // namespace jx
