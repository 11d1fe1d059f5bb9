/*
 * Places a layout in its parent's rectangle less the margins, and works out which size policy
 * applies to a widget or layout item. Setters go through changed_, which marks the layout dirty
 * and calls activate at once; activate passes the content rectangle to setGeometry only if
 * something relevant changed. Policies start from a default by class name, which a widget's text
 * properties can replace through parseSizePolicy. The policy functions are independent of the
 * layout's geometry state.
 */
#include "core/gui/widgets/JxAbstractLayout.h"

#include "core/gui/widgets/JxWidget.h"
#include "core/types/JxAny.h"
#include "core/types/JxTypeName.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace jx {

JxAbstractLayout::JxAbstractLayout(JxWidget* parent) : JxObject(parent), parentWidget_(parent) {}

JxWidget* JxAbstractLayout::parentWidget() const noexcept
{
    return parentWidget_.data();
}

void JxAbstractLayout::setParentWidget_(JxWidget* widget)
{
    parentWidget_ = widget;
}

void JxAbstractLayout::activate()
{
    JxWidget* widget = parentWidget_.data();
    if (widget == nullptr) {
        return;
    }
    const JxRect r = widget->rect();
    // 64 bits: negative margins from the four-value setter may push an extent past int.
    const auto extent = [](long long size, long long a, long long b) {
        return static_cast<int>(std::clamp<long long>(size - a - b, 0, 2147483647));
    };
    const JxRect content{static_cast<int>(std::clamp<long long>(static_cast<long long>(r.x) + left_, INT_MIN, INT_MAX)),
                         static_cast<int>(std::clamp<long long>(static_cast<long long>(r.y) + top_, INT_MIN, INT_MAX)),
                         extent(r.width, left_, right_), extent(r.height, top_, bottom_)};
    // Returns with dirty_ untouched, so a change made while there is no room is laid out by a
    // later activate that finds some.
    if (content.width < 1 || content.height < 1) {
        return;
    }
    // Only the size is compared. A new origin alone does not lay out again, so margin changes
    // depend on changed_ setting dirty_.
    if (!dirty_ && content.width == lastGeometry_.width && content.height == lastGeometry_.height) {
        return;
    }
    // Flag and geometry are stored before the call: should setGeometry lead back here with the
    // same size, the test above ends the recursion.
    dirty_ = false;
    lastGeometry_ = content;
    setGeometry(content);
}

void JxAbstractLayout::changed_()
{
    // Set first, as activate would otherwise return early when the content size is unchanged, for
    // example after a new spacing.
    dirty_ = true;
    activate();
}

void JxAbstractLayout::setSpacing(int spacing)
{
    spacing_ = std::max(spacing, 0);
    changed_();
}

void JxAbstractLayout::setContentsMargins(int margin)
{
    const int m = std::max(margin, 0);
    left_ = top_ = right_ = bottom_ = m;
    changed_();
}

void JxAbstractLayout::setContentsMargins(int left, int top, int right, int bottom)
{
    // Taken as given, unlike the single-value overload, which raises negatives to 0. Left and
    // right of -5 widen a content of 100 to 110 and start it 5 further left.
    left_ = left, top_ = top, right_ = right, bottom_ = bottom;
    changed_();
}

void JxAbstractLayout::reparentToManagedWidget_(JxWidget* widget) const
{
    JxWidget* owner = parentWidget_.data();
    // Leaves alone a widget that already has this parent, and the owner itself, which must not
    // become its own child.
    if (owner != nullptr && widget != nullptr && widget != owner && widget->parent() != owner) {
        widget->setParent(owner);
    }
}

// --- Size policies -------------------------------------------------------------------------

JxSizePolicyPair JxAbstractLayout::defaultSizePolicyForClass(const JxString& className)
{
    using P = JxSizePolicy;
    // Every listed name starts so; most widgets are ruled out by one compare.
    if (className.size() < 9 || className[0] != 'J' || className[1] != 'x') {
        return {P::Preferred, P::Preferred};
    }
    if (className == "JxPushButton" || className == "JxCheckBox") {
        return {P::Minimum, P::Fixed};
    }
    if (className == "JxLineEdit") {
        return {P::Expanding, P::Fixed};
    }
    if (className == "JxComboBox" || className == "JxSpinBox") {
        return {P::Preferred, P::Fixed};
    }
    if (className == "JxTabWidget" || className == "JxTextEdit" || className == "JxPlainTextEdit") {
        return {P::Expanding, P::Expanding};
    }
    return {P::Preferred, P::Preferred};
}

namespace {

// The policy named by a text property, or fallback when the widget has none or it holds
// another type: the layout runs inside resize handling, where a throw would escape.
int policyFromProperty(const JxWidget* widget, std::string_view name, int fallback)
{
    if (!widget->hasProperty(name)) {
        return fallback;
    }
    const JxAny value = widget->property(name);
    // Checked before get, which is asked for a JxString only when the value holds one.
    if (value.typeName() != detail::typeName<JxString>()) {
        return fallback;
    }
    // Text that names no policy yields Minimum from the parser, not fallback.
    return JxAbstractLayout::parseSizePolicy(value.get<JxString>());
}

std::string_view trimBlanks(std::string_view s)
{
    constexpr std::string_view kBlanks = " \t\n\r";
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // A character that is not blank exists here, so the search from the end succeeds. For "
    // Fixed\n" first is 1 and the last is 5, giving 5 characters.
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

JxSizePolicyPair JxAbstractLayout::sizePolicyForWidget(const JxWidget* widget)
{
    if (widget == nullptr) {
        return {};
    }
    JxSizePolicyPair pair = defaultSizePolicyForClass(widget->className());
    // Each axis is replaced on its own; one without a usable property keeps the class default.
    pair.horizontal = policyFromProperty(widget, "HorizontalPolicy", pair.horizontal);
    pair.vertical = policyFromProperty(widget, "VerticalPolicy", pair.vertical);
    return pair;
}

int JxAbstractLayout::sizePolicyForWidget(const JxWidget* widget, Axis axis)
{
    if (widget == nullptr) {
        return JxSizePolicy::Preferred;
    }
    const JxSizePolicyPair pair = defaultSizePolicyForClass(widget->className());
    // Looks up only the property of the axis asked for, with the same result as that half of the
    // pair.
    return axis == Axis::Horizontal ? policyFromProperty(widget, "HorizontalPolicy", pair.horizontal)
                                    : policyFromProperty(widget, "VerticalPolicy", pair.vertical);
}

int JxAbstractLayout::itemSizePolicy(JxLayoutItem* item, Axis axis)
{
    if (item == nullptr) {
        return JxSizePolicy::Preferred;
    }
    // A spacer carries its own policy and is asked before the widget. An item with neither counts
    // as Preferred.
    if (JxSpacerItem* spacer = item->spacerItem()) {
        const JxSizePolicyPair pair = spacer->sizePolicy();
        return axis == Axis::Horizontal ? pair.horizontal : pair.vertical;
    }
    if (JxWidget* w = item->widget()) {
        return sizePolicyForWidget(w, axis);
    }
    return JxSizePolicy::Preferred;
}

JxSizePolicyPair JxAbstractLayout::itemSizePolicy(JxLayoutItem* item)
{
    if (item == nullptr) {
        return {};
    }
    if (JxSpacerItem* spacer = item->spacerItem()) {
        return spacer->sizePolicy();
    }
    if (JxWidget* w = item->widget()) {
        return sizePolicyForWidget(w);
    }
    return {};
}

JxString JxAbstractLayout::sizePolicyName(int policy)
{
    switch (policy) {
    case JxSizePolicy::Fixed: return "Fixed";
    case JxSizePolicy::Minimum: return "Minimum";
    case JxSizePolicy::MinimumExpanding: return "MinimumExpanding";
    case JxSizePolicy::Maximum: return "Maximum";
    case JxSizePolicy::Expanding: return "Expanding";
    case JxSizePolicy::Ignored: return "Ignored";
    // A value outside the enumerated ones reads as "Preferred", whereas parseSizePolicy turns
    // unknown text into Minimum.
    default: return "Preferred";
    }
}

int JxAbstractLayout::parseSizePolicy(const JxString& text)
{
    std::string_view name = trimBlanks(text);
    // Keeps what follows the last colon, so "JxSizePolicy::Expanding" and "Expanding" mean the
    // same. Nothing after the colon leaves an empty name, which ends as Minimum.
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
        name = trimBlanks(name.substr(colon + 1));
    }
    struct Named {
        std::string_view name;
        int value;
    };
    static constexpr Named kNames[] = {
        {"Fixed", JxSizePolicy::Fixed},         {"Minimum", JxSizePolicy::Minimum},
        {"Maximum", JxSizePolicy::Maximum},     {"Preferred", JxSizePolicy::Preferred},
        {"MinimumExpanding", JxSizePolicy::MinimumExpanding}, {"Expanding", JxSizePolicy::Expanding},
        {"Ignored", JxSizePolicy::Ignored},
    };
    // Whole names are compared, with case, so "Minimum" cannot match "MinimumExpanding" whatever
    // the table's order, and "fixed" matches nothing.
    for (const Named& n : kNames) {
        if (name == n.name) {
            return n.value;
        }
    }
    return JxSizePolicy::Minimum;
}

} // namespace jx
