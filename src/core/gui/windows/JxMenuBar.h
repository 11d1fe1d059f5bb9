// JxMenuBar.h: the strip of menu titles at the top of a main window. Titles stand from
// the right edge leftwards, the first added rightmost; a press on a title pops its menu
// up below it, a second press closes it, a move onto another title while a menu is open
// switches to that title's menu.
//   auto* bar = new JxMenuBar(window);
//   bar->addMenu("?")->addAction("About...", [] { about(); });
// GUI thread only. A disabled bar opens, closes and highlights nothing. Menus are held
// by guarded pointers: one deleted elsewhere leaves its title without a popup.
#pragma once
#include "core/gui/widgets/JxFrame.h"
#include "core/object/JxPointer.h"
#include "core/types/JxString.h"

#include <vector>

namespace jx {

class JxMenu;

struct JxMenuBarItem {
    JxString title;
    JxPointer<JxMenu> menu;
};

class JxMenuBar : public JxFrame {
    JX_OBJECT(JxMenuBar, JxFrame)

public:
    explicit JxMenuBar(JxObject* parent = nullptr);
    ~JxMenuBar() override;

    // A new menu (the bar its parent) under a new title; lays the titles out again.
    JxMenu* addMenu(const JxString& title);
    int count() const noexcept { return static_cast<int>(items_.size()); }
    // Null outside 0..count-1.
    const JxMenuBarItem* itemAt(int index) const noexcept;
    // Null outside 0..count-1 and for a menu deleted elsewhere.
    JxMenu* menuAt(int index) const noexcept;
    const std::vector<JxRect>& itemRects() const noexcept { return rects_; }
    int openIndex() const noexcept { return openIndex_; }
    int padding() const noexcept { return padding_; }
    int spacing() const noexcept { return spacing_; }

    // --- Registered property --------------------------------------------------------------------
    // The title under the pointer, -1 for none; kept when the pointer leaves the bar.
    int hoverIndex() const noexcept { return hoverIndex_; }
    void setHoverIndex(const int& index);
    virtual void onHoverIndexChanged(const int& index);
    void HoverIndexChanged(const int& value);

    // Disabling closes the open menu.
    void onEnableChanged(const bool& enable) override;

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;

private:
    // Tests and the layout benchmark drive the workings; the struct is defined by the tests.
    friend struct JxMenuBarTestAccess;

    // --- The bar's workings -------------------------------------------------------------------
    // The first title rectangle holding the point, edges included; -1 for none.
    int hitTest_(int x, int y) const noexcept;
    // Closes an open menu, then pops the index's up below its title (out of range: nothing).
    void openMenu_(int index);
    void closeOpenMenu_();
    // Title widths from the bar's font (46..220 with 22 of margin), right to left.
    void layoutItems_();

    void onMenuAboutToHide_(JxMenu* menu);
    bool validIndex_(int index) const noexcept { return index >= 0 && index < count(); }

    int hoverIndex_ = -1;
    std::vector<JxMenuBarItem> items_;
    std::vector<JxRect> rects_;
    int padding_ = 8;
    int spacing_ = 6;
    int openIndex_ = -1;
};

} // namespace jx
