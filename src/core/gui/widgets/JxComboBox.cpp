// The combo box itself: items and selection, the closed box's mouse, keys and wheel,
// its painting and size hint, and the highlight both popup forms move.
#include "core/gui/widgets/JxComboBox.h"

#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxKeyCodes.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/platform/JxUsLayoutChar.h"
#include "core/os/Time.h"

#include <algorithm>
#include <climits>

namespace jx {

namespace {

bool inside(const MouseEvent* e, int width, int height) noexcept
{
    return e->x() >= 0 && e->y() >= 0 && e->x() < width && e->y() < height;
}

} // namespace

JxComboBox::JxComboBox(JxObject* parent) : JxWidget(parent)
{
    registerOwnProperty_("Pressed", &pressed_, &JxComboBox::setPressed);
    resize(220, 34);
    setCursor(CursorType::Hand);
    setFocusPolicy(FocusPolicyEnum::Strong);
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    setFont(font);
}

JxComboBox::~JxComboBox()
{
    popupWindow_.reset(); // releases the pointer and keyboard
    // The overlay belongs to the top-level widget. While that one deletes its children
    // (it is no longer alive then) it deletes the overlay itself, which then finds its
    // combo box gone and does nothing.
    if (PopupOverlay* overlay = overlay_.data()) {
        JxObject* owner = overlay->parent();
        // With no parent, no one else will delete the overlay. With a live parent it is deleted
        // here so that it does not stay behind without its combo box.
        if (owner == nullptr || JxObject::isAlive(owner)) {
            delete overlay;
        }
    }
}

// --- Items and selection ---------------------------------------------------------------------

void JxComboBox::addItem(const JxString& text)
{
    items_.push_back(text);
    // Runs whenever nothing is selected, not just for the first item: after setCurrentIndex(-1)
    // the next addItem selects item 0. The item is pushed first because setCurrentIndex clamps to
    // the count.
    if (currentIndex_ < 0) {
        setCurrentIndex(0);
    }
    // The popup's height depends on the item count, so an open popup has to be placed again.
    positionPopup_();
    update();
}

JxString JxComboBox::currentText() const { return itemText(currentIndex_); }

JxString JxComboBox::itemText(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : JxString();
}

void JxComboBox::setCurrentIndex(int index)
{
    // -1 means no selection. With 5 items 9 becomes 4; with none the range is -1 to -1, so an
    // empty box stays unselected.
    index = std::clamp(index, -1, count() - 1);
    if (index == currentIndex_) {
        return;
    }
    currentIndex_ = index;
    if (popupVisible_) {
        resetHighlight_();
    }
    // A slot may delete this combo box. The serial is taken while the object surely exists, and no
    // member may be touched after a signal until isAlive has confirmed it.
    const std::uint64_t serial = this->serial();
    currentIndexChanged(index);
    if (!JxObject::isAlive(this, serial)) {
        return;
    }
    currentTextChanged(itemText(index));
    if (JxObject::isAlive(this, serial)) {
        update();
    }
}

// Stops at the ends instead of wrapping: with 5 items, 3 plus 4 gives 4. Without a selection the
// size of delta does not matter: a negative one picks the last item, a positive one the first. The
// sum is taken in 64 bits so a large delta cannot overflow.
void JxComboBox::stepCurrentIndex_(int delta)
{
    if (items_.empty() || delta == 0) {
        return;
    }
    if (currentIndex_ >= 0) {
        const long long next = static_cast<long long>(currentIndex_) + delta;
        setCurrentIndex(next < 0 ? 0 : static_cast<int>(std::min<long long>(next, count() - 1)));
    } else {
        setCurrentIndex(delta < 0 ? count() - 1 : 0);
    }
}

// Searches one full circle from start and returns the first match, or -1. Case is folded for A to
// Z only. For 'a' in "Apple", "Banana", "Avocado", start 1 finds 2 and start 2 also finds 2. A
// start of n, one past the last item, begins again at 0, which lets typeAhead_ pass its index plus
// one.
int JxComboBox::findItemByFirstChar_(std::uint16_t character, int start) const
{
    if (items_.empty()) {
        return -1;
    }
    auto fold = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const unsigned wanted = fold(character);
    const int n = count();
    if (start < 0 || start >= n) {
        start = 0;
    }
    for (int i = 0; i < n; ++i) {
        const int index = (start + i) % n;
        const JxString& text = items_[static_cast<std::size_t>(index)];
        if (!text.empty() && fold(static_cast<unsigned char>(text[0])) == wanted) {
            return index;
        }
    }
    return -1;
}

// --- Highlight ---------------------------------------------------------------------------------

int JxComboBox::popupHeight() const noexcept
{
    // With itemHeight 30 and popupPadding 4, three items need 3 * 30 + 8 = 98. Rows beyond
    // maxVisibleItems add no height and are reached by scrolling.
    return std::min(maxVisibleItems, count()) * itemHeight + 2 * popupPadding;
}

// An unchanged row neither emits nor repaints. The view is scrolled before the signal, so slots
// see the row and the scroll position agree.
void JxComboBox::setHighlightedIndex_(int index)
{
    if (items_.empty()) {
        highlightedIndex_ = -1;
        firstVisibleRow_ = 0;
        return;
    }
    index = std::clamp(index, 0, count() - 1);
    if (index == highlightedIndex_) {
        return;
    }
    highlightedIndex_ = index;
    ensureHighlightedVisible_();
    const std::uint64_t serial = this->serial();
    highlighted(index);
    if (!JxObject::isAlive(this, serial)) {
        return;
    }
    // The list is fetched after the signal, since a slot may have closed the popup.
    if (PopupList* list = list_.data()) {
        list->update();
    }
}

// Scrolls no further than needed. With 20 items, 8 visible and the first row at 0, highlighting 15
// moves the first row to 15 - 8 + 1 = 8; going back to 10 then leaves it at 8. The first row stays
// within 0 to 12 here, so the view shows no blank rows at the end.
void JxComboBox::ensureHighlightedVisible_()
{
    if (items_.empty() || highlightedIndex_ < 0) {
        firstVisibleRow_ = 0;
        return;
    }
    const int visible = std::min(maxVisibleItems, count());
    const int last = std::max(count() - visible, 0);
    firstVisibleRow_ = std::clamp(firstVisibleRow_, 0, last);
    if (highlightedIndex_ < firstVisibleRow_) {
        firstVisibleRow_ = highlightedIndex_;
    } else if (highlightedIndex_ >= firstVisibleRow_ + visible) {
        firstVisibleRow_ = highlightedIndex_ - visible + 1;
    }
    firstVisibleRow_ = std::clamp(firstVisibleRow_, 0, last);
}

void JxComboBox::moveHighlight_(int delta)
{
    if (items_.empty()) {
        return;
    }
    int start = highlightedIndex_;
    if (start < 0 || start >= count()) {
        // With no highlight the move starts from an end and delta still applies: among 10 items,
        // -1 gives 9 - 1 = 8.
        start = delta < 0 ? count() - 1 : 0;
    }
    setHighlightedIndex_(static_cast<int>(std::clamp<long long>(static_cast<long long>(start) + delta, INT_MIN,
                                                                INT_MAX)));
}

void JxComboBox::resetHighlight_()
{
    if (items_.empty()) {
        highlightedIndex_ = -1;
        firstVisibleRow_ = 0;
    } else {
        // The highlight returns to the selection. Without one the old row is kept within the list,
        // and -1 becomes 0. Unlike setHighlightedIndex_, this does not emit highlighted.
        highlightedIndex_ = currentIndex_ >= 0 ? currentIndex_ : std::clamp(highlightedIndex_, 0, count() - 1);
        ensureHighlightedVisible_();
    }
    if (PopupList* list = list_.data()) {
        list->update();
    }
}

// Commits the highlighted row, falling back to the current item and then to the first. activated
// is emitted even when the index did not change, while currentIndexChanged is not. The popup
// closes last, after both liveness checks; with no items, closing is all that happens.
void JxComboBox::activateHighlighted_()
{
    const std::uint64_t serial = this->serial();
    if (!items_.empty()) {
        const int index = highlightedIndex_ >= 0 && highlightedIndex_ < count() ? highlightedIndex_
                          : currentIndex_ >= 0                                  ? currentIndex_
                                                                                : 0;
        setCurrentIndex(index);
        if (!JxObject::isAlive(this, serial)) {
            return;
        }
        activated(index);
        if (!JxObject::isAlive(this, serial)) {
            return;
        }
    }
    setPopupVisible(false);
}

// Maps a y in the popup to an item index, or -1 on the padding. With popupPadding 4, itemHeight 30
// and first row 5, y = 70 is row 66 / 30 = 2, item 7.
int JxComboBox::rowAt_(int y) const noexcept
{
    // Needed before the division: C++ truncates toward zero, so a y just above the rows would
    // otherwise count as row 0.
    if (y < popupPadding) {
        return -1;
    }
    const int row = (y - popupPadding) / std::max(itemHeight, 1);
    if (row >= std::min(maxVisibleItems, count())) {
        return -1;
    }
    const long long index = static_cast<long long>(row) + firstVisibleRow_;
    return index >= 0 && index < count() ? static_cast<int>(index) : -1;
}

// --- Pressed and signals -----------------------------------------------------------------

void JxComboBox::setPressed(const bool& pressed)
{
    if (pressed_ == pressed) {
        return;
    }
    pressed_ = pressed;
    onPressedChanged(pressed_);
    PressedChanged(pressed_);
}

void JxComboBox::onPressedChanged(const bool&) { update(); }

void JxComboBox::currentIndexChanged(int index)
{
    emitSignal_("currentIndexChanged", &JxComboBox::currentIndexChanged, index);
}
void JxComboBox::currentTextChanged(JxString text)
{
    emitSignal_("currentTextChanged", &JxComboBox::currentTextChanged, text);
}
void JxComboBox::activated(int index) { emitSignal_("activated", &JxComboBox::activated, index); }
void JxComboBox::highlighted(int row) { emitSignal_("highlighted", &JxComboBox::highlighted, row); }
void JxComboBox::PressedChanged(const bool& v) { emitSignal_("PressedChanged", &JxComboBox::PressedChanged, v); }

// --- Input on the closed box ---------------------------------------------------------------

void JxComboBox::mousePressEvent(MouseEvent* event)
{
    if (event != nullptr && inside(event, width(), height())) {
        // The press only marks the box; the popup is toggled on release.
        setPressed(true);
        event->accept();
        return;
    }
    JxWidget::mousePressEvent(event);
}

void JxComboBox::mouseReleaseEvent(MouseEvent* event)
{
    if (event != nullptr && pressed_) {
        const std::uint64_t serial = this->serial();
        setPressed(false);
        if (!JxObject::isAlive(this, serial)) {
            return;
        }
        if (inside(event, width(), height())) {
            const std::uint64_t now = os::tickMs();
            // Soon after a close the release does not toggle, so a click that has just closed the
            // popup does not open it again. The first comparison keeps the unsigned subtraction
            // from wrapping. The event is accepted either way.
            const bool guarded = now >= lastPopupCloseTick_ && now - lastPopupCloseTick_ < kReopenGuardMs;
            if (!guarded) {
                setPopupVisible(!popupVisible_);
            }
            event->accept();
            return;
        }
    }
    JxWidget::mouseReleaseEvent(event);
}

void JxComboBox::wheelEvent(WheelEvent* event)
{
    if (event == nullptr || !enable() || event->shift()) {
        return;
    }
    const int steps = detail::wheelSteps(event->delta());
    if (steps == 0) {
        return;
    }
    if (popupVisible_) {
        // Positive steps move towards the first item, hence the minus sign: one step from item 3
        // leads to 2. At either end the event is still accepted, though nothing moves.
        moveHighlight_(-steps);
    } else {
        stepCurrentIndex_(-steps);
    }
    event->accept();
}

bool JxComboBox::typeAhead_(KeyEvent* event, bool open)
{
    std::uint16_t c = event->character();
    if (c == 0 || c > (open ? 127 : 255)) {
        // A key-down comes with character 0 before its own character event: deriving
        // from it as well would step twice.
        if (event->pressed()) {
            return false;
        }
        c = 0;
        if (!detail::usLayoutChar(event->key(), event->shift(), false, c)) {
            return false;
        }
    }
    if (c == 0 || c == 9 || c == 10 || c == 13) {
        return false;
    }
    const int from = open ? highlightedIndex_ : currentIndex_;
    // Starting after the current row lets a repeated letter walk through its matches. A sole match
    // finds itself again, which changes nothing but still counts as handled.
    const int found = findItemByFirstChar_(c, from < 0 ? 0 : from + 1);
    if (found < 0) {
        return false;
    }
    if (open) {
        setHighlightedIndex_(found);
    } else {
        setCurrentIndex(found);
    }
    return true;
}

void JxComboBox::keyPressEvent(KeyEvent* event)
{
    if (event == nullptr || !enable() || !focus()) {
        return;
    }
    const int key = event->key();
    const int last = count() - 1;
    // Keys count as handled even when an empty list leaves them nothing to do. Escape on a closed
    // box and a failed type-ahead stay unaccepted.
    bool handled = true;
    if (!popupVisible_) {
        switch (key) {
        case detail::kKeyReturn:
            setPopupVisible(true);
            break;
        case detail::kKeyEscape:
            handled = false;
            break;
        case detail::kKeyHome:
            if (last >= 0) {
                setCurrentIndex(0);
            }
            break;
        case detail::kKeyEnd:
            if (last >= 0) {
                setCurrentIndex(last);
            }
            break;
        case detail::kKeyUp:
            if (last >= 0) {
                setCurrentIndex(currentIndex_ >= 0 ? std::max(currentIndex_ - 1, 0) : last);
            }
            break;
        case detail::kKeyDown:
            if (last >= 0) {
                setCurrentIndex(currentIndex_ >= 0 ? std::min(currentIndex_ + 1, last) : 0);
            }
            break;
        default:
            handled = typeAhead_(event, false);
            break;
        }
    } else {
        switch (key) {
        case detail::kKeyReturn:
            activateHighlighted_();
            break;
        case detail::kKeyEscape:
            setPopupVisible(false);
            break;
        case detail::kKeyHome:
            // No empty check is needed for Home and End: setHighlightedIndex_ deals with an empty
            // list itself, where last is -1.
            setHighlightedIndex_(0);
            break;
        case detail::kKeyEnd:
            setHighlightedIndex_(last);
            break;
        case detail::kKeyUp:
            if (last >= 0) {
                // Without a highlight this matches moveHighlight_(-1): it starts at the last row
                // and steps up once, so 5 items give row 3. The closed box differs and selects the
                // last item itself.
                setHighlightedIndex_(highlightedIndex_ >= 0 ? std::max(highlightedIndex_ - 1, 0)
                                                            : std::max(last - 1, 0));
            }
            break;
        case detail::kKeyDown:
            if (last >= 0) {
                setHighlightedIndex_(highlightedIndex_ >= 0 ? std::min(highlightedIndex_ + 1, last)
                                                            : std::min(1, last));
            }
            break;
        default:
            handled = typeAhead_(event, true);
            break;
        }
    }
    // Uses only locals and the event: a slot run by the key may have deleted the combo box.
    if (handled) {
        event->accept();
    }
}

void JxComboBox::resizeEvent(ResizeEvent* event)
{
    JxWidget::resizeEvent(event);
    positionPopup_();
}

void JxComboBox::onEnableChanged(const bool& enable)
{
    JxWidget::onEnableChanged(enable);
    // A disabled box ignores keys and the wheel, so Escape could no longer close a popup left
    // open.
    if (!enable && popupVisible_) {
        setPopupVisible(false);
    }
}

// --- Painting and size ---------------------------------------------------------------------

void JxComboBox::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    JxPainter& painter = *target.painter;
    const BoxColors c = boxColors_();
    const JxRect box{0, 0, width(), height()};
    bool squareLeft = false, squareRight = false;
    // When the popup touches the box, a zero in its first or second radius squares the matching
    // corner here, so the outlines join. The corner call takes the right one before the left.
    if (popupVisible_ && popupOffset_() == 0) {
        const std::array<int, 4> radii = popupCornerRadii_();
        squareLeft = radii[0] == 0;
        squareRight = radii[1] == 0;
    }
    if (squareLeft || squareRight) {
        painter.fillRoundedRectCorners(box, c.radius, c.radius, squareRight ? 0 : c.radius, squareLeft ? 0 : c.radius,
                                       c.background, c.border, c.borderWidth);
    } else {
        painter.fillRoundedRect(box, c.radius, c.background, c.border, c.borderWidth);
    }
    // The text keeps 12 pixels on the left and 30 on the right for the chevron. At 220 x 34 it
    // ends at x = 190, and the chevron runs (200, 15), (204, 19), (208, 15).
    painter.drawText({12, 0, std::max(width() - 42, 0), height()}, currentText(), 36, c.text, font());
    const int m = height() / 2, r = width();
    painter.drawLine(r - 20, m - 2, r - 16, m + 2, c.chevron, 2);
    painter.drawLine(r - 16, m + 2, r - 12, m - 2, c.chevron, 2);
}

JxSize JxComboBox::sizeHint() const
{
    auto& self = const_cast<JxComboBox&>(*this);
    (void)self.effectiveStyleSheet();
    JxFont font = self.resolvedStyle_(-1).font;
    // The hint follows the selected text, not the widest item, so it can change with the
    // selection. The 44 added below covers the 42 pixels that paintEvent keeps free beside the
    // text.
    const JxString sample = currentIndex_ >= 0 ? currentText() : !items_.empty() ? items_.front() : JxString("ComboBox");
    const long long naturalW = static_cast<long long>(font.textWidth(sample)) + 44;
    const long long naturalH = static_cast<long long>(font.lineHeight()) + 16;
    return self.boundedSizeHint_(naturalW, naturalH);
}

} // namespace jx
