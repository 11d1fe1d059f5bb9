// One filtering push (ten setRemoteConfig calls, each waited for, from a pool fiber as
// the console makes them) to the fake agent, beside ten request/reply exchanges of the
// same bytes (the calls' requests and replies as the RPC encodes them) over a Unix socket
// between the same two processes: the fake agent serves both. Its one stdout line per RPC
// call is part of the RPC side.
#include "vpn-console/ConsoleFiltering.h"

#include "core/gui/JxCheckBox.h"
#include "core/gui/JxGuiApplication.h"
#include "core/ipc/PayloadCodec.h"
#include "core/ipc/IpcBenchPeer.h"
#include "core/os/FileIo.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef JX_FAKE_AGENT
#define JX_FAKE_AGENT "" // built without the tests: both benchmarks skip
#endif

namespace {

using namespace jx;
namespace d = ipc::detail;
using namespace std::chrono_literals;

// The fake agent as a child in a private object folder, its stdout drained on a thread
// (it writes a line per call), and a connection to its socket twin of setRemoteConfig.
class FakeAgent {
public:
    static FakeAgent& get()
    {
        static FakeAgent agent;
        return agent;
    }
    bool ok() const { return socket_ >= 0; }
    int socket() const { return socket_; }

    ~FakeAgent()
    {
        if (socket_ >= 0)
            ::close(socket_);
        if (in_ >= 0)
            ::close(in_); // the fake ends at the end of its input
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (drain_.joinable())
            drain_.join();
        if (out_ >= 0)
            ::close(out_);
        std::error_code ignored;
        std::filesystem::remove(socketPath_, ignored);
    }

private:
    FakeAgent()
    {
        if (start_())
            socket_ = connect_();
    }
    bool start_()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char program[] = JX_FAKE_AGENT;
        if (program[0] == '\0')
            return false;
        char* argv[] = {program, nullptr};
        const bool spawned = ::posix_spawn(&pid_, program, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        if (!spawned) {
            pid_ = -1;
            return false;
        }
        drain_ = std::thread([this] { drain_loop_(); });
        if (!waitFor_("ready "))
            return false;
        const std::string command = "echo-socket " + socketPath_ + "\n";
        return os::writeAll(in_, command.data(), command.size()) && waitFor_("echo-socket ");
    }
    // Reads the fake's lines until it ends, keeping those that are not calls.
    void drain_loop_()
    {
        std::string buffer;
        char chunk[4096];
        for (long n; (n = os::readSome(out_, chunk, sizeof chunk)) > 0;) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
                if (buffer.compare(0, 5, "call ") == 0)
                    continue;
                std::lock_guard lock(mutex_);
                lines_.push_back(buffer.substr(0, nl));
                seen_.notify_all();
            }
        }
    }
    bool waitFor_(const std::string& prefix)
    {
        std::unique_lock lock(mutex_);
        return seen_.wait_for(lock, 20s, [&] {
            for (const std::string& line : lines_)
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return true;
            return false;
        });
    }
    int connect_()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    bench::BenchFolder folder_{"jx-console-filterbench"};
    std::string socketPath_ = "/dev/shm/jx-console-filterbench-" + std::to_string(::getpid()) + ".sock";
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int socket_ = -1;
    std::thread drain_;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<std::string> lines_;
};

// The push's values with filtering on and every control at its default.
constexpr std::array<const char*, 10> kValues = {"0", "0", "", "", "0", "65535", "false", "0", "", ""};

void BM_FilterPush_Rpc(benchmark::State& state)
{
    FakeAgent& agent = FakeAgent::get();
    if (!agent.ok()) {
        state.SkipWithError("the fake agent did not start");
        return;
    }
    setenv("JX_PLATFORM", "offscreen", 1);
    JxGuiApplication app;
    ConsoleState console(false);
    console.agentProxy = std::make_unique<TarnelVpnAgentProxy>(kAgentDomain, kAgentObjectPath, kConsoleClientName);
    console.agentConnected = true;
    JxCheckBox filtering;
    filtering.setChecked(true);
    ConsoleViewHandles views;
    views.filteringActiveCheckBox = &filtering;
    // As in the console: posted work on a loop that sleeps while a call waits.
    app.post([&] {
        pushFilterSettings(console, views); // the first calls also set up both loops' watches
        for (auto _ : state)
            pushFilterSettings(console, views);
        app.quit();
    });
    (void)app.exec();
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_FilterPush_Rpc)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FilterPush_UnixSocket(benchmark::State& state)
{
    FakeAgent& agent = FakeAgent::get();
    if (!agent.ok()) {
        state.SkipWithError("the fake agent did not start");
        return;
    }
    // The requests exactly as the endpoint writes them, each after its byte count.
    std::array<std::string, 10> frames;
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::uint8_t payload[d::kPayloadCapacity];
        d::PayloadWriter w{payload, sizeof payload};
        if (!w.writeArgs(static_cast<std::uint64_t>(i + 1), pid, JxString(kConsoleClientName),
                         JxString(kFilterKeys[i]), JxString(kValues[i]))) {
            state.SkipWithError("cannot encode");
            return;
        }
        const auto n = static_cast<std::uint32_t>(w.pos);
        frames[i].assign(reinterpret_cast<const char*>(&n), sizeof n);
        frames[i].append(reinterpret_cast<const char*>(payload), n);
    }
    char reply[d::kPayloadCapacity];
    for (auto _ : state) {
        for (const std::string& frame : frames) {
            std::uint32_t n = 0;
            if (!os::writeAll(agent.socket(), frame.data(), frame.size()) ||
                !bench::readExactly(agent.socket(), reinterpret_cast<char*>(&n), sizeof n) || n > sizeof reply ||
                !bench::readExactly(agent.socket(), reply, n)) {
                state.SkipWithError("the socket failed");
                return;
            }
            d::PayloadReader r{reinterpret_cast<const std::uint8_t*>(reply), n};
            std::tuple<std::uint64_t, bool, JxString, bool> answer;
            if (!r.readArgs(answer) || !std::get<3>(answer)) {
                state.SkipWithError("a bad reply");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_FilterPush_UnixSocket)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
