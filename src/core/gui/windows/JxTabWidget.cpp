// JxTabWidget: the tab list, the current page, the setters and the geometry of the bar,
// the strip, the tabs and the scroll buttons.
#include "core/gui/windows/JxTabWidget.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/platform/JxNativeWindow.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

// Keeps the list of tabs and the current index, shows the current page and works out where the
// bar, the tabs and the pages lie. Changes that move something go through layoutPages_, which has
// computeTabLayout_ fill the stored rectangles and then places the visible page. Hit tests and the
// button and text rectangles read those stored values, so they are as fresh as the last
// computation. Signals go out after the new state is stored, and code that still needs the widget
// afterwards first checks that no slot deleted it.
constexpr const char* kTabWidgetSheet = "JxTabWidget { background-color: rgba(0,0,0,0); border-width: 0px; }";

// Code points of UTF-8 text: what the 8-pixels-a-character estimate counts.
long long characterCount(const JxString& text) noexcept
{
    long long n = 0;
    for (char c : std::string_view(text.data(), text.size())) {
        // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them counts a two-byte
        // character such as an accented letter once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

} // namespace

JxTabWidget::JxTabWidget(JxObject* parent) : JxWidget(parent)
{
    registerOwnProperty_("TabsClosable", &tabsClosable_, &JxTabWidget::setTabsClosable);
    registerOwnProperty_("Movable", &movable_, &JxTabWidget::setMovable);
    resize(560, 360);
    setStyleSheet(JxString(kTabWidgetSheet));
    setFont(JxFont(u"Segoe UI", 10, 500));
}

JxTabWidget::~JxTabWidget() = default;

// --- Tabs ------------------------------------------------------------------------------------

int JxTabWidget::addTab(JxWidget* page, const JxString& text)
{
    if (page == nullptr) {
        return -1;
    }
    if (page->parent() != this) {
        page->setParent(this);
    }
    tabs_.push_back({text, JxPointer<JxWidget>(page), {}});
    // currentIndex_ starts at -1, so the first tab takes index 0 here directly and does not pass
    // through switchTo_, which would emit the signal.
    if (currentIndex_ < 0) {
        currentIndex_ = 0;
        setPageVisible_(page, true);
    } else {
        setPageVisible_(page, false);
    }
    layoutPages_();
    update();
    return count() - 1;
}

void JxTabWidget::setCurrentIndex(int index)
{
    if (index < 0 || index >= count() || index == currentIndex_) {
        return;
    }
    // Read before the switch, because afterwards the widget may be gone and its members must not
    // be touched.
    const std::uint64_t serial = this->serial();
    switchTo_(index);
    if (JxObject::isAlive(this, serial)) { // a "currentChanged" slot may delete the widget
        update();
    }
}

void JxTabWidget::switchTo_(int index)
{
    // The old page may have been deleted elsewhere. Its guarded pointer then gives null, which
    // setPageVisible_ accepts.
    if (currentIndex_ >= 0 && currentIndex_ < count()) {
        setPageVisible_(tabs_[currentIndex_].page.data(), false);
    }
    currentIndex_ = index;
    // The page is shown before layoutPages_, which skips hidden pages. In the other order it would
    // appear with the geometry it had when last shown.
    setPageVisible_(tabs_[index].page.data(), true);
    layoutPages_();
    ensureTabVisible(index);
    // Kept last: a slot may delete the widget, so no member may be used after this call.
    currentChanged(index);
}

void JxTabWidget::setPageVisible_(JxWidget* page, bool visible)
{
    if (page != nullptr && page->visible() != visible) {
        page->setVisible(visible);
    }
}

JxWidget* JxTabWidget::currentWidget() const { return widget(currentIndex_); }

JxWidget* JxTabWidget::widget(int index) const
{
    return index >= 0 && index < count() ? tabs_[index].page.data() : nullptr;
}

JxString JxTabWidget::tabText(int index) const
{
    return index >= 0 && index < count() ? tabs_[index].text : JxString();
}

void JxTabWidget::moveTab(int from, int to)
{
    if (from < 0 || to < 0 || from >= count() || to >= count() || from == to) {
        return;
    }
    // The rotation moves one tab and shifts those between by one place, keeping their order. With
    // A B C D, moving 1 to 3 gives A C D B, and moving 3 to 1 gives A D B C.
    if (from < to) {
        std::rotate(tabs_.begin() + from, tabs_.begin() + from + 1, tabs_.begin() + to + 1);
    } else {
        std::rotate(tabs_.begin() + to, tabs_.begin() + from, tabs_.begin() + from + 1);
    }
    // The current index follows its page. After a move from 1 to 3 a current tab 2 becomes 1;
    // after a move from 3 to 1 a current tab 1 becomes 2.
    if (currentIndex_ == from) {
        currentIndex_ = to;
    } else if (from < to && currentIndex_ > from && currentIndex_ <= to) {
        --currentIndex_;
    } else if (to <= currentIndex_ && currentIndex_ < from) {
        ++currentIndex_;
    }
    const std::uint64_t serial = this->serial();
    // Slots see the new order and index, but the rectangles travelled with their tabs and still
    // show the old places until the layout below.
    tabMoved(from, to);
    if (!JxObject::isAlive(this, serial)) {
        return; // a "tabMoved" slot deleted the widget
    }
    layoutPages_();
    update();
}

int JxTabWidget::tabAt(int x, int y)
{
    computeTabLayout_();
    return hitTab_(x, y);
}

int JxTabWidget::hitTab_(int x, int y) const
{
    for (int i = 0; i < count(); ++i) {
        if (tabs_[i].rect.contains(x, y)) {
            return i;
        }
    }
    return -1;
}

// --- Setters ---------------------------------------------------------------------------------

void JxTabWidget::setTabStyle(int style)
{
    if (style < kSegmented || style > kPills || style == style_.tabStyle) {
        return;
    }
    style_.tabStyle = style;
    // One way only: leaving pills for another style does not turn filling back on.
    if (style == kPills) {
        style_.tabsFillSpace = false;
    }
    // Full bleed makes computeTabLayout_ inset the area by 1 instead of outerPadding, so this must
    // be set before the layout.
    style_.fullBleed = style == kUnderline;
    layoutPages_();
    update();
}

void JxTabWidget::setTabsFillSpace(bool fill)
{
    if (fill == style_.tabsFillSpace) {
        return;
    }
    style_.tabsFillSpace = fill;
    layoutPages_();
    update();
}

void JxTabWidget::setUsesScrollButtons(bool use)
{
    if (use == usesScrollButtons_) {
        return;
    }
    usesScrollButtons_ = use;
    if (!use) {
        scrollOffset_ = 0;
    }
    layoutPages_();
    update();
}

// A colour moves nothing, so a repaint is enough and no layout is run.
void JxTabWidget::setAccentColor(const JxColor& color)
{
    style_.accent = color;
    update();
}

void JxTabWidget::setTabsClosable(const bool& closable)
{
    if (closable == tabsClosable_) {
        return;
    }
    // The field is stored first, then the hook runs, then the signal, so both see the new value.
    // Tab widths do not include the close button, which is why the hook only repaints.
    tabsClosable_ = closable;
    onTabsClosableChanged(tabsClosable_);
    TabsClosableChanged(tabsClosable_);
}

void JxTabWidget::setMovable(const bool& movable)
{
    if (movable == movable_) {
        return;
    }
    movable_ = movable;
    onMovableChanged(movable_);
    MovableChanged(movable_);
}

void JxTabWidget::onTabsClosableChanged(const bool&) { update(); }
void JxTabWidget::onMovableChanged(const bool&) { update(); }

// A signal is an ordinary method that hands its name, its own pointer and its arguments to
// emitSignal_; calling it emits it.
void JxTabWidget::TabsClosableChanged(const bool& v)
{
    emitSignal_("TabsClosableChanged", &JxTabWidget::TabsClosableChanged, v);
}
void JxTabWidget::MovableChanged(const bool& v) { emitSignal_("MovableChanged", &JxTabWidget::MovableChanged, v); }
void JxTabWidget::currentChanged(int index) { emitSignal_("currentChanged", &JxTabWidget::currentChanged, index); }
void JxTabWidget::tabMoved(int from, int to) { emitSignal_("tabMoved", &JxTabWidget::tabMoved, from, to); }
void JxTabWidget::tabCloseRequested(int index)
{
    emitSignal_("tabCloseRequested", &JxTabWidget::tabCloseRequested, index);
}

// --- Geometry --------------------------------------------------------------------------------

void JxTabWidget::resizeEvent(ResizeEvent* event)
{
    JxWidget::resizeEvent(event);
    layoutPages_();
}

void JxTabWidget::layoutPages_()
{
    // Computed before the loop because the pages take page_, and again after it so that the
    // rectangles match the widget once the pages have been moved and resized.
    computeTabLayout_();
    for (const TabRecord& tab : tabs_) {
        JxWidget* page = tab.page.data();
        // Hidden pages keep their old geometry and get the page area when they are next shown and
        // laid out.
        if (page != nullptr && page->visible()) {
            page->move(page_.x, page_.y);
            page->resize(page_.width, page_.height);
        }
    }
    computeTabLayout_();
}

// Works from the outside in: the widget's rectangle gives the area, the area splits into the bar
// and the page below, and the bar gives the strip. The tabs are laid out in the whole strip first,
// and a second time in a narrower one if they overflow.
void JxTabWidget::computeTabLayout_()
{
    const JxRect r = rect();
    area_ = detail::insetRect(r, style_.fullBleed ? 1 : style_.outerPadding);
    bar_ = {area_.x, area_.y, area_.width, style_.tabBarHeight};
    // A widget lower than its bar leaves a page height of 0: an area 20 high under a bar of 25
    // would otherwise give -5.
    const JxRect below{area_.x, area_.y + style_.tabBarHeight, area_.width,
                       std::max(area_.height - style_.tabBarHeight, 0)};
    page_ = detail::insetRect(below, style_.pagePadding);
    strip_ = detail::insetRect(bar_, style_.barPadding);
    scrollButton_[0] = scrollButton_[1] = {};

    totalLength_ = layoutTabs_(strip_);
    overflowing_ = usesScrollButtons_ && totalLength_ > strip_.width;
    // Once the tabs fit, for example after the widget grew, the offset goes back to 0 so that none
    // stays scrolled out of view.
    if (!overflowing_) {
        scrollOffset_ = 0;
        maxScrollOffset_ = 0;
        return;
    }
    // The buttons are as wide as the strip is high, within 20 to 56. With a strip 300 wide and 25
    // high and tabs 400 long, the strip shrinks to 250 and the largest offset is 150.
    const int button = std::clamp(strip_.height, 20, 56);
    scrollButton_[0] = {strip_.x, strip_.y, button, strip_.height};
    scrollButton_[1] = {detail::clampToCoordinate(static_cast<long long>(strip_.x) + strip_.width - button), strip_.y,
                        button, strip_.height};
    strip_ = {strip_.x + button, strip_.y, std::max(strip_.width - 2 * button, 0), strip_.height};
    // The strip now starts after the left button and is narrower, so positions and shared widths
    // from the first pass no longer hold.
    totalLength_ = layoutTabs_(strip_);
    maxScrollOffset_ = std::max(totalLength_ - strip_.width, 0);
    // The range may have shrunk since the last layout, so an older offset is pulled back into it.
    scrollOffset_ = std::clamp(scrollOffset_, 0, maxScrollOffset_);
    for (TabRecord& tab : tabs_) {
        // layoutTabs_ places the tabs unscrolled on every run, so the offset is subtracted once
        // per layout and does not add up.
        tab.rect.x = detail::clampToCoordinate(static_cast<long long>(tab.rect.x) - scrollOffset_);
    }
}

int JxTabWidget::layoutTabs_(const JxRect& strip)
{
    const int n = count();
    if (n == 0) {
        return 0; // no tabs: nothing to share the strip among
    }
    // The taller of the two style heights, but never more than the strip. The tabs stand on the
    // strip's bottom edge: in a strip of 30 a tab of 24 starts 6 down.
    const int e = std::max(std::min(strip.height, std::max(style_.tabItemHeight, style_.minTabHeight)), 0);
    const int y = strip.y + strip.height - e;
    // Positions are summed in 64 bits and clamped when stored, so many wide tabs cannot overflow
    // an int.
    long long x = strip.x;
    long long right = strip.x;
    // The pixels left by the division go one each to the first tabs: a strip of 558 with 4 tabs
    // gives shares of 140, 140, 139 and 139.
    const int base = strip.width / n;
    const int wider = strip.width - n * base;
    for (int i = 0; i < n; ++i) {
        TabRecord& tab = tabs_[i];
        int w;
        if (style_.tabsFillSpace) {
            // Shared, but never narrower than its label: so many tabs that their share
            // is below their labels overflow the strip (scroll buttons) instead of
            // squeezing every label over its neighbours.
            w = std::max({base + (i < wider ? 1 : 0), style_.minTabWidth, measureTab_(tab)});
        } else {
            w = std::max(measureTab_(tab), style_.minTabWidth);
        }
        tab.rect = {detail::clampToCoordinate(x), y, w, e};
        // The end is taken before the spacing is added, so no gap counts after the last tab: two
        // tabs of 100 with spacing 10 are 210 long.
        right = x + w;
        x = right + (style_.tabsFillSpace ? 0 : style_.tabSpacing);
    }
    return detail::clampToCoordinate(right - strip.x);
}

int JxTabWidget::measureTab_(TabRecord& tab)
{
    const JxFont f = font();
    void* window = nativeWindow().window;
    // The stored width holds while window, font and text are unchanged. A negative width means
    // never measured, so the new result is kept at 0 or above.
    if (tab.measuredWidth < 0 || tab.measuredWindow != window || !(tab.measuredFont == f) ||
        tab.measuredText != tab.text) {
        const int bytes = static_cast<int>(std::min<std::size_t>(tab.text.size(), INT_MAX));
        // The estimate handed over as a fallback is 8 pixels a code point, so "VPNs" gives 32.
        const int fallback = detail::clampToCoordinate(8 * characterCount(tab.text));
        tab.measuredWidth = std::max(detail::measureTextWidth(window, tab.text, f, bytes, fallback), 0);
        tab.measuredText = tab.text;
        tab.measuredFont = f;
        tab.measuredWindow = window;
    }
    // The padding is added outside the stored width, so a new tabPaddingX takes effect without
    // measuring the text again.
    return detail::clampToCoordinate(static_cast<long long>(tab.measuredWidth) + 2LL * style_.tabPaddingX);
}

JxRect JxTabWidget::tabRect(int index) const { return index >= 0 && index < count() ? tabs_[index].rect : JxRect{}; }

JxRect JxTabWidget::closeButtonRect_(int index) const
{
    const JxRect t = tabRect(index);
    if (index < 0 || index >= count()) {
        return {};
    }
    // A tab 24 high gives the smallest side, 12; the side grows from height 36 and stops at 18
    // from height 42. tabsClosable_ is not looked at, so callers must check it themselves.
    const int s = std::clamp(t.height - 24, 12, 18);
    return {detail::clampToCoordinate(static_cast<long long>(t.x) + t.width - s - 10), t.y + (t.height - s) / 2, s, s};
}

JxRect JxTabWidget::tabTextRect_(int index) const
{
    JxRect t = tabRect(index);
    if (tabsClosable_) {
        // The side is the same formula as in closeButtonRect_, and the two must be changed
        // together. A tab 24 high gives up 12 + 8 = 20 pixels of width, down to 0 at the least.
        const int s = std::clamp(t.height - 24, 12, 18);
        t.width = std::max(t.width - (s + 8), 0);
    }
    return t;
}

// A strip of 250 scrolls by 125 a step; the limits keep a narrow strip moving by 20 and a wide one
// from jumping more than 200.
int JxTabWidget::scrollStep_() const { return std::clamp(strip_.width / 2, 20, 200); }

void JxTabWidget::ensureTabVisible(int index)
{
    // Brings the rectangles and the overflow state up to date first, as the checks below rely on
    // them.
    computeTabLayout_();
    if (index < 0 || index >= count() || !overflowing_ || maxScrollOffset_ < 1) {
        return;
    }
    const JxRect& t = tabs_[index].rect;
    long long offset = scrollOffset_;
    const long long right = static_cast<long long>(t.x) + t.width;
    const long long stripRight = static_cast<long long>(strip_.x) + strip_.width;
    // The tab's rectangle already includes the current offset, so the distance it sticks out is
    // added to that offset. With a strip from 25 to 275 and offset 0, a tab from 265 to 345 sticks
    // out by 70, and the offset becomes 70.
    if (t.x < strip_.x) {
        offset += static_cast<long long>(t.x) - strip_.x;
    } else if (right > stripRight) {
        offset += right - stripRight;
    }
    scrollOffset_ = static_cast<int>(std::clamp<long long>(offset, 0, maxScrollOffset_));
    // Moves the rectangles to the new offset. Nothing is repainted here; setCurrentIndex calls
    // update itself after the switch.
    computeTabLayout_();
}

void JxTabWidget::scrollBy_(int delta)
{
    if (!overflowing_ || maxScrollOffset_ == 0 || delta == 0) {
        return;
    }
    const int before = scrollOffset_;
    scrollOffset_ =
        static_cast<int>(std::clamp<long long>(static_cast<long long>(scrollOffset_) + delta, 0, maxScrollOffset_));
    // At either end of the range the clamp leaves the offset as it was, and neither layout nor
    // repaint is needed.
    if (scrollOffset_ != before) {
        computeTabLayout_();
        update();
    }
}

void JxTabWidget::setCursorShape_(CursorType shape)
{
    // Without a native window the shape is dropped, not remembered for later.
    if (nativeWindow().window != nullptr) {
        detail::setNativeCursor(nativeWindow().window, shape);
    }
}

} // namespace jx
