// BenchShape.h: what the from-outside rows share to keep the shape: the server on
// one core and its clients on others, the server's CPU time, and wrk at a chosen number
// of connections.
//   jx::bench::pinProcess(server.pid(), {jx::bench::serverCpu()});
//   const double before = jx::bench::processCpuSeconds(server.pid());
//   const jx::bench::WrkRun run = jx::bench::runWrkShape(url, header, 1000, error);
// Benchmark thread only.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace jx::bench {

// The server's CPU: JX_BENCH_SERVER_CPU, 2 by default.
int serverCpu();
// The clients' CPUs: JX_BENCH_CLIENT_CPUS ("3,4" by default), never the server's.
std::vector<int> clientCpus();
// Pins every thread of a process (0: the calling thread alone) to the CPUs; false when
// the system refused.
bool pinProcess(pid_t pid, const std::vector<int>& cpus);
// The CPU time a process has used so far (user and system), in seconds.
double processCpuSeconds(pid_t pid);

struct WrkRun {
    double requestsPerSecond = 0;
    double requests = 0; // answered in the run
};
// wrk with one thread per client CPU, pinned there, and the connections on url for
// wrkSeconds(), the header on every request; zeros with error set on a failure (wrk
// missing, answers other than 200). Socket errors are written to standard error.
WrkRun runWrkShape(const std::string& url, const std::string& header, int connections, std::string& error);

} // namespace jx::bench
