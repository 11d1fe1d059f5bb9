// FakeAgentChild.h: tarnel_fake_agent as a child of the console benchmarks: commands on
// its stdin, its stdout drained on a thread (it writes a line per call and per publish,
// which are dropped; the other lines are kept for waitFor).
//   jx::bench::FakeAgentChild& agent = jx::bench::sharedFakeAgent(); // started, "ready"
//   if (agent.ok()) (void)agent.writeLine("publish stats [1,2,3]");
// Benchmark thread only, but for the drain. The destructor closes its stdin, ends the
// fake with SIGTERM and reaps it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace jx::bench {

class FakeAgentChild {
public:
    // The program JX_FAKE_AGENT names; without it (built without the tests) ok() is false.
    FakeAgentChild();
    ~FakeAgentChild();
    FakeAgentChild(const FakeAgentChild&) = delete;
    FakeAgentChild& operator=(const FakeAgentChild&) = delete;

    // Started and said "ready".
    bool ok() const { return ready_; }
    // One command; the newline is added.
    [[nodiscard]] bool writeLine(const std::string& line);
    // Waits for a kept line that starts with prefix; false once the fake ended or 20 s passed.
    [[nodiscard]] bool waitFor(const std::string& prefix);

private:
    bool start_();
    void drainLoop_();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool ready_ = false;
    std::thread drain_;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// The run's one fake agent, in a private object folder, started at the first call and
// ended at exit. The benchmarks share it: the process follows one object folder, so a
// second agent in another folder would never be seen.
FakeAgentChild& sharedFakeAgent();

} // namespace jx::bench
