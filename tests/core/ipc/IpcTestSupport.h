// IpcTestSupport.h: a private object folder and fresh IPC caches per test, and pids of
// the three liveness kinds.
//   class RegistryTableTest : public IpcTest {};
// Test thread only.
#pragma once
#include "core/ipc/RegistryOps.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/Process.h"
#include "support/JxTestChild.h"

#include <csignal>
#include <cstdint>

class IpcTest : public jx::test::ObjectFolderTest {
protected:
    void SetUp() override
    {
        ObjectFolderTest::SetUp();
        ::signal(SIGPIPE, SIG_IGN); // a write to a killed peer's stdin must not end the run
        jx::ipc::detail::resetRegistryState_();
    }
    void TearDown() override
    {
        jx::ipc::detail::resetRegistryState_();
        ObjectFolderTest::TearDown();
    }
    static std::uint32_t me() { return jx::os::currentProcessId(); }
    // Above any pid_max: no process has it.
    static constexpr std::uint32_t kNoSuchPid = 0x7ffffff0u;
};
