// JxStatusCheck.h: an os::Status as a gtest assertion, so a failed call shows its text.
//   ASSERT_TRUE(jx::test::succeeded(file.open(path)));
// Any thread, as gtest's assertions are.
#pragma once
#include "core/os/Status.h"

#include <gtest/gtest.h>

namespace jx::test {

inline ::testing::AssertionResult succeeded(const jx::os::Status& status)
{
    if (status)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << status.text();
}

} // namespace jx::test
