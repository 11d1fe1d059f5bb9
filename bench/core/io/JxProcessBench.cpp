// JxProcess against posix_spawn: the start-to-exit latency of /bin/true (the peer with the
// same three pipes, read to their end), and the throughput of 256 MiB of a child's
// standard output read through readyReadStdOut against a blocking read loop on a pipe
// from the same child.
#include "core/io/JxProcess.h"
#include "core/runtime/JxCoreApplication.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kWriter = "head -c 268435456 /dev/zero";
constexpr std::int64_t kWriterBytes = 268435456;

// Runs the loop until the device has finished; the handler closes it on the exit. Each
// turn sleeps only while nothing is to be done, so the exit is seen when it comes (a
// time slice per turn made every child wait out the rest of its slice).
std::int64_t runToExit(jx::JxCoreApplication& app, jx::JxProcess& process, const jx::JxString& program,
                       const std::vector<jx::JxString>& args)
{
    std::int64_t bytes = 0;
    bool finished = false;
    jx::JxObject::connect(&process, &jx::JxProcess::readyReadStdOut,
                          [&] { bytes += static_cast<std::int64_t>(process.read(0).size()); });
    jx::JxObject::connect(&process, &jx::JxProcess::processTerminated, [&](int) { process.close(); });
    jx::JxObject::connect(&process, &jx::JxProcess::processFinished, [&] { finished = true; });
    if (!process.start(program, args)) {
        return -1;
    }
    while (!finished) {
        (void)app.processNextEvent(true);
    }
    return bytes;
}

void BM_JxProcess_SpawnTrue(benchmark::State& state)
{
    jx::JxCoreApplication app;
    for (auto _ : state) {
        jx::JxProcess process;
        benchmark::DoNotOptimize(runToExit(app, process, jx::JxString("/bin/true"), {}));
    }
}
BENCHMARK(BM_JxProcess_SpawnTrue)->UseRealTime();

// The same work as JxProcess does for the child: pipes for its three streams, both
// outputs read to their end, the exit reaped.
void BM_PosixSpawn_SpawnTrue(benchmark::State& state)
{
    char arg0[] = "/bin/true";
    char* argv[] = {arg0, nullptr};
    char buffer[4096];
    for (auto _ : state) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, "/bin/true", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        while (rc == 0 && ::read(out[0], buffer, sizeof buffer) > 0) {
        }
        while (rc == 0 && ::read(err[0], buffer, sizeof buffer) > 0) {
        }
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        if (rc != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_PosixSpawn_SpawnTrue)->UseRealTime();

void BM_JxProcess_Read256MiB(benchmark::State& state)
{
    jx::JxCoreApplication app;
    for (auto _ : state) {
        jx::JxProcess process;
        if (runToExit(app, process, jx::JxString("/bin/sh"), {jx::JxString("-c"), jx::JxString(kWriter)}) !=
            kWriterBytes) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kWriterBytes);
}
BENCHMARK(BM_JxProcess_Read256MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawPipe_Read256MiB(benchmark::State& state)
{
    char arg0[] = "/bin/sh", arg1[] = "-c";
    std::string script = kWriter;
    char* argv[] = {arg0, arg1, script.data(), nullptr};
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::int64_t bytes = 0;
        ssize_t n;
        while (rc == 0 && (n = ::read(fds[0], buffer.data(), buffer.size())) > 0) {
            bytes += n;
        }
        ::close(fds[0]);
        int status = 0;
        if (rc == 0) {
            ::waitpid(pid, &status, 0);
        }
        if (bytes != kWriterBytes) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kWriterBytes);
}
BENCHMARK(BM_RawPipe_Read256MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
