#include "vpn-console-snapshot/SnapshotProgram.h"

#include "vpn-console-snapshot/SnapshotFolder.h"
#include "vpn-console-snapshot/SnapshotSequences.h"
#include "vpn-console-snapshot/SnapshotSignInView.h"

#include "vpn-console/views/ConsoleScreens.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnHotspotListModel.h"

#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"

#include <csignal>
#include <cstdio>
#include <exception>

namespace jx {
namespace {

constexpr const char* kFailed = "TarnelSnapshotRenderer failed\n";

// Builds the screens, takes the pictures and reports. The line is printed while the
// screens still exist; the dialog, the window and then the two parentless list models go
// after it, in reverse order of creation.
int renderAndReport(const SnapshotOptions& options, const JxString& folder)
{
    ConsoleViewHandles handles;
    struct Models {
        ConsoleViewHandles& handles;
        ~Models()
        {
            delete handles.vpnListModel;
            delete handles.vpnUserListModel;
        }
    } models{handles};
    JxMainWindow window("TARNEL VPN Console", 1260, 820); // never shown
    buildMainWindow(window, handles);
    JxDialog dialog;
    // Neither a window of its own nor a modal overlay: the dialog is painted off-screen.
    dialog.setModal(false);
    dialog.setUseNativeWindow(false);
    buildSnapshotSignInView(dialog, handles);
    bool ok = renderLoginSnapshots(dialog, handles, folder);
    if (ok && !options.loginOnly)
        ok = renderDashboardSnapshots(window, handles, folder);
    if (!ok) {
        std::fputs(kFailed, stderr);
        return 1;
    }
    std::printf("TarnelSnapshotRenderer snapshots: %s\n", folder.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

SnapshotOptions parseSnapshotArguments(const std::vector<JxString>& arguments)
{
    SnapshotOptions options;
    for (const JxString& argument : arguments) {
        if (argument == "--login-only")
            options.loginOnly = true;
        else if (options.folder.empty())
            options.folder = argument; // an empty one leaves room for a later one
    }
    return options;
}

int snapshotMain(int argc, char** argv)
{
    // Past a file-size limit a write then fails (EFBIG) and is reported, its temporary
    // file removed, instead of the signal ending the program half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    setDefaultPlatformName("offscreen");
    try {
        JxGuiApplication application; // before any window; the command line is ours
        std::vector<JxString> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        const SnapshotOptions options = parseSnapshotArguments(arguments);
        const SnapshotFolderOrigin origin =
            options.folder.empty() ? SnapshotFolderOrigin::Default : SnapshotFolderOrigin::CommandLine;
        const JxString folder = ensureTrailingSlash(options.folder.empty() ? defaultSnapshotFolder() : options.folder);
        if (!prepareSnapshotFolder(folder, origin)) {
            std::fputs("Unable to create output directory\n", stderr);
            return 1;
        }
        return renderAndReport(options, folder);
    } catch (const std::exception& error) {
        // No window system, or a screen that could not be built.
        std::fprintf(stderr, "%s\n%s", error.what(), kFailed);
        return 1;
    }
}

} // namespace jx
