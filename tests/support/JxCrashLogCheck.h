// JxCrashLogCheck.h: what the crash log of jx::forceCrash() must name, for the tests of
// every program that reports crashes.
//   EXPECT_EQ(jx::test::forcedCrashLogProblems(log, dump, "JxLaunch", true), "") << log;
// Any thread.
#pragma once
#include <string>

namespace jx::test {

// The value of a "key=value" header line of a crash dump, empty when absent.
inline std::string crashDumpValue(const std::string& dump, const std::string& key)
{
    const std::string line = "\n" + key + "=";
    const std::size_t at = dump.find(line);
    if (at == std::string::npos)
        return std::string();
    const std::size_t from = at + line.size();
    return dump.substr(from, dump.find('\n', from) - from);
}

// Empty when the log's trace starts in jx::forceCrash() and the log names the crashing
// thread as "Thread: <the dump's tid> (<threadName>)"; on the main thread (mainThread) the
// tid is also the process id and a frame below names main. Else what is missing.
inline std::string forcedCrashLogProblems(const std::string& log, const std::string& dump,
                                          const std::string& threadName, bool mainThread)
{
    std::string problems;
    const std::size_t first = log.find("\nStack trace:\n  #00  jx::forceCrash() + 0x");
    if (first == std::string::npos)
        problems += "frame #00 is not jx::forceCrash(); ";
    const std::size_t mainFrame = log.find("  main + 0x");
    if (mainThread && (mainFrame == std::string::npos || (first != std::string::npos && mainFrame < first)))
        problems += "no frame names main; ";
    const std::string tid = crashDumpValue(dump, "tid");
    if (tid.empty())
        problems += "the dump has no tid; ";
    else if (log.find("\nThread: " + tid + " (" + threadName + ")\n") == std::string::npos)
        problems += "no line \"Thread: " + tid + " (" + threadName + ")\"; ";
    if (mainThread && tid != crashDumpValue(dump, "pid"))
        problems += "the crash was not on the main thread; ";
    return problems;
}

} // namespace jx::test
