// JxLaunch against its plain peers in the same run: the controller's start of 50
// /bin/sleep units against 50 posix_spawn calls of the same program with the same
// arguments, and child output lines reaching the log through a unit against the same
// lines logged directly, and the state route's document for 20 units made afresh per
// request against its cached bytes. The log writes to a counting sink only (no console).
#include "JxNode/JxLaunch/JxLaunchController.h"
#include "JxNode/JxLaunch/JxLaunchDocuments.h"

#include "core/io/http/JxHttpContext.h"
#include "core/log/JxLog.h"
#include "core/log/JxLogger.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonObject.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kUnits = 50;
constexpr int kLines = 200000;

// Lines that reached the log and carry the bench unit's prefix (a line split across two
// reads is logged as two pieces, so a run may count a few less than it printed).
std::atomic<std::int64_t> gForwarded{0};

void quietLogWithCounter()
{
    static const bool once = [] {
        jx::JxLogger::instance().setConsoleEnabled(false);
        (void)jx::JxLogger::instance().addSink([](const std::string& line) {
            if (line.find("[bench/out] line") != std::string::npos)
                gForwarded.fetch_add(1, std::memory_order_relaxed);
        });
        return true;
    }();
    (void)once;
}

jx::JxJsonObject unitEntry(const std::string& name, const std::string& executable)
{
    jx::JxJsonObject entry;
    entry["ns"] = jx::JxJsonValue(jx::JxString("bench"));
    entry["name"] = jx::JxJsonValue(jx::JxString(name));
    entry["executable"] = jx::JxJsonValue(jx::JxString(executable));
    return entry;
}

jx::JxJsonObject desiredOf(const std::vector<jx::JxJsonObject>& nodes)
{
    jx::JxJsonArray list;
    for (const jx::JxJsonObject& node : nodes)
        list.push_back(jx::JxJsonValue(node));
    jx::JxJsonObject desired;
    desired["nodes"] = jx::JxJsonValue(std::move(list));
    return desired;
}

std::unique_ptr<jx::launch::JxLaunchController> makeController(jx::JxCoreApplication& app,
                                                               const jx::JxJsonObject& desired)
{
    return std::make_unique<jx::launch::JxLaunchController>(&app, desired, jx::JxString("/tmp"), jx::JxString(),
                                                            jx::JxString("bench"), 0, false, jx::JxString(), 0,
                                                            jx::JxString());
}

void BM_JxLaunchController_Start50Sleep(benchmark::State& state)
{
    quietLogWithCounter();
    jx::JxCoreApplication app;
    std::vector<jx::JxJsonObject> nodes;
    for (int i = 0; i < kUnits; ++i)
        nodes.push_back(unitEntry("s" + std::to_string(i), "/bin/sleep"));
    const jx::JxJsonObject desired = desiredOf(nodes);
    for (auto _ : state) {
        auto controller = makeController(app, desired);
        jx::JxString error;
        if (!controller->start(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.PauseTiming();
        controller->stopAll();
        controller.reset();
        (void)app.exec(-1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_JxLaunchController_Start50Sleep)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PosixSpawn_Start50Sleep(benchmark::State& state)
{
    // The arguments a unit's child gets.
    std::vector<std::string> args = {"/bin/sleep", "--sys=bench", "--ns=bench", "--name=s", "--duration_ms=0"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Its complaint about them goes nowhere; a unit's goes to the log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<pid_t> pids(kUnits);
    for (auto _ : state) {
        for (pid_t& pid : pids) {
            if (::posix_spawn(&pid, "/bin/sleep", &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;
        }
        state.PauseTiming();
        for (const pid_t pid : pids) {
            int status = 0;
            if (pid > 0)
                (void)::waitpid(pid, &status, 0);
        }
        state.ResumeTiming();
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_PosixSpawn_Start50Sleep)->UseRealTime()->Unit(benchmark::kMillisecond);

// A program that prints kLines lines and ends, whatever arguments it gets.
std::string writerScript()
{
    const std::string path = std::filesystem::temp_directory_path().string() + "/jxlaunch_bench_writer_" +
                             std::to_string(::getpid()) + ".sh";
    std::ofstream(path) << "#!/bin/sh\nexec seq -f 'line %g' 1 " << kLines << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
}

void BM_JxLaunchUnit_OutputLinesToLog(benchmark::State& state)
{
    quietLogWithCounter();
    jx::JxCoreApplication app;
    const std::string script = writerScript();
    const jx::JxJsonObject desired = desiredOf({unitEntry("out", script)});
    for (auto _ : state) {
        gForwarded = 0;
        auto controller = makeController(app, desired);
        jx::JxString error;
        if (!controller->start(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        // The exit is reported after the last output, so every line is in by then.
        const jx::launch::LaunchUnit* unit = controller->liveUnits().begin()->second.unit();
        while (unit->isRunning())
            (void)app.exec(2000);
        benchmark::DoNotOptimize(gForwarded.load());
        state.PauseTiming();
        controller.reset();
        (void)app.exec(-1);
        state.ResumeTiming();
    }
    std::remove(script.c_str());
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_JxLaunchUnit_OutputLinesToLog)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_JxLog_SameLinesDirectly(benchmark::State& state)
{
    quietLogWithCounter();
    for (auto _ : state) {
        gForwarded = 0;
        for (int i = 1; i <= kLines; ++i)
            JX_LOG_DEBUG("") << "[bench/out] line " << i;
        benchmark::DoNotOptimize(gForwarded.load());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_JxLog_SameLinesDirectly)->UseRealTime()->Unit(benchmark::kMillisecond);

// The state route's answer for 20 running units: the document made afresh for every
// request, as before, against the stored bytes of the cache.
struct StateInputs {
    jx::JxJsonObject desired;
    jx::JxString base = "/tmp";
    jx::JxString sys = "bench";
    jx::launch::ControlApiInfo api;
    std::vector<jx::launch::LiveUnitSummary> live;
    StateInputs()
    {
        std::vector<jx::JxJsonObject> nodes;
        for (int i = 0; i < 20; ++i) {
            nodes.push_back(unitEntry("s" + std::to_string(i), "/bin/sleep"));
            live.push_back({jx::JxString("node:bench/s" + std::to_string(i)), true});
        }
        desired = desiredOf(nodes);
        api.bind = "127.0.0.1";
        api.configuredPort = api.listeningPort = 8765;
    }
};

void BM_JxLaunchStateDocument_Fresh(benchmark::State& state)
{
    const StateInputs in;
    const jx::JxHttpRequest request;
    for (auto _ : state) {
        jx::JxHttpContext context(request);
        jx::launch::handleGetState(context, {in.desired, in.base, in.sys, false}, in.api, in.live);
        benchmark::DoNotOptimize(context.response.body.size());
    }
}
BENCHMARK(BM_JxLaunchStateDocument_Fresh);

void BM_JxLaunchStateDocument_Cached(benchmark::State& state)
{
    const StateInputs in;
    const jx::JxHttpRequest request;
    jx::launch::StateDocumentCache cache;
    for (auto _ : state) {
        jx::JxHttpContext context(request);
        jx::launch::handleGetState(context, cache, {in.desired, in.base, in.sys, false}, 1, in.api, 1,
                                   [&] { return in.live; });
        benchmark::DoNotOptimize(context.response.body.size());
    }
}
BENCHMARK(BM_JxLaunchStateDocument_Cached);

} // namespace
