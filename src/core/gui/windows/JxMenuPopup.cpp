// The menu's popup widgets: the list that draws and picks the entries, and the overlay
// that covers the host, closes the menu on outside clicks and follows the pointer.
#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxKeyCodes.h"
#include "core/gui/windows/JxAction.h"
#include "core/gui/windows/JxMenu.h"

#include <algorithm>
#include <climits>

namespace jx {

namespace {

// Draws a menu's rows and turns pointer and key input into menu calls, while a transparent widget
// over the host handles what falls outside the lists. Both widgets reach the menu through menu_
// and check it for null before using it. The list's input handlers and its painting share
// hoverIndex_: moves and arrow keys set it, paintEvent draws it and Return acts on it. Size hint,
// hit test and painting derive the rows from the same padding_ and rowHeight_, so they must change
// together. Calls that may delete the widget come last or are followed by a guarded-pointer check.
constexpr int kLeftVCentreSingleLine = 36;
constexpr JxColor kMenuDisabledText{148, 163, 184};
constexpr JxColor kHighlight{241, 245, 249};
constexpr JxColor kSeparator{226, 232, 240};

constexpr const char* kListStyle = "\n                PopupList {\n"
                                   "                    background-color: rgb(255, 255, 255);\n"
                                   "                    border-color: rgb(220, 224, 232);\n"
                                   "                    border-width: 1px;\n"
                                   "                    border-radius: 0px;\n"
                                   "                    padding: 4px;\n"
                                   "                    color: rgb(24, 28, 36);\n"
                                   "                    font-size: 13px;\n"
                                   "                }\n            ";
constexpr const char* kMenuOverlayStyle = "JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }";

// The one rule for mouse press and Return, so both refuse the same rows; null is tested first,
// which makes the later calls valid.
bool pickable(const JxAction* a) noexcept { return a != nullptr && a->isEnabled() && !a->isSeparator(); }

} // namespace

// --- The list -------------------------------------------------------------------------------

JxMenu::PopupList::PopupList(JxMenu* menu, JxWidget* parent) : JxWidget(parent), menu_(menu)
{
    setCursor(CursorType::Hand);
    setFocusPolicy(FocusPolicyEnum::Strong);
    setStyleSheet(JxString(kListStyle));
}

// Derives the preferred size from the menu's current actions: height from the row count, width
// from the widest text. Without a menu it counts as having no rows, leaving the padding and
// minimumWidth_.
void JxMenu::PopupList::updateSizeHint_()
{
    JxMenu* menu = menu_.data();
    const std::vector<JxAction*> actions = menu != nullptr ? menu->actions() : std::vector<JxAction*>{};
    const long long rows = static_cast<long long>(actions.size());
    // Separators take a full row too, so a row index maps to a position by multiplication alone.
    // Five rows of 30 with a padding of 4 give 5 * 30 + 2 * 4 = 158; the 64-bit sum is clamped
    // afterwards.
    preferred_.height = detail::clampToCoordinate(std::max<long long>(0, rows * rowHeight_ + 2LL * padding_));
    textLeftInset_ = 50;
    textRightInset_ = 22;
    long long widest = minimumWidth_;
    const JxFont f = font();
    void* window = nativeWindow().window;
    for (const JxAction* a : actions) {
        if (a->isSeparator()) {
            continue;
        }
        const JxString& text = a->text();
        const int bytes = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
        // The width assumed when the text can't be measured, 7 pixels a byte: 10 bytes count as
        // 70.
        const int fallback = detail::clampToCoordinate(7LL * bytes);
        int w = detail::measureTextWidth(window, text, f, bytes, fallback);
        if (w < 0) {
            w = fallback;
        }
        // The 50 and 22 are the insets set above, the columns paintEvent keeps free for check mark
        // and icon on the left and the submenu arrow on the right. A text of 70 pixels therefore
        // asks for 142.
        widest = std::max<long long>(widest, 50LL + 22LL + w);
    }
    preferred_.width = detail::clampToCoordinate(widest);
}

// Maps a point in the list's own coordinates to a row index, or -1 in the padding, past the last
// row or without a menu. Separators and disabled rows are returned as well; callers filter them.
int JxMenu::PopupList::rowAt(int x, int y)
{
    JxMenu* menu = menu_.data();
    // Testing y against the padding first matters: the division below truncates towards zero, so a
    // point just above the first row would otherwise count as row 0.
    if (menu == nullptr || y < padding_ || x < padding_ ||
        x > static_cast<long long>(padding_) + std::max(0, width() - 2 * padding_)) {
        return -1;
    }
    // With a padding of 4 and rows of 30, y = 70 gives 66 / 30 = row 2. The max keeps a zero row
    // height from dividing by zero.
    const int row = (y - padding_) / std::max(1, rowHeight_);
    const int count = static_cast<int>(menu->liveActions_().size());
    return row >= 0 && row < count ? row : -1;
}

// The inverse of rowAt, in list coordinates, without checking the row: with a padding of 4 and
// rows of 30, row 2 starts at 64. Submenus get it as the place they belong to.
JxRect JxMenu::PopupList::rowRect(int row) const
{
    return {padding_,
            detail::clampToCoordinate(static_cast<long long>(padding_) + static_cast<long long>(row) * rowHeight_),
            std::max(0, width() - 2 * padding_), rowHeight_};
}

// Moves the highlight by step (-1 or 1), wrapping at both ends and passing over separators.
// Disabled rows are stopped at, though paintEvent draws no highlight for them.
void JxMenu::PopupList::moveHighlight_(int step)
{
    JxMenu* menu = menu_.data();
    if (menu == nullptr) {
        return;
    }
    const std::vector<JxAction*> actions = menu->actions();
    const int count = static_cast<int>(actions.size());
    if (count == 0) {
        return;
    }
    // Without a valid highlight the start lies just outside the list, so the first step down lands
    // on row 0 and the first step up on the last row.
    int at = hoverIndex_ >= 0 && hoverIndex_ < count ? hoverIndex_ : (step < 0 ? count : -1);
    // At most count steps, so a menu made up of separators ends the loop with the highlight
    // unchanged.
    for (int i = 0; i < count; ++i) {
        at += step;
        if (at < 0) {
            at = count - 1;
        } else if (at >= count) {
            at = 0;
        }
        if (!actions[static_cast<std::size_t>(at)]->isSeparator()) {
            hoverIndex_ = at;
            update();
            return;
        }
    }
}

// Paints the frame first and then the rows over it; without a menu the empty frame is all that
// appears.
void JxMenu::PopupList::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    JxPainter& painter = *target.painter;
    JxColor fill{255, 255, 255};
    JxColor border{220, 224, 232};
    int borderWidth = 1;
    int radius = 12;
    JxColor text{24, 28, 36};
    // What the effective sheet declares replaces the defaults (nothing, without one).
    const int state = styleStateMask_();
    JxColor background;
    float alpha = 0;
    bool shown = true;
    // A fully transparent sheet background is ignored, so the list keeps its white fill.
    if (styleBackground(state, background, alpha, shown) && alpha > 0) {
        fill = background;
    }
    (void)styleBorder(state, border, borderWidth, radius);
    text = styleTextColor(state, text);
    painter.fillRoundedRect(rect(), radius, fill, border, borderWidth);

    JxMenu* menu = menu_.data();
    if (menu == nullptr) {
        return;
    }
    const std::vector<JxAction*> actions = menu->actions();
    const int left = padding_;
    const int inner = std::max(0, width() - 2 * padding_);
    const JxFont f = font();
    for (int r = 0; r < static_cast<int>(actions.size()); ++r) {
        const JxAction* a = actions[static_cast<std::size_t>(r)];
        const int t = padding_ + r * rowHeight_;
        const int c = t + rowHeight_ / 2;
        if (a->isSeparator()) {
            painter.drawLine(left + 6, c, left + inner - 6, c, kSeparator, 1);
            continue;
        }
        if (r == hoverIndex_ && a->isEnabled()) {
            painter.fillRoundedRect({left + 2, t + 2, std::max(0, inner - 4), std::max(0, rowHeight_ - 4)}, 10,
                                    kHighlight, kHighlight, 0);
        }
        const JxColor colour = a->isEnabled() ? text : kMenuDisabledText;
        // The columns from left: the check mark spans 13 to 22, the icon 26 to 42, and the text
        // starts at textLeftInset_, 50 once the size hint has run. Widening one means moving the
        // next.
        if (a->isCheckable() && a->isChecked()) {
            painter.drawLine(left + 13, c, left + 16, c + 3, colour, 2);
            painter.drawLine(left + 16, c + 3, left + 22, c - 3, colour, 2);
        }
        if (const JxImage& icon = a->icon(); icon.width > 0 && icon.height > 0 && icon.constBits() != nullptr) {
            painter.drawImage({left + 26, t + (rowHeight_ - 16) / 2, 16, 16}, icon, nullptr);
        }
        painter.drawText({left + textLeftInset_, t, std::max(0, inner - textRightInset_ - textLeftInset_), rowHeight_},
                         a->text(), kLeftVCentreSingleLine, colour, f);
        if (a->menu() != nullptr) {
            painter.drawLine(left + inner - 16, c - 5, left + inner - 10, c, colour, 2);
            painter.drawLine(left + inner - 16, c + 5, left + inner - 10, c, colour, 2);
        }
    }
}

// Leaves the event unaccepted for separators, disabled rows and the padding; the overlay's handler
// recognises such presses as lying inside the chain and keeps the menu open.
void JxMenu::PopupList::mousePressEvent(MouseEvent* event)
{
    JxMenu* menu = menu_.data();
    if (event == nullptr || menu == nullptr) {
        return;
    }
    const int row = rowAt(event->x(), event->y());
    if (row < 0) {
        return;
    }
    JxAction* action = menu->actions()[static_cast<std::size_t>(row)];
    if (!pickable(action)) {
        return;
    }
    event->accept();
    if (action->menu() != nullptr) {
        hoverIndex_ = row;
        update();
        menu->openSubmenuAt_(row, rowRect(row));
        return;
    }
    menu->activateItem_(action); // may delete this list
}

void JxMenu::PopupList::mouseMoveEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    event->accept();
    JxMenu* menu = menu_.data();
    if (menu == nullptr) {
        return;
    }
    // Telling the root about the pointer can close menus and delete this list, so members may be
    // touched again only after the check below.
    const JxPointer<PopupList> self(this);
    // Over a list of the chain the overlay sees nothing: the root hears of the pointer
    // here, so a bar menu does not close under it.
    const JxRect frame = frameGeometry();
    menu->rootMenu_()->trackHostMouse_(detail::clampToCoordinate(static_cast<long long>(frame.x) + event->x()),
                                      detail::clampToCoordinate(static_cast<long long>(frame.y) + event->y()));
    if (self.isNull()) {
        return;
    }
    const int row = rowAt(event->x(), event->y());
    if (row < 0) {
        // Off the rows, the highlight and its submenu stay while the pointer is near the submenu
        // chain, so it can cross the gap towards an open submenu.
        const bool near =
            menu->nearSubmenuChain_(detail::clampToCoordinate(static_cast<long long>(frame.x) + event->x()),
                                    detail::clampToCoordinate(static_cast<long long>(frame.y) + event->y()));
        if (!near && hoverIndex_ >= 0) {
            hoverIndex_ = -1;
            update();
            menu->openSubmenuAt_(-1, {});
        }
        return;
    }
    // Acting only on a change of row keeps small moves within one row from repainting and
    // reopening the submenu each time.
    if (row != hoverIndex_) {
        hoverIndex_ = row;
        update();
        menu->openSubmenuAt_(row, rowRect(row));
    }
}

// Escape, the arrows and Return are accepted even when they lead to nothing, such as Return on a
// disabled row; other keys pass through unaccepted.
void JxMenu::PopupList::keyPressEvent(KeyEvent* event)
{
    JxMenu* menu = menu_.data();
    if (event == nullptr || event->isAccepted() || menu == nullptr) {
        return;
    }
    switch (event->key()) {
    case detail::kKeyEscape:
        event->accept();
        menu->hideRoot_();
        return;
    case detail::kKeyUp:
    case detail::kKeyDown: {
        event->accept();
        moveHighlight_(event->key() == detail::kKeyUp ? -1 : 1);
        // Keyboard movement reports the new row to the menu just as a pointer move does, so
        // submenus follow either.
        if (hoverIndex_ >= 0) {
            menu->openSubmenuAt_(hoverIndex_, rowRect(hoverIndex_));
        }
        return;
    }
    case detail::kKeyReturn: {
        event->accept();
        const std::vector<JxAction*> actions = menu->actions();
        if (hoverIndex_ < 0 || hoverIndex_ >= static_cast<int>(actions.size())) {
            return;
        }
        JxAction* action = actions[static_cast<std::size_t>(hoverIndex_)];
        if (!pickable(action)) {
            return;
        }
        if (action->menu() != nullptr) {
            menu->openSubmenuAt_(hoverIndex_, rowRect(hoverIndex_));
        } else {
            // As with a mouse press, activation may delete this list, so nothing here touches a
            // member afterwards.
            menu->activateItem_(action);
        }
        return;
    }
    default:
        return;
    }
}

// --- The overlay ----------------------------------------------------------------------------

JxMenu::PopupOverlay::PopupOverlay(JxMenu* menu, JxWidget* host, JxWidget* parent)
    : JxWidget(parent), menu_(menu), host_(host)
{
    setStyleSheet(kMenuOverlayStyle);
    setFocusPolicy(FocusPolicyEnum::Strong);
}

// Sorts a press three ways: inside the menu chain it is left alone, on the bar title that opened
// the menu just the overlay hides, and anywhere else the whole menu closes. The last two then hand
// the press to the host.
void JxMenu::PopupOverlay::mousePressEvent(MouseEvent* event)
{
    JxMenu* menu = menu_.data();
    if (event == nullptr || menu == nullptr) {
        return;
    }
    const int x = event->x(), y = event->y();
    if (menu->rootChainContains_(x, y)) {
        return; // a press a list did not take (a separator, a disabled row)
    }
    JxWidget* host = host_.data();
    JxMenu* root = menu->rootMenu_();
    // Hiding the root here would let the bar see no open menu when the press reaches it, and it
    // would open the same menu again instead of closing it.
    if (root->isOpenFromBar_() && root->anchorRect_().containsInclusive(x, y)) {
        event->accept();
        if (host == nullptr) {
            return;
        }
        hide(); // the bar item under the point closes its own menu
    } else {
        event->accept();
        root->hide();
        if (host == nullptr) {
            return;
        }
    }
    // Passed on to what lies under the point, last: that widget may delete the menu and
    // with it this overlay.
    MouseEvent press(Event::MouseButtonPress, x, y, event->button(), event->ctrl(), event->shift(), event->alt());
    // The position goes on unchanged, which relies on the overlay and the host sharing one origin.
    press.setGlobalPos(x, y);
    (void)host->dispatchMouseEvent_(detail::WidgetRouteKey(), &press);
}

void JxMenu::PopupOverlay::mouseMoveEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    // The base handler may lead to this overlay's deletion, so menu_ is read only after the guard
    // is checked.
    const JxPointer<PopupOverlay> self(this);
    JxWidget::mouseMoveEvent(event);
    if (self.isNull()) {
        return;
    }
    if (JxMenu* menu = menu_.data()) {
        menu->trackHostMouse_(event->x(), event->y());
    }
}

// Covers Escape while the overlay has the focus; an event already accepted elsewhere is not
// handled twice.
void JxMenu::PopupOverlay::keyPressEvent(KeyEvent* event)
{
    JxMenu* menu = menu_.data();
    if (event == nullptr || event->isAccepted() || menu == nullptr || event->key() != detail::kKeyEscape) {
        return;
    }
    event->accept();
    menu->hideRoot_();
}

} // namespace jx
