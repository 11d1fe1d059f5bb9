// One filtering push (ten setRemoteConfig calls, each waited for, from a pool fiber as
// the console makes them) to the fake agent, beside ten request/reply exchanges of the
// same bytes (the calls' requests and replies as the RPC encodes them) over a Unix socket
// between the same two processes: the fake agent serves both. Its one stdout line per RPC
// call is part of the RPC side.
#include "vpn-console/ConsoleFiltering.h"

#include "FakeAgentChild.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/ipc/IpcBenchPeer.h"
#include "core/ipc/PayloadCodec.h"
#include "core/os/FileIo.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace jx;
namespace d = ipc::detail;

// The run's fake agent and a connection to its socket twin of setRemoteConfig.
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
        std::error_code ignored;
        std::filesystem::remove(socketPath_, ignored);
    }

private:
    FakeAgent()
    {
        if (child_.ok() && child_.writeLine("echo-socket " + socketPath_) && child_.waitFor("echo-socket "))
            socket_ = connect_();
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

    bench::FakeAgentChild& child_ = bench::sharedFakeAgent();
    std::string socketPath_ = "/dev/shm/jx-console-filterbench-" + std::to_string(::getpid()) + ".sock";
    int socket_ = -1;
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
