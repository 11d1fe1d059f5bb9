// JxMenu.h: a list of actions shown as a popup inside the window it belongs to: a
// transparent overlay over the whole host (the menu's topmost widget ancestor) carries
// the visible list, catches clicks outside it, closes the menu and passes them on.
//   auto* menu = new JxMenu(window);
//   menu->addAction("Reload", [] { reload(); });   menu->popup(40, 30);
// GUI thread only. Actions are held by guarded pointers: one deleted elsewhere leaves
// its row. A "triggered" slot may delete the menu or the action.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/object/JxObject.h"
#include "core/object/JxPointer.h"
#include "core/types/JxString.h"

#include <functional>
#include <vector>

namespace jx {

class JxAction;
class JxTimer;

class JxMenu : public JxObject {
    JX_OBJECT(JxMenu, JxObject)

public:
    class PopupList;
    class PopupOverlay;

    explicit JxMenu(JxObject* parent = nullptr);
    // Deletes its own list and, for a root menu, the overlay (with its submenus' lists).
    ~JxMenu() override;

    // A new action (text, parent the menu) at the end.
    JxAction* addAction(const JxString& text);
    // The same; a non-empty callback runs on each "triggered" (the menu is the receiver).
    JxAction* addAction(const JxString& text, std::function<void()> callback);
    // The live actions in display order.
    std::vector<JxAction*> actions();

    // Opens the list with its top-left at (x, y) in host coordinates, pulled inside the
    // host with a 2-pixel margin. Focus does not move. Without a host: nothing.
    void popup(int x, int y);
    // Closes this menu and its open submenus; again on a closed menu: nothing.
    void hide();
    bool isVisible() const;

    // --- Parts and state, for the bar and tests -----------------------------------------------
    JxWidget* host() const noexcept { return host_.data(); }
    PopupOverlay* overlay() const noexcept { return overlay_.data(); }
    PopupList* list() const noexcept { return list_.data(); }
    JxMenu* openSubmenu() const noexcept { return openSubmenu_.data(); }
    int openSubmenuIndex() const noexcept { return openSubmenuIndex_; }

    // --- Signals ------------------------------------------------------------------------------
    void aboutToShow();
    void aboutToHide();
    void triggered(JxAction* action);

private:
    // The bar opens its menus; the popup's list and overlay (nested) drive the menu; a
    // test reaches the close timer's state (the struct is defined by the tests).
    friend class JxMenuBar;
    friend struct JxMenuTestAccess;

    // Appends an action (null: nothing); one without a parent becomes the menu's child.
    // Its "changed" re-measures and repaints the list.
    void appendAction_(JxAction* action);

    // --- For the menu bar: set before popup ------------------------------------------------
    // Opens from a bar item: auto-close on, the item's rectangle in host coordinates.
    void setOpenFromBar_(const JxRect& anchor);
    bool isOpenFromBar_() const noexcept { return openFromBar_; }
    const JxRect& anchorRect_() const noexcept { return anchor_; }
    JxPoint lastPointerPosition_() const noexcept { return lastPointer_; }
    bool isCloseTimerActive_() const noexcept;

    // --- The popup's workings --------------------------------------------------------------
    // Finds the host and makes the overlay and list (a submenu shares its root's overlay).
    void ensurePopup_();
    // The top of the chain: up the parents while they are menus.
    JxMenu* rootMenu_();
    void hideRoot_();
    // Closes the chain, then triggers the action and emits "triggered"(action) while
    // both still live.
    void activateItem_(JxAction* action);
    // Opens the row's submenu beside the list (its top at the row's top in host
    // coordinates), or closes an open one for any other row.
    void openSubmenuAt_(int index, const JxRect& rowRect);
    // A host point inside a visible list of this menu or of its open submenus.
    bool chainContains_(int x, int y);
    bool rootChainContains_(int x, int y) { return rootMenu_()->chainContains_(x, y); }
    // A host point within 8 pixels of this list or an open submenu's; false when no
    // submenu is open.
    bool nearSubmenuChain_(int x, int y);
    // A pointer move in host coordinates: recorded; for a menu open from a bar, inside a
    // visible list of the chain or the anchor stops the close timer, elsewhere schedules
    // the check.
    void trackHostMouse_(int x, int y);
    // Starts the 180 ms single-shot check unless it runs (open from a bar only).
    void scheduleAutoClose_();
    void onCloseTimer_();

    const std::vector<JxPointer<JxAction>>& liveActions_();
    void onActionChanged_();
    void onHostResized_(int width, int height);
    bool inAnchor_(int x, int y) const noexcept;

    std::vector<JxPointer<JxAction>> actions_;
    JxPointer<JxWidget> host_;
    JxPointer<PopupOverlay> overlay_;
    JxPointer<PopupList> list_;
    bool ownsOverlay_ = true;
    bool hostResizeConnected_ = false;
    JxPointer<JxMenu> openSubmenu_;
    int openSubmenuIndex_ = -1;
    bool openFromBar_ = false;
    JxRect anchor_;
    JxTimer* closeTimer_ = nullptr; // a child
    JxPoint lastPointer_;
};

// The visible list: rows of 28 pixels inside a 4-pixel padding, at least 220 wide.
class JxMenu::PopupList : public JxWidget {
    JX_OBJECT(PopupList, JxWidget)

public:
    PopupList(JxMenu* menu, JxWidget* parent);

    JxMenu* menu() const noexcept { return menu_.data(); }
    int hoverIndex() const noexcept { return hoverIndex_; }
    int rowHeight() const noexcept { return rowHeight_; }
    int padding() const noexcept { return padding_; }
    // The row under a point in list coordinates; -1 off the rows.
    int rowAt(int x, int y);
    // Row r's rectangle in list coordinates.
    JxRect rowRect(int row) const;

    JxSize sizeHint() const override { return preferred_; }

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;

private:
    // The menu re-measures its list; a test sets the highlight (defined by the tests).
    friend class JxMenu;
    friend struct JxMenuTestAccess;
    void setHoverIndex_(int index) { hoverIndex_ = index; }
    // Next (step > 0) or previous row that is not a separator, wrapping.
    void moveHighlight_(int step);
    // Height from the rows, width from the widest text (7 pixels a byte when measuring
    // fails).
    void updateSizeHint_();

    JxPointer<JxMenu> menu_;
    int hoverIndex_ = -1;
    int rowHeight_ = 28;
    int padding_ = 4;
    int minimumWidth_ = 220;
    int textLeftInset_ = 28;
    int textRightInset_ = 12;
    JxSize preferred_{220, 0};
};

// The transparent cover of the whole host: takes presses and moves no list takes.
class JxMenu::PopupOverlay : public JxWidget {
    JX_OBJECT(PopupOverlay, JxWidget)

public:
    PopupOverlay(JxMenu* menu, JxWidget* host, JxWidget* parent);

    JxMenu* menu() const noexcept { return menu_.data(); }
    JxWidget* host() const noexcept { return host_.data(); }

protected:
    void mousePressEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;

private:
    JxPointer<JxMenu> menu_;
    JxPointer<JxWidget> host_;
};

} // namespace jx
