// The main window's About dialog: built once on first use, a child of the window, opened
// in its own modal window by the "?" menu's "About..." entry.
#include "core/gui/windows/JxMainWindow.h"

#include "core/gui/text/JxTextEdit.h"
#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"

#include <algorithm>

namespace jx {

namespace {

constexpr int kAboutWidth = 460;
constexpr int kAboutHeight = 380;
constexpr int kCaptionWidth = 140;
constexpr int kCloseWidth = 90;
constexpr int kCloseHeight = 32;

const char* const kLicence = "Proprietary licence";

// Lines end in <br>; the import collapses runs of white space, so the version line's
// double spaces are written as &nbsp;.
const char* const kAboutHtml =
    "<span style=\"color:#9CA3AF\">version 1.0&nbsp; -&nbsp; Proprietary licence&nbsp; -&nbsp; "
    "JxStack Project</span><br>"
    "<br>"
    "<b>JxStack</b> is a C++ framework for polished desktop applications on<br>"
    "Windows and Linux, from the widgets on the screen to the processes,<br>"
    "shared memory and networks behind them.<br>"
    "<br>"
    "<b>What it includes</b><br>"
    "- Widgets, layouts, dialogs, menus, toolbars, status bars<br>"
    "- Typed signals and slots, property system, stylesheet engine<br>"
    "- IPC and RPC: live inter-process signals across processes<br>"
    "- JxNode: distributed computing with desktop integration<br>"
    "- Node-based graphics canvas for custom visual editors<br>"
    "<br>"
    "<span style=\"color:#9CA3AF\">Designed and written by the JxStack developers.<br>"
    "Thanks to everyone who tested it and reported what went wrong.</span>";

const char* const kTextSheet = "\n            JxTextEdit {\n                background-color: rgb(255,255,255);\n"
                               "                border-width: 0px;\n                border-radius: 0px;\n"
                               "                padding: 2px 4px;\n                color: rgb(31,41,55);\n"
                               "            }\n            JxPlainTextEdit {\n"
                               "                background-color: rgb(255,255,255);\n"
                               "                border-width: 0px;\n                border-radius: 0px;\n"
                               "                padding: 2px 4px;\n                color: rgb(31,41,55);\n"
                               "            }\n        ";
const char* const kCaptionSheet = "\n            JxLabel {\n                background-color: rgba(0,0,0,0);\n"
                                  "                border-width: 0px;\n                color: rgb(156,163,175);\n"
                                  "            }\n        ";
const char* const kSpacerSheet = "JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }";
const char* const kCloseSheet = "\n            JxPushButton {\n                background-color: rgb(55,65,81);\n"
                                "                color: rgb(255,255,255);\n                border-radius: 6px;\n"
                                "                border-width: 0px;\n            }\n        ";

} // namespace

JxDialog* JxMainWindow::aboutDialog() const noexcept { return aboutDialog_.data(); }

void JxMainWindow::ensureAboutDialog_()
{
    if (aboutDialog_) {
        return;
    }
    auto* dialog = new JxDialog(this);
    aboutDialog_ = dialog;
    // Until it opens, a child must not paint over its window's content.
    dialog->setVisible(false);
    dialog->setMinimumSize(kAboutWidth, kAboutHeight);
    const JxSize maximum = dialog->maximumSize();
    dialog->setMaximumSize(std::max(maximum.width, kAboutWidth), std::max(maximum.height, kAboutHeight));
    dialog->resize(std::max(dialog->width(), kAboutWidth), std::max(dialog->height(), kAboutHeight));
    dialog->resize(kAboutWidth, kAboutHeight);
    dialog->setWindowTitle("About JxStack");

    auto* content = new JxVerticalLayout(nullptr);
    dialog->contentWidget()->setLayout(content);
    auto* text = new JxTextEdit(dialog->contentWidget());
    text->setReadOnly(true);
    text->setFocusPolicy(FocusPolicyEnum::NoFocus);
    text->setCursor(CursorType::Arrow);
    text->setHtml(kAboutHtml);
    text->setFont(JxFont(u"Segoe UI", 10, 400));
    text->setStyleSheet(kTextSheet);
    content->addWidget(text, 1);

    auto* buttons = new JxHorizontalLayout(nullptr);
    dialog->buttonBar()->setLayout(buttons);
    auto* caption = new JxLabel(kLicence, dialog->buttonBar());
    caption->setFont(JxFont(u"Segoe UI", 9, 400));
    caption->setStyleSheet(kCaptionSheet);
    buttons->insertWidget(buttons->count(), caption, 0, kCaptionWidth);
    auto* spacer = new JxWidget(dialog->buttonBar());
    spacer->setStyleSheet(kSpacerSheet);
    buttons->insertWidget(buttons->count(), spacer, 1);
    auto* close = new JxPushButton("Close", dialog->buttonBar());
    close->resize(kCloseWidth, kCloseHeight);
    close->setStyleSheet(kCloseSheet);
    const JxPointer<JxMainWindow> self(this);
    JxObject::connect(close, &JxPushButton::clicked, dialog, [self] {
        if (JxMainWindow* window = self.data()) {
            if (JxDialog* about = window->aboutDialog_.data()) {
                about->done(1);
            }
        }
    });
    buttons->insertWidget(buttons->count(), close, 0, close->width());
}

void JxMainWindow::openAboutDialog_()
{
    ensureAboutDialog_();
    if (JxDialog* dialog = aboutDialog_.data()) {
        dialog->open();
    }
}

} // namespace jx
