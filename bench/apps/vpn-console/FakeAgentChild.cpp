/*
 * Runs a child program over pipes and turns its output into lines that a caller can wait for.
 * Construction spawns it, starts the reader thread and blocks until the ready line; from then on
 * that thread and waitFor share lines_ and ended_ under mutex_, with seen_ signalling each change.
 */
#include "FakeAgentChild.h"

#include "core/ipc/IpcBenchPeer.h"
#include "core/os/FileIo.h"
#include "spawn/JxSpawn.h"

#include <csignal>
#include <unistd.h>

#ifndef JX_FAKE_AGENT
#define JX_FAKE_AGENT "" // built without the tests: the benchmarks skip
#endif

namespace jx::bench {

using namespace std::chrono_literals;

FakeAgentChild::FakeAgentChild() { ready_ = start_() && waitFor("ready "); }

FakeAgentChild::~FakeAgentChild()
{
    if (in_ >= 0)
        ::close(in_);
    // SIGTERM ends the fake (the end of its input does not); a stopped or hung one is killed.
    if (pid_ > 0)
        (void)::kill(pid_, SIGTERM);
    (void)test::endChild(pid_, std::chrono::seconds(5));
    // The reader returns once the pipe ends, so the join follows the child's end, and out_ is
    // closed only when nothing reads it.
    if (drain_.joinable())
        drain_.join();
    if (out_ >= 0)
        ::close(out_);
}

bool FakeAgentChild::writeLine(const std::string& line)
{
    const std::string text = line + "\n";
    return in_ >= 0 && os::writeAll(in_, text.data(), text.size());
}

// Matched lines stay in the list, so a prefix seen earlier succeeds at once.
bool FakeAgentChild::waitFor(const std::string& prefix)
{
    const auto found = [&] {
        for (const std::string& line : lines_)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    };
    std::unique_lock lock(mutex_);
    return seen_.wait_for(lock, 20s, [&] { return found() || ended_; }) && found();
}

bool FakeAgentChild::start_()
{
    char program[] = JX_FAKE_AGENT;
    if (program[0] == '\0')
        return false;
    test::Spawned fake;
    if (!test::spawnPiped({program}, {}, {}, fake))
        return false;
    // Set before the thread starts, because it reads out_.
    pid_ = fake.pid;
    in_ = fake.in;
    out_ = fake.out;
    drain_ = std::thread([this] { drainLoop_(); });
    return true;
}

void FakeAgentChild::drainLoop_()
{
    std::string buffer;
    char chunk[4096];
    for (long n; (n = os::readSome(out_, chunk, sizeof chunk)) > 0;) {
        buffer.append(chunk, static_cast<std::size_t>(n));
        // An unfinished line waits for the next read: "rea" then "dy 1\n" is kept as "ready 1".
        for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
            if (buffer.compare(0, 5, "call ") == 0 || buffer.compare(0, 10, "published ") == 0)
                continue;
            std::lock_guard lock(mutex_);
            lines_.push_back(buffer.substr(0, nl));
            seen_.notify_all();
        }
    }
    // Wakes a waiter as soon as the output ends, instead of after its 20 s.
    std::lock_guard lock(mutex_);
    ended_ = true;
    seen_.notify_all();
}

FakeAgentChild& sharedFakeAgent()
{
    struct Shared {
        BenchFolder folder{"jx-console-bench"}; // first: the child inherits it
        FakeAgentChild child;
    };
    static Shared shared;
    return shared.child;
}

} // namespace jx::bench
