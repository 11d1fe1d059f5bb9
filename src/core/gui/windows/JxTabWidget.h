// JxTabWidget.h: one page at a time under a bar of tabs, in three styles (segmented,
// underline, pills), with close buttons, tabs moved by dragging and scroll buttons when
// the tabs do not fit. Its look comes from about forty keys of its effective style sheet,
// read at every paint.
//   auto* tabs = new JxTabWidget(window);
//   tabs->addTab(new JxWidget, JxString("VPNs"));   // the page becomes a child
//   JxObject::connect(tabs, &JxTabWidget::currentChanged, [](int i) { ... });
// GUI thread only; nothing here suspends. Disabled, it takes no presses, drags or wheels
// (the widget routing consumes them). Pages are held guarded: a page deleted elsewhere
// leaves its tab in place without a page. Bad indexes and null pages do nothing.
// The class lives in four files:
//   JxTabWidget.cpp       the tab list, the current page, the setters, the bar's geometry
//   JxTabWidgetInput.cpp  presses, close buttons, dragging tabs, scroll buttons, the wheel
//   JxTabWidgetPaint.cpp  painting: shadows, surface, pane, the bar and its marks
//   JxTabWidgetStyle.cpp  the style sheet's keys read into their fields
#pragma once
#include "core/gui/widgets/JxWidget.h"
#include "core/object/JxPointer.h"

#include <vector>

namespace jx {

class JxTabWidget : public JxWidget {
    JX_OBJECT(JxTabWidget, JxWidget)

public:
    static constexpr int kSegmented = 0;
    static constexpr int kUnderline = 1;
    static constexpr int kPills = 2;

    // The fields the style sheet drives, with their defaults; lengths already clamped.
    struct StyleFields {
        int tabStyle = kUnderline;
        bool fullBleed = true;
        bool tabsFillSpace = true;
        int indicatorPadding = 0;
        JxColor surface{255, 255, 255};
        JxColor border{226, 232, 240};
        JxColor tabBar{243, 244, 246};
        float tabBarAlpha = 1.0f;
        JxColor accent{59, 130, 246};
        JxColor text{17, 24, 39};
        JxColor mutedText{107, 114, 128};
        JxColor shadow1{226, 230, 238};
        JxColor shadow2{214, 219, 230};
        int outerPadding = 0;
        int pagePadding = 0;
        int tabContentGap = 0; // read and kept; nothing uses it yet
        int cornerRadius = 0;
        int tabBarRadius = 0;
        int tabItemRadius = 6;
        int indicatorThickness = 3;
        int tabBarHeight = 25;
        int tabBarWidth = 180;  // read and kept; a bar along the top does not use it
        int barPadding = 0;
        int tabPaddingX = 12;
        int tabTextIndent = 10; // read and kept; nothing uses it yet
        int tabSpacing = 0;
        int tabItemHeight = 24;
        int minTabWidth = 68;
        int minTabHeight = 24;
        // The pane border, per side: top, right, bottom, left.
        int paneWidth[4] = {0, 0, 0, 0};
        JxColor paneColor[4] = {{226, 232, 240}, {226, 232, 240}, {226, 232, 240}, {226, 232, 240}};
    };

    // 560 x 360, a transparent borderless own sheet, "Segoe UI" 10 pt weight 500.
    explicit JxTabWidget(JxObject* parent = nullptr);
    ~JxTabWidget() override;

    // Appends a tab and returns its index; -1 for a null page. The page becomes a child
    // of the tab widget; the first tab becomes current (without "currentChanged"), later
    // pages are hidden.
    int addTab(JxWidget* page, const JxString& text);
    // Hides the old page, shows the new one, emits "currentChanged"; an index out of
    // range or the current one does nothing.
    void setCurrentIndex(int index);
    int currentIndex() const noexcept { return currentIndex_; }
    int count() const noexcept { return static_cast<int>(tabs_.size()); }
    // The current tab's page; null when there is none or it was deleted.
    JxWidget* currentWidget() const;
    // A tab's page; null out of range or when the page was deleted.
    JxWidget* widget(int index) const;
    // A tab's text; empty out of range.
    JxString tabText(int index) const;
    // Moves a tab; the current index follows its page. Ignored unless both indexes are
    // valid and differ; emits "tabMoved" but not "currentChanged".
    void moveTab(int from, int to);
    // The first tab whose rectangle holds the point (geometry recomputed first), else -1.
    int tabAt(int x, int y);

    int tabStyle() const noexcept { return style_.tabStyle; }
    // Pills turns tabsFillSpace off; the full-bleed bar goes with underline. Values
    // outside 0..2 are ignored.
    void setTabStyle(int style);
    bool tabsFillSpace() const noexcept { return style_.tabsFillSpace; }
    void setTabsFillSpace(bool fill);
    bool usesScrollButtons() const noexcept { return usesScrollButtons_; }
    // Off also resets the scroll offset.
    void setUsesScrollButtons(bool use);
    bool fullBleed() const noexcept { return style_.fullBleed; }
    void setAccentColor(const JxColor& color);

    bool tabsClosable() const noexcept { return tabsClosable_; }
    bool movable() const noexcept { return movable_; }
    void setTabsClosable(const bool& closable);
    void setMovable(const bool& movable);

    // Scrolls an overflowing strip so that the tab is wholly inside it.
    void ensureTabVisible(int index);

    // --- Geometry (as of the last computation) --------------------------------------------
    JxRect tabRect(int index) const;
    bool overflowing() const noexcept { return overflowing_; }
    int scrollOffset() const noexcept { return scrollOffset_; }
    int maxScrollOffset() const noexcept { return maxScrollOffset_; }
    int hoveredTab() const noexcept { return hoveredTab_; }
    int hoveredCloseButton() const noexcept { return hoveredClose_; }

    // --- Style ------------------------------------------------------------------------------
    const StyleFields& styleFields() const noexcept { return style_; }

    // --- Property hooks and signals --------------------------------------------------------
    virtual void onTabsClosableChanged(const bool& closable);
    virtual void onMovableChanged(const bool& movable);
    void TabsClosableChanged(const bool& value);
    void MovableChanged(const bool& value);
    void currentChanged(int index);
    void tabMoved(int from, int to);
    void tabCloseRequested(int index);

    // Leaving the widget clears the hover marks of tabs and buttons.
    void onHoverChanged(const bool& hover) override;
    // Disabling drops a press, drag or button press in progress.
    void onEnableChanged(const bool& enable) override;

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void wheelEvent(WheelEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;

private:
    // Tests find the bar, the strip, the buttons and the page by these; defined by the tests.
    friend struct JxTabWidgetTestAccess;

    struct TabRecord {
        JxString text;
        JxPointer<JxWidget> page; // a child, but it may be deleted by others
        JxRect rect;
        // The last measure and what it was of: a paint lays the tabs out again, and the
        // text of each would be shaped again for the same width.
        JxString measuredText{};
        JxFont measuredFont{};
        void* measuredWindow = nullptr;
        int measuredWidth = -1;
    };

    // Scrolls an overflowing strip by delta, clamped to the range; repaints on a change.
    void scrollBy_(int delta);
    // Half the strip width, clamped to 20..200.
    int scrollStep_() const;

    // Recomputes the bar, page area, strip, tab rectangles and overflow for the widget's
    // current rectangle and style fields.
    void computeTabLayout_();
    const JxRect& tabBarRect_() const noexcept { return bar_; }
    const JxRect& pageRect_() const noexcept { return page_; }
    const JxRect& stripRect_() const noexcept { return strip_; }
    // 0: the first (left) button, 1: the second (right); empty without overflow.
    const JxRect& scrollButtonRect_(int which) const noexcept { return scrollButton_[which != 0 ? 1 : 0]; }
    // From the strip's left edge to the right edge of the last tab; 0 without tabs.
    int totalTabLength_() const noexcept { return totalLength_; }
    // A square of side clamp(tab height - 24, 12, 18), 10 px in from the tab's right edge.
    JxRect closeButtonRect_(int index) const;
    // The tab rectangle, narrowed by the close button's side + 8 when tabs are closable.
    JxRect tabTextRect_(int index) const;
    // Reads every key of the effective sheet into the fields; true when any changed.
    // Unreadable values keep their field.
    bool applyStyle_();

    // Gives every visible page the page area, then recomputes the tab layout.
    void layoutPages_();
    // Lays the tabs out in a strip; returns the total length.
    int layoutTabs_(const JxRect& strip);
    int measureTab_(TabRecord& tab);
    // The switch of setCurrentIndex without its range checks.
    void switchTo_(int index);
    void setPageVisible_(JxWidget* page, bool visible);
    int hitTab_(int x, int y) const;
    void resetPress_() noexcept;
    void setCursorShape_(CursorType shape);

    // Painting (JxTabWidgetPaint.cpp).
    void paintFrame_(JxPainter& painter, const JxRect& r, int radius);
    void paintTabBar_(JxPainter& painter);
    void paintSegmented_(JxPainter& painter, const JxRect& inner);
    void paintUnderline_(JxPainter& painter, const JxRect& inner);
    void paintPills_(JxPainter& painter);
    void paintTabText_(JxPainter& painter, int index, const JxColor& color);
    void paintCloseButton_(JxPainter& painter, int index);
    void paintScrollButtons_(JxPainter& painter);
    void segmentCorners_(int index, const JxRect& inner, int radii[4]) const;
    JxFont tabFont_(bool current) const;
    JxColor barFill_() const;

    std::vector<TabRecord> tabs_;
    bool tabsClosable_ = false;
    bool movable_ = false;
    int currentIndex_ = -1;
    int hoveredTab_ = -1;
    int pressedTab_ = -1;
    int hoveredClose_ = -1;
    int pressedClose_ = -1;
    JxPoint pressPos_;
    int dragIndex_ = -1;
    bool dragging_ = false;

    StyleFields style_;
    bool usesScrollButtons_ = true;
    bool overflowing_ = false;
    int scrollOffset_ = 0;
    int maxScrollOffset_ = 0;
    int totalLength_ = 0;
    JxRect area_;
    JxRect bar_;
    JxRect page_;
    JxRect strip_;
    JxRect scrollButton_[2];
    bool scrollHovered_[2] = {false, false};
    bool scrollPressed_[2] = {false, false};
};

} // namespace jx
