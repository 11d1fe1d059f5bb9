/*
 * Derives a configuration root from the settings file's path and hands it to the remote-object
 * base, which takes the other constructor arguments unchanged.
 */
#include "vpn-console/TarnelVpnConsoleClient.h"

#include "vpn-console/views/ConsoleSettings.h"

#include <filesystem>

namespace jx {

JxString consoleClientConfigRoot()
{
    // A file /a/b/settings.json gives /a/b/systemConfig; only the path text is computed here.
    const std::filesystem::path settingsFile(consoleSettings().fileName());
    return JxString((settingsFile.parent_path() / "systemConfig").string());
}

TarnelVpnConsoleClient::TarnelVpnConsoleClient(const JxString& domain, const JxString& nameSpace,
                                               const JxString& name, JxObject* parent)
    : JxRemoteObject(domain, nameSpace, name, consoleClientConfigRoot(), parent)
{
}

TarnelVpnConsoleClient::~TarnelVpnConsoleClient() = default;

} // namespace jx
