// JxThread.h: a named worker thread with its own event loop.
//   jx::JxThread worker("Indexer");
//   if (worker.start()) (void)worker.postTask([] { index(); }, 2);
// start, postTask and the destructor from any thread but the worker's own; "started" and
// "finished" are emitted on the new thread, run() runs there after "started".
#pragma once
#include "core/object/JxObject.h"
#include "core/object/JxThreadRecord.h"
#include "core/types/JxString.h"

#include <atomic>
#include <functional>
#include <memory>

namespace jx {

class JxThread : public JxObject {
    JX_OBJECT(JxThread, JxObject)

public:
    // Creates the thread record (same name) and registers it; nothing runs yet. No parent.
    explicit JxThread(const JxString& name);
    // Unregisters, asks the thread to quit and joins it.
    ~JxThread() override;

    // Starts the thread; returns once its loop exists. False (with a warning) without a
    // record or when it already runs.
    [[nodiscard]] virtual bool start();
    // The thread body, run on the new thread after start; empty here.
    virtual void run();

    // Posts the task onto the thread's loop. Lane 2 goes straight to the record; lanes 0
    // and 1 are carried by the record to that lane of the thread's application. False
    // without a record or when the post is refused.
    [[nodiscard]] bool postTask(std::function<void()> task, int lane);

    const JxString& name() const noexcept { return name_; }
    jx::atomic::Thread* handle() const noexcept { return handle_.get(); }

    // The JxThread that owns a record, or null.
    static JxThread* forRecord(const jx::atomic::Thread* record);
    // The JxThread whose thread is the calling one, or null.
    static JxThread* current() noexcept;

    // Signals.
    void started();
    void finished();

private:
    JxString name_;
    std::unique_ptr<jx::atomic::Thread> handle_;
    std::atomic<bool> ending_{false}; // set first in the destructor: a queued run() is dropped
};

} // namespace jx
