// JxAbstractLayout.h: what every layout shares: margins, spacing, the widget whose area
// it manages, the pass that runs when that area changed, and the size policies.
//   auto* box = new JxVerticalLayout(nullptr);
//   box->addWidget(label, 0, -1);
//   window->setLayout(box);                        // adopts label; resizes drive passes
// GUI thread only; nothing here suspends.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/widgets/JxLayoutItem.h"
#include "core/object/JxObject.h"
#include "core/object/JxPointer.h"

#include <functional>

namespace jx {

class JxWidget;

class JxAbstractLayout : public JxObject {
    JX_OBJECT(JxAbstractLayout, JxObject)

public:
    // The widget becomes the object parent and the managed widget; null installs later
    // through JxWidget::setLayout.
    explicit JxAbstractLayout(JxWidget* parent);

    virtual JxSize sizeHint() const { return {}; }
    virtual JxSize minimumSize() const { return {}; }
    // Calls fn once for every item that has a widget, in item order.
    virtual void forEachWidget(const std::function<void(JxWidget*)>& fn) const { (void)fn; }
    // The layout pass over the content rectangle.
    virtual void setGeometry(const JxRect& content) = 0;

    // Runs a pass when the layout changed or the widget's size did, and the content area
    // (the widget's rect less the margins) is not empty.
    void activate();
    // The next activate runs a pass.
    void invalidate() noexcept { dirty_ = true; }

    int spacing() const noexcept { return spacing_; }
    void setSpacing(int spacing);
    void setContentsMargins(int margin);
    // Stored as given.
    void setContentsMargins(int left, int top, int right, int bottom);
    int leftMargin() const noexcept { return left_; }
    int topMargin() const noexcept { return top_; }
    int rightMargin() const noexcept { return right_; }
    int bottomMargin() const noexcept { return bottom_; }

    // Null once that widget is destroyed.
    JxWidget* parentWidget() const noexcept;
    // The content rectangle of the last pass; width and height -1 before the first.
    const JxRect& lastGeometry() const noexcept { return lastGeometry_; }
    bool isDirty() const noexcept { return dirty_; }

    enum class Axis { Horizontal, Vertical };

    // By exact class name; (Preferred, Preferred) for other names.
    static JxSizePolicyPair defaultSizePolicyForClass(const JxString& className);
    // The class default, each side replaced by the text of a "HorizontalPolicy" or
    // "VerticalPolicy" property. A property that holds no text keeps the default.
    static JxSizePolicyPair sizePolicyForWidget(const JxWidget* widget);
    // One side of the pair, reading only that side's property (a pass needs one side
    // per item, most of the time).
    static int sizePolicyForWidget(const JxWidget* widget, Axis axis);
    // A spacer's own pair, a widget item's widget's, else (Preferred, Preferred).
    static JxSizePolicyPair itemSizePolicy(JxLayoutItem* item);
    static int itemSizePolicy(JxLayoutItem* item, Axis axis);
    // Values without a name of their own, 5 included, are "Preferred".
    static JxString sizePolicyName(int policy);
    // Trimmed, the part after the last colon; an unknown name is Minimum.
    static int parseSizePolicy(const JxString& text);

protected:
    // Marks the layout dirty and runs activate: every change ends so.
    void changed_();
    // Moves a widget the layout takes to the managed widget, when there is one and it is
    // not already the widget's parent.
    void reparentToManagedWidget_(JxWidget* widget) const;
    // Sizes are summed in 64 bits: a maximum of 2147483647 plus anything wraps an int.
    static int clampToInt_(long long v) noexcept
    {
        return v < -2147483647LL - 1 ? -2147483647 - 1 : v > 2147483647LL ? 2147483647 : static_cast<int>(v);
    }

private:
    friend class JxWidget;

    // Called by JxWidget::setLayout with the widget that installs this layout (or null
    // when it lets it go).
    void setParentWidget_(JxWidget* widget);

    // Guarded: a layout moved away from its widget with setParent outlives it.
    JxPointer<JxWidget> parentWidget_;
    int spacing_ = 8;
    int left_ = 8;
    int top_ = 8;
    int right_ = 8;
    int bottom_ = 8;
    JxRect lastGeometry_{0, 0, -1, -1};
    bool dirty_ = true;
};

} // namespace jx
