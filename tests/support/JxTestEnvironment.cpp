#include "support/JxTestEnvironment.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#if defined(JX_SANITIZE_ADDRESS)
// What the leak checker leaves to the libraries under our text, the reason beside each
// rule. Defined here, the rules reach every binary whose main prepares a
// JxTestEnvironment. Cairo has none: its caches hang off its own globals, which the
// checker reads as reachable, so a cairo block reported lost is a surface or context of
// ours left undestroyed, and fails the run (JxLeakCheckRules.AForgottenCairoSurfaceFailsTheRun).
// The checker unwinds by frame pointers, which the system libraries lack: a block they
// allocate names only its library, so no rule narrower than a library can be written
// without the slow unwinder.
extern "C" const char* __lsan_default_suppressions()
{
    return "# Fontconfig 2.14 loses a few blocks while it scans fonts without a cache (first runs,\n"
           "# processes racing to build it); none of it is ours.\n"
           "leak:libfontconfig.so\n";
}
#endif

namespace jx::test {

JxTestEnvironment::~JxTestEnvironment()
{
    if (folder_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool JxTestEnvironment::prepare(const JxTestMainOptions& options)
{
    if (options.fontsConf != nullptr)
        ::setenv("FONTCONFIG_FILE", options.fontsConf, 1);
    if (options.ignoreSigpipe == JxIgnoreSigpipe::Yes)
        ::signal(SIGPIPE, SIG_IGN);
    for (const JxTestVariable& variable : options.variables)
        ::setenv(variable.name, variable.value, 1);
    if (options.folderPrefix == nullptr)
        return true;
    std::string parent = options.folderParent;
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string folder = parent + "/" + options.folderPrefix + "-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        return false;
    folder_ = folder;
    for (const JxTestVariable& variable : options.folderVariables) {
        const std::string sub = folder_ + "/" + variable.value;
        if (::mkdir(sub.c_str(), 0700) != 0)
            return false;
        ::setenv(variable.name, sub.c_str(), 1);
    }
    return true;
}

} // namespace jx::test
