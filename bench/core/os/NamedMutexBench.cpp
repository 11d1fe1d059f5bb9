// An uncontended named mutex round trip, beside a process-private pthread mutex and a
// raw robust process-shared one (what the named mutex is built on).
#include "core/os/NamedMutex.h"
#include "core/os/ObjectNames.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

// glibc skips the atomic instructions of a private mutex while the process has never
// run a second thread. Processes of this framework always do (waiter, signal and loop
// threads), so start one first and compare like with like.
[[maybe_unused]] const bool threaded = [] {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0)
        pthread_join(thread, nullptr);
    return true;
}();

void BM_JxOs_NamedMutexLockUnlock(benchmark::State& state)
{
    const std::string folder = "/dev/shm/jx-os-bench-mutex-" + std::to_string(::getpid());
    ::setenv("JX_OS_OBJECT_DIR", folder.c_str(), 1);
    jx::os::resetObjectFolder();
    {
        jx::os::NamedMutex m;
        if (const jx::os::Status opened = m.createOrOpen("bench_mtx"); !opened) {
            state.SkipWithError(opened.text().c_str());
        } else {
            for (auto _ : state) {
                auto status = m.lock(jx::os::kInfinite).status;
                benchmark::DoNotOptimize(status);
                benchmark::DoNotOptimize(m.unlock().ok());
            }
        }
    }
    jx::os::resetObjectFolder();
    ::unsetenv("JX_OS_OBJECT_DIR");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_JxOs_NamedMutexLockUnlock);

void BM_JxOs_PthreadMutexLockUnlock(benchmark::State& state)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pthread_mutex_lock(&m));
        benchmark::DoNotOptimize(pthread_mutex_unlock(&m));
    }
    pthread_mutex_destroy(&m);
}
BENCHMARK(BM_JxOs_PthreadMutexLockUnlock);

void BM_JxOs_PthreadRobustSharedMutexLockUnlock(benchmark::State& state)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t m;
    pthread_mutex_init(&m, &attr);
    pthread_mutexattr_destroy(&attr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pthread_mutex_lock(&m));
        benchmark::DoNotOptimize(pthread_mutex_unlock(&m));
    }
    pthread_mutex_destroy(&m);
}
BENCHMARK(BM_JxOs_PthreadRobustSharedMutexLockUnlock);

} // namespace
