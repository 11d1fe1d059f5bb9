// TarnelVpnConsole: the desktop console of the local VPN agent.
#include "core/crash/JxCrashHandler.h"
#include "core/crash/JxStartupFailure.h"
#include "core/gui/paint/JxLeakCheckRules.h"
#include "vpn-console/ConsoleProgram.h"

#include <exception>

int main(int argc, char** argv)
{
    // Comes before the test argument is read, so a forced crash already meets the handler.
    jx::installConsoleCrashHandling();
    if (jx::hasCrashTestArgument(argc, argv))
        jx::forceCrash();
    // An exception leaving consoleMain is recorded and ends in exit code 1; otherwise
    // consoleMain's own result is returned.
    try {
        return jx::consoleMain(argc, argv);
    } catch (const std::exception& e) {
        const char* what = e.what();
        jx::crash::recordStartupFailure("opening", what != nullptr ? what : "");
    } catch (...) {
        jx::crash::recordStartupFailure("opening", "Unknown startup exception");
    }
    return 1;
}
