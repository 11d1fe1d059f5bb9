// TarnelVpnConsoleClient.h: the console's own remote object, published while an agent is
// connected, so the agent sees a console (its registry entries, its configuration channel
// and the two system methods every remote object serves).
//   state.consoleClient = std::make_unique<jx::TarnelVpnConsoleClient>("vadazo", "vadazo", "gui",
//                                                                      views.centralWidget);
// Its configuration layers live under the console's config folder (beside settings.json),
// never in the working folder. Build and destroy on the GUI thread.
#pragma once
#include "core/ipc/JxRemoteObject.h"

namespace jx {

class TarnelVpnConsoleClient : public JxRemoteObject {
    JX_OBJECT(TarnelVpnConsoleClient, JxRemoteObject)

public:
    // Throws the std::runtime_error of the IPC set-up.
    TarnelVpnConsoleClient(const JxString& domain, const JxString& nameSpace, const JxString& name,
                           JxObject* parent = nullptr);
    ~TarnelVpnConsoleClient() override;
};

// The root of the client's configuration layers: "systemConfig" in the folder of the
// console's settings file.
JxString consoleClientConfigRoot();

} // namespace jx
