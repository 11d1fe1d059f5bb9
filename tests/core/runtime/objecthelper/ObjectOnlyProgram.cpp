// A program that links the runtime but calls only the object layer: it names no runtime
// class, so it works only if the runtime bridge is there from the start.
//   jx_runtime_object_program     prints "started", "posted", "deleted" and exits 0
#include "core/object/JxObject.h"
#include "core/object/JxThreadRecord.h"
#include "support/JxTestTime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

struct Flag {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;

    void raise()
    {
        std::lock_guard lock(mutex);
        set = true;
        changed.notify_all();
    }
    bool waitRaised()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, jx::test::scaled(std::chrono::seconds(10)), [this] { return set; });
    }
};

class Doomed : public jx::JxObject {
public:
    explicit Doomed(Flag& flag) : flag_(flag) {}
    ~Doomed() override { flag_.raise(); }

private:
    Flag& flag_;
};

} // namespace

int main()
{
    jx::atomic::Thread worker("Worker");
    if (!worker.start()) {
        std::puts("start refused");
        return 3;
    }
    std::puts("started");
    Flag ran;
    if (worker.post([&ran] { ran.raise(); }) == jx::atomic::PostResult::Refused || !ran.waitRaised()) {
        std::puts("post lost");
        return 4;
    }
    std::puts("posted");
    // No application on this thread: the deletion goes to the fallback thread.
    Flag deleted;
    (new Doomed(deleted))->deleteLater();
    if (!deleted.waitRaised()) {
        std::puts("deletion lost");
        return 5;
    }
    std::puts("deleted");
    std::fflush(stdout);
    return 0;
}
