// JxWidget.h: the base of every visible element: a tree of objects with geometry,
// visibility, a font, a cursor, focus, style sheets, repaints and the paint traversal,
// input routing from a native window, and registered properties with change signals.
//   auto* root = new JxWidget;               root->setNativeWindow({xid, display});
//   auto* child = new JxWidget(root);         child->setGeometry(10, 10, 80, 24);
//   child->setStyleSheet("background-color: white; border: 1px solid gray");
// GUI thread only; nothing here suspends. Pointers to widgets the holder does not own
// (grabber, hover chain, focus map) are checked by address and serial before each use.
// The class lives in seven files:
//   JxWidget.cpp          the tree, visibility, enabled state, the native window, the
//                         default event handlers, the property setters and their signals
//   JxWidgetFocus.cpp     keyboard focus: the focus widget of each native window
//   JxWidgetGeometry.cpp  positions, mapping, size bounds, moves, resizes and repaints
//   JxWidgetLayout.cpp    installing a layout and adopting the widgets it holds
//   JxWidgetPaint.cpp     the paint traversal: the box, then the children
//   JxWidgetRouting.cpp   input from a native window: grab, hover, bubbling, shortcuts
//   JxWidgetStyle.cpp     style sheets: the cascade, state bits, the resolved style cache
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "core/gui/style/JxResolvedStyle.h"
#include "core/gui/style/JxStyleSheet.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxWidgetRouteKey.h"
#include "core/object/JxObject.h"
#include "core/types/JxTypeName.h"
#include "core/types/JxWidgetEnums.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace jx {

class JxAbstractLayout;
class JxCompleter;
class JxDialog;
class JxStyle;
class JxWidget;
// The console's switch to its main window, which brings that window back after sign-in.
void switchToMainWindow(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                        JxCompleter* completer);

namespace detail {
JxSize textControlSizeHint(JxWidget& widget, const JxString& text, int defaultBorder);

// The key of JxWidget::restoreWindow_: only the console's switch to its main window asks
// the window system to restore a window; the widgets never do it on their own.
class WindowRestoreKey {
    friend void jx::switchToMainWindow(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                                       JxCompleter* completer);
    WindowRestoreKey() = default;
};
} // namespace detail

// Where a widget was, relative to its parent, for putting a subtree back after a move.
struct JxWidgetGeometry {
    JxWidget* widget = nullptr;
    std::uint64_t serial = 0; // the widget's, so that a dead one is skipped
    JxRect geometry;
};

// The abstract face of a visible element; JxWidget is its one concrete base.
class JxWidgetInterface : public JxObject {
public:
    explicit JxWidgetInterface(JxObject* parent = nullptr) : JxObject(parent) {}

    virtual void setFont(const JxFont& font) = 0;
    virtual JxFont font() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void update() = 0;
    virtual void move(int x, int y) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void setGeometry(const JxRect& rect) { setGeometry(rect.x, rect.y, rect.width, rect.height); }
    virtual void setGeometry(int x, int y, int width, int height)
    {
        move(x, y);
        resize(width, height);
    }

    // The handlers are for the dispatch and subclasses only; they keep their place in the
    // slot order, so the access changes around them.
protected:
    virtual void paintEvent(PaintEvent* event) = 0;
    virtual void mousePressEvent(MouseEvent* event) = 0;
    virtual void mouseReleaseEvent(MouseEvent* event) = 0;
    virtual void mouseDoubleClickEvent(MouseEvent* event) = 0;
    virtual void mouseMoveEvent(MouseEvent* event) = 0;
    virtual void keyPressEvent(KeyEvent* event) = 0;
    virtual void keyReleaseEvent(KeyEvent* event) { (void)event; }
    virtual void wheelEvent(WheelEvent* event) { (void)event; }

public:
    virtual const JxStyleSheet& effectiveStyleSheet() = 0;
    // Neutral style getters: nothing declared.
    virtual bool styleBackground(int state, JxColor& color, float& alpha, bool& visible);
    virtual bool styleBorder(int state, JxColor& color, int& width, int& radius);
    virtual void styleCornerRadii(int state, int& topLeft, int& topRight, int& bottomRight, int& bottomLeft);
    virtual JxColor styleTextColor(int state, const JxColor& fallback);
    virtual JxPadding stylePadding(int state);
    virtual JxFont styleFont(int state);
    virtual JxString styleBoxShadow(int state);
    virtual bool hasStateStyle(int state, const JxString& property);
    virtual JxRect frameGeometry() const = 0;
    virtual JxSize size() const;
    virtual JxRect rect() const;
    virtual JxSize sizeHint() const { return {}; }
    virtual JxSize minimumSizeHint() const { return {}; }
};

class JxWidget : public JxWidgetInterface {
    JX_OBJECT(JxWidget, JxWidgetInterface)

public:
    explicit JxWidget(JxObject* parent = nullptr);
    // Leaves the focus map; the JxObject part deletes the children.
    ~JxWidget() override;

    bool event(JxEvent* event) override;
    void addChild(JxObject* child) override;
    void removeChild(JxObject* child) override;
    void onParentChanged(JxObject* newParent) override;

    // --- Virtual face -------------------------------------------------------------------
    void setFont(const JxFont& font) override;
    JxFont font() const override;
    void show() override;
    void hide() override;
    // Repaints the whole widget when it is effectively visible, and wakes the GUI loop.
    void update() override;
    // Repaints only rect (in the widget's coordinates, cut to the widget): what an animation
    // of a part of the widget asks for.
    void update(const JxRect& rect);
    // True when this widget's own paint fills area (its coordinates) with opaque pixels,
    // so that a paint of only that area may start at this widget instead of its window's
    // root. Base: false.
    virtual bool paintsOpaquely(const JxRect& area);
    // Moves what rect shows (the widget's coordinates, cut to it) down by dy pixels, up
    // when negative, and repaints only what comes into view: a view scrolled by whole
    // rows. Where the window keeps no pixels, all of rect repaints.
    void scroll(const JxRect& rect, int dy);
    void move(int x, int y) override;
    void resize(int width, int height) override;
    using JxWidgetInterface::setGeometry;
    // x, y relative to the parent widget; the size bounded by the minimum (which wins),
    // the maximum and the style's bounds. Sends MoveEvent and ResizeEvent for what changed.
    void setGeometry(int x, int y, int width, int height) override;

    // The cascade of the default sheets, then the own sheets, farthest ancestor first.
    const JxStyleSheet& effectiveStyleSheet() override;
    // Grows each time effectiveStyleSheet() composes the cascade anew: what a widget
    // derives from the sheet stays good while this stays the same.
    std::uint64_t effectiveStyleSheetRevision() noexcept
    {
        (void)effectiveStyleSheet();
        return effectiveSheetRevision_;
    }
    bool styleBackground(int state, JxColor& color, float& alpha, bool& visible) override;
    bool styleBorder(int state, JxColor& color, int& width, int& radius) override;
    void styleCornerRadii(int state, int& topLeft, int& topRight, int& bottomRight, int& bottomLeft) override;
    JxColor styleTextColor(int state, const JxColor& fallback) override;
    JxPadding stylePadding(int state) override;
    JxFont styleFont(int state) override;
    JxString styleBoxShadow(int state) override;
    bool hasStateStyle(int state, const JxString& property) override;
    JxRect frameGeometry() const override;
    JxSize size() const override { return {width_, height_}; }
    JxRect rect() const override { return {0, 0, width_, height_}; }
    // The layout's hint when one is installed, else the current size; within the size
    // and style bounds.
    JxSize sizeHint() const override;
    // The minimum (and style minimum), raised to the layout's minimum, within the maxima.
    JxSize minimumSizeHint() const override;

    // Property hooks, each given the new value after it is stored, before the signal.
    virtual void onFocusPolicyChanged(const FocusPolicyEnum& policy);
    virtual void onToolTipsChanged(const JxString& text);
    virtual void onEnableChanged(const bool& enable);
    virtual void onFocusChanged(const bool& focus);
    virtual void onHoverChanged(const bool& hover);
    virtual void onVisibleChanged(const bool& visible);
    virtual void onCursorChanged(const CursorType& cursor);
    virtual void onFontChanged(const JxFont& font);
    virtual void onStyleSheetChanged(const JxString& text);

    // The virtual table keeps the order in which the class declares its own virtual
    // operations (the hooks above, these handlers, invalidateRect), so these protected
    // handlers stand between two public parts.
protected:
    // Repaints unless setGeometry sent it, then activates the layout.
    virtual void resizeEvent(ResizeEvent* event);
    virtual void moveEvent(MoveEvent* event);
    // Called by the owner of the native window, not through event(); stays accepted.
    virtual void closeEvent(CloseEvent* event);
    virtual void showEvent(Event* event);
    virtual void hideEvent(Event* event);

public:
    // Adds the widget's rectangle to its native window's dirty region.
    virtual void invalidateRect();

    // --- Registered properties --------------------------------------------------------------
    FocusPolicyEnum focusPolicy() const noexcept { return focusPolicy_; }
    const JxString& toolTips() const noexcept { return toolTips_; }
    bool enable() const noexcept { return enable_; }
    bool focus() const noexcept { return focus_; }
    bool hover() const noexcept { return hover_; }
    bool visible() const noexcept { return visible_; }
    CursorType cursor() const noexcept { return cursor_; }
    const JxString& styleSheet() const noexcept { return styleSheet_; }
    void setFocusPolicy(const FocusPolicyEnum& policy);
    void setToolTips(const JxString& text);
    void setEnable(const bool& enable);
    // True needs Enable and a policy other than NoFocus; takes the window's focus entry.
    void setFocus(const bool& focus);
    void setHover(const bool& hover);
    void setVisible(const bool& visible);
    void setCursor(const CursorType& cursor);
    void setStyleSheet(const JxString& text);

    // --- Signals ------------------------------------------------------------------------------
    void FocusPolicyChanged(const FocusPolicyEnum& value);
    void ToolTipsChanged(const JxString& value);
    void EnableChanged(const bool& value);
    void FocusChanged(const bool& value);
    void HoverChanged(const bool& value);
    void VisibleChanged(const bool& value);
    void CursorChanged(const CursorType& value);
    void FontChanged(const JxFont& value);
    void StyleSheetChanged(const JxString& value);
    void moved(int x, int y);
    void resized(int width, int height);

    // --- Tree, visibility, enabling -----------------------------------------------------------
    // The parent object as a widget; null when it is none.
    JxWidget* parentWidget() const noexcept { return parentWidget_; }
    // The children that are widgets, in child order (cached).
    const std::vector<JxWidget*>& childWidgets() { return childWidgetsStale_ ? rebuildChildWidgets_() : childWidgets_; }
    // Visible, and so is the nearest widget ancestor (cached).
    bool isEffectivelyVisible() { return visibilityStale_ ? computeVisibility_() : effectivelyVisible_; }
    // Enable, and so has every widget ancestor: input aimed at a widget without it is
    // consumed unseen.
    bool isEffectivelyEnabled() const noexcept;
    // The root of this widget's native window: up while the parent shares the window.
    JxWidget* topLevelWidget();
    // The last widget reached going up through widget parents.
    JxWidget* farthestWidgetAncestor();
    // Whether this widget is w or one of w's widget ancestors.
    bool isWidgetAncestorOf(const JxWidget* w) const noexcept;
    // Stores the pair in this widget and every descendant; a focused one re-registers.
    void setNativeWindow(const JxNativeWindowHandles& window);
    const JxNativeWindowHandles& nativeWindow() const noexcept { return nativeWindow_; }
    // A widget that owns its native window asks for it in its normal size and place.
    void restoreWindow_(detail::WindowRestoreKey);

    // --- Geometry -------------------------------------------------------------------------------
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // Position in the native window's client area.
    JxPoint absolutePosition() const noexcept { return {x_, y_}; }
    // Relative to the parent widget; a top-level widget: its window's client origin.
    JxRect geometry() const;
    JxPoint pos() const;
    JxPoint globalPos() const;
    JxPoint mapToGlobal(const JxPoint& point) const;
    JxPoint mapFromGlobal(const JxPoint& point) const;
    // From another widget's coordinates (a global point when null) into this widget's.
    JxPoint mapFrom(const JxWidget* other, const JxPoint& point) const;
    // Into another widget's coordinates (a global point when null).
    JxPoint mapTo(const JxWidget* other, const JxPoint& point) const;
    // Moves in native-window coordinates; every descendant gets its own MoveEvent.
    void setAbsolutePosition(int x, int y);
    JxSize minimumSize() const noexcept { return {minWidth_, minHeight_}; }
    JxSize maximumSize() const noexcept { return {maxWidth_, maxHeight_}; }
    // Negative values become 0; raises a smaller maximum; grows the widget to fit.
    void setMinimumSize(int width, int height);
    // Negative values become 0; the minimum still wins in setGeometry.
    void setMaximumSize(int width, int height);
    // The style's minimum and maximum sizes with padding and both borders, computed in
    // 64 bits and clamped to 0..INT_MAX; an undeclared maximum stays INT_MAX.
    struct StyleBounds {
        int minWidth = 0;
        int minHeight = 0;
        int maxWidth = 2147483647;
        int maxHeight = 2147483647;
    };

    // --- Layout ---------------------------------------------------------------------------------
    // Installs a layout: the old one is deleted; the new one manages this widget, becomes
    // its child object, adopts the widgets it holds as children and runs a pass. The same
    // layout again only re-activates it; null leaves the widget without one.
    void setLayout(JxAbstractLayout* layout);
    JxAbstractLayout* layout() const noexcept { return layout_; }
    // Appends every descendant widget, depth first in child order, with geometry().
    void collectSubtreeGeometry(std::vector<JxWidgetGeometry>& out);
    // Moves, then resizes, every listed widget that still lives to its recorded geometry.
    static void applySubtreeGeometry(const std::vector<JxWidgetGeometry>& records);

    // --- Styling --------------------------------------------------------------------------------
    // The class default text, composed and parsed like the own text; restyles.
    void setDefaultStyleSheet(const JxString& text);
    const JxString& defaultStyleSheet() const noexcept { return defaultStyleText_; }
    bool hasStyleValue(const JxStyleSheet* sheet, int state, const JxString& property);
    // From the effective sheet's selector map, the most derived class first.
    JxString styleSheetProperty(const JxString& name);
    JxString styleSheetSubControlProperty(const JxString& subControl, const JxString& name);
    // The built-in palette of labels and push buttons.
    JxStyle& palette() noexcept { return *palette_; }

    // --- Input routing ---------------------------------------------------------------------
    // Fills the input callbacks (mouse, wheel, keys) so that a native window's input goes
    // to this widget as its root, at once on the calling thread.
    void connectNativeInput(JxPlatformWindowCallbacks& callbacks);
    // On a root: grab, hover, focus on press; event's position in root coordinates. For
    // a popup that passes a press on to the widget under it.
    bool dispatchMouseEvent_(detail::WidgetRouteKey, MouseEvent* event) { return dispatchMouseEvent_(event); }
    // On a root: while the popup (an open menu's overlay) is effectively visible it sees
    // each key press first, alone, and what it leaves unaccepted goes on to the focus
    // widget as before; the focus stays where it is. Null, or a popup gone, clears it.
    void setKeyPopup_(detail::WidgetRouteKey, JxWidget* popup) noexcept { keyPopup_ = Ref(popup); }
    // The deepest effectively visible descendant at a point in this widget's coordinates.
    JxWidget* childAt(int x, int y, const JxWidget* excluded = nullptr);
    JxWidget* hoveredWidget();
    // The focus widget of this widget's native window, when it is this or a descendant.
    JxWidget* focusWidget();

protected:
    // --- Event handlers (overrides: their slots are the interface's) ---------------
    // Background, border, then the children in child order.
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    void mouseDoubleClickEvent(MouseEvent* event) override;
    // Through the application's notify only: Hover follows the point; the deepest hovered
    // widget applies its cursor and accepts.
    void mouseMoveEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;
    void keyReleaseEvent(KeyEvent* event) override;
    void wheelEvent(WheelEvent* event) override;

    // --- Geometry -------------------------------------------------------------------------------
    // The screen position of the root's native client area; (0, 0) without one.
    JxPoint nativeClientOrigin_() const;
    StyleBounds styleBounds_();
    // The natural size held within the widget's and the style's bounds: raised to the
    // larger minimum, then cut to the smaller maximum (which wins), within 0..INT_MAX.
    JxSize boundedSizeHint_(long long naturalWidth, long long naturalHeight);

    // --- Styling --------------------------------------------------------------------------------
    // The class names most derived first, "JxWidget" appended when missing (cached).
    const std::vector<JxString>& styleClassChain_();
    // hover 1, pressed 2 ("Pressed" property), disabled 4 (own Enable), focus 8,
    // checked 16 ("Checked" property).
    int styleStateMask_() const;
    // The sheet's selection for this widget; "" without a sheet.
    JxString styleValue_(const JxStyleSheet* sheet, const JxString& property, int state);
    // The cached resolved style of a state (-1: the current one).
    const JxResolvedStyle& resolvedStyle_(int state = -1);
    // Marks the sheets and resolved styles of the subtree stale; restyle_ also repaints.
    void markStyleStale_();
    void restyle_();

    // --- Repaint and paint --------------------------------------------------------------------
    // One child through an offset painter, with the part of the event's rectangle it covers.
    void paintChild_(PaintEvent* event, JxWidget* child);
    // Every effectively visible child widget that touches the event's rectangle.
    void paintChildren_(PaintEvent* event);

    // --- Input routing (called on a root by its window owner) ---------------------------
    bool onNativeMousePress_(int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt);
    bool onNativeMouseRelease_(int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt);
    bool onNativeMouseDoubleClick_(int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt);
    bool onNativeMouseMove_(int x, int y, bool ctrl, bool shift, bool alt);
    void onNativeMouseLeave_();
    bool onNativeWheel_(int x, int y, int delta, bool ctrl, bool shift, bool alt);
    bool onNativeKeyPress_(int key, bool ctrl, bool shift, bool alt, std::uint16_t character, bool pressed);
    bool onNativeKeyRelease_(int key, bool ctrl, bool shift, bool alt);
    // On a root: grab, hover, focus on press; event's position in root coordinates.
    bool dispatchMouseEvent_(MouseEvent* event);
    // The root's grabber while it is valid; null otherwise.
    JxWidget* mouseGrabber_();

    // Registers a property of a subclass W, named and typed like the base's own: the
    // setter runs on a set by name, the getter gives the field's address.
    template <class W, class T>
    void registerOwnProperty_(const char* name, T* field, void (W::*setter)(const T&))
    {
        W* self = static_cast<W*>(this);
        registerProperty(
            JxString(name), [self, setter](void* value) { (self->*setter)(*static_cast<const T*>(value)); },
            [field] { return static_cast<void*>(field); }, JxString(detail::typeName<T>()), W::staticClassName());
    }

    // The painter and rectangle of a paint event in this widget's coordinates, as the
    // base's handler works them out; false when nothing is to be painted.
    struct PaintTarget {
        JxPainter* painter = nullptr;
        JxRect area;
        std::optional<JxOffsetPainter> shifted;
    };
    bool preparePaint_(PaintEvent* event, PaintTarget& target);
    // Called on each shown descendant, depth first, when an ancestor's Visible change
    // turned its effective visibility (the widget whose Visible changed gets the Show or
    // Hide event instead). Base: nothing.
    virtual void effectiveVisibilityChanged_(bool visible);
    // The hover, disabled (own Enable) and focus bits of the style state that a control
    // paints by.
    int paintStateFlags_() const noexcept;
    // What font() returns, without the copy: for metrics read many times per edit.
    const JxFont& ownFont_() const noexcept { return font_; }

private:
    friend class JxAbstractLayout;
    friend class JxStyle;
    friend struct JxWidgetTestAccess;
    friend JxSize detail::textControlSizeHint(JxWidget& widget, const JxString& text, int defaultBorder);

    struct Ref {
        JxWidget* widget = nullptr;
        std::uint64_t serial = 0;
        Ref() = default;
        explicit Ref(JxWidget* w) noexcept : widget(w), serial(w != nullptr ? w->serial() : 0) {}
        JxWidget* get() const noexcept;
    };

    template <class T>
    void registerProperty_(const char* name, T* field, void (JxWidget::*setter)(const T&));
    template <class T, class Hook, class Signal>
    void setProperty_(T& field, const T& value, Hook hook, Signal signal);
    static JxWidget* nearestWidgetAncestor_(const JxObject* object) noexcept;
    const std::vector<JxWidget*>& rebuildChildWidgets_();
    bool computeVisibility_();
    static int saturatedSum_(long long a, long long b) noexcept;
    // The layout's adoption step for one widget it holds: a widget not yet a child of the
    // owner moves to it, its descendants keeping their places relative to their parents.
    static void adoptLayoutWidget_(JxWidget* owner, JxObject* object);
    static bool deliverMouseEvent_(JxWidget* root, JxWidget* target, MouseEvent* event,
                                   JxWidget** accepting = nullptr);
    static bool deliverKeyEvent_(JxWidget* root, JxWidget* target, KeyEvent* event);
    static bool deliverWheelEvent_(JxWidget* root, JxWidget* target, WheelEvent* event);
    // Children that are JxShortcuts, from the focus widget up to the root; the first match
    // emits "activated" and accepts the event.
    static void dispatchShortcuts_(JxWidget* root, KeyEvent* event);
    // Works on this widget's root; returns the deepest widget under the point.
    JxWidget* updateHoverChain_(const JxPoint& point);
    void clearHover_();

    // The focus map's key: the native window, else the farthest widget ancestor.
    struct FocusKey {
        void* window = nullptr;
        void* display = nullptr;
        const JxWidget* root = nullptr;
        friend auto operator<=>(const FocusKey&, const FocusKey&) = default;
    };
    FocusKey focusKey_();
    // The entry's widget while it lives, keeps its key, Enable and a focus policy; a
    // failing entry is erased and its widget loses Focus.
    static JxWidget* lookupFocus_(const FocusKey& key);
    // Erases every entry naming this widget.
    void forgetFocus_();
    void releaseFocusInSubtree_();
    void markVisibilityStale_();
    void notifyDescendantsVisibility_(bool visible);
    void reRegisterFocus_();
    void shiftDescendants_(long long dx, long long dy);
    void addGrownRepaint_(const JxRect& absolute);
    void applyCursor_();
    void composeSheet_(const JxString& text, JxStyleSheet& sheet);
    void invalidateStyle_(bool repaint);
    void clearHoverInSubtree_();

    FocusPolicyEnum focusPolicy_ = FocusPolicyEnum::Accept;
    JxString toolTips_;
    bool enable_ = true;
    bool focus_ = false;
    bool hover_ = false;
    bool visible_ = true;
    CursorType cursor_ = CursorType::Default;
    JxFont font_;
    JxString styleSheet_;
    int width_ = 100;
    int height_ = 100;
    int minWidth_ = 0;
    int minHeight_ = 0;
    int maxWidth_ = 2147483647;
    int maxHeight_ = 2147483647;
    int x_ = 0;
    int y_ = 0;
    std::unique_ptr<JxStyle> palette_;
    JxNativeWindowHandles nativeWindow_;
    JxWidget* parentWidget_ = nullptr;
    JxAbstractLayout* layout_ = nullptr; // a child object
    Ref grabber_;
    Ref keyPopup_;
    std::uint32_t pressedButtons_ = 0;
    std::vector<Ref> hoverChain_;
    std::vector<Ref> hoverScratch_; // the next chain, built without allocating
    bool showHideGuard_ = false;
    bool resizing_ = false;
    JxString defaultStyleText_;
    JxStyleSheet defaultSheet_;
    JxStyleSheet ownSheet_;
    JxStyleSheet effectiveSheet_;
    bool effectiveSheetStale_ = true;
    std::uint64_t effectiveSheetRevision_ = 0;
    std::vector<JxString> classChain_;
    const std::type_info* classChainType_ = nullptr; // a subclass's constructor renews it
    JxResolvedStyle resolvedCache_;
    bool styleStale_ = true;
    bool effectivelyVisible_ = true;
    bool visibilityStale_ = true;
    std::vector<JxWidget*> childWidgets_;
    bool childWidgetsStale_ = true;
};

} // namespace jx
