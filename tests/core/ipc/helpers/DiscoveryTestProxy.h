// DiscoveryTestProxy.h: the small proxy type of the discovery tests and of jx_ipc_peer's
// "browse" role: the methods "yes" and "no" of the rpc-server peer's object.
//   jx::JxProxyObjectBrowser<jx::test::YesNoProxy> browser("demo", "*", "tests");
// Same thread rules as JxRpcEndpoint.
#pragma once
#include "core/ipc/IpcTypeId.h"
#include "core/ipc/JxRpcEndpoint.h"
#include "core/ipc/RegistryListing.h"

#include <cstdint>
#include <vector>

namespace jx::test {

class YesNoProxy {
public:
    YesNoProxy(const JxString& domain, const JxString& objectPath, const JxString& callerName)
        : domain_(domain), objectPath_(objectPath), yes(domain, objectPath, "yes", callerName),
          no(domain, objectPath, "no", callerName)
    {
    }

    std::uint32_t findRemotePid() const { return ipc::detail::findRemotePid(domain_, objectPath_); }

    static std::vector<ipc::detail::InterfaceMethod> interfaceDescription()
    {
        const std::uint64_t noArgs = ipc::detail::type_id<std::uint64_t, std::uint32_t, JxString>();
        return {{"yes", noArgs}, {"no", noArgs}};
    }
    static std::vector<JxString> listMatchingObjects(const JxString& domain, bool matchTypeIds)
    {
        return ipc::detail::findObjectsByInterface(domain, interfaceDescription(), matchTypeIds);
    }

private:
    JxString domain_;
    JxString objectPath_;

public:
    JxRpcEndpoint<> yes;
    JxRpcEndpoint<> no;
};

} // namespace jx::test
