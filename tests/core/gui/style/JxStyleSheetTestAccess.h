// JxStyleSheetTestAccess.h: a sheet's inner figures for its tests: the specificity of
// any rule (also one whose type the chain lacks, which no match list shows) and the work
// the last parse did.
//   const long long work = JxStyleSheetTestAccess::parseWork(sheet);
// GUI thread only.
#pragma once
#include "core/gui/style/JxStyleSheet.h"

#include <vector>

namespace jx {

struct JxStyleSheetTestAccess {
    static int specificity(const JxStyleRule& rule, const std::vector<JxString>& expandedChain)
    {
        return JxStyleSheet::specificity_(rule, expandedChain);
    }
    static long long parseWork(const JxStyleSheet& sheet) { return sheet.parseWork_; }
};

} // namespace jx
