// JxLeakRulesProbe.cpp: a program under the programs' leak-check rules that loses one
// block of the font library, as fontconfig does while it scans fonts without a cache.
// In a sanitizer build its exit code is 0 and its stderr empty.
#include "core/gui/paint/JxLeakCheckRules.h"

#include <fontconfig/fontconfig.h>

int main()
{
    (void)FcPatternCreate();
    return 0;
}
