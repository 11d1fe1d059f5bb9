// The main window's classic frame: menu bar, central widget and status bar stacked by a
// vertical box, and the "?" menu whose "About..." opens the About dialog. Built on first
// use, so a bare window carries none of it.
#include "core/gui/windows/JxMainWindow.h"

#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/windows/JxAction.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxStatusBar.h"
#include "core/object/JxPointer.h"

namespace jx {

namespace {

const char* const kCentralSheet = "JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }";

} // namespace

JxMenuBar* JxMainWindow::menuBar()
{
    ensureFrameWidgets_();
    return menuBar_.data();
}

JxStatusBar* JxMainWindow::statusBar()
{
    ensureFrameWidgets_();
    return statusBar_.data();
}

JxWidget* JxMainWindow::centralWidget()
{
    ensureFrameWidgets_();
    return centralWidget_.data();
}

JxMenu* JxMainWindow::helpMenu()
{
    ensureFrameWidgets_();
    return helpMenu_.data();
}

void JxMainWindow::ensureFrameWidgets_()
{
    if (frameWidgetsCreated_) {
        return;
    }
    // Set first: anything below that reaches an accessor must not build a second frame.
    frameWidgetsCreated_ = true;

    auto* bar = new JxMenuBar(this);
    auto* status = new JxStatusBar(this);
    menuBar_ = bar;
    statusBar_ = status;
    JxMenu* help = bar->addMenu("?");
    helpMenu_ = help;
    if (help != nullptr) {
        JxAction* about = help->addAction("About...");
        // The help menu is the receiver; the window is still looked up through a guard.
        const JxPointer<JxMainWindow> self(this);
        JxObject::connect(about, &JxAction::triggered, help, [self](bool) {
            if (JxMainWindow* window = self.data()) {
                window->ensureFrameWidgets_();
                window->openAboutDialog_();
            }
        });
    }

    auto* central = new JxWidget(this);
    central->setStyleSheet(kCentralSheet);
    centralWidget_ = central;

    layout_ = new JxVerticalLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setLayout(layout_);
    // The bars' heights now are their fixed extents for good: a later change of a bar's
    // own height does not move the central widget.
    layout_->insertWidget(layout_->count(), bar, 0, bar->height());
    layout_->insertWidget(layout_->count(), central, 1, 0);
    layout_->insertWidget(layout_->count(), status, 0, status->height());
}

} // namespace jx
