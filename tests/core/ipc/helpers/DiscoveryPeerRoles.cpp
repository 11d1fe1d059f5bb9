/*
 * Runs one of four small discovery helpers, chosen by argv[1], until stdin closes.
 * runDiscoveryRole checks the arguments and calls the role function, which creates the application
 * first, then its registry entries, browser, object or proxy, and enters runLoop last. Those
 * locals stay in the role's frame while the loop runs, so command handlers may refer to them. At
 * EOF serveInput ends the process at once, without running their destructors.
 */
#include "DiscoveryPeerRoles.h"

#include "DiscoveryTestProxy.h"
#include "PeerLines.h"
#include "core/ipc/JxProxyObjectBrowser.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/FileIo.h"
#include "core/os/Process.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace jx::test::peer {
namespace {

namespace d = jx::ipc::detail;
using Browser = JxProxyObjectBrowser<YesNoProxy>;

// Says ready, runs stdin lines on the loop and ends the process at EOF.
int runLoop(JxCoreApplication& app, std::function<void(const std::string&)> command)
{
    serveInput(app, std::move(command));
    // Printed only after the role has set up its object, so a test that waits for this line finds
    // it in place.
    say("ready " + std::to_string(jx::os::currentProcessId()));
    app.exec();
    return 0;
}

int fill(char** argv)
{
    JxCoreApplication app;
    const JxString domain = argv[2];
    const int count = std::atoi(argv[3]);
    // A count of 3 registers ch0, ch1 and ch2; atoi turns text that is no number into 0, which
    // registers nothing.
    for (int i = 0; i < count; ++i) {
        const JxString signal = "ch" + std::to_string(i);
        d::Registry::registerSignal(domain, "fill", signal, d::signalShmName(domain, "fill", signal),
                                    d::type_id<std::uint64_t>(), d::type_name<std::uint64_t>());
    }
    return runLoop(app, [](const std::string&) {});
}

int browse(char** argv)
{
    JxCoreApplication app;
    Browser browser(argv[2], argv[3], "peer");
    JxObject::connect(&browser, &Browser::remoteAppeared, [](JxPointer<Browser::Instance> p) {
        say("appeared " + std::string(p ? p->objectName() : JxString("(gone)")));
    });
    JxObject::connect(&browser, &Browser::remoteDisappeared, [](JxPointer<Browser::Instance> p) {
        say("disappeared " + std::string(p ? p->objectName() : JxString("(gone)")));
    });
    // Instances already known at this point are listed as "present", apart from the "appeared"
    // lines that the signal prints.
    for (const auto& entry : browser.instances()) {
        say("present " + std::string(entry.first));
    }
    return runLoop(app, [&browser](const std::string& line) {
        if (line == "count") {
            say("count " + std::to_string(browser.instances().size()));
        }
    });
}

int serve(char** argv)
{
    JxCoreApplication app;
    JxRemoteObject object(argv[2], "", argv[3]);
    (void)object.exposeRpc("yes", [] { return true; });
    (void)object.exposeRpc("no", [] { return false; });
    return runLoop(app, [](const std::string&) {});
}

int probe(int argc, char** argv)
{
    JxCoreApplication app;
    YesNoProxy proxy(argv[2], argc > 3 ? argv[3] : "rpc", "probe");
    return runLoop(app, [&proxy](const std::string& line) {
        if (line == "remote") {
            say("remote " + std::to_string(proxy.findRemotePid()));
        }
    });
}

} // namespace

bool isDiscoveryRole(const std::string& role)
{
    return role == "fill" || role == "browse" || role == "serve" || role == "probe";
}

int runDiscoveryRole(int argc, char** argv)
{
    const std::string role = argv[1];
    try {
        if (role == "fill" && argc > 3) {
            return fill(argv);
        }
        if (role == "browse" && argc > 3) {
            return browse(argv);
        }
        if (role == "serve" && argc > 3) {
            return serve(argv);
        }
        // No argc check here: main requires an argc of at least 3, so argv[2] exists, and probe
        // falls back to "rpc" when argv[3] is absent.
        if (role == "probe") {
            return probe(argc, argv);
        }
    } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        return 2;
    }
    say("error bad arguments for " + role);
    return 2;
}

} // namespace jx::test::peer
