/*
 * Takes a framed widget through its life: builds its chrome once, presents it, and brings it back
 * to hidden. open tries an own native window first and goes on to the overlay, or shows the dialog
 * in place, when no platform window results. done undoes what open did and then emits the ending
 * signals; the destructor undoes it silently. presentation_ decides which teardown runs,
 * formerParent_ holds the parent to return to, and the focus must be saved before the dialog is
 * detached or focused. exec puts a nested loop around open, which finished ends.
 */
#include "core/gui/windows/JxDialog.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxKeyCodes.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/log/JxLog.h"
#include "core/runtime/JxEventLoop.h"

#include <algorithm>

namespace jx {

namespace {

// Doubles as the mark of the default look: paintedFrameShape_ compares the current sheet with this
// text, so applyDefaultLook_ must set exactly this one.
const char* const kDialogSheet = "\n            JxDialog {\n                background-color: rgb(255, 255, 255);\n"
                                 "                border-color: rgb(220, 224, 232);\n"
                                 "                border-width: 1px;\n                border-radius: 16px;\n"
                                 "            }\n        ";
const char* const kTitleSheet = "\n            JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: "
                                "rgb(24, 28, 36); font-size: 16px; }\n        ";
// Shared by the content widget and the button bar: with alpha 0 the dialog's own background and
// rounded border show through.
const char* const kClearSheet = "JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }";
const char* const kOverlaySheet = "\n                JxWidget {\n                    background-color: rgb(241, "
                                  "245, 249);\n                    border-width: 0px;\n                }\n"
                                  "            ";

} // namespace

// --- Construction --------------------------------------------------------------------------

JxDialog::JxDialog(JxObject* parent) : JxFrame(parent)
{
    // Sets the size first, because buildChrome_ ends by placing the children from the current
    // width and height.
    applyDefaultLook_();
    buildChrome_();
}

JxDialog::~JxDialog()
{
    // A running exec returns 0 and finds the dialog gone; nothing is emitted.
    for (JxEventLoop* loop : runningLoops_) {
        // exit only ends the wait; exec resumes later on its own stack, sees its guarded pointer
        // null and leaves runningLoops_ alone.
        loop->exit(0);
    }
    runningLoops_.clear();
    // presentation_ must still hold its value here: it tells whether there is a native window, and
    // perhaps a disabled owner, to undo.
    if (presentation_ == kInNativeWindow) {
        destroyNativeWindow_();
    }
    platformWindow_.reset();
    // The overlay is a child of the host, so it can be gone before the dialog; the guarded pointer
    // then reads null.
    if (JxWidget* overlay = overlay_.data(); overlay != nullptr && presentation_ == kInOverlay && overlay->visible()) {
        overlay->setVisible(false);
    }
    if (presentation_ != kHidden) {
        presentation_ = kHidden;
        restoreFocus_();
    }
}

void JxDialog::applyDefaultLook_()
{
    resize(520, 260);
    setCursor(CursorType::Arrow);
    setFocusPolicy(FocusPolicyEnum::Strong);
    setFrameShape(kNoFrame);
    setFont(JxFont(u"Segoe UI", 10, 500));
    if (styleSheet() != kDialogSheet) {
        setStyleSheet(kDialogSheet);
    }
}

JxLabel* JxDialog::titleLabel() const noexcept { return titleLabel_.data(); }

// The three parts are children of the dialog and kept through guarded pointers, so layoutChrome_
// has to cope with any of them missing. The title starts hidden, which gives its room to the
// content until a caller shows it.
void JxDialog::buildChrome_()
{
    auto* title = new JxLabel(JxString(), this);
    title->setStyleSheet(kTitleSheet);
    title->setAlignment(JxFlagSet<DrawTextFormat>(36u));
    title->setVisible(false);
    titleLabel_ = title;
    auto* content = new JxWidget(this);
    content->setStyleSheet(kClearSheet);
    contentWidget_ = content;
    auto* bar = new JxWidget(this);
    bar->setStyleSheet(kClearSheet);
    buttonBar_ = bar;
    layoutChrome_();
}

// Places title, content and bar by fixed margins. For the default 520 x 260 without a title: inner
// is 484, the bar sits at y 204, and the content starts at (18, 18) with height 260 - 18 - 56 =
// 186. With a title the content starts at 44 and is 160 high. The lower 56 stay reserved even when
// the bar is hidden, except in the frameless case below.
void JxDialog::layoutChrome_()
{
    JxLabel* title = titleLabel_.data();
    JxWidget* content = contentWidget_.data();
    JxWidget* bar = buttonBar_.data();
    const int w = width(), h = height();
    // Clamped, so a dialog narrower than the two margins gives its children width 0, not a
    // negative one.
    const int inner = std::max(0, w - 36);
    const bool titled = title != nullptr && title->visible();
    if (titled) {
        title->move(18, 10);
        title->resize(inner, 44);
    }
    // The default size is set before the chrome exists: then there is nothing to place.
    if (bar != nullptr) {
        bar->move(18, h - 56);
        bar->resize(inner, 46);
    }
    const int top = titled ? 44 : 18;
    if (content == nullptr) {
        return;
    }
    // A frameless dialog with neither title nor buttons is all content: margins there
    // would only show the window's clear colour around the program's face.
    if (frameless_ && !titled && (bar == nullptr || !bar->visible())) {
        content->move(0, 0);
        content->resize(w, h);
        return;
    }
    content->move(18, top);
    content->resize(inner, std::max(0, h - top - 56));
}

int JxDialog::paintedFrameShape_()
{
    const int shape = JxFrame::paintedFrameShape_();
    // A shape set by the caller wins over the sheet. applyDefaultLook_ leaves kNoFrame, so only a
    // replaced sheet gets as far as the background test.
    if (shape != kNoFrame || styleSheet() == kDialogSheet) {
        return shape;
    }
    return resolvedStyle_(-1).hasBackground ? kBox : shape;
}

// --- Title and flags -----------------------------------------------------------------------

void JxDialog::setWindowTitle(const JxString& title)
{
    // Stored even when no window is open: createNativeWindow_ reads it for the next one and puts
    // "Dialog" in place of an empty title.
    windowTitle_ = title;
    if (JxLabel* label = titleLabel_.data())
        label->setText(title);
    if (platformWindow_) {
        platformWindow_->setTitle(title);
    }
    update();
}

void JxDialog::setWindowTitle(const char* title) { setWindowTitle(title == nullptr ? JxString() : JxString(title)); }

void JxDialog::setWindowTitle(const char16_t* title) { setWindowTitle(JxString::fromWideCString(title)); }

JxDialog::ModalOverlay* JxDialog::modalOverlay() const noexcept
{
    // The cast holds because overlay_ is assigned only in showModalOverlay_, and there from a new
    // ModalOverlay; null stays null.
    return static_cast<ModalOverlay*>(overlay_.data());
}

void JxDialog::setWindowIcon(std::unique_ptr<JxImage> icon)
{
    windowIcon_ = std::move(icon);
    applyWindowIcon_();
}

// Runs from setWindowIcon and again for each new native window, so the icon may be set before or
// after opening.
void JxDialog::applyWindowIcon_()
{
    // One _NET_WM_ICON stands for both the small and the big icon.
    if (platformWindow_ && windowIcon_) {
        (void)detail::setNativeWindowIcon(platformWindow_->nativeHandle(), windowIcon_.get());
    }
}

// --- Events --------------------------------------------------------------------------------

void JxDialog::keyPressEvent(KeyEvent* event)
{
    // An Escape that was already accepted does not end the dialog; it goes to the base class like
    // the other keys.
    if (event != nullptr && !event->isAccepted() && event->key() == detail::kKeyEscape) {
        // done emits signals whose slots may delete this dialog, so afterwards only the event is
        // touched, no member.
        done(0);
        event->accept();
        return;
    }
    JxFrame::keyPressEvent(event);
}

void JxDialog::resizeEvent(ResizeEvent* event)
{
    JxFrame::resizeEvent(event);
    layoutChrome_();
}

// --- Showing and ending --------------------------------------------------------------------

void JxDialog::open()
{
    if (presentation_ != kHidden) {
        raise_(); // a second open must not take the dialog's own window as its owner
        return;
    }
    layoutChrome_(); // the title or the buttons may have been shown or hidden since
    // A set platformWindow_ is the sign of success; createNativeWindow_ has then shown the dialog
    // and emitted shown itself. Otherwise it has given the dialog back to its parent, so the
    // overlay path can still find a host.
    if (useNativeWindow_) {
        createNativeWindow_();
        if (platformWindow_) {
            return;
        }
    }
    // Has to come before setFocus below, or the widget that had the focus before the dialog could
    // no longer be found.
    saveFocus_();
    showModalOverlay_();
    JxWidget* overlay = overlay_.data();
    // The overlay is shown before the dialog, which is its child by now. A modal dialog without a
    // host has no overlay presentation and skips this.
    if (modal_ && overlay != nullptr && presentation_ == kInOverlay) {
        overlay->setVisible(true);
        overlay->update();
    }
    show();
    centerOnParent_();
    update();
    if (modal_) {
        setFocus(true);
    }
    // Emitted last, so a slot finds the dialog placed and, if modal, focused.
    shown();
}

void JxDialog::raise_()
{
    if (presentation_ == kInNativeWindow && platformWindow_) {
        platformWindow_->show();
        (void)detail::activateNativeWindow(platformWindow_->nativeHandle());
    }
    update();
    setFocus(true);
}

int JxDialog::exec()
{
    modal_ = true;
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr || !app->fiberPool().onPoolFiber()) {
        JX_LOG_WARNING("jx.core.gui") << className()
                                      << "::exec cannot wait here (not on a pooled fiber); the dialog stays open";
        open();
        return 0;
    }
    JxEventLoop loop;
    // A slot of shown may call done while open is still running, before the loop waits. ended
    // records that, so the wait is skipped and code keeps the result.
    bool ended = false;
    int code = 0;
    // The loop is the receiver, and like the captured locals it lives only as long as this call.
    JxObject::connect(this, &JxDialog::finished, &loop, [&](int result) {
        ended = true;
        code = result;
        loop.exit(result);
    });
    const JxPointer<JxDialog> self(this);
    // Registered before open, so that a dialog deleted during open or during the wait can end this
    // loop from its destructor.
    runningLoops_.push_back(&loop);
    open();
    if (!ended && self) {
        code = loop.exec();
    }
    // The dialog may have died while waiting, so its list is reached only through the guarded
    // pointer. The loop is a local and must leave the list before this call returns.
    if (JxDialog* dialog = self.data()) {
        auto& loops = dialog->runningLoops_;
        loops.erase(std::remove(loops.begin(), loops.end(), &loop), loops.end());
    } else {
        // Deleted without finished having been emitted: the answer is 0, whatever the loop
        // returned.
        code = ended ? code : 0;
    }
    return code;
}

// Restores everything before the signals: hides, drops the window or overlay, returns to the
// former parent, resets presentation_, gives the focus back. A slot of finished therefore sees a
// closed dialog and may open it again or delete it.
void JxDialog::done(int result)
{
    result_ = result;
    hide();
    if (presentation_ == kInNativeWindow) {
        destroyNativeWindow_();
    }
    JxWidget* overlay = overlay_.data();
    if (overlay != nullptr && overlay->visible()) {
        overlay->setVisible(false);
    }
    // Goes back only when the dialog still sits where its presentation put it, under the overlay
    // or without a parent. If the caller gave it another parent meanwhile, that one stays.
    if (JxObject* former = formerParent_.data()) {
        if (presentation_ == kInOverlay && overlay != nullptr && parent() == overlay) {
            setParent(former);
        } else if (presentation_ == kInNativeWindow && parent() == nullptr) {
            setParent(former);
        }
    }
    // Reset only now, since the window teardown and both parent branches above read it.
    presentation_ = kHidden;
    formerParent_.clear();
    formerGeometry_ = {};
    restoreFocus_();
    // A slot of finished may delete the dialog; the guard then stops the second signal.
    const JxPointer<JxDialog> self(this);
    finished(result);
    if (!self) {
        return;
    }
    // Only 1 counts as accepted: done(2) emits finished(2) and then rejected.
    if (result == 1) {
        accepted();
    } else {
        rejected();
    }
}

void JxDialog::showCenteredOnScreen()
{
    if (!visible()) {
        open();
    }
    if (presentation_ == kInNativeWindow && platformWindow_) {
        // The root of its own window moves the window, not itself inside it.
        const JxRect screen = detail::primaryScreenRect();
        const JxRect frame = frameGeometry();
        const int w = frame.width > 0 ? frame.width : width(), h = frame.height > 0 ? frame.height : height();
        platformWindow_->move(std::max(0, (screen.width - w) / 2), std::max(0, (screen.height - h) / 2));
        return;
    }
    detail::centerOnScreen(this);
}

// --- Own native window ---------------------------------------------------------------------

void JxDialog::createNativeWindow_()
{
    // Saved while the dialog is still in its parent's tree; once detached, its farthest ancestor
    // would be itself. If no window comes of it, open saves again.
    saveFocus_();
    JxPlatformIntegration* p = detail::platformIntegration();
    if (p == nullptr) {
        return;
    }
    // Read before setParent(nullptr) for the same reason: the owner is the native window of the
    // topmost ancestor, and a dialog without one has none.
    JxWidget* top = farthestWidgetAncestor();
    void* owner = top != this ? top->nativeWindow().window : nullptr;
    // When the dialog is already in its own window its parent is null, and recording that would
    // lose the real former parent.
    const bool entering = presentation_ != kInNativeWindow;
    JxObject* oldParent = parent();
    if (entering) {
        formerParent_ = oldParent;
        formerGeometry_ = frameGeometry();
    }
    if (oldParent != nullptr) {
        setParent(nullptr);
    }
    // Undoes the detaching when creation throws or yields no window. oldParent is a raw pointer,
    // so isAlive is asked before it is used again.
    auto giveBack = [&] {
        if (oldParent != nullptr && parent() == nullptr && JxObject::isAlive(oldParent)) {
            setParent(oldParent);
        }
        if (entering) {
            formerParent_.clear();
            formerGeometry_ = {};
        }
    };
    JxWidget* keptAbove = transientParent_.data();
    JxPlatformWindowFlags flags;
    flags.kind = JxPlatformWindowKind::Dialog;
    // A transient parent fills flags.owner but leaves the local owner null, so the modal step
    // below does not disable it.
    flags.owner = owner != nullptr ? owner : keptAbove != nullptr ? keptAbove->nativeWindow().window : nullptr;
    flags.resizable = false;
    flags.minimizeButton = false;
    flags.maximizeButton = false;
    flags.showInTaskbar = false;
    flags.popup = frameless_;
    flags.modal = modal_;
    std::unique_ptr<JxPlatformWindow> window;
    try {
        window = p->createWindow(windowTitle_.empty() ? JxString("Dialog") : windowTitle_, std::max(width(), 1),
                                 std::max(height(), 1), nativeWindowCallbacks_(), flags);
    } catch (...) {
        giveBack(); // not lost from its tree
        throw;
    }
    if (!window) {
        giveBack();
        return;
    }
    platformWindow_ = std::move(window);
    // Raised only once the window exists, to reach the number its callbacks already carry.
    ++windowGeneration_;
    presentation_ = kInNativeWindow;
    ownerWindow_ = owner;
    ownerWasEnabled_ = false;
    if (modal_ && owner != nullptr) {
        // Remembers the state found: an owner that was already disabled, for example by another
        // modal dialog, is not enabled when this one closes.
        ownerWasEnabled_ = detail::isNativeWindowEnabled(owner);
        detail::setNativeWindowEnabled(owner, false);
    }
    void* handle = platformWindow_->nativeHandle();
    setNativeWindow({handle, platformWindow_->nativeDisplay()});
    // The dialog is now the root of its window, so its position inside it is the origin; the place
    // on screen belongs to platformWindow_.
    move(0, 0);
    // The platform may grant another client size than asked for, so the widget takes the real one.
    // A dimension reported as 0 keeps the widget's own, and the result is at least 1.
    const JxRect client = detail::clientRect(handle);
    resize(std::max(client.width > 0 ? client.width : width(), 1),
           std::max(client.height > 0 ? client.height : height(), 1));
    const JxRect mine = detail::nativeWindowRect(handle);
    // Centred over the window it is kept above when it has no owner of its own.
    const JxRect theirs = flags.owner != nullptr ? detail::nativeWindowRect(flags.owner) : JxRect{};
    // Skipped unless both rectangles have a size. Owner at (100, 100) with 800 x 600, dialog
    // window 520 x 260: x = 100 + 140 = 240, y = 100 + 170 = 270. A dialog larger than the owner
    // starts at the owner's left or top edge.
    if (mine.width > 0 && mine.height > 0 && theirs.width > 0 && theirs.height > 0) {
        platformWindow_->move(theirs.x + std::max(0, (theirs.width - mine.width) / 2),
                              theirs.y + std::max(0, (theirs.height - mine.height) / 2));
    }
    show();
    update();
    // Cut before the window is shown, so it does not first appear with square corners.
    shapeNativeWindow_();
    platformWindow_->show();
    applyWindowIcon_();
    setFocus(true);
    shown();
}

// Works from local copies, as the members are cleared on the way; a second call finds no owner and
// enables nothing again.
void JxDialog::destroyNativeWindow_()
{
    void* owner = ownerWindow_;
    const bool reenable = owner != nullptr && ownerWasEnabled_;
    if (reenable) {
        // Enabled before the dialog's window goes, so the owner can take input by the time it is
        // activated below.
        detail::setNativeWindowEnabled(owner, true);
    }
    ownerWasEnabled_ = false;
    ownerWindow_ = nullptr;
    platformWindow_.reset(); // a deleted window calls no destroyed callback
    setNativeWindow({});
    if (reenable) {
        (void)detail::activateNativeWindow(owner);
    }
}

JxPlatformWindowCallbacks JxDialog::nativeWindowCallbacks_()
{
    // The window posts its input callbacks, so a callback may run after the dialog is
    // gone: each checks it first, and the input goes on as a guarded lane-1 task.
    const JxPointer<JxDialog> self(this);
    // One ahead, because the callbacks are built before createNativeWindow_ raises the counter.
    // First opening: the counter is 0, the callbacks carry 1, the counter becomes 1. A late close
    // from it during the second opening compares 1 with 2 and is ignored.
    const unsigned generation = windowGeneration_ + 1;
    auto post = [self](auto work) {
        if (JxDialog* d = self.data()) {
            JxCoreApplication::postGuarded(d, [work](JxObject* o) { work(static_cast<JxDialog*>(o)); });
        }
    };
    JxPlatformWindowCallbacks c;
    // Paint and resize act inside the callback itself, unlike the posted ones below.
    c.paint = [self](const JxPlatformPaintEvent& e) {
        if (JxDialog* d = self.data()) {
            d->onNativePaint_(e);
        }
    };
    c.resize = [self](const JxPlatformSize& size) {
        if (JxDialog* d = self.data()) {
            d->onNativeResize_(size);
        }
    };
    c.destroyed = [post, generation] {
        // Only the window of this opening: a dialog finished meanwhile, or opened again in
        // a new window, is not ended a second time.
        post([generation](JxDialog* d) {
            if (d->presentation_ == kInNativeWindow && d->windowGeneration_ == generation) {
                d->done(0);
            }
        });
    };
    // The event is captured by value, since the task runs after the callback has returned and its
    // reference may have ended.
    c.mousePress = [post](const JxMouseEvent& e) {
        post([e](JxDialog* d) { (void)d->onNativeMousePress_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt); });
    };
    c.mouseDoubleClick = [post](const JxMouseEvent& e) {
        post([e](JxDialog* d) { (void)d->onNativeMouseDoubleClick_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt); });
    };
    c.mouseRelease = [post](const JxMouseEvent& e) {
        post([e](JxDialog* d) { (void)d->onNativeMouseRelease_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt); });
    };
    c.mouseMove = [post](const JxMouseEvent& e) {
        post([e](JxDialog* d) { (void)d->onNativeMouseMove_(e.x, e.y, e.ctrl, e.shift, e.alt); });
    };
    c.mouseLeave = [post] { post([](JxDialog* d) { d->onNativeMouseLeave_(); }); };
    c.wheel = [post](const JxMouseEvent& e) {
        post([e](JxDialog* d) { (void)d->onNativeWheel_(e.x, e.y, e.delta, e.ctrl, e.shift, e.alt); });
    };
    c.keyPress = [post](const JxKeyEvent& e) {
        post([e](JxDialog* d) {
            (void)d->onNativeKeyPress_(e.key, e.ctrl, e.shift, e.alt, static_cast<std::uint16_t>(e.character),
                                       e.pressed);
        });
    };
    c.keyRelease = [post](const JxKeyEvent& e) {
        post([e](JxDialog* d) { (void)d->onNativeKeyRelease_(e.key, e.ctrl, e.shift, e.alt); });
    };
    return c;
}

void JxDialog::onNativePaint_(const JxPlatformPaintEvent& event)
{
    JxPlatformIntegration* p = detail::platformIntegration();
    // platformWindow_ is null until createWindow has returned and again after teardown; a paint
    // arriving then is dropped.
    if (p == nullptr || !platformWindow_) {
        return;
    }
    void* handle = platformWindow_->nativeHandle();
    const JxRect client = detail::clientRect(handle);
    const int w = std::max(client.width > 0 ? client.width : width(), 1);
    const int h = std::max(client.height > 0 ? client.height : height(), 1);
    renderWidgetPaintEvent(this, p, event, {handle, platformWindow_->nativeDisplay()}, w, h, true, true, this);
}

void JxDialog::onNativeResize_(const JxPlatformSize& size)
{
    // Back to the origin first, so the absolute position read next is that of the window's root.
    move(0, 0);
    const JxPoint at = absolutePosition();
    setGeometry(at.x, at.y, size.width, size.height);
    // The corners are cut again to fit the new size.
    shapeNativeWindow_();
}

void JxDialog::shapeNativeWindow_()
{
    if (!frameless_ || !platformWindow_ || windowCornerRadius_ <= 0) {
        return;
    }
    const int radii[4] = {windowCornerRadius_, windowCornerRadius_, windowCornerRadius_, windowCornerRadius_};
    platformWindow_->setCornerRadii(radii);
}

// --- Overlay and focus ---------------------------------------------------------------------

JxWidget* JxDialog::findHost_()
{
    // A dialog that is its own topmost widget has nothing to stand over: it would become
    // its overlay's parent and child at once.
    JxWidget* top = farthestWidgetAncestor();
    return top == this ? nullptr : top;
}

void JxDialog::showModalOverlay_()
{
    if (!modal_) {
        return;
    }
    JxWidget* host = findHost_();
    // Without a host the dialog is shown in place: no overlay, and presentation_ stays kHidden.
    if (host == nullptr) {
        return;
    }
    host_ = host;
    JxWidget* overlay = overlay_.data();
    // Made at the first overlay opening and reused while it lives, as done only hides it. Later
    // host sizes reach it through onHostResized_.
    if (overlay == nullptr) {
        overlay = new ModalOverlay(this, host, host);
        overlay->setGeometry(0, 0, host->width(), host->height());
        overlay_ = overlay;
    }
    // The parent and geometry are recorded before setParent, after which parent() would be the
    // overlay itself.
    if (parent() != overlay) {
        formerParent_ = parent();
        formerGeometry_ = frameGeometry();
        setParent(overlay);
        presentation_ = kInOverlay;
    }
    // Connects once for a host; without this test each opening would add another connection and
    // repeat the work on every resize.
    if (resizeConnectedHost_.data() != host) {
        resizeConnectedHost_ = host;
        JxObject::connect(host, &JxWidget::resized, this,
                          [this, host](int w, int h) { onHostResized_(host, w, h); });
    }
}

void JxDialog::onHostResized_(JxWidget* host, int width, int height)
{
    // The connection to an earlier host stays, so its resizes are told apart here and ignored.
    if (host_.data() != host) {
        return;
    }
    if (JxWidget* overlay = overlay_.data()) {
        overlay->setGeometry(0, 0, width, height);
    }
    centerOnParent_();
}

// Uses the host's size even under the overlay, which covers the host from (0, 0), so the
// coordinates agree. Host 800 x 600, dialog 520 x 260: moved to (140, 170). A dialog larger than
// the host starts at 0.
void JxDialog::centerOnParent_()
{
    JxWidget* host = host_.data();
    // showModalOverlay_ sets no host for a modeless dialog, so it is looked up here.
    if (host == nullptr) {
        host = findHost_();
        host_ = host;
    }
    if (host == nullptr) {
        return;
    }
    move(std::max(0, (host->width() - width()) / 2), std::max(0, (host->height() - height()) / 2));
}

void JxDialog::saveFocus_()
{
    // Cleared before the modal test, so a modeless opening does not later restore the focus of an
    // earlier modal one.
    savedFocusWidget_.clear();
    savedOwner_.clear();
    if (!modal_) {
        return;
    }
    JxWidget* owner = host_.data();
    if (owner == nullptr) {
        owner = farthestWidgetAncestor();
    }
    savedOwner_ = owner;
    // The dialog itself is not remembered, as it is about to be hidden when the focus goes back.
    if (JxWidget* focused = owner->focusWidget(); focused != this) {
        savedFocusWidget_ = focused;
    }
}

// Prefers the widget that had the focus and falls back to the owner. If a button was disabled
// while the dialog was open, the owner takes the focus, provided its policy allows it; otherwise
// it is left as it is.
void JxDialog::restoreFocus_()
{
    JxWidget* focused = savedFocusWidget_.data();
    JxWidget* owner = savedOwner_.data();
    // Cleared before use, so one save is restored at most once.
    savedFocusWidget_.clear();
    savedOwner_.clear();
    auto canTake = [this](JxWidget* w) {
        return w != nullptr && w != this && w->isEffectivelyVisible() && w->isEffectivelyEnabled() &&
               w->focusPolicy() != FocusPolicyEnum::NoFocus;
    };
    if (canTake(focused)) {
        focused->setFocus(true);
    } else if (canTake(owner)) {
        owner->setFocus(true);
    }
}

// --- Signals -------------------------------------------------------------------------------

void JxDialog::accepted() { emitSignal_("accepted", &JxDialog::accepted); }
void JxDialog::rejected() { emitSignal_("rejected", &JxDialog::rejected); }
// exec waits for this signal, not for accepted or rejected, which done emits after it.
void JxDialog::finished(int result) { emitSignal_("finished", &JxDialog::finished, result); }
void JxDialog::shown() { emitSignal_("shown", &JxDialog::shown); }

// --- Overlay -------------------------------------------------------------------------------

JxDialog::ModalOverlay::ModalOverlay(JxDialog* dialog, JxWidget* host, JxWidget* parent)
    : JxWidget(parent), dialog_(dialog), host_(host)
{
    setCursor(CursorType::Arrow);
    // Lets the overlay hold the focus itself, so Escape can reach its keyPressEvent when the
    // dialog does not have it.
    setFocusPolicy(FocusPolicyEnum::Strong);
    setStyleSheet(kOverlaySheet);
}

void JxDialog::ModalOverlay::mousePressEvent(MouseEvent* event)
{
    if (event != nullptr) {
        event->accept(); // the host's widgets under it see nothing
    }
}

void JxDialog::ModalOverlay::keyPressEvent(KeyEvent* event)
{
    // Other keys are neither accepted nor handed to the base class.
    if (event == nullptr || event->key() != detail::kKeyEscape) {
        return;
    }
    if (JxDialog* d = dialog_.data()) {
        d->done(0);
    }
    event->accept();
}

// --- Screen --------------------------------------------------------------------------------

namespace detail {

// Centres by the frame size, or by the widget's size where the frame reports 0. Screen 1920 x
// 1080, frame 520 x 260: x = 1400 / 2 = 700, y = 820 / 2 = 410. A widget larger than the screen
// goes to 0, which keeps its top left corner visible.
void centerOnScreen(JxWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    const JxRect screen = primaryScreenRect();
    const JxRect frame = widget->frameGeometry();
    const int w = frame.width > 0 ? frame.width : widget->width();
    const int h = frame.height > 0 ? frame.height : widget->height();
    widget->move(std::max(0, (screen.width - w) / 2), std::max(0, (screen.height - h) / 2));
}

} // namespace detail

} // namespace jx
