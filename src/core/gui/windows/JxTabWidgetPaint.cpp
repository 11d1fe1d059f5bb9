// JxTabWidget's painting: two shadow layers, the surface and the pane border, the current
// page, then the bar in the current style with hover and selection marks, close buttons
// and scroll buttons. The style is read again at the start of every paint.
#include "core/gui/windows/JxTabWidget.h"

#include "core/gui/paint/JxGuiDetail.h"

#include <algorithm>
#include <cstdlib>

namespace jx {
namespace {

// Draws the widget from the style and geometry that paintEvent refreshes first, and from the hover
// and press fields set by the mouse handlers. One of three painters draws the tabs, and all three
// share the steps for labels and close buttons; the scroll buttons follow, outside the strip's
// clip. Hover, idle and button tints are not style keys but mixtures of the bar fill with the
// surface or text colour. Each clip pushed is popped in the same function, which later drawing
// relies on.
constexpr JxColor kSegmentUnderLayer{218, 223, 232};
constexpr JxColor kWhite{255, 255, 255};
constexpr int kCentred = 37; // centred both ways, single line

// a% of x plus b% of y per channel, truncated and clamped.
JxColor mix(const JxColor& x, int a, const JxColor& y, int b) noexcept
{
    // The weights used here add up to 100, which keeps a channel between its two inputs: 200 at 35
    // with 255 at 65 gives 23575 / 100 = 235.
    auto channel = [a, b](int p, int q) { return std::clamp((p * a + q * b) / 100, 0, 255); };
    return {channel(x.r, y.r), channel(x.g, y.g), channel(x.b, y.b)};
}

// Half the shorter side gives fully round ends: a 40 by 6 bar gets a radius of 3.
int halfSide(const JxRect& r) noexcept { return std::min(std::min(r.width, r.height) / 2, 999); }

// Searches at every offset and folds just A to Z, so "My EMOJI Font" matches; a name shorter than
// five characters cannot. tabFont_ uses the answer to decide whether it may change the weight.
bool containsEmoji(const std::u16string& family)
{
    static constexpr char16_t kWord[] = u"emoji";
    if (family.size() < 5) {
        return false;
    }
    for (std::size_t i = 0; i + 5 <= family.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < 5 && match; ++k) {
            char16_t c = family[i + k];
            if (c >= u'A' && c <= u'Z') {
                c = static_cast<char16_t>(c - u'A' + u'a');
            }
            match = c == kWord[k];
        }
        if (match) {
            return true;
        }
    }
    return false;
}

} // namespace

// A bar with almost no alpha counts as not there, so tints start from the surface that shows in
// its place. paintSegmented_ skips the bar's fill at the same threshold.
JxColor JxTabWidget::barFill_() const { return style_.tabBarAlpha > 0.001f ? style_.tabBar : style_.surface; }

// Works on a copy of the widget's font. The current tab gets 600 and the others 500, while an
// emoji family keeps the weight it has.
JxFont JxTabWidget::tabFont_(bool current) const
{
    JxFont f = font();
    if (!containsEmoji(f.family())) {
        f.setWeight(current ? 600 : 500);
    }
    return f;
}

void JxTabWidget::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    JxPainter& painter = *target.painter;
    // Style comes first, because the pages and tabs are laid out from its fields. Pages are laid
    // out again just when a field changed, the tabs on each paint.
    if (applyStyle_()) {
        layoutPages_();
    }
    computeTabLayout_();

    const JxRect r = rect();
    const int smaller = std::min(width(), height()) / 2;
    // Keeps the radius within half the smaller side: a 300 by 40 widget with a corner radius of 30
    // uses 20.
    const int d = std::min(style_.cornerRadius, std::max(smaller, 0));
    painter.fillRoundedRect({2, 12, std::max(width() - 4, 0), std::max(height() - 14, 0)}, d, style_.shadow1,
                            style_.shadow1, 0);
    painter.fillRoundedRect({2, 6, std::max(width() - 4, 0), std::max(height() - 8, 0)}, d, style_.shadow2,
                            style_.shadow2, 0);
    painter.fillRoundedRect(r, d, style_.surface, style_.surface, 0);
    paintFrame_(painter, r, d);

    if (JxWidget* page = currentWidget()) {
        const JxRect pane{area_.x, area_.y + style_.tabBarHeight, area_.width,
                          std::max(area_.height - style_.tabBarHeight, 0)};
        // The page area starts below the bar, and the clip keeps the page from drawing over it.
        // The inner event passes on the same painter and damaged area.
        painter.pushClip(pane);
        PaintEvent inner(&painter, target.area);
        paintChild_(&inner, page);
        painter.popClip();
    }
    // A paint of the page alone (a log's new rows) leaves the bar's pixels as they are.
    const JxRect nearBar{bar_.x - 8, bar_.y - 8, bar_.width + 16, bar_.height + 16};
    // The margin of 8 means damage that close to the bar also repaints it: a 200 by 32 bar is
    // tested as 216 by 48.
    if (!tabs_.empty() && JxRect::intersects(target.area, nearBar)) {
        paintTabBar_(painter);
    }
}

// Sides are indexed top, right, bottom, left, the order in which applyStyle_ fills them. Four
// equal sides become one rounded outline; otherwise each side with a width is a separate straight
// line.
void JxTabWidget::paintFrame_(JxPainter& painter, const JxRect& r, int radius)
{
    const int* w = style_.paneWidth;
    const JxColor* c = style_.paneColor;
    if (w[0] > 0 && w[0] == w[1] && w[0] == w[2] && w[0] == w[3] && c[0] == c[1] && c[0] == c[2] && c[0] == c[3]) {
        painter.fillRoundedRect(r, radius, style_.surface, c[0], w[0]);
        return;
    }
    // Lines stop short of the corners so they don't cut across the rounding: with radius 12 and
    // width 200 at x 0, the top runs from 12 to 187.
    const int inset = std::clamp(radius, 0, 64);
    const int right = r.x + r.width - 1, bottom = r.y + r.height - 1;
    if (w[0] > 0)
        painter.drawLine(r.x + inset, r.y, right - inset, r.y, c[0], w[0]);
    if (w[2] > 0)
        painter.drawLine(r.x + inset, bottom, right - inset, bottom, c[2], w[2]);
    if (w[3] > 0)
        painter.drawLine(r.x, r.y + inset, r.x, bottom - inset, c[3], w[3]);
    if (w[1] > 0)
        painter.drawLine(right, r.y + inset, right, bottom - inset, c[1], w[1]);
}

void JxTabWidget::paintTabBar_(JxPainter& painter)
{
    const JxRect inner = detail::insetRect(bar_, style_.barPadding);
    switch (style_.tabStyle) {
    case kSegmented:
        paintSegmented_(painter, inner);
        break;
    case kPills:
        paintPills_(painter);
        break;
    // Underline and any value without a case of its own end up here.
    default:
        paintUnderline_(painter, inner);
        break;
    }
    paintScrollButtons_(painter);
}

// Fills radii as top left, top right, then the two bottom corners. An outer tab that touches the
// end of the bar takes the larger of its own and the widget's radius: with 6 and 12, the first tab
// gets 12 on the left and 6 on the right. A tab scrolled away from the edge keeps its own radius.
void JxTabWidget::segmentCorners_(int index, const JxRect& inner, int radii[4]) const
{
    const int r = style_.tabItemRadius;
    radii[0] = radii[1] = r;
    radii[2] = radii[3] = 0; // toward the pages
    const JxRect& t = tabs_[index].rect;
    if (index == 0 && std::abs(t.x - inner.x) <= 1) {
        radii[0] = std::max(r, style_.cornerRadius);
    }
    // Added as long long so that a far-off tab cannot overflow int.
    const long long right = static_cast<long long>(t.x) + t.width;
    const long long innerRight = static_cast<long long>(inner.x) + inner.width;
    if (index == count() - 1 && std::llabs(right - innerRight) <= 1) {
        radii[1] = std::max(r, style_.cornerRadius);
    }
}

void JxTabWidget::paintSegmented_(JxPainter& painter, const JxRect& inner)
{
    const JxColor hover = mix(barFill_(), 35, style_.surface, 65);
    if (style_.tabBarAlpha > 0.001f) {
        const int radius = std::clamp(style_.tabBarRadius, 0, std::min(bar_.width, bar_.height) / 2);
        painter.fillRoundedRect(bar_, radius, style_.tabBar, style_.border, 1);
    }
    if (overflowing_) {
        painter.pushClip(strip_);
    }
    int radii[4];
    // The current tab is drawn before the loop, which then puts its label and close button on top.
    // The index is checked because it may be -1 with no tab selected.
    if (currentIndex_ >= 0 && currentIndex_ < count()) {
        const JxRect& t = tabs_[currentIndex_].rect;
        segmentCorners_(currentIndex_, inner, radii);
        // Shifted down by 2, so a 2 pixel edge shows below the tab drawn over it.
        painter.fillRoundedRectCorners({t.x, t.y + 2, t.width, t.height}, radii[0], radii[1], radii[2], radii[3],
                                       kSegmentUnderLayer, kSegmentUnderLayer, 0);
        painter.fillRoundedRectCorners(t, radii[0], radii[1], radii[2], radii[3], style_.surface, style_.border, 1);
        // One more than the style asks, kept between 3 and 10: 0 becomes 3, 4 becomes 5 and 32
        // becomes 10.
        const int thickness = std::clamp(style_.indicatorThickness + 1, 3, 10);
        const int p = style_.indicatorPadding;
        // Padding wider than half the tab leaves a width of 0 rather than a negative one.
        const JxRect indicator{t.x + p, t.y + t.height - thickness, std::max(t.width - 2 * p, 0), thickness};
        painter.fillRoundedRect(indicator, halfSide(indicator), style_.accent, style_.accent, 0);
        if (overflowing_) {
            painter.popClip();
            painter.pushClip(strip_);
        }
    }
    for (int i = 0; i < count(); ++i) {
        const bool current = i == currentIndex_;
        // The current tab is left out, since a hover fill would cover the indicator already drawn.
        if (i == hoveredTab_ && !current) {
            segmentCorners_(i, inner, radii);
            painter.fillRoundedRectCorners(tabs_[i].rect, radii[0], radii[1], radii[2], radii[3], hover, hover, 0);
        }
        paintTabText_(painter, i, current || i == hoveredTab_ ? style_.text : style_.mutedText);
        paintCloseButton_(painter, i);
    }
    if (overflowing_) {
        painter.popClip();
    }
}

void JxTabWidget::paintUnderline_(JxPainter& painter, const JxRect& inner)
{
    const JxColor hover = mix(barFill_(), 35, style_.surface, 65);
    painter.fillRect(bar_, style_.surface, style_.surface, 0);
    // One pixel along the bottom of the bar. The indicator is drawn later on the same edge and
    // covers it: in a bar 36 high with thickness 3, it takes rows 33 to 35 and the line is row 35.
    painter.fillRect({bar_.x, bar_.y + bar_.height - 1, bar_.width, 1}, style_.border, style_.border, 0);
    const int t = std::clamp(style_.indicatorThickness, 2, 8);
    const int p = std::clamp(style_.indicatorPadding, 0, 256);
    const int hoverRadius = std::max(std::min(style_.tabItemRadius, std::min(inner.width, inner.height) / 2), 0);
    if (overflowing_) {
        painter.pushClip(strip_);
    }
    for (int i = 0; i < count(); ++i) {
        const JxRect& tab = tabs_[i].rect;
        const bool current = i == currentIndex_;
        if (current) {
            const JxRect indicator{tab.x + p, bar_.y + bar_.height - t, std::max(tab.width - 2 * p, 0), t};
            painter.fillRoundedRect(indicator, std::min(std::min(indicator.width, indicator.height) / 2, t),
                                    style_.accent, style_.accent, 0);
        } else if (i == hoveredTab_) {
            painter.fillRoundedRect(detail::insetRect(tab, 2), hoverRadius, hover, hover, 0);
        }
        paintTabText_(painter, i, current || i == hoveredTab_ ? style_.text : style_.mutedText);
        paintCloseButton_(painter, i);
    }
    if (overflowing_) {
        painter.popClip();
    }
}

// Unlike the other styles, every tab gets a fill here. Idle pills hold 65% of the bar fill and a
// hovered one 35%, so hovering moves a pill toward the surface colour. The current pill uses the
// accent with white text.
void JxTabWidget::paintPills_(JxPainter& painter)
{
    const JxColor hover = mix(barFill_(), 35, style_.surface, 65);
    const JxColor idle = mix(barFill_(), 65, style_.surface, 35);
    painter.fillRect(bar_, style_.surface, style_.surface, 0);
    if (overflowing_) {
        painter.pushClip(strip_);
    }
    for (int i = 0; i < count(); ++i) {
        const JxRect pill = detail::insetRect(tabs_[i].rect, 2);
        const int radius = std::clamp(std::min(pill.width, pill.height) / 2, 0, 999);
        const bool current = i == currentIndex_;
        if (current) {
            painter.fillRoundedRect(pill, radius, style_.accent, style_.accent, 0);
        } else if (i == hoveredTab_) {
            painter.fillRoundedRect(pill, radius, hover, style_.border, 1);
        } else {
            painter.fillRoundedRect(pill, radius, idle, style_.border, 1);
        }
        paintTabText_(painter, i, current ? kWhite : style_.text);
        paintCloseButton_(painter, i);
    }
    if (overflowing_) {
        painter.popClip();
    }
}

void JxTabWidget::paintTabText_(JxPainter& painter, int index, const JxColor& color)
{
    // A label wider than its tab (the current tab's bolder face, a strip narrower than
    // one label) is cut at the tab's edges, never drawn over its neighbours.
    const JxRect text = tabTextRect_(index);
    // Returns before the clip is pushed, so push and pop stay paired.
    if (text.isEmpty()) {
        return;
    }
    painter.pushClip(text);
    painter.drawText(text, tabs_[index].text, kCentred, color, tabFont_(index == currentIndex_));
    painter.popClip();
}

// Takes one side length from the box's width for both directions. A 16 pixel box gets a 14 pixel
// background and a cross running from 4 to 12.
void JxTabWidget::paintCloseButton_(JxPainter& painter, int index)
{
    if (!tabsClosable_) {
        return;
    }
    const JxRect box = closeButtonRect_(index);
    const int s = box.width;
    const JxColor hover = mix(barFill_(), 35, style_.surface, 65);
    JxColor fill = mix(barFill_(), 80, style_.surface, 20);
    // Pressed wins over hovered, and stays shown while the pointer is off the button, until the
    // press is cleared.
    if (index == pressedClose_) {
        fill = mix(hover, 90, style_.text, 10);
    } else if (index == hoveredClose_) {
        fill = hover;
    }
    const JxRect background{box.x + 1, box.y + 1, s - 2, s - 2};
    painter.fillRoundedRect(background, std::min(std::max(s - 2, 0) / 2, 999), fill, fill, 0);
    const int left = box.x, top = box.y;
    painter.drawLine(left + 4, top + 4, left + s - 4, top + s - 4, style_.text, 2);
    painter.drawLine(left + 4, top + s - 4, left + s - 4, top + 4, style_.text, 2);
}

void JxTabWidget::paintScrollButtons_(JxPainter& painter)
{
    if (!overflowing_) {
        return;
    }
    const JxColor hover = mix(barFill_(), 35, style_.surface, 65);
    const JxColor base = mix(barFill_(), 80, style_.surface, 20);
    const JxColor disabled = mix(barFill_(), 90, style_.surface, 10);
    const JxColor pressed = mix(hover, 90, style_.text, 10);
    JxFont glyphFont = font();
    glyphFont.setWeight(600);
    // Enlarged on a copy, so the tab labels keep their size.
    glyphFont.setPointSize(glyphFont.pointSize() + 2);
    constexpr const char* kGlyphs[2] = {"\xE2\x80\xB9", "\xE2\x80\xBA"}; // ‹ ›
    for (int which = 0; which < 2; ++which) {
        const JxRect& button = scrollButton_[which];
        // The left button works while something is hidden before the strip, the right one until
        // the offset reaches its maximum. A button at its end looks disabled even while pressed.
        const bool enabled = which == 0 ? scrollOffset_ > 0 : scrollOffset_ < maxScrollOffset_;
        JxColor fill = base;
        if (!enabled) {
            fill = disabled;
        } else if (scrollPressed_[which]) {
            fill = pressed;
        } else if (scrollHovered_[which]) {
            fill = hover;
        }
        const JxRect background = detail::insetRect(button, 2);
        painter.fillRoundedRect(background, halfSide(background), fill, fill, 0);
        const JxColor ink = enabled ? style_.text : style_.mutedText;
        painter.drawText(button, JxString(kGlyphs[which]), kCentred, ink, glyphFont);
    }
}

} // namespace jx
