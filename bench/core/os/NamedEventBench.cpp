// Setting and resetting a named event nobody waits on, beside the same after a waiter
// died asleep on it (the waiters flag it left raised costs one wake, then nothing).
#include "core/os/NamedEvent.h"
#include "core/os/ObjectNames.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void setReset(benchmark::State& state, bool deadWaiter)
{
    const std::string folder = "/dev/shm/jx-os-bench-event-" + std::to_string(::getpid());
    ::setenv("JX_OS_OBJECT_DIR", folder.c_str(), 1);
    jx::os::resetObjectFolder();
    {
        jx::os::NamedEvent ev;
        if (const jx::os::Status opened =
                ev.createOrOpen("bench_ev", jx::os::EventReset::Manual, jx::os::EventState::NotSignalled);
            !opened) {
            state.SkipWithError(opened.text().c_str());
        } else {
            if (deadWaiter) {
                // What a waiter killed inside its wait leaves behind in the shared header.
                const int fd = ::open((folder + "/bench_ev").c_str(), O_RDWR | O_CLOEXEC);
                void* map = fd >= 0 ? ::mmap(nullptr, jx::os::detail::kHeaderBytes, PROT_READ | PROT_WRITE,
                                             MAP_SHARED, fd, 0)
                                    : MAP_FAILED;
                if (fd >= 0)
                    ::close(fd);
                if (map != MAP_FAILED) {
                    static_cast<jx::os::detail::ObjectHeader*>(map)->sync.word.fetch_or(jx::os::detail::kSleepersBit);
                    ::munmap(map, jx::os::detail::kHeaderBytes);
                }
            }
            for (auto _ : state) {
                ev.set();
                ev.reset();
            }
        }
    }
    jx::os::resetObjectFolder();
    ::unsetenv("JX_OS_OBJECT_DIR");
    std::filesystem::remove_all(folder);
}

void BM_JxOs_NamedEventSetReset(benchmark::State& state)
{
    setReset(state, false);
}
BENCHMARK(BM_JxOs_NamedEventSetReset);

void BM_JxOs_NamedEventSetResetAfterAKilledWaiter(benchmark::State& state)
{
    setReset(state, true);
}
BENCHMARK(BM_JxOs_NamedEventSetResetAfterAKilledWaiter);

} // namespace
