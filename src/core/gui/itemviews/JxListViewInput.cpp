// The list view's mouse, wheel and key handling.
#include "core/gui/itemviews/JxListView.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/platform/JxKeyCodes.h"
#include "core/gui/widgets/JxScrollBar.h"
#include "core/object/JxEvent.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

// The right and bottom edges lie outside: a widget 100 wide takes x from 0 to 99.
bool inside(const JxWidget& w, int x, int y) noexcept
{
    return x >= 0 && y >= 0 && x < w.width() && y < w.height();
}

} // namespace

// A stored anchor of this model wins, then the current index, then the fallback. The callers here
// pass the target itself as the fallback, so with neither of the others the range is one row. Both
// model pointers must be set.
void JxListView::selectRange_(const JxModelIndex& anchorFallback, const JxModelIndex& to, bool ctrl)
{
    JxItemSelectionModel& sel = *selectionModel_;
    const JxModelIndex& stored = sel.anchorIndex();
    const JxModelIndex& current = sel.currentIndex();
    JxModelIndex anchor = anchorFallback;
    if (stored.isValid() && stored.model() == model_)
        anchor = stored;
    else if (current.isValid() && current.model() == model_)
        anchor = current;
    // Written back even when it came from a fallback, so that the next Shift step starts from the
    // same end: anchor 3 with targets 5 and then 4 gives rows 3 to 5, then 3 to 4.
    sel.setAnchorIndex(anchor);
    const int n = rowCount_();
    // Both ends are cut to the rows that exist now, since a stored anchor can lie past the end:
    // anchor 9 and target 2 in a list of 5 rows give 2 to 4.
    const int lo = std::max(0, std::min(anchor.row(), to.row()));
    const int hi = std::min(std::max(anchor.row(), to.row()), n - 1);
    // Kept as a range of rows: a million rows cost what one does.
    sel.selectRows_(lo, hi, ctrl);
    sel.moveCurrentIndex(to);
}

// Shift is tested before Ctrl, so both together extend the range and Ctrl goes along as a flag. An
// invalid target returns false and leaves the event unaccepted.
bool JxListView::handleMoveKey_(KeyEvent* event, int target)
{
    const JxModelIndex to = model_->index(target, 0, {});
    if (!to.isValid())
        return false;
    if (event->shift())
        selectRange_(to, to, event->ctrl());
    else if (event->ctrl())
        selectionModel_->moveCurrentIndex(to);
    else
        selectionModel_->setCurrentIndex(to, true, true);
    scrollTo(target);
    update();
    event->accept();
    return true;
}

// Needs at least one row and both models set, which keyPressEvent has checked. An existing current
// index stays where it is; otherwise row 0 becomes both current and anchor.
void JxListView::selectAll_()
{
    selectionModel_->selectRows_(0, rowCount_() - 1, false);
    if (!selectionModel_->currentIndex().isValid()) {
        const JxModelIndex first = model_->index(0, 0, {});
        selectionModel_->moveCurrentIndex(first);
        selectionModel_->setAnchorIndex(first);
    }
    const JxModelIndex& current = selectionModel_->currentIndex();
    scrollTo(current.isValid() ? current.row() : 0);
    update();
}

void JxListView::keyPressEvent(KeyEvent* event)
{
    if (event == nullptr || event->isAccepted() || model_ == nullptr || selectionModel_ == nullptr || !focus())
        return;
    const int n = rowCount_();
    if (n < 1)
        return;
    const JxModelIndex current = selectionModel_->currentIndex();
    const int k = current.isValid() ? current.row() : 0;
    switch (event->key()) {
    case detail::kKeyUp:
        (void)handleMoveKey_(event, std::max(k - 1, 0));
        break;
    case detail::kKeyDown:
        (void)handleMoveKey_(event, std::min(k + 1, n - 1));
        break;
    case detail::kKeyHome:
        (void)handleMoveKey_(event, 0);
        break;
    case detail::kKeyEnd:
        (void)handleMoveKey_(event, n - 1);
        break;
    case detail::kKeyReturn:
        if (current.isValid()) {
            event->accept();
            activated(current);
        }
        break;
    case detail::kKeyA:
        if (event->ctrl()) {
            selectAll_();
            event->accept();
        }
        break;
    default:
        break;
    }
}

void JxListView::wheelEvent(WheelEvent* event)
{
    if (event == nullptr || scrollBar_ == nullptr || !inside(*this, event->x(), event->y()) || event->shift())
        return;
    const int delta = event->delta();
    if (delta == 0)
        return;
    // Integer division drops part notches, but anything short of one still counts as one: 300
    // gives 2, 60 gives 1, -60 gives -1.
    long long notches = delta / 120;
    if (notches == 0)
        notches = delta > 0 ? 1 : -1;
    const long long unit = rowHeight_ < 2 ? 1 : rowHeight_;
    // One notch moves a tenth of a page but at least a row: a row height of 20 and a page step of
    // 400 give 40, so a delta of 120 takes the bar from 100 to 60.
    const long long step = std::max<long long>(unit, scrollBar_->pageStep() / 10);
    const int before = scrollBar_->value();
    const long long target = static_cast<long long>(before) - notches * step;
    // Computed in long long and clamped, as the sum could overflow an int.
    scrollBar_->setValue(static_cast<int>(std::clamp<long long>(target, INT_MIN, INT_MAX)));
    // A bar that did not move, as at its end, leaves the event unaccepted.
    if (scrollBar_->value() != before)
        event->accept();
}

void JxListView::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr || !inside(*this, event->x(), event->y()))
        return;
    // A child under the pointer is asked first; the press goes on to a row only when the child
    // leaves its own copy unaccepted.
    if (JxWidget* child = childAt(event->x(), event->y()); child != nullptr) {
        MouseEvent mapped(*event, this, child);
        (void)detail::sendEvent(child, &mapped);
        if (mapped.isAccepted()) {
            event->accept();
            return;
        }
    }
    if (model_ == nullptr || selectionModel_ == nullptr)
        return;
    const JxModelIndex index = indexAt(event->x(), event->y());
    if (!index.isValid())
        return;
    JxItemSelectionModel& sel = *selectionModel_;
    if (event->button() == JxMouseButton::Right) {
        // A press on a selected row keeps the selection, so a menu can act on several rows; any
        // other row is made current and selected first.
        if (sel.isSelected(index))
            sel.moveCurrentIndex(index);
        else
            sel.setCurrentIndex(index, true, true);
        scrollTo(index.row());
        update();
        contextMenuRequested(index, event->x(), event->y());
        event->accept();
        return;
    }
    if (event->button() != JxMouseButton::Left)
        return;
    if (event->shift()) {
        selectRange_(index, index, event->ctrl());
    } else if (event->ctrl()) {
        sel.select(index, !sel.isSelected(index));
        // The anchor follows the toggled row, so a later Shift click ranges from it.
        if (index != sel.currentIndex()) {
            sel.moveCurrentIndex(index);
            sel.setAnchorIndex(index);
        }
    } else {
        sel.setCurrentIndex(index, true, true);
    }
    scrollTo(index.row());
    update();
    clicked(index);
    event->accept();
}

void JxListView::mouseDoubleClickEvent(MouseEvent* event)
{
    if (event == nullptr || model_ == nullptr || selectionModel_ == nullptr)
        return;
    const JxModelIndex index = indexAt(event->x(), event->y());
    if (!index.isValid())
        return;
    selectionModel_->setCurrentIndex(index, true, true);
    scrollTo(index.row());
    update();
    doubleClicked(index);
    activated(index);
    event->accept();
}

void JxListView::mouseMoveEvent(MouseEvent* event)
{
    if (event == nullptr)
        return;
    JxWidget::mouseMoveEvent(event);
    const int row = rowAt(event->x(), event->y());
    if (row != hoverRow_) {
        hoverRow_ = row;
        update();
    }
    // Stays empty off the rows or without a model, which clears the tip of the row last hovered.
    JxString tip;
    if (row >= 0 && model_ != nullptr)
        tip = detail::anyText(model_->data(model_->index(row, 0, {}), 3));
    setToolTips(tip);
}

void JxListView::mouseReleaseEvent(MouseEvent* event) { JxWidget::mouseReleaseEvent(event); }

} // namespace jx
