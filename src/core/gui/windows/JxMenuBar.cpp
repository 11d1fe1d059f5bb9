/*
 * Lays out menu titles from the right edge leftwards, opens and closes their menus on pointer
 * input, and paints the bar. items_ and rects_ run in parallel: layoutItems_ rebuilds the
 * rectangles after addMenu or a resize, and hit testing, opening and painting all rely on them.
 * openIndex_ names the open title and is reset when that menu announces aboutToHide, so a menu
 * that closes by itself also updates the bar. hoverIndex_ only drives the highlight. Slots run
 * during these steps may delete the bar, so openMenu_, closeOpenMenu_ and mouseMoveEvent hold a
 * guard on it.
 */
#include "core/gui/windows/JxMenuBar.h"

#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "core/gui/windows/JxMenu.h"
#include "core/types/JxWidgetEnums.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

constexpr const char* kOwnSheet = "\n            JxMenuBar {\n                background-color: rgb(255, 255, 255);\n"
                                  "                border-color: rgb(218, 218, 218);\n"
                                  "                border-width: 1px;\n                border-radius: 0px;\n"
                                  "            }\n        ";
constexpr int kCentredSingleLine = 37;
// Added once to the measured text, so it is the space of both sides together.
constexpr int kTitleMargin = 22;
constexpr int kMinTitleWidth = 46;
// With the margin added, text of 40 gives a title of 62, text of 10 is raised from 32 to 46, and
// an unmeasurable 5000 is cut to 220.
constexpr int kMaxTitleWidth = 220;
// Stands for an unmeasurable title: clamped to the widest title.
constexpr int kUnmeasuredWidth = 5000;
constexpr JxColor kOpenFill{198, 222, 252};
constexpr JxColor kHoverFill{224, 238, 255};
constexpr JxColor kOpenText{0, 84, 166};
constexpr JxColor kMenuTitleText{30, 30, 30};

} // namespace

JxMenuBar::JxMenuBar(JxObject* parent) : JxFrame(parent)
{
    registerOwnProperty_("HoverIndex", &hoverIndex_, &JxMenuBar::setHoverIndex);
    resize(560, 28);
    if (cursor() != CursorType::Hand) {
        setCursor(CursorType::Hand);
    }
    if (focusPolicy() != FocusPolicyEnum::Strong) {
        setFocusPolicy(FocusPolicyEnum::Strong);
    }
    setFrameShape(kNoFrame);
    setFont(JxFont(u"Segoe UI", 9, 400));
    setStyleSheet(JxString(kOwnSheet));
}

JxMenuBar::~JxMenuBar() = default;

JxMenu* JxMenuBar::addMenu(const JxString& title)
{
    auto* menu = new JxMenu(this);
    // The lambda carries the menu so that onMenuAboutToHide_ can tell whether the one hiding is
    // the open one.
    JxObject::connect(menu, &JxMenu::aboutToHide, this, [this, menu] { onMenuAboutToHide_(menu); });
    // A menu deleted elsewhere dies without hiding: its title is open no more.
    const int index = count();
    // The index is captured rather than the menu, because by now the guarded pointer in items_ may
    // no longer name it. Indices stay valid since a dead menu keeps its item, title included.
    JxObject::connect(menu, &JxObject::destroyed, this, [this, index] {
        if (openIndex_ == index) {
            openIndex_ = -1;
            update();
        }
    });
    items_.push_back({title, JxPointer<JxMenu>(menu)});
    layoutItems_();
    update();
    return menu;
}

const JxMenuBarItem* JxMenuBar::itemAt(int index) const noexcept
{
    // The result points into items_, so do not hold it across addMenu, which grows that list.
    return validIndex_(index) ? &items_[static_cast<std::size_t>(index)] : nullptr;
}

JxMenu* JxMenuBar::menuAt(int index) const noexcept
{
    // Null means either a bad index or a menu that has been deleted; callers rely on this to pass
    // openIndex_ = -1 straight in.
    return validIndex_(index) ? items_[static_cast<std::size_t>(index)].menu.data() : nullptr;
}

void JxMenuBar::setHoverIndex(const int& index)
{
    // Pointer moves within one title end here, without a repaint or a signal.
    if (hoverIndex_ == index) {
        return;
    }
    hoverIndex_ = index;
    onHoverIndexChanged(hoverIndex_);
    // Emitted last, as a slot may delete the bar; nothing here touches a member afterwards.
    HoverIndexChanged(hoverIndex_);
}

void JxMenuBar::onHoverIndexChanged(const int&) { update(); }

void JxMenuBar::HoverIndexChanged(const int& v) { emitSignal_("HoverIndexChanged", &JxMenuBar::HoverIndexChanged, v); }

// --- Layout, hits, open and close --------------------------------------------------------------

void JxMenuBar::layoutItems_()
{
    rects_.clear();
    if (items_.empty()) {
        return;
    }
    const JxFont f = font();
    void* window = nativeWindow().window;
    const int h = height();
    // Items are placed from here to the left, so the first menu added is the rightmost. With right
    // at 550 and a title 62 wide, x is 488, and the next title ends spacing_ pixels before that.
    long long right = std::max(0, width() - padding_);
    for (const JxMenuBarItem& item : items_) {
        const int bytes = static_cast<int>(std::min<std::size_t>(item.title.size(), INT_MAX));
        const int text = detail::measureTextWidth(window, item.title, f, bytes, kUnmeasuredWidth);
        long long w = std::clamp<long long>(static_cast<long long>(text) + kTitleMargin, kMinTitleWidth, kMaxTitleWidth);
        long long x = right - w;
        // Out of room on the left, the title shrinks to what remains, down to zero width. It still
        // gets a rectangle, because rects_ must keep the same indices as items_.
        if (x < padding_) {
            x = padding_;
            w = std::max<long long>(0, right - padding_);
        }
        rects_.push_back({static_cast<int>(x), 0, static_cast<int>(w), h});
        right = x - spacing_;
    }
}

int JxMenuBar::hitTest_(int x, int y) const noexcept
{
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const JxRect& r = rects_[i];
        // Far edges count as inside: a rectangle {488, 0, 62, 28} takes x from 488 to 550 and y
        // from 0 to 28. Where two titles meet, the earlier item wins. The sums are widened so that
        // they cannot overflow.
        if (x >= r.x && static_cast<long long>(x) <= static_cast<long long>(r.x) + r.width && y >= r.y &&
            static_cast<long long>(y) <= static_cast<long long>(r.y) + r.height) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void JxMenuBar::openMenu_(int index)
{
    // A title whose menu was deleted elsewhere has nothing to open.
    if (menuAt(index) == nullptr || static_cast<std::size_t>(index) >= rects_.size()) {
        return;
    }
    const JxPointer<JxMenuBar> self(this);
    // Hiding the old menu runs onMenuAboutToHide_, which sets openIndex_ to -1, so the new index
    // must be stored after it.
    if (JxMenu* open = menuAt(openIndex_)) {
        open->hide();
        if (self.isNull()) {
            return;
        }
    }
    openIndex_ = index;
    // Looked up again, since a slot run by the hide above may have deleted this menu.
    if (JxMenu* menu = menuAt(index)) {
        const JxRect r = rects_[static_cast<std::size_t>(index)];
        // Has to come before popup, and after any hide of the same menu, because hide drops the
        // anchor and the auto-close setting.
        menu->setOpenFromBar_(r);
        menu->popup(r.x, r.y + r.height);
        if (self.isNull()) {
            return;
        }
    }
    update();
}

void JxMenuBar::closeOpenMenu_()
{
    const JxPointer<JxMenuBar> self(this);
    if (JxMenu* open = menuAt(openIndex_)) {
        open->hide();
        if (self.isNull()) {
            return;
        }
    }
    // Usually already reset through aboutToHide. That signal is not emitted for a menu whose list
    // is not visible, or one that is gone, so the index is cleared here as well.
    openIndex_ = -1;
    update();
}

void JxMenuBar::onMenuAboutToHide_(JxMenu* menu)
{
    // A menu that hides after another has taken over must not clear the new one's index.
    if (validIndex_(openIndex_) && items_[static_cast<std::size_t>(openIndex_)].menu.data() == menu) {
        openIndex_ = -1;
        // While the menu was open its overlay had the pointer: the bar's hover is stale,
        // and would leave the title lit after the menu went.
        setHoverIndex(-1);
        // setHoverIndex repaints only when its value changes, so the lost open highlight needs its
        // own update.
        update();
    }
}

// --- Input ---------------------------------------------------------------------------------------

void JxMenuBar::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    if (!isEffectivelyEnabled()) {
        event->accept(); // a disabled bar swallows its input
        return;
    }
    const int i = hitTest_(event->x(), event->y());
    // A press beside the titles is left to the frame's own handling and is not accepted here.
    if (i == -1) {
        JxFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    // A second press on the open title closes its menu.
    if (i == openIndex_) {
        closeOpenMenu_();
    } else {
        openMenu_(i);
    }
}

void JxMenuBar::mouseMoveEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    event->accept();
    if (!isEffectivelyEnabled()) {
        return;
    }
    // setHoverIndex emits a signal whose slots may delete the bar, so the menus are looked at only
    // after the check.
    const JxPointer<JxMenuBar> self(this);
    const int i = hitTest_(event->x(), event->y());
    setHoverIndex(i);
    if (self.isNull()) {
        return;
    }
    const JxMenu* open = menuAt(openIndex_);
    // Sliding along the bar switches menus only while one is showing; with none open, hovering
    // just highlights.
    if (open != nullptr && open->isVisible() && i != -1 && i != openIndex_) {
        openMenu_(i);
    }
}

void JxMenuBar::onEnableChanged(const bool& enable)
{
    JxFrame::onEnableChanged(enable);
    // A disabled bar ignores presses, so the user could no longer close the menu from its title.
    if (!enable && validIndex_(openIndex_)) {
        closeOpenMenu_();
    }
}

void JxMenuBar::resizeEvent(ResizeEvent* event)
{
    JxFrame::resizeEvent(event);
    // Titles hang from the right edge and take the bar's height, so any change of size moves or
    // stretches them.
    layoutItems_();
}

// --- Painting --------------------------------------------------------------------------------------

void JxMenuBar::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    JxPainter& painter = *target.painter;
    const int w = width(), h = height();
    // These colours and the border width hold when the style sheet names nothing for the current
    // state.
    JxColor fill{248, 250, 252};
    JxColor border{226, 232, 240};
    int borderWidth = 1;
    bool paintFill = true;
    const int state = styleStateMask_();
    JxColor background;
    float alpha = 0;
    bool shown = true;
    if (styleBackground(state, background, alpha, shown)) {
        fill = background;
        paintFill = shown && alpha > 0;
    }
    int radius = 0;
    (void)styleBorder(state, border, borderWidth, radius);
    if (paintFill) {
        painter.fillRect({0, 0, w, h}, fill, fill, 0);
    }
    if (borderWidth > 0) {
        // The border is a single strip along the bottom, not a frame: with a height of 28 and a
        // width of 1 it fills row 27.
        painter.fillRect({0, std::max(0, h - borderWidth), w, borderWidth}, border, border, 0);
    }

    // A disabled bar takes no input (the routing consumes it), so it shows no highlight.
    const bool enabled = isEffectivelyEnabled();
    const JxFont f = font();
    // A colour the sheet names goes with the background it names; the highlights are the
    // bar's own light fills and keep the bar's own dark text.
    const JxColor titleText = styleTextColor(state, kMenuTitleText);
    // Bounded by the shorter list, so a title without a rectangle yet is skipped.
    const std::size_t n = std::min(rects_.size(), items_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const JxRect& r = rects_[i];
        // Open wins over hovered, so a title that is both gets the open colours.
        const bool open = enabled && static_cast<int>(i) == openIndex_;
        const bool hovered = enabled && !open && static_cast<int>(i) == hoverIndex_;
        if (open || hovered) {
            const JxColor c = open ? kOpenFill : kHoverFill;
            // The highlight is inset by 2 pixels on each side: a title at {488, 0, 62, 28} gets
            // {490, 2, 58, 24}.
            painter.fillRoundedRect({r.x + 2, r.y + 2, r.width - 4, std::max(0, r.height - 4)}, 4, c, c, 0);
        }
        const JxColor text = open ? kOpenText : hovered ? kMenuTitleText : titleText;
        painter.drawText(r, items_[i].title, kCentredSingleLine, text, f);
    }
    painter.finish();
}

} // namespace jx
