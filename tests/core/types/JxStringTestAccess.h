// JxStringTestAccess.h: the digits the IPC names are built from (JxString::formatUnsigned_),
// which the text keeps for the registry tables.
//   EXPECT_EQ(jx::JxStringTestAccess::formatUnsigned(255, 16), "ff");
// Any thread.
#pragma once
#include "core/types/JxString.h"

namespace jx {

struct JxStringTestAccess {
    static JxString formatUnsigned(unsigned long long value, int base)
    {
        return JxString::formatUnsigned_(detail::DigitsKey(), value, base);
    }
};

} // namespace jx
