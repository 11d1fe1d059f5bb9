// The widget's side of style sheets: composing its texts, the cascade over its ancestors,
// its state bits and class chain, the resolved style cache and the style getters.
#include "core/gui/widgets/JxWidget.h"

#include "core/gui/paint/JxGuiSupport.h"
#include "core/types/JxAny.h"

#include <algorithm>

namespace jx {

namespace {

// A property that does not exist counts as false.
bool boolProperty(const JxObject& object, std::string_view name)
{
    return object.hasProperty(name) && boolFromAny(object.property(name));
}

} // namespace

// Replaces the sheet's content; empty text leaves it empty. A '{' anywhere means full rules.
// Without one, on a widget whose className() is "JxWidget", "color: red" is parsed as "JxWidget {
// color: red }".
void JxWidget::composeSheet_(const JxString& text, JxStyleSheet& sheet)
{
    sheet.clear();
    if (text.empty()) {
        return;
    }
    if (text.find('{') == JxString::npos) {
        // A bare list of declarations styles the widget's own class (and so, through the
        // cascade, every descendant of that class).
        sheet.parse(JxString("%1 { %2 }").arg(className()).arg(text));
        return;
    }
    sheet.parse(text);
}

void JxWidget::setDefaultStyleSheet(const JxString& text)
{
    // The same text again costs neither a parse nor a restyle of the whole subtree.
    if (text == defaultStyleText_) {
        return;
    }
    defaultStyleText_ = text;
    composeSheet_(defaultStyleText_, defaultSheet_);
    restyle_();
}

void JxWidget::onStyleSheetChanged(const JxString&)
{
    composeSheet_(styleSheet_, ownSheet_);
    restyle_();
}

// Goes through the whole subtree because each descendant merges this widget's sheets into its own.
// It only sets flags; the work is done when a getter next asks.
void JxWidget::invalidateStyle_(bool repaint)
{
    effectiveSheetStale_ = true;
    styleStale_ = true;
    resolvedCache_.valid = false;
    if (repaint) {
        update();
    }
    for (JxWidget* child : childWidgets()) {
        child->invalidateStyle_(repaint);
    }
}

void JxWidget::markStyleStale_() { invalidateStyle_(false); }
void JxWidget::restyle_() { invalidateStyle_(true); }

// Merges in two passes, each from the root down to this widget: first the default sheets, then the
// own sheets. Every own sheet, an ancestor's included, thus comes after every default sheet.
const JxStyleSheet& JxWidget::effectiveStyleSheet()
{
    if (!effectiveSheetStale_) {
        return effectiveSheet_;
    }
    effectiveSheet_.clear();
    std::vector<JxWidget*> chain;
    for (JxWidget* w = this; w != nullptr; w = w->parentWidget_) {
        chain.push_back(w);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        effectiveSheet_.merge((*it)->defaultSheet_);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        effectiveSheet_.merge((*it)->ownSheet_);
    }
    effectiveSheetStale_ = false;
    // Counts rebuilds, not invalidations: three restyles before the next read add 1.
    ++effectiveSheetRevision_;
    return effectiveSheet_;
}

// Cached per dynamic type, because during construction typeid(*this) names the base class being
// built. A chain stored then is rebuilt on the first call that sees the finished type.
const std::vector<JxString>& JxWidget::styleClassChain_()
{
    if (classChainType_ != &typeid(*this)) {
        // classHierarchy lists the root class first; selectors want the most derived first.
        std::vector<JxString> hierarchy = classHierarchy();
        classChain_.assign(hierarchy.rbegin(), hierarchy.rend());
        const JxString widget("JxWidget");
        // Makes sure rules for JxWidget are looked up for every widget, even if its hierarchy does
        // not list that name.
        if (std::find(classChain_.begin(), classChain_.end(), widget) == classChain_.end()) {
            classChain_.push_back(widget);
        }
        classChainType_ = &typeid(*this);
    }
    return classChain_;
}

// The bits combine, so a hovered widget with the focus gives kStyleHover | kStyleFocus. The
// disabled bit comes from enable_ alone, not from isEffectivelyEnabled().
int JxWidget::styleStateMask_() const
{
    int mask = 0;
    if (hover_) {
        mask |= kStyleHover;
    }
    if (boolProperty(*this, "Pressed")) {
        mask |= kStylePressed;
    }
    if (!enable_) {
        mask |= kStyleDisabled;
    }
    if (focus_) {
        mask |= kStyleFocus;
    }
    if (boolProperty(*this, "Checked")) {
        mask |= kStyleChecked;
    }
    return mask;
}

JxString JxWidget::styleValue_(const JxStyleSheet* sheet, const JxString& property, int state)
{
    if (sheet == nullptr) {
        return {};
    }
    // A negative state stands for the widget's current state bits, here and in the getters below.
    return sheet->value(styleClassChain_(), objectName(), state < 0 ? styleStateMask_() : state, property);
}

bool JxWidget::hasStyleValue(const JxStyleSheet* sheet, int state, const JxString& property)
{
    return !styleValue_(sheet, property, state).empty();
}

// The cache holds one entry, keyed by state, font and object name; sheet changes reach it through
// the stale flags. Asking for another state overwrites the entry, and with it what an earlier
// returned reference shows.
const JxResolvedStyle& JxWidget::resolvedStyle_(int state)
{
    if (state < 0) {
        state = styleStateMask_();
    }
    const JxStyleSheet& sheet = effectiveStyleSheet();
    if (resolvedCache_.valid && !styleStale_ && resolvedCache_.state == state && resolvedCache_.keyFont == font_ &&
        resolvedCache_.keyObjectName == objectName()) {
        return resolvedCache_;
    }
    resolvedCache_ = detail::resolveBoxStyle(sheet, styleClassChain_(), objectName(), state, font_);
    styleStale_ = false;
    return resolvedCache_;
}

// On false the three outputs keep the caller's values.
bool JxWidget::styleBackground(int state, JxColor& color, float& alpha, bool& visible)
{
    const JxResolvedStyle& s = resolvedStyle_(state);
    if (!s.hasBackground) {
        return false;
    }
    color = s.background, alpha = s.backgroundAlpha, visible = s.backgroundVisible;
    return true;
}

// Writes only the parts the style sets, so the caller can fill in defaults beforehand. Returns
// whether any part was set.
bool JxWidget::styleBorder(int state, JxColor& color, int& width, int& radius)
{
    const JxResolvedStyle& s = resolvedStyle_(state);
    bool any = false;
    if (s.hasBorderColor) {
        color = s.borderColor, any = true;
    }
    if (s.hasBorderWidth) {
        width = s.borderWidth, any = true;
    }
    // Tested after the width so that it wins: a style with width 3 and borderNone gives 0.
    if (s.borderNone) {
        width = 0, any = true;
    }
    if (s.hasRadius) {
        radius = s.radius, any = true;
    }
    return any;
}

void JxWidget::styleCornerRadii(int state, int& topLeft, int& topRight, int& bottomRight, int& bottomLeft)
{
    const JxResolvedStyle& s = resolvedStyle_(state);
    if (s.hasTopLeftRadius) {
        topLeft = s.topLeftRadius;
    }
    if (s.hasTopRightRadius) {
        topRight = s.topRightRadius;
    }
    if (s.hasBottomRightRadius) {
        bottomRight = s.bottomRightRadius;
    }
    if (s.hasBottomLeftRadius) {
        bottomLeft = s.bottomLeftRadius;
    }
}

JxColor JxWidget::styleTextColor(int state, const JxColor& fallback)
{
    const JxResolvedStyle& s = resolvedStyle_(state);
    return s.hasTextColor ? s.textColor : fallback;
}

JxPadding JxWidget::stylePadding(int state) { return resolvedStyle_(state).padding; }

JxFont JxWidget::styleFont(int state) { return JxFont(resolvedStyle_(state).font); }

JxString JxWidget::styleBoxShadow(int state) { return resolvedStyle_(state).boxShadow; }

bool JxWidget::hasStateStyle(int state, const JxString& property)
{
    if (property == "background-color") {
        return resolvedStyle_(state).backgroundStateSpecific;
    }
    // resolvedStyle_() turns a negative state into the current one itself; the sheet is asked
    // directly here, so it must be done first.
    if (state < 0) {
        state = styleStateMask_();
    }
    return effectiveStyleSheet().valueIsStateSpecific(styleClassChain_(), objectName(), state, property);
}

// Looks up by class alone, without object name or state. The most derived class with a non-empty
// value wins; an empty value counts as unset and the search goes on.
JxString JxWidget::styleSheetProperty(const JxString& name)
{
    if (name.empty()) {
        return {};
    }
    const JxStyleSheet& sheet = effectiveStyleSheet();
    for (const JxString& cls : styleClassChain_()) {
        JxString v = sheet.property(cls, name);
        if (!v.empty()) {
            return v;
        }
    }
    return {};
}

JxString JxWidget::styleSheetSubControlProperty(const JxString& subControl, const JxString& name)
{
    if (name.empty()) {
        return {};
    }
    const JxStyleSheet& sheet = effectiveStyleSheet();
    for (const JxString& cls : styleClassChain_()) {
        // For class "JxWidget" and sub-control "indicator" this builds "JxWidget::indicator".
        JxString selector = cls;
        selector += "::";
        selector += subControl;
        JxString v = sheet.property(selector, name);
        if (!v.empty()) {
            return v;
        }
    }
    return {};
}

} // namespace jx
