// SnapshotSequences.h: the renderer's two picture sequences: the sign-in dialog idle and
// loading, then the main window on each of its three pages with the sample data.
//   if (renderLoginSnapshots(dialog, views, "out/")) ok = renderDashboardSnapshots(window, views, "out/");
// GUI thread only; no event loop runs meanwhile. The folder ends with '/' (or '\'); each
// path is the folder followed by the file name. A picture is taken only when the one
// before it was written, so a failure stops the sequence and keeps what was written.
#pragma once
#include "core/types/JxString.h"

namespace jx {

class JxDialog;
class JxMainWindow;
struct ConsoleViewHandles;

// "console_vpn_login.png" (status line "Sign in with your user account", overlay off),
// then "console_loading.png" (overlay on, "Restoring your last session..."). The dialog
// is opened for the pictures and closed with done(1) after; the overlay is off again.
// Whether both were written.
[[nodiscard]] bool renderLoginSnapshots(JxDialog& dialog, ConsoleViewHandles& handles, const JxString& folder);

// "console_vpn_dashboard.png", "console_filtering.png", "console_monitor.png": the sample
// status bar message, then each page's sample fill and its tab, in this order. The fills
// and tab changes happen even after a picture failed. Whether the last one was written.
[[nodiscard]] bool renderDashboardSnapshots(JxMainWindow& window, ConsoleViewHandles& handles, const JxString& folder);

} // namespace jx
