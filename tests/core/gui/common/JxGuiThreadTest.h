// JxGuiThreadTest.h: a fixture that gives the test thread a thread record, so that
// connections made with a receiver (a widget's or a view's own) deliver at once on this
// thread, as on an application's GUI thread. Without one the objects bind to the
// runtime's fallback thread and such deliveries run there, racing the test.
#pragma once
#include "core/object/JxThreadRecord.h"
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

#include <memory>

namespace jx::test {

class GuiThreadTest : public ::testing::Test {
protected:
    GuiThreadTest() : record_(std::make_unique<jx::atomic::Thread>("GuiTest")), attached_(*record_) {}
    // The record's destructor may throw; a test's may not.
    ~GuiThreadTest() override
    {
        attached_.detach();
        try {
            record_.reset();
        } catch (...) {
            ADD_FAILURE() << "the thread record would not go";
        }
    }

    std::unique_ptr<jx::atomic::Thread> record_;
    JxThreadRecordScope attached_;
};

} // namespace jx::test
