// PrivateObjectFolder.h: a fresh IPC object folder for one test, inside the run's own,
// so that a killed agent's registry entries never reach the next test. Children started
// meanwhile inherit it.
//   jx::test::PrivateObjectFolder objects;   // first member of the fixture
// Test thread only, before the test starts any thread of its own.
#pragma once
#include "core/ipc/RegistryOps.h"
#include "core/os/ObjectNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace jx::test {

class PrivateObjectFolder {
public:
    PrivateObjectFolder()
    {
        static int counter = 0;
        const char* root = std::getenv("JX_OS_OBJECT_DIR");
        if (root == nullptr) {
            ADD_FAILURE() << "JX_OS_OBJECT_DIR is not set";
            return;
        }
        runFolder_ = root;
        folder_ = runFolder_ + "/test-" + std::to_string(counter++);
        if (::mkdir(folder_.c_str(), 0700) != 0) {
            ADD_FAILURE() << "cannot make " << folder_;
            folder_.clear();
            return;
        }
        ::setenv("JX_OS_OBJECT_DIR", folder_.c_str(), 1);
        os::resetObjectFolder();
        ipc::detail::resetRegistryState_();
    }
    ~PrivateObjectFolder()
    {
        if (folder_.empty())
            return;
        ipc::detail::resetRegistryState_();
        ::setenv("JX_OS_OBJECT_DIR", runFolder_.c_str(), 1);
        os::resetObjectFolder();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateObjectFolder(const PrivateObjectFolder&) = delete;
    PrivateObjectFolder& operator=(const PrivateObjectFolder&) = delete;

private:
    std::string runFolder_;
    std::string folder_;
};

} // namespace jx::test
