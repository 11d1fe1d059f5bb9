/*
 * Filters a model by a typed prefix through a proxy and offers the matching rows in a popup list
 * under a widget. Text typed in a bound line edit goes through onTextEdited_ to the prefix, the
 * filter and complete(), which places the popup and makes its first row current. Key presses
 * arrive through the event filter, and picking a row emits activated, whose handler writes the
 * text back into the edit. The popup, the widget and the edit are guarded pointers that may have
 * become null, so methods fetch and test them anew before use.
 */
#include "core/gui/itemviews/JxCompleter.h"

#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/itemviews/JxSortFilterProxyModel.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/itemviews/JxStyledItemDelegate.h"
#include "core/gui/platform/JxKeyCodes.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/types/JxAny.h"

#include <algorithm>

namespace jx {
namespace {

constexpr const char* kPopupSheet = "\n            JxListView {\n"
                                    "                background-color: rgb(255, 255, 255);\n"
                                    "                border-color: rgb(210, 214, 224);\n"
                                    "                border-width: 1px;\n"
                                    "                border-radius: 8px;\n"
                                    "                color: rgb(24, 28, 36);\n"
                                    "            }\n        ";

} // namespace

JxCompleter::JxCompleter(JxObject* parent)
    : JxObject(parent), proxy_(new JxSortFilterProxyModel(this)), defaultModel_(new JxStandardItemModel(0, 1, this))
{
    // Agrees with the initial caseSensitivity_ of 0, so setCaseSensitivity can skip an unchanged
    // value without the proxy being out of step.
    proxy_->setFilterCaseSensitive(0);
    proxy_->setFilterRole(0);
    proxy_->setFilterColumn(0);
    setModel(defaultModel_);
}

JxCompleter::~JxCompleter() = default;

JxAbstractItemModel* JxCompleter::completionModel() const noexcept { return proxy_; }

void JxCompleter::setWidget(JxWidget* widget)
{
    if (widget == widget_.data())
        return;
    widget_ = widget;
    // With a null widget reparentPopup_ does nothing, and the popup stays under its old parent.
    if (popup_)
        reparentPopup_();
}

void JxCompleter::setModel(JxAbstractItemModel* model)
{
    if (model == model_)
        return;
    model_ = model;
    proxy_->setSourceModel(model);
    if (JxListView* p = popup_.data())
        p->setModel(proxy_);
}

void JxCompleter::setStringList(const std::vector<JxString>& strings)
{
    defaultModel_->clear();
    for (const JxString& s : strings)
        defaultModel_->appendRow(new JxStandardItem(s));
    // While another model is the source, the default model's rows do not reach the proxy, so it is
    // left alone.
    if (model_ == defaultModel_)
        proxy_->invalidate();
}

void JxCompleter::setCaseSensitivity(int value)
{
    if (value == caseSensitivity_)
        return;
    caseSensitivity_ = value;
    proxy_->setFilterCaseSensitive(value);
    // The pattern carries a case flag of its own, so it has to be rebuilt along with the proxy's
    // setting.
    updateFilter_();
}

void JxCompleter::setMaxVisibleItems(int count) { maxVisibleItems_ = std::max(count, 1); }

void JxCompleter::setCompletionPrefix(const JxString& prefix)
{
    if (prefix == completionPrefix_)
        return;
    completionPrefix_ = prefix;
    updateFilter_();
}

void JxCompleter::updateFilter_()
{
    if (completionPrefix_.empty()) {
        proxy_->setFilterText(JxString());
        return;
    }
    // The same reading of the case setting as the proxy's fixed-text filter.
    proxy_->setFilterPattern(JxRegexPattern(JxRegexPattern::anchoredLiteral(completionPrefix_), caseSensitivity_ != 1));
}

// --- Popup ------------------------------------------------------------------------------------

JxListView* JxCompleter::popup()
{
    ensurePopup_();
    return popup_.data();
}

void JxCompleter::ensurePopup_()
{
    if (popup_)
        return;
    JxWidget* w = widget_.data();
    // Without a widget the list starts with no parent; a later setWidget or complete() moves it
    // under the widget's farthest ancestor.
    auto* view = new JxListView(w != nullptr ? w->farthestWidgetAncestor() : nullptr);
    view->setItemDelegate(new JxStyledItemDelegate(view));
    // Stored before setupPopup_, which reads popup_ and returns at once when it is null.
    popup_ = view;
    setupPopup_();
}

void JxCompleter::setupPopup_()
{
    JxListView* p = popup_.data();
    if (p == nullptr)
        return;
    // Stays hidden until complete() has given it a position and a size.
    p->setVisible(false);
    p->setStyleSheet(JxString(kPopupSheet));
    p->setModel(proxy_);
    JxObject::connect(p, &JxListView::activated, this, [this](const JxModelIndex&) { activateCurrent_(); });
    if (JxItemSelectionModel* sel = p->selectionModel()) {
        JxObject::connect(sel, &JxItemSelectionModel::currentChanged, this,
                          [this](const JxModelIndex&, const JxModelIndex&) {
                              // Changes of the current row while the popup is hidden are not
                              // announced.
                              if (isPopupVisible())
                                  highlighted(currentCompletion());
                          });
    }
}

void JxCompleter::reparentPopup_()
{
    JxListView* p = popup_.data();
    JxWidget* w = widget_.data();
    if (p == nullptr || w == nullptr)
        return;
    JxWidget* top = w->farthestWidgetAncestor();
    if (p->parent() != top)
        p->setParent(top);
}

void JxCompleter::complete(const JxRect& rect)
{
    JxWidget* w = widget_.data();
    if (w == nullptr)
        return;
    ensurePopup_();
    JxListView* p = popup_.data();
    // popup() hands the list out, so another model may have been set on it since the last call.
    p->setModel(proxy_);
    updateFilter_();
    // Counted after updateFilter_, so that it covers the rows matching the present prefix.
    const int rows = proxy_->rowCount({});
    if (rows <= 0) {
        hidePopup();
        return;
    }
    // Comes before the position is worked out, because that is taken relative to the popup's
    // parent, and the widget may have moved to another window since the last call.
    reparentPopup_();
    const JxRect anchor = rect.width > 0 ? rect : JxRect{0, 0, w->width(), w->height()};
    JxWidget* top = w->topLevelWidget();
    const JxPoint at = w->mapTo(top, {anchor.x, anchor.y + anchor.height});
    JxPoint origin{0, 0};
    // The target point is in top's coordinates. When the popup's parent is some other widget, its
    // offset is taken off: a target of (50, 80) and a parent at (10, 30) give a move to (40, 50).
    if (JxWidget* parent = p->parentWidget(); parent != nullptr && parent != top)
        origin = parent->mapTo(top, {0, 0});
    p->move(at.x - origin.x, at.y - origin.y);
    const int h = std::max(p->rowHeight(), 18);
    const int n = std::min(maxVisibleItems_, rows);
    // With rows 20 high and a limit of 8, 3 matches give 66 and 100 matches give 166. The limit
    // has no upper bound, so the product is formed in long long and capped before the cast to int.
    const long long height = std::max<long long>(static_cast<long long>(n) * h, h) + 6;
    // An anchor 100 wide gives the minimum of 168, one 200 wide gives 218.
    p->resize(std::max(anchor.width + 18, 168), static_cast<int>(std::min<long long>(height, 1 << 30)));
    p->setVisible(true);
    p->update();
    if (JxItemSelectionModel* sel = p->selectionModel()) {
        // Follows setVisible, since the currentChanged handler is silent while the popup is
        // hidden.
        sel->setCurrentIndex(proxy_->index(0, 0, {}), true, true);
        // Needed even when the first row was already current and the only one selected:
        // setCurrentIndex then emits nothing, though a new filter may have put another text in
        // that row.
        highlighted(currentCompletion());
    }
}

void JxCompleter::hidePopup()
{
    JxListView* p = popup_.data();
    if (p == nullptr || !p->visible())
        return;
    p->setVisible(false);
}

bool JxCompleter::isPopupVisible() const
{
    const JxListView* p = popup_.data();
    return p != nullptr && p->visible();
}

JxModelIndex JxCompleter::currentIndex() const
{
    const JxListView* p = popup_.data();
    if (p == nullptr || p->selectionModel() == nullptr)
        return {};
    return p->selectionModel()->currentIndex();
}

JxString JxCompleter::currentCompletion() const
{
    const JxModelIndex i = currentIndex();
    if (!i.isValid())
        return {};
    // The index comes from the popup and so belongs to the proxy; the source model could not read
    // it.
    return detail::anyText(proxy_->data(i, 0));
}

void JxCompleter::activateCurrent_()
{
    // The text is read first, then the popup closes before activated goes out, so its listeners
    // find it already hidden. An empty completion closes the popup without a signal.
    const JxString text = currentCompletion();
    hidePopup();
    if (!text.empty())
        activated(text);
}

int JxCompleter::nextRow_(int row, int delta, int count) noexcept
{
    if (count <= 0)
        return 0;
    // Widened so that the sum cannot overflow. With 5 rows, 4 + 1 wraps to 0 and 0 - 1 to 4; a
    // longer step is not carried round, so 3 + 10 also gives 0.
    const long long r = static_cast<long long>(row) + delta;
    if (r < 0)
        return count - 1;
    if (r >= count)
        return 0;
    return static_cast<int>(r);
}

JxLineEdit* JxCompleter::lineEdit() const noexcept { return lineEdit_.data(); }

void JxCompleter::setLineEdit(JxLineEdit* edit)
{
    JxLineEdit* previous = lineEdit_.data();
    if (previous == edit)
        return;
    if (previous != nullptr) {
        previous->removeEventFilter(this);
        // Both directions are cut: the old edit's text changes coming in, and activated going out,
        // which would otherwise still write picks into it.
        JxObject::disconnect(previous, this);
        JxObject::disconnect(this, previous);
    }
    lineEdit_ = edit;
    // Null only unbinds the edit; the widget set earlier stays.
    if (edit == nullptr)
        return;
    setWidget(edit);
    edit->installEventFilter(this);
    JxObject::connect(edit, &JxLineEdit::TextChanged, this, [this, edit](const JxString& text) {
        if (!writingCompletion_)
            onTextEdited_(detail::CompleterKey(), this, edit, text);
    });
    JxObject::connect(this, &JxCompleter::activated, edit, [this, edit](const JxString& text) {
        // setText may emit TextChanged. The flag makes the handler above ignore it, or the picked
        // text would become the prefix and could open the popup again.
        writingCompletion_ = true;
        edit->setText(text);
        writingCompletion_ = false;
        edit->setFocus(true);
    });
}

bool JxCompleter::eventFilter(JxObject* watched, JxEvent* event)
{
    JxLineEdit* edit = lineEdit_.data();
    if (edit == nullptr || watched != edit || event == nullptr || event->type() != Event::KeyPress || !edit->focus())
        return false;
    auto* key = dynamic_cast<KeyEvent*>(event);
    return key != nullptr && handleKey_(detail::CompleterKey(), key);
}

bool JxCompleter::handleKey_(detail::CompleterKey, KeyEvent* event)
{
    JxListView* p = popup_.data();
    if (event == nullptr || p == nullptr || !p->visible() || p->selectionModel() == nullptr)
        return false;
    const int rows = proxy_->rowCount({});
    // The model can lose its matching rows while the popup is open; the key is then left to the
    // edit.
    if (rows <= 0) {
        hidePopup();
        return false;
    }
    JxItemSelectionModel* sel = p->selectionModel();
    const JxModelIndex current = sel->currentIndex();
    // No current row counts as row 0: among 5 rows Down then goes to 1 and Up to 4.
    const int c = current.isValid() ? current.row() : 0;
    switch (event->key()) {
    case detail::kKeyEscape:
        hidePopup();
        event->accept();
        return true;
    case detail::kKeyTab:
    case detail::kKeyReturn:
        // Taken even when no row is current; the popup then just closes.
        event->accept();
        activateCurrent_();
        return true;
    case detail::kKeyDown:
    case detail::kKeyUp: {
        const int row = nextRow_(c, event->key() == detail::kKeyDown ? 1 : -1, rows);
        sel->setCurrentIndex(proxy_->index(row, 0, {}), true, true);
        p->scrollTo(row);
        highlighted(currentCompletion());
        event->accept();
        return true;
    }
    default:
        return false;
    }
}

void JxCompleter::onTextEdited_(detail::CompleterKey, JxCompleter* completer, JxWidget* edit, const JxString& text)
{
    if (completer == nullptr)
        return;
    // The argument only decides whether to complete; the prefix comes from the Text property where
    // there is one. Blanks alone pass this test and trim to an empty prefix, which clears the
    // filter text.
    if (edit != nullptr && edit->focus() && !text.empty()) {
        const JxString current = edit->hasProperty("Text") ? edit->property("Text").toString() : text;
        completer->setCompletionPrefix(current.trimmed());
        completer->complete({0, 0, edit->width(), edit->height()});
        return;
    }
    completer->hidePopup();
}

void JxCompleter::activated(const JxString& text) { emitSignal_("activated", &JxCompleter::activated, text); }
void JxCompleter::highlighted(const JxString& text) { emitSignal_("highlighted", &JxCompleter::highlighted, text); }

} // namespace jx
