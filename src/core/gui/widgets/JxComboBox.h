// JxComboBox.h: the drop-down selector: a closed box showing the current item's text with
// a chevron, and a popup list of the items. The popup is a window of its own while the
// box lives in a native window that allows one; otherwise (off-screen, or a grab refused)
// it is drawn inside the top-level widget: an overlay that catches clicks outside, and
// the list on it.
//   auto* protocol = new JxComboBox(form);
//   protocol->addItem("All");  protocol->addItem("TCP");      // "All" becomes current
//   JxObject::connect(protocol, &JxComboBox::currentIndexChanged, form, [form](int) { form->apply(); });
// GUI thread only. Items are plain texts. The popup window's reactions that could destroy
// it are posted and run only while the combo box lives.
// The class lives in three files:
//   JxComboBox.cpp       items and selection, the closed box's input, painting, size hint,
//                        the highlight both popup forms move
//   JxComboBoxPopup.cpp  the popup as its own window and as the fallback overlay
//   JxComboBoxStyle.cpp  the colours, radii, border and offset read from the sheet
#pragma once
#include "core/gui/widgets/JxWidget.h"
#include "core/object/JxPointer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace jx {

class JxPlatformPopupWindow;
struct JxPlatformPaintEvent;

class JxComboBox : public JxWidget {
    JX_OBJECT(JxComboBox, JxWidget)

public:
    class PopupList;
    class PopupOverlay;

    // The popup's fixed geometry: at most 8 rows of 28 pixels inside a padding of 8.
    static constexpr int maxVisibleItems = 8;
    static constexpr int itemHeight = 28;
    static constexpr int popupPadding = 8;
    // A click on the box this soon after the popup window lost the user does not reopen it.
    static constexpr std::uint64_t kReopenGuardMs = 300;

    explicit JxComboBox(JxObject* parent = nullptr);
    // Deletes the fallback overlay and list, closes the popup window (releasing its grabs).
    ~JxComboBox() override;

    // --- Items and selection --------------------------------------------------------------
    // Appends; the first item of a box without a current one becomes current.
    void addItem(const JxString& text);
    int count() const noexcept { return static_cast<int>(items_.size()); }
    int currentIndex() const noexcept { return currentIndex_; }
    // Empty for -1.
    JxString currentText() const;
    // Empty outside [0, count).
    JxString itemText(int index) const;
    const std::vector<JxString>& items() const noexcept { return items_; }
    // Clamped to [-1, count - 1]; a change emits "currentIndexChanged", then
    // "currentTextChanged".
    void setCurrentIndex(int index);

    // --- Popup ----------------------------------------------------------------------------
    // Opening needs an effectively enabled box; closing always works.
    void setPopupVisible(bool open);
    void showPopup() { setPopupVisible(true); }
    void hidePopup() { setPopupVisible(false); }
    bool isPopupVisible() const noexcept { return popupVisible_; }
    int highlightedIndex() const noexcept { return highlightedIndex_; }
    int firstVisibleRow() const noexcept { return firstVisibleRow_; }
    // min(maxVisibleItems, count) rows plus the padding above and below.
    int popupHeight() const noexcept;
    // jx::os::tickMs() when the popup window last lost the user; 0 before.
    std::uint64_t lastPopupCloseTick() const noexcept { return lastPopupCloseTick_; }
    // The popup window while it is open in that form; null otherwise.
    JxPlatformPopupWindow* nativePopup() const noexcept { return popupWindow_.get(); }
    PopupOverlay* popupOverlay() const noexcept { return overlay_.data(); }
    PopupList* popupList() const noexcept { return list_.data(); }

    // --- Pressed property ------------------------------------------------------------------
    bool pressed() const noexcept { return pressed_; }
    void setPressed(const bool& pressed);
    virtual void onPressedChanged(const bool& pressed);

    // --- Signals ------------------------------------------------------------------------------
    void currentIndexChanged(int index);
    void currentTextChanged(JxString text);
    // A popup row was committed, even the current one.
    void activated(int index);
    void highlighted(int row);
    void PressedChanged(const bool& value);

    // --- Widget face --------------------------------------------------------------------------
    JxSize sizeHint() const override;
    JxSize minimumSizeHint() const override { return sizeHint(); }
    // A box that stops being enabled closes its popup.
    void onEnableChanged(const bool& enable) override;

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;
    void wheelEvent(WheelEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;

    static constexpr JxColor kFocusColor{0, 120, 215};

    bool openNativePopup_();
    void ensurePopupWidgets_();
    void positionPopup_();
    // The rows of either form; the native one insets the text and draws a narrower marker.
    void paintRows_(JxPainter& painter, int width, const JxColor& background, bool nativeForm);

private:
    friend struct JxComboBoxTestAccess;

    // --- What both popup forms share ------------------------------------------------------
    // Clamped into the items; a change scrolls it into view, emits "highlighted" and
    // repaints the list.
    void setHighlightedIndex_(int index);
    void ensureHighlightedVisible_();
    void moveHighlight_(int delta);
    void resetHighlight_();
    // Commits the highlighted row (else the current one, else 0), emits "activated" and
    // closes the popup.
    void activateHighlighted_();
    void stepCurrentIndex_(int delta);
    // The first item from start on, cyclically, whose first byte is the character (ASCII
    // letters folded); -1 when none.
    int findItemByFirstChar_(std::uint16_t character, int start) const;
    // The item row at y in popup coordinates; -1 off the rows.
    int rowAt_(int y) const noexcept;
    // Runs action(box) on a later turn of the thread's loop (lane 2), only while the box
    // lives; at once on a thread without an application. Nothing for a null box or action.
    static void postToComboBox_(JxComboBox* box, std::function<void(JxComboBox*)> action);

    // --- Style values, read when painting or opening ----------------------------------
    struct BoxColors {
        JxColor background{255, 255, 255};
        JxColor border{172, 172, 172};
        JxColor text{30, 30, 30};
        JxColor chevron{60, 60, 60};
        int borderWidth = 1;
        int radius = 10;
    };
    BoxColors boxColors_();
    JxColor borderColor_();
    JxColor popupBackgroundColor_();
    JxColor popupBorderColor_();
    std::array<int, 4> popupCornerRadii_();
    int popupBorderWidth_();
    int popupOffset_();

    // --- The popup window's reactions (called by the integration's pump) ----------------
    void onPopupMouseMove_(int y);
    void onPopupPress_(int y);
    void onPopupWheel_(int delta);
    void onPopupKey_(int key);
    void onPopupDeactivated_();
    void paintNativePopup_(const JxPlatformPaintEvent& event);

    bool typeAhead_(KeyEvent* event, bool open);
    JxString classStyle_(const char* name);
    JxColor styleColor_(const char* name, const JxColor& fallback);

    bool pressed_ = false;
    std::vector<JxString> items_;
    int currentIndex_ = -1;
    bool popupVisible_ = false;
    int firstVisibleRow_ = 0;
    int highlightedIndex_ = -1;
    JxPointer<PopupOverlay> overlay_;
    JxPointer<PopupList> list_;
    std::unique_ptr<JxPlatformPopupWindow> popupWindow_;
    std::uint64_t lastPopupCloseTick_ = 0;
    std::array<int, 4> popupRadii_{10, 10, 10, 10};
    JxColor popupBorderColorValue_{200, 200, 200};
    JxColor popupBackgroundColorValue_{255, 255, 255};
    int popupBorderWidthValue_ = 1;
};

// The fallback list, a child of the overlay. It does nothing once its combo box is gone.
class JxComboBox::PopupList : public JxWidget {
    JX_OBJECT(PopupList, JxWidget)

public:
    PopupList(JxComboBox* box, JxWidget* parent);
    JxComboBox* comboBox() const noexcept { return box_.data(); }
    // -1 above the padding, below the visible rows or past the items.
    int indexAt(int y) const noexcept;

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void wheelEvent(WheelEvent* event) override;

private:
    // The box while it lives and is effectively enabled.
    JxComboBox* activeBox_() const noexcept;

    JxPointer<JxComboBox> box_;
};

// The fallback's transparent cover of the whole top-level widget: a press off the list
// closes the popup and, unless it hit the box, goes on to the widget under it.
class JxComboBox::PopupOverlay : public JxWidget {
    JX_OBJECT(PopupOverlay, JxWidget)

public:
    PopupOverlay(JxComboBox* box, JxWidget* topLevel, JxWidget* parent);
    JxComboBox* comboBox() const noexcept { return box_.data(); }
    JxWidget* coveredWidget() const noexcept { return topLevel_.data(); }
    PopupList* list() const noexcept { return list_.data(); }

protected:
    void mousePressEvent(MouseEvent* event) override;

private:
    friend class JxComboBox;
    void setList_(PopupList* list) { list_ = list; }

    JxPointer<JxComboBox> box_;
    JxPointer<JxWidget> topLevel_;
    JxPointer<PopupList> list_;
};

} // namespace jx
