// JxLaunchStateWriter.h: writes the config file of the desired state on a worker of its
// own, so that a slow disk (the write, its fsyncs and the rename) never holds up the
// loop; the step after each write runs on the loop once the file is durable.
//   writer.write(configPath, stripControlToken(state), [](bool written, const JxString& error) { ... });
// The owning thread only (one with an application); the writes run one after another on
// the worker, so a later state is never overtaken by an earlier one's write.
#pragma once
#include "core/runtime/JxThreadPool.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace jx::launch {

class JxLaunchStateWriter {
public:
    // written, else writeJsonFileAtomically's error text.
    using Done = std::function<void(bool written, const JxString& error)>;
    // writeJsonFileAtomically's shape; tests put a slow disk in its place.
    using WriteFunction = std::function<bool(const JxString& path, const JxJsonObject& document, JxString* error)>;

    JxLaunchStateWriter();
    // Waits for a write under way; the steps after it do not run.
    ~JxLaunchStateWriter();
    JxLaunchStateWriter(const JxLaunchStateWriter&) = delete;
    JxLaunchStateWriter& operator=(const JxLaunchStateWriter&) = delete;

    // done runs on a later turn of the calling thread, after every earlier write's; on
    // the spot after writing here when no worker can be had.
    void write(const JxString& path, JxJsonObject document, Done done);
    // Writes handed over whose done has not run yet.
    std::size_t pendingCount() const noexcept { return core_->pending.size(); }
    // Before the first write.
    void setWriteFunction(WriteFunction write) { core_->write = std::move(write); }

private:
    struct Core {
        std::map<std::uint64_t, Done> pending; // by ticket, in the order of the writes
        std::uint64_t nextTicket = 1;
        WriteFunction write;
    };
    // Runs the ticket's done, if it is still pending.
    static void finish_(Core& core, std::uint64_t ticket, bool written, const JxString& error);

    std::shared_ptr<Core> core_; // the worker's answers reach it only while it lives
    JxThreadPool worker_;        // last: goes first, waiting for the write under way
};

} // namespace jx::launch
