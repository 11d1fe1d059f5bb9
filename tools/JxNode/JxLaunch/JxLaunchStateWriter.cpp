// JxLaunchStateWriter.cpp: the config file's writes on one worker thread, answered on the
// owner's loop.
#include "JxNode/JxLaunch/JxLaunchStateWriter.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"

#include "core/object/JxThreadRecord.h"

#include <utility>

namespace jx::launch {

JxLaunchStateWriter::JxLaunchStateWriter() : core_(std::make_shared<Core>())
{
    core_->write = writeJsonFileAtomically;
    // One worker: the writes keep their order. No queue bound: a write is never refused
    // for a full queue (the mutations come one at a time anyway).
    worker_.setMaxThreadCount(1);
    worker_.setMaxQueueSize(-1);
}

JxLaunchStateWriter::~JxLaunchStateWriter() = default;

void JxLaunchStateWriter::write(const JxString& path, JxJsonObject document, Done done)
{
    const std::uint64_t ticket = core_->nextTicket++;
    core_->pending.emplace(ticket, std::move(done));
    atomic::Thread* home = atomic::Thread::current();
    const auto held = std::make_shared<const JxJsonObject>(std::move(document));
    // The worker holds only the document, the path and the write: the steps after it
    // (the run of a mutation, an HTTP answer) stay on this thread.
    const bool started = home != nullptr && worker_.tryStart([home, weak = std::weak_ptr<Core>(core_), ticket,
                                                              write = core_->write, path, held] {
        JxString error;
        const bool written = write(path, *held, &error);
        if (!atomic::Thread::isAlive(home))
            return;
        (void)home->post(
            [weak, ticket, written, error] {
                if (const std::shared_ptr<Core> core = weak.lock())
                    finish_(*core, ticket, written, error);
            },
            atomic::PostAdmission::Kept);
    });
    if (started)
        return;
    // No worker (the system refused a thread): write here, as before there was one.
    JxString error;
    const bool written = core_->write(path, *held, &error);
    finish_(*core_, ticket, written, error);
}

void JxLaunchStateWriter::finish_(Core& core, std::uint64_t ticket, bool written, const JxString& error)
{
    const auto entry = core.pending.find(ticket);
    if (entry == core.pending.end())
        return;
    Done done = std::move(entry->second);
    core.pending.erase(entry);
    done(written, error);
}

} // namespace jx::launch
