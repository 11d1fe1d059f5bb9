// JxLaunchFileWorker.h: runs the launcher's blocking file work (the config file's write,
// the artifacts' copies, syncs, hashes and renames) on a worker of its own, so that a
// slow disk never holds up the loop; the step after each piece runs on the loop once the
// piece is done (the files durable).
//   worker.writeJson(configPath, stripControlToken(state), [](bool written, const JxString& error) { ... });
// The owning thread only (one with an application). The pieces run one after another on
// the worker, so a later state is never overtaken by an earlier one's write. The worker
// is a plain thread of its own, not a loop: it takes every piece until the worker object
// goes, so a shut-down that waits for a piece always gets it (a loop's thread may have
// ended with the application's and refuse what is posted to it).
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace jx::launch {

class JxLaunchFileWorker {
public:
    // Done, else the piece's error text.
    using Done = std::function<void(bool ok, const JxString& error)>;
    // A piece of file work: runs on the worker and touches only what it holds.
    using Work = std::function<bool(JxString& error)>;
    // writeJsonFileAtomically's shape; tests put a slow disk in its place.
    using WriteFunction = std::function<bool(const JxString& path, JxJsonObject document, JxString* error)>;

    JxLaunchFileWorker();
    // Waits for every piece handed over (a file half replaced is never left behind); the
    // steps after them do not run.
    ~JxLaunchFileWorker();
    JxLaunchFileWorker(const JxLaunchFileWorker&) = delete;
    JxLaunchFileWorker& operator=(const JxLaunchFileWorker&) = delete;

    // done runs on a later turn of the calling thread, after every earlier piece's; on
    // the spot after the work when no worker can be had.
    void run(Work work, Done done);
    // writeJsonFileAtomically (or the stand-in) of the document, as a piece.
    void writeJson(const JxString& path, JxJsonObject document, Done done);
    // Pieces handed over whose done has not run yet.
    std::size_t pendingCount() const noexcept { return core_->pending.size(); }
    void setWriteFunction(WriteFunction write) { write_ = std::move(write); }

private:
    struct Core {
        std::map<std::uint64_t, Done> pending; // by ticket, in the order of the pieces
        std::uint64_t nextTicket = 1;
    };
    // Runs the ticket's done, if it is still pending.
    static void finish_(Core& core, std::uint64_t ticket, bool ok, const JxString& error);

    // Hands the task to the worker thread, started on first use; false when no thread
    // can be had.
    [[nodiscard]] bool post_(std::function<void()> task);
    void workLoop_();

    std::shared_ptr<Core> core_; // the worker's answers reach it only while it lives
    WriteFunction write_;
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<std::function<void()>> queue_;
    bool ending_ = false;
    std::thread worker_; // last: joined first, once it has run every piece
};

} // namespace jx::launch
