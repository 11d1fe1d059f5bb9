// SnapshotSignInView.h: the renderer's sign-in dialog: the console's own, with the
// connecting state drawn as a loading overlay inside it (a dimmed backdrop and a small
// panel) instead of the console's separate connecting dialog.
//   JxDialog dialog;  dialog.setModal(false);  dialog.setUseNativeWindow(false);
//   buildSnapshotSignInView(dialog, views);   // views.connectingOverlay is on the dialog
// GUI thread only.
#pragma once

namespace jx {

class JxDialog;
struct ConsoleViewHandles;

// Everything buildSignInDialog does, then an inactive JxLoadingOverlay (a child of the
// dialog, its default sheet cleared so that its properties decide its look) stored in
// connectingOverlay; connectingDialog stays null. A dialog without a
// content widget gets no overlay, as the sign-in builder stops early there too.
void buildSnapshotSignInView(JxDialog& dialog, ConsoleViewHandles& handles);

} // namespace jx
