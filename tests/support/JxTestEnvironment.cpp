#include "support/JxTestEnvironment.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#if defined(JX_SANITIZE_ADDRESS)
// Fontconfig 2.14 loses a few blocks while it scans fonts without a cache (first runs, and
// processes racing to build it); none of it is ours. Cairo 1.16's Xlib compositor keeps
// two 32-byte blocks of a partial copy onto a window it never frees. Defined here, the
// suppressions reach every binary whose main prepares a JxTestEnvironment.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libcairo.so\n";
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
