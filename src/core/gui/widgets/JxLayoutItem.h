// JxLayoutItem.h: what a layout arranges, and how an item may grow or shrink.
//   auto* gap = new JxSpacerItem(20, 10, JxSizePolicy::Fixed, JxSizePolicy::Expanding);
//   box->insertItem(0, gap, 0, -1);               // the layout owns the item
// GUI thread only; nothing here suspends.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/object/JxPointer.h"

namespace jx {

class JxAbstractLayout;
class JxSpacerItem;
class JxWidget;

// A size policy is an int made of these flags; the named values are the usual sets.
struct JxSizePolicy {
    enum Flag : int {
        GrowFlag = 1,   // may become larger than its hint
        ExpandFlag = 2, // wants extra space
        ShrinkFlag = 4, // may become smaller than its hint
        IgnoreFlag = 8, // its hint is ignored
    };
    enum Policy : int {
        Fixed = 0,
        Minimum = GrowFlag,
        MinimumExpanding = GrowFlag | ExpandFlag,
        Maximum = ShrinkFlag,
        Preferred = GrowFlag | ShrinkFlag,
        Expanding = GrowFlag | ShrinkFlag | ExpandFlag,
        Ignored = GrowFlag | ShrinkFlag | IgnoreFlag,
    };
};

// A widget's policies, always handled together.
struct JxSizePolicyPair {
    int horizontal = JxSizePolicy::Preferred;
    int vertical = JxSizePolicy::Preferred;
    friend bool operator==(const JxSizePolicyPair&, const JxSizePolicyPair&) = default;
};

class JxLayoutItem {
public:
    virtual ~JxLayoutItem() = default;
    // Bit 1 horizontal, bit 2 vertical. Offered to callers; no layout reads it.
    virtual int expandingDirections() const = 0;
    // The rectangle last given to setGeometry.
    virtual JxRect geometry() const = 0;
    virtual bool isEmpty() const = 0;
    virtual JxAbstractLayout* layout() { return nullptr; }
    virtual JxSize maximumSize() const = 0;
    virtual JxSize minimumSize() const = 0;
    virtual void setGeometry(const JxRect& rect) = 0;
    virtual JxSize sizeHint() const = 0;
    virtual JxSpacerItem* spacerItem() { return nullptr; }
    virtual JxWidget* widget() const { return nullptr; }
};

// One widget, not owned. A widget destroyed while the item lives reads as no widget,
// so a later pass neither sizes nor places it.
class JxWidgetItem : public JxLayoutItem {
public:
    explicit JxWidgetItem(JxWidget* widget);

    int expandingDirections() const override { return 0; }
    JxRect geometry() const override { return geometry_; }
    bool isEmpty() const override { return widget() == nullptr; }
    JxSize maximumSize() const override { return {2147483647, 2147483647}; }
    // The widget's minimumSizeHint; (0, 0) without a widget.
    JxSize minimumSize() const override;
    // Stores the rectangle, then places the widget there, relative to its parent.
    void setGeometry(const JxRect& rect) override;
    JxSize sizeHint() const override;
    JxWidget* widget() const override { return widget_.data(); }

private:
    JxPointer<JxWidget> widget_;
    JxRect geometry_;
};

// Empty space of a given extent and policies.
class JxSpacerItem : public JxLayoutItem {
public:
    // A negative extent is stored as 0.
    JxSpacerItem(int width, int height, int horizontalPolicy, int verticalPolicy);

    int expandingDirections() const override;
    JxRect geometry() const override { return geometry_; }
    bool isEmpty() const override { return true; }
    // Per axis: the extent under Fixed, Maximum; else 2147483647.
    JxSize maximumSize() const override;
    // Per axis: the extent under Fixed, Minimum, MinimumExpanding; else 0.
    JxSize minimumSize() const override;
    void setGeometry(const JxRect& rect) override { geometry_ = rect; }
    JxSize sizeHint() const override { return {width_, height_}; }
    JxSpacerItem* spacerItem() override { return this; }

    JxSizePolicyPair sizePolicy() const noexcept { return {horizontalPolicy_, verticalPolicy_}; }

private:
    int width_;
    int height_;
    int horizontalPolicy_;
    int verticalPolicy_;
    JxRect geometry_;
};

} // namespace jx
