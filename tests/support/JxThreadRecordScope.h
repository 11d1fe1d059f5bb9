// JxThreadRecordScope.h: attaches a thread record to the calling thread for a scope.
//   jx::atomic::Thread record("MainThread");
//   jx::test::JxThreadRecordScope attached(record); // detached again at the scope's end
// Header-only, so that jx_testsupport stays below the object library; only the test
// binaries that include it link jx_object. Use it on one thread: attaching and
// detaching happen on the thread that built the scope.
#pragma once
#include "core/object/JxThreadRecord.h"

namespace jx::test {

class JxThreadRecordScope {
public:
    explicit JxThreadRecordScope(jx::atomic::Thread& record) : record_(&record) { record_->attachCurrentThread(); }
    ~JxThreadRecordScope() { detach(); }
    JxThreadRecordScope(const JxThreadRecordScope&) = delete;
    JxThreadRecordScope& operator=(const JxThreadRecordScope&) = delete;

    // Detaches before the scope ends (later calls and the destructor do nothing).
    void detach() noexcept
    {
        if (record_ != nullptr)
            record_->detachCurrentThread();
        record_ = nullptr;
    }

private:
    jx::atomic::Thread* record_;
};

} // namespace jx::test
