// JxLaunchFileWorker.cpp: the launcher's file work on one worker thread, answered on the
// owner's loop.
#include "JxNode/JxLaunch/JxLaunchFileWorker.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"

#include "core/object/JxThreadRecord.h"

#include <utility>

namespace jx::launch {

JxLaunchFileWorker::JxLaunchFileWorker() : core_(std::make_shared<Core>()), write_(writeJsonFileAtomically)
{
    // One worker: the pieces keep their order. No queue bound: a piece is never refused
    // for a full queue (the mutations come one at a time anyway).
    worker_.setMaxThreadCount(1);
    worker_.setMaxQueueSize(-1);
}

JxLaunchFileWorker::~JxLaunchFileWorker()
{
    // The pool would drop a piece still queued.
    (void)worker_.waitForDone();
}

void JxLaunchFileWorker::run(Work work, Done done)
{
    const std::uint64_t ticket = core_->nextTicket++;
    core_->pending.emplace(ticket, std::move(done));
    atomic::Thread* home = atomic::Thread::current();
    const auto held = std::make_shared<Work>(std::move(work));
    // The worker holds only the work: the steps after it (the run of a mutation, an HTTP
    // answer) stay on this thread.
    const bool started =
        home != nullptr && worker_.tryStart([home, weak = std::weak_ptr<Core>(core_), ticket, held] {
            JxString error;
            const bool ok = (*held)(error);
            if (!atomic::Thread::isAlive(home))
                return;
            (void)home->post(
                [weak, ticket, ok, error] {
                    if (const std::shared_ptr<Core> core = weak.lock())
                        finish_(*core, ticket, ok, error);
                },
                atomic::PostAdmission::Kept);
        });
    if (started)
        return;
    // No worker (the system refused a thread): the work runs here, as before there was one.
    JxString error;
    const bool ok = (*held)(error);
    finish_(*core_, ticket, ok, error);
}

void JxLaunchFileWorker::writeJson(const JxString& path, JxJsonObject document, Done done)
{
    // Handed on, not copied: the piece runs once, and a state of many small values would
    // otherwise be held twice while its file is written.
    run([write = write_, path, document = std::make_shared<JxJsonObject>(std::move(document))](
            JxString& error) { return write(path, std::move(*document), &error); },
        std::move(done));
}

void JxLaunchFileWorker::finish_(Core& core, std::uint64_t ticket, bool ok, const JxString& error)
{
    const auto entry = core.pending.find(ticket);
    if (entry == core.pending.end())
        return;
    Done done = std::move(entry->second);
    core.pending.erase(entry);
    done(ok, error);
}

} // namespace jx::launch
