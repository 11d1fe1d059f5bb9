// The combo box's popup in both forms: its own window (opened through the platform
// integration, its reactions deferred onto the loop) and the fallback overlay and list
// drawn inside the top-level widget.
#include "core/gui/widgets/JxComboBox.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxKeyCodes.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/style/JxStyleValues.h"
#include "core/os/Time.h"

#include <algorithm>

namespace jx {

namespace {

} // namespace

// The popup window's reactions hand over whatever may close the popup through here. Closing resets
// popupWindow_, which must not happen while that window's own callback is still on the stack.
void JxComboBox::postToComboBox_(JxComboBox* box, std::function<void(JxComboBox*)> action)
{
    if (box == nullptr || !action) {
        return;
    }
    if (JxCoreApplication* app = JxCoreApplication::instance()) {
        // The lambda holds a guarded pointer, not the raw one, because the box can be deleted
        // between the post and the run. The action is then dropped silently.
        app->post([guard = JxPointer<JxComboBox>(box), action = std::move(action)] {
            JxComboBox* b = guard.data();
            if (b != nullptr && JxObject::isAlive(b)) {
                action(b);
            }
        });
        return;
    }
    action(box);
}

// --- Opening and closing ---------------------------------------------------------------

void JxComboBox::setPopupVisible(bool open)
{
    // A request for the state the popup already has ends here, so a posted close that arrives
    // after the popup was closed some other way does nothing.
    if (open == popupVisible_ || (open && !isEffectivelyEnabled())) {
        return;
    }
    // Set before any window is created or destroyed, so a nested call with the same value made
    // while that happens returns at the check above.
    popupVisible_ = open;
    if (open) {
        setFocus(true);
        if (items_.empty()) {
            highlightedIndex_ = -1;
            firstVisibleRow_ = 0;
        } else {
            // The clamp needs at least one item, since its upper bound would otherwise be -1,
            // below the lower bound; that is why the empty case is split off. With no current item
            // and the highlight at -1, as closing leaves it, row 0 is highlighted.
            highlightedIndex_ = currentIndex_ >= 0 ? currentIndex_ : std::clamp(highlightedIndex_, 0, count() - 1);
            ensureHighlightedVisible_();
        }
        if (PopupList* list = list_.data()) {
            list->update();
        }
        // The window form is tried on each opening. Only when it returns false are the overlay and
        // list created, placed and shown, so one opening uses one form.
        if (openNativePopup_()) {
            update();
            return;
        }
        ensurePopupWidgets_();
        positionPopup_();
        if (PopupOverlay* overlay = overlay_.data()) {
            overlay->show();
            overlay->update();
        }
        if (PopupList* list = list_.data()) {
            list->show();
            list->update();
        }
        update();
        return;
    }
    // Closing doesn't ask which form was open: the window pointer is simply null in the fallback
    // case, and the overlay and list are hidden if they exist. They are kept for the next opening,
    // whereas the window is created anew each time.
    popupWindow_.reset();
    if (PopupList* list = list_.data()) {
        list->hide();
    }
    if (PopupOverlay* overlay = overlay_.data()) {
        overlay->hide();
    }
    firstVisibleRow_ = 0;
    highlightedIndex_ = -1;
    update();
    if (JxWidget* parent = parentWidget()) {
        parent->update();
    }
}

// Returns false, leaving popupWindow_ null, when the box has no native owner window, there is no
// platform integration or the integration gives no window. setPopupVisible then falls back to the
// overlay.
bool JxComboBox::openNativePopup_()
{
    void* owner = nativeWindow().window;
    JxPlatformIntegration* platform = detail::platformIntegration();
    if (owner == nullptr || platform == nullptr) {
        return false;
    }
    const JxPoint origin = nativeClientOrigin_();
    const JxPoint at = absolutePosition();
    const int h = popupHeight();
    const int offset = popupOffset_();
    // Screen positions are summed in 64 bits, so large coordinates can't overflow before the
    // comparison with the screen's bottom edge and the narrowing to int.
    const long long boxTop = static_cast<long long>(origin.y) + at.y;
    long long top = boxTop + height() + offset;
    const JxRect screen = detail::primaryScreenRect();
    // Example: a box 30 high at y 1000 with an offset of 4 and eight rows (h = 8 * 28 + 16 = 240)
    // would put the popup at 1034. On a screen 1080 high it would end at 1274, so it moves above
    // the box, to 1000 - 240 - 4 = 756.
    if (top + h > static_cast<long long>(screen.y) + screen.height) {
        top = std::max<long long>(boxTop - h - offset, 0); // above, else the top of the screen
    }
    // The style is read once per opening and kept in members. paintNativePopup_ uses these copies,
    // so the painted corners match the radii given to the window below for as long as it is open.
    popupRadii_ = popupCornerRadii_();
    popupBorderColorValue_ = popupBorderColor_();
    popupBackgroundColorValue_ = popupBackgroundColor_();
    popupBorderWidthValue_ = popupBorderWidth_();

    // The integration calls these inside its pump, as a window procedure: what could
    // destroy the window is posted.
    const JxPointer<JxComboBox> self(this);
    // Each callback captures the guarded pointer and looks the box up again when called, so a late
    // call after the box is gone does nothing.
    JxPopupWindowCallbacks callbacks;
    callbacks.paint = [self](const JxPlatformPaintEvent& e) {
        if (JxComboBox* box = self.data()) {
            box->paintNativePopup_(e);
        }
    };
    callbacks.mouseMove = [self](const JxMouseEvent& e) {
        if (JxComboBox* box = self.data()) {
            box->onPopupMouseMove_(e.y);
        }
    };
    callbacks.mousePress = [self](const JxMouseEvent& e) {
        if (JxComboBox* box = self.data(); box != nullptr && e.button == JxMouseButton::Left) {
            box->onPopupPress_(e.y);
        }
    };
    callbacks.wheel = [self](const JxMouseEvent& e) {
        if (JxComboBox* box = self.data()) {
            box->onPopupWheel_(e.delta);
        }
    };
    callbacks.keyPress = [self](const JxKeyEvent& e) {
        if (JxComboBox* box = self.data()) {
            box->onPopupKey_(e.key);
        }
    };
    callbacks.deactivated = [self] {
        if (JxComboBox* box = self.data()) {
            box->onPopupDeactivated_();
        }
    };
    JxPopupWindowOptions options;
    std::copy(popupRadii_.begin(), popupRadii_.end(), options.cornerRadii);
    options.windowClass = "JxComboBoxPopup";
    const JxRect rect{static_cast<int>(std::clamp<long long>(static_cast<long long>(origin.x) + at.x, INT_MIN, INT_MAX)),
                      static_cast<int>(std::min<long long>(top, INT_MAX)), width(), h};
    popupWindow_ = platform->createPopupWindow(owner, rect, callbacks, options);
    return popupWindow_ != nullptr;
}

// --- The popup window's reactions --------------------------------------------------------

void JxComboBox::onPopupMouseMove_(int y)
{
    const int row = rowAt_(y);
    if (row < 0 || row == highlightedIndex_) {
        return;
    }
    highlightedIndex_ = row;
    ensureHighlightedVisible_();
    // A slot of "highlighted" may delete the box. The serial is copied beforehand, and members are
    // touched afterwards only if this same object still lives.
    const std::uint64_t serial = this->serial();
    highlighted(row);
    if (JxObject::isAlive(this, serial) && popupWindow_) {
        popupWindow_->update();
    }
}

// The pressed row is stored at once, while the commit is posted: activateHighlighted_ picks up the
// highlighted row when it runs. A press on the padding changes nothing and leaves the popup open.
void JxComboBox::onPopupPress_(int y)
{
    const int row = rowAt_(y);
    if (row < 0) {
        return;
    }
    highlightedIndex_ = row; // no signal: the commit follows
    postToComboBox_(this, [](JxComboBox* box) { box->activateHighlighted_(); });
}

void JxComboBox::onPopupWheel_(int delta)
{
    // A delta that yields no whole step is ignored. Otherwise the sign is turned round, so
    // positive steps lower the highlighted index. The wheel moves the highlight only; the current
    // item stays until a commit.
    const int steps = detail::wheelSteps(delta);
    if (steps == 0) {
        return;
    }
    const std::uint64_t serial = this->serial();
    if (!items_.empty()) {
        moveHighlight_(-steps);
    }
    if (JxObject::isAlive(this, serial) && popupWindow_) {
        popupWindow_->update();
    }
}

// Return and Escape end the popup, so they are posted. The navigation keys only move the
// highlight, so they act at once and then repaint the window, provided the box survived the
// signal.
void JxComboBox::onPopupKey_(int key)
{
    const int last = count() - 1;
    const std::uint64_t serial = this->serial();
    switch (key) {
    case detail::kKeyReturn:
        postToComboBox_(this, [](JxComboBox* box) { box->activateHighlighted_(); });
        return;
    case detail::kKeyEscape:
        postToComboBox_(this, [](JxComboBox* box) { box->setPopupVisible(false); });
        return;
    case detail::kKeyHome:
    case detail::kKeyEnd:
        if (last < 0) {
            return;
        }
        setHighlightedIndex_(key == detail::kKeyHome ? 0 : last);
        break;
    case detail::kKeyUp:
        if (last >= 0) {
            // Up and Down stop at the ends instead of wrapping. Without a highlight they act as if
            // it stood on the last or first row: with 5 items (last = 4), Up goes to 3 and Down to
            // 1.
            setHighlightedIndex_(highlightedIndex_ >= 0 ? std::max(highlightedIndex_ - 1, 0) : std::max(last - 1, 0));
        }
        break;
    case detail::kKeyDown:
        if (last >= 0) {
            setHighlightedIndex_(highlightedIndex_ >= 0 ? std::min(highlightedIndex_ + 1, last) : std::min(1, last));
        }
        break;
    default:
        return;
    }
    if (JxObject::isAlive(this, serial) && popupWindow_) {
        popupWindow_->update();
    }
}

void JxComboBox::onPopupDeactivated_()
{
    // The tick is taken here and not in the posted close, so the reopen guard counts from the
    // moment the window lost the user, however late the loop runs the close.
    lastPopupCloseTick_ = os::tickMs();
    postToComboBox_(this, [](JxComboBox* box) { box->setPopupVisible(false); });
}

// --- Painting ------------------------------------------------------------------------------

void JxComboBox::paintRows_(JxPainter& painter, int width, const JxColor& background, bool nativeForm)
{
    const bool isDark = detail::isDark(background);
    const JxColor highlight = isDark ? detail::lightenColor(background, 25) : JxColor{244, 246, 250};
    const int rows = std::min(maxVisibleItems, count());
    const int p = popupPadding;
    // In the window form the texts of all rows move in by 16 once there is a current item, which
    // keeps them aligned and clear of the marker, drawn 4 to 7 pixels into the current row.
    // Without a current item no marker is drawn and 8 is enough.
    const int textInset = !nativeForm ? 0 : currentIndex_ >= 0 ? 16 : 8;
    for (int k = 0; k < rows; ++k) {
        const long long i = static_cast<long long>(firstVisibleRow_) + k;
        if (i < 0 || i >= count()) {
            continue;
        }
        const JxRect row{p, p + k * itemHeight, std::max(width - 2 * p, 0), itemHeight};
        // The highlight goes down before the text and the marker, as it is filled over the whole
        // row and would cover them.
        if (i == highlightedIndex_) {
            painter.fillRoundedRect(row, 8, highlight, highlight, 0);
        }
        const bool current = i == currentIndex_;
        const JxColor text = isDark ? (current ? JxColor{255, 255, 255} : JxColor{204, 204, 204})
                                    : (current ? JxColor{24, 28, 36} : JxColor{30, 30, 30});
        const JxRect textRect{row.x + textInset, row.y, std::max(row.width - textInset, 0), row.height};
        painter.drawText(textRect, items_[static_cast<std::size_t>(i)], 36, text, font());
        if (current) {
            const JxRect marker = nativeForm ? JxRect{row.x + 4, row.y + 6, 3, std::max(itemHeight - 12, 0)}
                                             : JxRect{row.x + 6, row.y + 6, 4, std::max(itemHeight - 12, 0)};
            painter.fillRoundedRect(marker, 2, kFocusColor, kFocusColor, 0);
        }
    }
}

// Paints with a platform painter made for this one event. The shape is filled first with the
// values kept at opening, then the rows go on top; finish, flush and present follow in that order
// once all drawing is done.
void JxComboBox::paintNativePopup_(const JxPlatformPaintEvent& event)
{
    JxPlatformIntegration* platform = detail::platformIntegration();
    if (platform == nullptr || event.nativeContext == nullptr || event.nativeWindow == nullptr ||
        event.clientSize.width <= 0 || event.clientSize.height <= 0) {
        return;
    }
    std::unique_ptr<JxPlatformPainter> painter = platform->createPainter();
    if (!painter) {
        return;
    }
    painter->begin(event);
    const JxRect client{0, 0, event.clientSize.width, event.clientSize.height};
    painter->clear({0, 0, 0}); // only seen outside the window's shape
    painter->fillRoundedRectCorners(client, popupRadii_[0], popupRadii_[1], popupRadii_[2], popupRadii_[3],
                                    popupBackgroundColorValue_, popupBorderColorValue_, popupBorderWidthValue_);
    paintRows_(*painter, client.width, popupBackgroundColorValue_, true);
    painter->finish();
    painter->flushGdi();
    painter->present();
}

// --- Fallback form ---------------------------------------------------------------------------

void JxComboBox::ensurePopupWidgets_()
{
    // Both widgets are reused from one opening to the next. The guarded pointers turn null if the
    // widgets are deleted elsewhere, and then only what is missing is made again.
    if (overlay_ && list_) {
        return;
    }
    JxWidget* top = farthestWidgetAncestor();
    if (!overlay_) {
        auto* overlay = new PopupOverlay(this, top, top);
        overlay->move(0, 0);
        overlay->resize(top->width(), top->height());
        overlay_ = overlay;
    }
    if (!list_) {
        list_ = new PopupList(this, overlay_.data());
    }
    // The overlay must come first, being the list's parent. It is told of the list even when only
    // the list was remade, since its press handler uses this link to tell presses on the list from
    // those outside.
    overlay_->setList_(list_.data());
}

void JxComboBox::positionPopup_()
{
    PopupOverlay* overlay = overlay_.data();
    PopupList* list = list_.data();
    if (overlay == nullptr || list == nullptr) {
        return;
    }
    JxWidget* top = overlay->coveredWidget();
    if (top == nullptr) {
        return;
    }
    // Done at each opening because the top-level widget may have been resized since. With the
    // overlay at (0, 0), positions in the top-level widget also hold for the overlay's child, the
    // list.
    overlay->setGeometry(0, 0, top->width(), top->height());
    const JxPoint at = mapTo(top, {0, 0});
    const int h = popupHeight();
    // Keeps a margin of 2 pixels at the sides: in a top-level widget 400 wide, a box 150 wide at x
    // = 300 gets its list at 400 - 150 - 2 = 248.
    const long long x = at.x < 2 ? 2 : std::min<long long>(at.x, std::max<long long>(top->width() - width() - 2LL, 0));
    const long long y0 = static_cast<long long>(at.y) + height() + popupOffset_();
    // The list slides up where room is short; it doesn't flip above the box as the window form
    // does. With height 300, a list of 240 wanted at y = 234 lands at 58. A list taller than the
    // room starts at 0.
    const long long y = y0 < 2 ? 2 : std::min<long long>(y0, std::max<long long>(top->height() - h - 2LL, 0));
    list->setGeometry(static_cast<int>(x), static_cast<int>(y), width(), h);
}

JxComboBox::PopupList::PopupList(JxComboBox* box, JxWidget* parent) : JxWidget(parent), box_(box)
{
    setCursor(CursorType::Hand);
    // The list never takes the focus, so it stays on the box, which setPopupVisible focused on
    // opening.
    setFocusPolicy(FocusPolicyEnum::NoFocus);
}

JxComboBox* JxComboBox::PopupList::activeBox_() const noexcept
{
    JxComboBox* box = box_.data();
    return box != nullptr && box->isEffectivelyEnabled() ? box : nullptr;
}

int JxComboBox::PopupList::indexAt(int y) const noexcept
{
    const JxComboBox* box = box_.data();
    return box != nullptr ? box->rowAt_(y) : -1;
}

void JxComboBox::PopupList::paintEvent(PaintEvent* event)
{
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    JxPainter& painter = *target.painter;
    painter.fillRoundedRect(rect(), 12, {255, 255, 255}, {200, 200, 200}, 1);
    if (JxComboBox* box = box_.data()) {
        box->paintRows_(painter, width(), box->popupBackgroundColor_(), false);
    }
}

void JxComboBox::PopupList::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    JxComboBox* box = activeBox_();
    if (box == nullptr) {
        if (box_.data() != nullptr) {
            event->accept(); // a disabled box's list takes no commit
        }
        return;
    }
    const int row = indexAt(event->y());
    if (row < 0) {
        return;
    }
    event->accept();
    // The row is highlighted first because activateHighlighted_ commits the highlighted row.
    // Nothing is posted here, unlike in onPopupPress_: closing only hides this list and doesn't
    // destroy it.
    box->setHighlightedIndex_(row);
    if (JxComboBox* still = activeBox_()) {
        still->activateHighlighted_();
    }
}

void JxComboBox::PopupList::mouseMoveEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    event->accept();
    JxComboBox* box = activeBox_();
    const int row = indexAt(event->y());
    if (box != nullptr && row >= 0) {
        // Slots of "highlighted" run inside the next call and may delete this list, so it is
        // repainted only if the guard still holds.
        const JxPointer<PopupList> self(this);
        box->setHighlightedIndex_(row);
        if (self) {
            update();
        }
    }
}

void JxComboBox::PopupList::wheelEvent(WheelEvent* event)
{
    if (event == nullptr) {
        return;
    }
    if (event->shift()) {
        JxWidget::wheelEvent(event);
        return;
    }
    const int steps = detail::wheelSteps(event->delta());
    if (steps == 0) {
        return;
    }
    // Accepted before the box is looked up, so a wheel turn over the list of a disabled box is
    // consumed too, though it moves nothing.
    event->accept();
    if (JxComboBox* box = activeBox_()) {
        box->moveHighlight_(-steps);
    }
}

JxComboBox::PopupOverlay::PopupOverlay(JxComboBox* box, JxWidget* topLevel, JxWidget* parent)
    : JxWidget(parent), box_(box), topLevel_(topLevel)
{
    setFocusPolicy(FocusPolicyEnum::NoFocus);
}

void JxComboBox::PopupOverlay::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    const int x = event->x(), y = event->y();
    // Presses on the list, its edges included, are left to the base class and don't close the
    // popup.
    if (PopupList* l = list_.data(); l != nullptr && l->geometry().containsInclusive(x, y)) {
        JxWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    JxComboBox* box = box_.data();
    if (box == nullptr) {
        return;
    }
    // The box's rectangle is mapped into the overlay's coordinates, the ones the press is given
    // in. A press on the box only closes the popup; passing it on would hand the same click to the
    // box just after its popup closed.
    const JxPoint at = box->mapTo(this, {0, 0});
    const bool onBox = JxRect{at.x, at.y, box->width(), box->height()}.containsInclusive(x, y);
    box->setPopupVisible(false);
    JxWidget* top = topLevel_.data();
    if (onBox || top == nullptr) {
        return;
    }
    // Passed on to what lies under the point: the overlay is hidden now. Last, since that
    // widget may delete the combo box and with it this overlay.
    MouseEvent press(Event::MouseButtonPress, x, y, event->button(), event->ctrl(), event->shift(), event->alt());
    // The new event reuses x and y unchanged because the overlay lies at (0, 0) of the top-level
    // widget. The global position isn't among the constructor's arguments and has to be copied
    // separately.
    press.setGlobalPos(event->globalX(), event->globalY());
    (void)top->dispatchMouseEvent_(detail::WidgetRouteKey(), &press);
}

} // namespace jx
