// JxLaunchFileWorker.cpp: the launcher's file work on one worker thread, answered on the
// owner's loop.
#include "JxNode/JxLaunch/JxLaunchFileWorker.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"

#include "core/object/JxThreadRecord.h"

#include <system_error>
#include <utility>

namespace jx::launch {

JxLaunchFileWorker::JxLaunchFileWorker() : core_(std::make_shared<Core>()), write_(writeJsonFileAtomically) {}

JxLaunchFileWorker::~JxLaunchFileWorker()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        ending_ = true;
    }
    queueReady_.notify_all();
    if (worker_.joinable())
        worker_.join(); // after every piece handed over: none is dropped
}

bool JxLaunchFileWorker::post_(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(queueMutex_);
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { workLoop_(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    queue_.push_back(std::move(task));
    lock.unlock();
    queueReady_.notify_one();
    return true;
}

void JxLaunchFileWorker::workLoop_()
{
    // One after another, in the order handed over.
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            queueReady_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return; // ending, and nothing left
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

void JxLaunchFileWorker::run(Work work, Done done)
{
    const std::uint64_t ticket = core_->nextTicket++;
    core_->pending.emplace(ticket, std::move(done));
    atomic::Thread* home = atomic::Thread::current();
    const auto held = std::make_shared<Work>(std::move(work));
    // The worker holds only the work: the steps after it (the run of a mutation, an HTTP
    // answer) stay on this thread, whose loop is turned by hand after it ended.
    const bool started =
        home != nullptr && post_([home, weak = std::weak_ptr<Core>(core_), ticket, held] {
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
