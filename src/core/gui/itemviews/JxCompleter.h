// JxCompleter.h: completions for a text entry: a string list filtered by the typed
// prefix, shown in a popup list right below the entry.
//   auto* c = new JxCompleter(dialog);   c->setWidget(emailEdit);
//   c->setStringList({JxString("alice@example.org"), JxString("alan@example.org")});
//   JxCompleter::onTextEdited_(detail::CompleterKey(), c, emailEdit, text);   // from the entry's binding
//   c->setLineEdit(emailEdit);                          // or: bound to a line edit
// GUI thread only; nothing here suspends. The prefix is matched literally, whatever bytes
// it holds, as a byte-prefix comparison (no regular-expression recursion, so a prefix of
// any length is safe on a fiber). caseSensitivity 1 matches exactly; any other value
// ignores ASCII case. The popup is a child of the entry's top-level widget and outlives
// neither it nor this completer's use of it (both pointers are guarded).
#pragma once
#include "core/gui/itemviews/JxModelIndex.h"
#include "core/gui/paint/JxGuiTypes.h"
#include "core/object/JxObject.h"
#include "core/object/JxPointer.h"

#include <vector>

namespace jx {

class JxAbstractItemModel;
class JxLineEdit;
class JxListView;
class JxSortFilterProxyModel;
class JxStandardItemModel;
class JxWidget;
class KeyEvent;
class JxCodeEditor;
class JxCompleter;
struct JxCompleterTestAccess;
struct ConsoleState;
struct ConsoleViewHandles;
// The console's e-mail entry, which binds its completer by hand (focus and text).
void onEmailTextChanged(ConsoleState& state, ConsoleViewHandles& views, const JxString& text);

namespace detail {
// The key of JxCompleter::handleKey_ and onTextEdited_: the completer's own line-edit
// binding, the code editor that shows it, the console's e-mail entry and the tests'
// access make one; nothing else hands it keys or text.
class CompleterKey {
    friend class jx::JxCompleter;
    friend class jx::JxCodeEditor;
    friend struct jx::JxCompleterTestAccess;
    friend void jx::onEmailTextChanged(ConsoleState& state, ConsoleViewHandles& views, const JxString& text);
    CompleterKey() = default;
};
} // namespace detail

class JxCompleter : public JxObject {
    JX_OBJECT(JxCompleter, JxObject)

public:
    explicit JxCompleter(JxObject* parent = nullptr);
    ~JxCompleter() override;

    // Not owned. Moves an existing popup under the new widget's top-level widget.
    void setWidget(JxWidget* widget);
    JxWidget* widget() const noexcept { return widget_.data(); }
    // Not owned (unless it is the default model); null leaves no completions.
    void setModel(JxAbstractItemModel* model);
    JxAbstractItemModel* model() const noexcept { return model_; }
    // The proxy the popup shows and the completions are read from.
    JxAbstractItemModel* completionModel() const noexcept;
    JxSortFilterProxyModel* proxyModel() const noexcept { return proxy_; }
    JxStandardItemModel* defaultModel() const noexcept { return defaultModel_; }
    // Replaces the default model's rows with the texts (a reset per text), then resets
    // the proxy once more when the default model is the model.
    void setStringList(const std::vector<JxString>& strings);
    void setCompletions(const std::vector<JxString>& strings) { setStringList(strings); }
    void setCaseSensitivity(int value);
    int caseSensitivity() const noexcept { return caseSensitivity_; }
    // At least 1.
    void setMaxVisibleItems(int count);
    int maxVisibleItems() const noexcept { return maxVisibleItems_; }
    void setCompletionPrefix(const JxString& prefix);
    const JxString& completionPrefix() const noexcept { return completionPrefix_; }

    // Created on first use.
    JxListView* popup();
    // Shows the rows that match below the rectangle (the widget's own when its width is 0);
    // hides the popup when none match.
    void complete(const JxRect& rect = {});
    void hidePopup();
    bool isPopupVisible() const;
    JxModelIndex currentIndex() const;
    // The text of the popup's current row; empty without one.
    JxString currentCompletion() const;

    // Binds this completer to a line edit (not owned; a deleted one reads as none): it
    // completes that edit (setWidget), each text change goes to onTextEdited_, the text it
    // picks is written back with the focus returned there (a click on the popup took it),
    // and while its popup is open it takes the edit's Escape, Tab, Enter, Down and Up
    // first. The previous edit is let go; null binds none.
    void setLineEdit(JxLineEdit* edit);
    JxLineEdit* lineEdit() const noexcept;

    // For the entry's owner to call first while the popup is open: Escape hides it, Tab
    // and Enter pick the current row, Down and Up move round. Whether it took the key.
    bool handleKey_(detail::CompleterKey, KeyEvent* event);
    // The entry's text or focus changed: with focus and a text, its trimmed Text property
    // becomes the prefix and the popup opens under it; otherwise the popup hides.
    static void onTextEdited_(detail::CompleterKey, JxCompleter* completer, JxWidget* edit, const JxString& text);

    void activated(const JxString& text);
    void highlighted(const JxString& text);

    // The bound line edit's key presses, while the popup is open.
    bool eventFilter(JxObject* watched, JxEvent* event) override;

private:
    // A test steps rows past what the keys reach (no rows); the struct is defined by the tests.
    friend struct JxCompleterTestAccess;
    // 0 for no rows; row + delta, wrapping round at both ends.
    static int nextRow_(int row, int delta, int count) noexcept;
    void updateFilter_();
    void ensurePopup_();
    void setupPopup_();
    void reparentPopup_();
    void activateCurrent_();

    JxPointer<JxWidget> widget_;
    JxAbstractItemModel* model_ = nullptr;
    JxSortFilterProxyModel* proxy_ = nullptr;
    JxStandardItemModel* defaultModel_ = nullptr;
    JxPointer<JxListView> popup_;
    JxPointer<JxLineEdit> lineEdit_;
    bool writingCompletion_ = false; // the picked text going in is not a new prefix
    JxString completionPrefix_;
    int caseSensitivity_ = 0;
    int maxVisibleItems_ = 8;
};

} // namespace jx
