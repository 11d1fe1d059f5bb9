// JxLeakCheckRules.h: what the leak checker of a sanitizer build leaves to the font
// library under our text. Included by exactly one file of a program (its main file), as
// it defines the checker's hooks; test binaries have their own rules.
//   #include "core/gui/paint/JxLeakCheckRules.h"
// Fontconfig 2.14 loses a few blocks while it scans fonts without a cache (first runs, and
// processes racing to build it, as on a busy test machine); none of it is ours, so the
// checker keeps its count of those blocks off stderr too: stderr says only what the
// program says.
#pragma once

#if defined(JX_SANITIZE_ADDRESS)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif
