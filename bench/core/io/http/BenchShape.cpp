/*
 * Keeps a server and its load generator on separate CPUs and measures both sides of a run. The CPU
 * choice is read from the environment at every call, and clientCpus drops whatever serverCpu
 * returns. runWrkShape confines only wrk, so the caller pins the server with pinProcess
 * beforehand. CPU time is a running total, so the caller samples it before and after a run and
 * subtracts.
 */
#include "BenchShape.h"

#include "HttpBenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sched.h>
#include <unistd.h>

namespace jx::bench {

int serverCpu()
{
    const char* text = std::getenv("JX_BENCH_SERVER_CPU");
    return text != nullptr && *text != '\0' ? std::atoi(text) : 2;
}

std::vector<int> clientCpus()
{
    const char* text = std::getenv("JX_BENCH_CLIENT_CPUS");
    std::stringstream list(text != nullptr && *text != '\0' ? text : "3,4");
    std::vector<int> cpus;
    // Empty items and the server's CPU are skipped: with the server on 2, "2,3,,4" gives {3, 4}.
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty() && std::atoi(item.c_str()) != serverCpu())
            cpus.push_back(std::atoi(item.c_str()));
    return cpus;
}

bool pinProcess(pid_t pid, const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    if (pid == 0)
        return ::sched_setaffinity(0, sizeof set, &set) == 0;
    bool ok = true;
    std::error_code error;
    // Affinity belongs to a thread, not a process, so each thread id under task is set on its own.
    // Threads created later inherit their creator's mask. The call stands left of && so that one
    // refusal does not spare the remaining threads.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        ok = ::sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof set, &set) == 0 && ok;
    return ok && !error;
}

double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so counting starts after the
    // last ')'. Skipping ") " lands on field 3; fields 14 and 15 are user and system ticks. At 100
    // ticks per second, 150 + 50 ticks give 2.0 seconds.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        else if (i == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

WrkRun runWrkShape(const std::string& url, const std::string& header, int connections, std::string& error)
{
    WrkRun run;
    const std::vector<int> cpus = clientCpus();
    std::string list;
    for (const int cpu : cpus)
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
    const int threads = static_cast<int>(cpus.empty() ? 1 : cpus.size());
    BenchProgram wrk;
    if (!wrk.start("taskset", {"-c", list, "wrk", "-t" + std::to_string(threads), "-c" + std::to_string(connections),
                               "-d" + std::to_string(wrkSeconds()) + "s", "--timeout", "10s", "-H", header, url})) {
        error = "taskset or wrk is not installed";
        return run;
    }
    std::string report;
    if (wrk.finish(report) != 0) {
        error = "wrk failed: " + report;
        return run;
    }
    // Socket errors are shown (a full backlog at 10,000 connections); other answers fail.
    if (report.find("Non-2xx") != std::string::npos || report.find("Socket errors") != std::string::npos)
        std::fprintf(stderr, "wrk -c%d against %s:\n%s", connections, url.c_str(), report.c_str());
    if (report.find("Non-2xx") != std::string::npos) {
        error = url + " gave answers other than 200";
        return run;
    }
    static constexpr char kRate[] = "Requests/sec:";
    const std::size_t rate = report.find(kRate);
    // The array size counts the terminating zero, hence the - 1; strtod then skips the padding
    // before the number.
    run.requestsPerSecond = rate == std::string::npos ? 0.0 : std::strtod(report.c_str() + rate + sizeof kRate - 1, nullptr);
    // "  123456 requests in 5.00s, ..."
    const std::size_t in = report.find(" requests in ");
    if (in != std::string::npos) {
        // The count opens its line, so step back to the preceding newline, or to the start of the
        // report when there is none.
        std::size_t start = report.rfind('\n', in);
        run.requests = std::strtod(report.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr);
    }
    if (run.requestsPerSecond <= 0 || run.requests <= 0)
        error = "no Requests/sec in wrk's report";
    return run;
}

} // namespace jx::bench
