// JxLineEditTestAccess.h: what the line edit measured, for its tests.
//   const std::size_t before = JxLineEditTestAccess::textBytesMeasured(edit);
// GUI thread only.
#pragma once
#include "core/gui/widgets/JxLineEdit.h"

namespace jx {

struct JxLineEditTestAccess {
    static std::size_t textBytesMeasured(const JxLineEdit& edit) { return edit.textBytesMeasured_(); }
};

} // namespace jx
