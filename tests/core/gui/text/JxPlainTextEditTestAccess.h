// JxPlainTextEditTestAccess.h: what the wrap tests read of the plain text edit's slices.
//   const std::uint64_t rows = JxPlainTextEditTestAccess::rowsLaidOut(edit);
#pragma once
#include "core/gui/text/JxPlainTextEdit.h"

namespace jx {

struct JxPlainTextEditTestAccess {
    // Rows the edit has laid out with real widths since it was made.
    static std::uint64_t rowsLaidOut(const JxPlainTextEdit& edit) { return edit.wrapRowsLaidOut_; }
    // Whether estimated rows are left for slices.
    static bool wrapping(const JxPlainTextEdit& edit) { return !edit.wrapPending_.empty(); }
    // The whole table at once, as before slices.
    static void rebuildWhole(JxPlainTextEdit& edit) { edit.rebuildWrapLines_(); }
};

} // namespace jx
