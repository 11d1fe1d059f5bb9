/*
 * Compares each argument after the program name with a fixed list of spellings, whole and
 * case-sensitive, so "--crash-test=1" is no match; a null argv or entry counts as none.
 */
#include "core/crash/JxCrashTestArgument.h"

#include <cstring>

namespace jx {

bool hasCrashTestArgument(int argc, const char* const* argv) noexcept
{
    static const char* const kSwitches[] = {"-crash_test", "--crash-test", "--crash-handler-smoke"};
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        for (const char* name : kSwitches) {
            if (argv[i] != nullptr && std::strcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

} // namespace jx
