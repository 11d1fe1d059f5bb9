// The main window's classic frame: menu bar, central widget and status bar stacked by a
// vertical box, and the "?" menu whose "About..." opens the About dialog. Built on first
// use, so a bare window carries none of it.
#include "core/gui/JxMainWindow.h"

#include "core/gui/JxAction.h"
#include "core/gui/JxBoxLayout.h"
#include "core/gui/JxMenu.h"
#include "core/gui/JxMenuBar.h"
#include "core/gui/JxStatusBar.h"
#include "core/object/JxPointer.h"

namespace jx {

namespace {

const char* const kCentralSheet = "JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }";

} // namespace

JxMenuBar* JxMainWindow::menuBar()
{
    ensureFrameWidgets_();
    return menuBar_;
}

JxStatusBar* JxMainWindow::statusBar()
{
    ensureFrameWidgets_();
    return statusBar_;
}

JxWidget* JxMainWindow::centralWidget()
{
    ensureFrameWidgets_();
    return centralWidget_;
}

JxMenu* JxMainWindow::helpMenu()
{
    ensureFrameWidgets_();
    return helpMenu_;
}

void JxMainWindow::ensureFrameWidgets_()
{
    if (frameWidgetsCreated_) {
        return;
    }
    // Set first: anything below that reaches an accessor must not build a second frame.
    frameWidgetsCreated_ = true;

    menuBar_ = new JxMenuBar(this);
    statusBar_ = new JxStatusBar(this);
    helpMenu_ = menuBar_->addMenu("?");
    if (helpMenu_ != nullptr) {
        JxAction* about = helpMenu_->addAction("About...");
        // The help menu is the receiver; the window is still looked up through a guard.
        const JxPointer<JxMainWindow> self(this);
        JxObject::connect(about, &JxAction::triggered, helpMenu_, [self](bool) {
            if (JxMainWindow* window = self.data()) {
                window->ensureFrameWidgets_();
                window->openAboutDialog_();
            }
        });
    }

    centralWidget_ = new JxWidget(this);
    centralWidget_->setStyleSheet(kCentralSheet);

    layout_ = new JxVerticalLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setLayout(layout_);
    // The bars' heights now are their fixed extents for good: a later change of a bar's
    // own height does not move the central widget.
    layout_->insertWidget(layout_->count(), menuBar_, 0, menuBar_->height());
    layout_->insertWidget(layout_->count(), centralWidget_, 1, 0);
    layout_->insertWidget(layout_->count(), statusBar_, 0, statusBar_->height());
}

} // namespace jx
