#include "core/fs/JxFilesTestSupport.h"
#include "core/crash/JxCrashHandler.h"
#include "core/crash/JxCrashReport.h"
#include "core/crash/JxCrashWriter.h"
#include "core/crash/JxStartupFailure.h"
#include "core/platform/JxDirPlatform.h"
#include "support/JxCrashLogCheck.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kApp = "JxCrashProbe";

struct ProbeResult {
    bool exited = false;
    int status = 0;
};

// Runs the probe with dumps enabled and the sandbox environment; bounded in time.
// stderrText, when given, receives what the probe wrote to standard error (through a
// pipe: a file would fall under the probe's file size limit).
ProbeResult runProbe(const std::vector<std::string>& args, const char* dumpsSetting = "1",
                     std::string* stderrText = nullptr)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "JX_CRASH_DUMPS=", 15) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 &&
            std::strncmp(*e, "TSAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.emplace_back(std::string("JX_CRASH_DUMPS=") + dumpsSetting);
    // Our handler, not the sanitizer's, must see the fault and the abort.
    env.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:detect_leaks=0");
    env.emplace_back("TSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0");
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{JX_CRASH_PROBE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argStore)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    ProbeResult result;
    pid_t pid = 0;
    int errPipe[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (stderrText && ::pipe2(errPipe, O_CLOEXEC) == 0)
        ::posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid, JX_CRASH_PROBE, &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (errPipe[1] >= 0)
        ::close(errPipe[1]);
    // The probe's few lines fit the pipe: read once it has ended.
    struct ReadRest {
        int fd;
        std::string* text;
        ~ReadRest()
        {
            if (fd < 0)
                return;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                text->append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
        }
    } readRest{errPipe[0], stderrText};
    if (spawned != 0)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(60));
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.exited = true;
            result.status = status;
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> filesIn(const std::string& dir)
{
    auto names = jx::JxDirPlatform::instance().entryList(dir, jx::JxDirPlatform::Files);
    return std::vector<std::string>(names.begin(), names.end());
}

bool hasFileLike(const std::vector<std::string>& names, const std::string& prefix, const std::string& suffix)
{
    for (const std::string& n : names)
        if (n.rfind(prefix, 0) == 0 && n.size() >= prefix.size() + suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Our dump: text header lines, "stack=0x<lo> <count>", the raw bytes, then "\nmaps\n"
// and the process's memory map.
struct Dump {
    std::string header;
    std::uintptr_t stackLo = 0;
    std::size_t stackSize = 0;
    std::string maps;
    bool valid = false;
};

Dump parseDump(const std::string& bytes)
{
    Dump d;
    const std::size_t stackAt = bytes.find("\nstack=0x");
    if (bytes.rfind("JXCRASHDUMP 1\n", 0) != 0 || stackAt == std::string::npos)
        return d;
    d.header = bytes.substr(0, stackAt + 1);
    const std::size_t lineEnd = bytes.find('\n', stackAt + 1);
    const std::string line = bytes.substr(stackAt + 9, lineEnd - stackAt - 9);
    const std::size_t space = line.find(' ');
    d.stackLo = static_cast<std::uintptr_t>(std::stoull(line.substr(0, space), nullptr, 16));
    d.stackSize = static_cast<std::size_t>(std::stoull(line.substr(space + 1)));
    const std::size_t mapsAt = lineEnd + 1 + d.stackSize;
    if (bytes.compare(mapsAt, 6, "\nmaps\n") != 0)
        return d;
    d.maps = bytes.substr(mapsAt + 6);
    d.valid = true;
    return d;
}

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readable = false;
};

std::vector<Mapping> parseMaps(const std::string& maps)
{
    std::vector<Mapping> out;
    std::size_t pos = 0;
    while (pos < maps.size()) {
        std::size_t end = maps.find('\n', pos);
        if (end == std::string::npos)
            end = maps.size();
        const std::string line = maps.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos)
            continue;
        Mapping m;
        m.start = static_cast<std::uintptr_t>(std::stoull(line.substr(0, dash), nullptr, 16));
        m.end = static_cast<std::uintptr_t>(std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16));
        m.readable = line[space + 1] == 'r';
        out.push_back(m);
    }
    return out;
}

// True when [lo, lo + size) lies in one readable mapping of the copied maps.
bool inReadableMapping(const std::string& maps, std::uintptr_t lo, std::size_t size)
{
    for (const Mapping& m : parseMaps(maps))
        if (lo >= m.start && lo + size <= m.end)
            return m.readable;
    return false;
}

struct CrashCase {
    const char* name;
    const char* mode;
    int signal;
    const char* stage;   // nullptr: no start-up failure report
    const char* message;
};

class JxCrashHandlerTest : public ::testing::TestWithParam<CrashCase> {
protected:
    void SetUp() override
    {
        jx::crash::install(kApp);
        folder_ = jx::crash::folder();
        ASSERT_FALSE(folder_.empty());
        (void)jx::JxDirPlatform::instance().removeRecursively(folder_);
    }
    std::string folder_;
};

TEST_P(JxCrashHandlerTest, LeavesReportsTheReadersUnderstand)
{
    const CrashCase& c = GetParam();
    const ProbeResult run = runProbe({c.mode});
    ASSERT_TRUE(run.exited) << "the probe hung";
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), c.signal);

    EXPECT_EQ(modeOf(folder_), 0700u);
    const std::vector<std::string> names = filesIn(folder_);
    EXPECT_TRUE(hasFileLike(names, std::string(kApp) + "_crash_", ".log"));
    EXPECT_TRUE(hasFileLike(names, std::string(kApp) + "_crash_", ".dmp"));

    jx::JxCrashReport crash;
    ASSERT_TRUE(jx::crash::readLastCrashReport(crash));
    EXPECT_EQ(crash.application, kApp);
    EXPECT_EQ(crash.folder, folder_);
    EXPECT_EQ(crash.time.size(), 15u);
    EXPECT_EQ(modeOf(crash.log), 0600u);
    EXPECT_EQ(modeOf(crash.dump), 0600u);
    EXPECT_EQ(modeOf(jx::crash::lastCrashMarkerPath()), 0600u);
    const std::string details = jx::crash::crashReportDetails(crash);
    EXPECT_EQ(details, "Time: " + crash.time + "\nFolder: " + folder_ + "\nLog: " + crash.log + "\nDump: " + crash.dump);

    const std::string log = jx::test::readFile(crash.log);
    EXPECT_EQ(log.rfind(std::string(kApp) + " crash\n", 0), 0u) << log;
    EXPECT_NE(log.find("Signal: "), std::string::npos);
    EXPECT_NE(log.find("\nStack trace:\n  #00  "), std::string::npos) << log;

    const Dump dump = parseDump(jx::test::readFile(crash.dump));
    ASSERT_TRUE(dump.valid);
    EXPECT_NE(dump.header.find("\nsignal=" + std::to_string(c.signal) + "\n"), std::string::npos);
    EXPECT_NE(dump.header.find("\nreg "), std::string::npos);
    EXPECT_GT(dump.stackSize, 0u);
    EXPECT_TRUE(inReadableMapping(dump.maps, dump.stackLo, dump.stackSize));

    // Reading does not consume; the acknowledge does.
    jx::JxCrashReport again;
    EXPECT_TRUE(jx::crash::readLastCrashReport(again));
    EXPECT_TRUE(jx::crash::acknowledgeLastCrashReport());
    EXPECT_FALSE(jx::crash::readLastCrashReport(again));

    jx::JxStartupFailureReport startup;
    const bool haveStartup = jx::crash::readLastStartupFailure(startup);
    if (!c.stage) {
        EXPECT_FALSE(haveStartup);
        return;
    }
    ASSERT_TRUE(haveStartup);
    EXPECT_EQ(startup.stage, c.stage);
    EXPECT_EQ(startup.message, c.message);
    // Named and titled after the program that installed the handler.
    EXPECT_EQ(startup.log, folder_ + "/" + kApp + "_startup_" + startup.time + ".log");
    EXPECT_EQ(startup.log, jx::crash::startupLogPath(startup.time));
    const std::string startupLog = jx::test::readFile(startup.log);
    EXPECT_EQ(startupLog.rfind(std::string(kApp) + " startup failure\ntime=" + startup.time + "\nstage=" + c.stage + "\n", 0), 0u)
        << startupLog;
    EXPECT_TRUE(jx::crash::acknowledgeLastStartupFailure());
}

INSTANTIATE_TEST_SUITE_P(
    MainStack, JxCrashHandlerTest,
    ::testing::Values(
        CrashCase{"Fault", "fault", SIGSEGV, nullptr, nullptr},
        CrashCase{"Abort", "abort", SIGABRT, "abort", "Abort signal raised"},
        CrashCase{"ThrowOutOfMain", "throw", SIGABRT, "terminate", "probe: thrown out of main\nlog=/forged/path"},
        CrashCase{"Terminate", "terminate", SIGABRT, "terminate", "Unhandled termination"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxCrashHandlerTest, AbortFromACorruptedHeapStillReports)
{
#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
    GTEST_SKIP() << "the sanitizer replaces the allocator and reports the bad free itself";
#else
    jx::crash::install(kApp);
    const std::string folder = jx::crash::folder();
    (void)jx::JxDirPlatform::instance().removeRecursively(folder);
    const ProbeResult run = runProbe({"heap"});
    ASSERT_TRUE(run.exited) << "the crash handler hung";
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    jx::JxCrashReport crash;
    ASSERT_TRUE(jx::crash::readLastCrashReport(crash));
    EXPECT_NE(jx::test::readFile(crash.log).find("Stack trace:"), std::string::npos);
    jx::JxStartupFailureReport startup;
    ASSERT_TRUE(jx::crash::readLastStartupFailure(startup));
    EXPECT_EQ(startup.stage, "abort");
#endif
}

TEST(JxCrashHandlerTest, TwoThreadsFaultingAtOnceReportOnceAndEnd)
{
    jx::crash::install(kApp);
    const std::string folder = jx::crash::folder();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        (void)jx::JxDirPlatform::instance().removeRecursively(folder);
        const ProbeResult run = runProbe({"race"});
        ASSERT_TRUE(run.exited) << "the crash handler hung";
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        int logs = 0;
        for (const std::string& name : filesIn(folder))
            logs += hasFileLike({name}, std::string(kApp) + "_crash_", ".log");
        EXPECT_EQ(logs, 1);
        jx::JxCrashReport crash;
        EXPECT_TRUE(jx::crash::readLastCrashReport(crash));
    }
}

// The loader's lock is held by a constructor that sleeps for ten minutes: the handler
// must neither wait for it nor leave the dump and marker for last.
// The probe run in mode beside the library whose constructor holds the loader's lock,
// with an empty crash folder.
ProbeResult runSlowLoaderProbe(const char* mode)
{
    jx::crash::install(kApp);
    (void)jx::JxDirPlatform::instance().removeRecursively(jx::crash::folder());
    ::setenv("JX_CRASH_PROBE_LIBRARY", JX_SLOW_CONSTRUCTOR_LIBRARY, 1);
    const ProbeResult run = runProbe({mode});
    ::unsetenv("JX_CRASH_PROBE_LIBRARY");
    return run;
}

TEST(JxCrashHandlerTest, FaultWhileAnotherThreadIsInDlopenStillReportsAndEnds)
{
    const ProbeResult run = runSlowLoaderProbe("dlopen-fault");
    ASSERT_TRUE(run.exited) << "the crash handler hung";
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    jx::JxCrashReport crash;
    ASSERT_TRUE(jx::crash::readLastCrashReport(crash));
    EXPECT_TRUE(parseDump(jx::test::readFile(crash.dump)).valid);
    const std::string log = jx::test::readFile(crash.log);
    EXPECT_NE(log.find("\nStack trace:\n  #00  "), std::string::npos) << log;
    EXPECT_NE(log.find("  jx::forceCrash() + 0x"), std::string::npos) << log;
}

// A fault while install is still reading the modules' symbols (held there by a load that
// keeps the loader's lock) is reported: the handlers come first. The symbols are not read
// yet, so the frames are addresses with the file and offset.
TEST(JxCrashHandlerTest, FaultWhileInstallReadsTheSymbolsIsReported)
{
    const ProbeResult run = runSlowLoaderProbe("install-fault");
    ASSERT_TRUE(run.exited) << "the probe hung";
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    jx::JxCrashReport crash;
    ASSERT_TRUE(jx::crash::readLastCrashReport(crash)) << "no report of the fault during install";
    EXPECT_TRUE(parseDump(jx::test::readFile(crash.dump)).valid);
    const std::string log = jx::test::readFile(crash.log);
    EXPECT_EQ(log.rfind(std::string(kApp) + " crash\n", 0), 0u) << log;
    EXPECT_NE(log.find("\nStack trace:\n  #00  0x"), std::string::npos) << log;
    EXPECT_NE(log.find("jx_crash_probe + 0x"), std::string::npos) << log;
}

// The trace names the program's own functions, demangled, also those of no export (an
// anonymous namespace's), and the log names the crashing thread.
TEST(JxCrashHandlerTest, LogNamesTheProgramsFramesAndTheThread)
{
    jx::crash::install(kApp);
    struct Case {
        const char* mode;
        const char* thread;
        bool mainThread;
        const char* frame; // another frame the trace must name
    };
    for (const Case& c : {Case{"fault", "jx_crash_probe", true, "  (anonymous namespace)::crashByMode(std::"},
                          Case{"thread-fault", "probe-worker", false, nullptr}}) {
        SCOPED_TRACE(c.mode);
        (void)jx::JxDirPlatform::instance().removeRecursively(jx::crash::folder());
        const ProbeResult run = runProbe({c.mode, "--no-startup-handlers"});
        ASSERT_TRUE(run.exited);
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        jx::JxCrashReport crash;
        ASSERT_TRUE(jx::crash::readLastCrashReport(crash));
        const std::string log = jx::test::readFile(crash.log);
        EXPECT_EQ(jx::test::forcedCrashLogProblems(log, jx::test::readFile(crash.dump), c.thread, c.mainThread), "")
            << log;
        if (c.frame) {
            EXPECT_NE(log.find(c.frame), std::string::npos) << log;
        }
    }
}

// On a full disk (a file size limit here) the crash is told on standard error, no file
// cut short is left, and the next start shows only a report that holds something.
TEST(JxCrashHandlerTest, ReportThatCannotBeWrittenIsToldOnStandardError)
{
    jx::crash::install(kApp);
    const std::string folder = jx::crash::folder();
    struct Case {
        const char* limit;
        const char* missing;
        bool logKept;
    };
    // 4 KiB holds the log and the marker, never the dump with its stack copy and maps.
    for (const Case& c : {Case{"0", "the log, the dump, last_crash.txt", false}, Case{"4096", "the dump", true}}) {
        SCOPED_TRACE(c.limit);
        (void)jx::JxDirPlatform::instance().removeRecursively(folder);
        std::string told;
        ::setenv("JX_CRASH_PROBE_FILE_LIMIT", c.limit, 1);
        const ProbeResult run = runProbe({"fault", "--no-startup-handlers"}, "1", &told);
        ::unsetenv("JX_CRASH_PROBE_FILE_LIMIT");
        ASSERT_TRUE(run.exited);
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        const std::string line = std::string(kApp) + " crash: SIGSEGV (11) in thread ";
        EXPECT_NE(told.find(line), std::string::npos) << told;
        EXPECT_NE(told.find(" (jx_crash_probe) at 0x0; could not write " + std::string(c.missing) + " in " + folder + "\n"),
                  std::string::npos)
            << told;
        for (const std::string& name : filesIn(folder)) {
            struct stat st {};
            ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
            EXPECT_GT(st.st_size, 0) << name << " is empty";
        }
        jx::JxCrashReport crash;
        EXPECT_EQ(jx::crash::readLastCrashReport(crash), c.logKept);
        EXPECT_EQ(filesIn(folder).size(), c.logKept ? 2u : 0u);
        if (c.logKept) {
            EXPECT_TRUE(crash.dump.empty());
            EXPECT_EQ(jx::test::readFile(crash.log).rfind(std::string(kApp) + " crash\n", 0), 0u);
            EXPECT_EQ(jx::crash::crashReportDetails(crash),
                      "Time: " + crash.time + "\nFolder: " + folder + "\nLog: " + crash.log);
        }
    }
}

// A FIFO under every name the handler writes (the markers and the next seconds' logs and
// dumps) is skipped, not waited on: the process dies of its signal and says so on stderr.
TEST(JxCrashHandlerTest, FifoInPlaceOfEachReportIsSkippedAndTheProcessStillDies)
{
    jx::crash::install(kApp);
    const std::string folder = jx::crash::folder();
    struct Case {
        const char* mode;
        int signal;
        const char* told;
    };
    for (const Case& c : {Case{"fault", SIGSEGV, "could not write the log, the dump, last_crash.txt in "},
                          Case{"abort", SIGABRT, " startup failure: could not write the start-up report in "}}) {
        SCOPED_TRACE(c.mode);
        (void)jx::JxDirPlatform::instance().removeRecursively(folder);
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        std::vector<std::string> fifos{"last_crash.txt", "last_startup_failure.txt"};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        for (std::time_t t = now - 1; t <= now + 30; ++t) {
            char ts[16];
            jx::crash::detail::formatTimestamp(ts, t, local.tm_gmtoff);
            for (const char* suffix : {".log", ".dmp"})
                fifos.push_back(std::string(kApp) + "_crash_" + ts + suffix);
            fifos.push_back(std::string(kApp) + "_startup_" + ts + ".log");
        }
        for (const std::string& name : fifos)
            ASSERT_EQ(::mkfifo((folder + "/" + name).c_str(), 0600), 0) << name;
        // A reader on the marker: a plain non-blocking open would then succeed.
        const int reader = ::open((folder + "/last_crash.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string told;
        const auto start = std::chrono::steady_clock::now();
        const ProbeResult run = runProbe({c.mode}, "1", &told);
        const auto took = std::chrono::steady_clock::now() - start;
        ::close(reader);
        ASSERT_TRUE(run.exited) << "the crashing process hung";
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), c.signal);
        EXPECT_LT(took, jx::test::scaled(std::chrono::seconds(5)));
        EXPECT_NE(told.find(c.told + folder + "\n"), std::string::npos) << told;
        // Only the FIFOs are left: nothing was written through them or beside them.
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, fifos.size());
        for (const std::string& name : fifos) {
            struct stat st {};
            ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
        }
    }
    (void)jx::JxDirPlatform::instance().removeRecursively(folder);
}

// abort does not return, so probeAbort's return address lies past its last byte: the
// frame is still named after it.
TEST(JxCrashHandlerTest, CallerOfANoReturnCallIsNamed)
{
    jx::crash::install(kApp);
    (void)jx::JxDirPlatform::instance().removeRecursively(jx::crash::folder());
    const ProbeResult run = runProbe({"abort", "--no-startup-handlers"});
    ASSERT_TRUE(run.exited);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    jx::JxCrashReport crash;
    ASSERT_TRUE(jx::crash::readLastCrashReport(crash));
    const std::string log = jx::test::readFile(crash.log);
    // The frame below abort's is probeAbort's, by name (ThreadSanitizer puts an abort of
    // its own between them: every abort frame is passed over).
    const std::size_t abortLine = log.find("  abort + 0x");
    ASSERT_NE(abortLine, std::string::npos) << log;
    std::size_t next = log.find('\n', abortLine) + 1;
    std::string caller = log.substr(next, log.find('\n', next) - next);
    while (caller.find("  abort + 0x") != std::string::npos) {
        next = log.find('\n', next) + 1;
        caller = log.substr(next, log.find('\n', next) - next);
    }
    EXPECT_NE(caller.find("  probeAbort() + 0x"), std::string::npos) << log;
}

TEST(JxCrashHandlerTest, WithoutStartupHandlersOnlyTheCrashIsReported)
{
    jx::crash::install(kApp);
    (void)jx::JxDirPlatform::instance().removeRecursively(jx::crash::folder());
    const ProbeResult run = runProbe({"abort", "--no-startup-handlers"});
    ASSERT_TRUE(run.exited);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    jx::JxCrashReport crash;
    EXPECT_TRUE(jx::crash::readLastCrashReport(crash));
    jx::JxStartupFailureReport startup;
    EXPECT_FALSE(jx::crash::readLastStartupFailure(startup));
}

TEST(JxCrashHandlerTest, DumpsSettingIsTrimmedAndCaseFolded)
{
    jx::crash::install(kApp);
    const std::string folder = jx::crash::folder();
    struct Case { const char* setting; bool reports; };
    for (const Case& c : {Case{" YES ", true}, Case{"On", true}, Case{"0", false}, Case{"", false}, Case{"maybe", false}}) {
        SCOPED_TRACE(c.setting);
        (void)jx::JxDirPlatform::instance().removeRecursively(folder);
        const ProbeResult run = runProbe({"fault", "--no-startup-handlers"}, c.setting);
        ASSERT_TRUE(run.exited);
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        jx::JxCrashReport crash;
        EXPECT_EQ(jx::crash::readLastCrashReport(crash), c.reports);
    }
}

} // namespace

namespace {

std::uintptr_t headerHex(const std::string& header, const std::string& key)
{
    const std::size_t at = header.find("\n" + key + "=0x");
    if (at == std::string::npos)
        return 0;
    return static_cast<std::uintptr_t>(std::stoull(header.substr(at + key.size() + 4), nullptr, 16));
}

// Runs the probe in one of its overflow modes: it must end by SIGSEGV and leave a
// report whose trace starts in the recursing function.
void runOverflowProbe(const char* mode, jx::JxCrashReport& crash)
{
    jx::crash::install(kApp);
    (void)jx::JxDirPlatform::instance().removeRecursively(jx::crash::folder());
    const ProbeResult run = runProbe({mode});
    ASSERT_TRUE(run.exited) << "the probe hung";
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    ASSERT_TRUE(jx::crash::readLastCrashReport(crash));
    const std::string log = jx::test::readFile(crash.log);
    EXPECT_NE(log.find("Stack trace:\n  #00  probeRecurse(int) + 0x"), std::string::npos) << log;
}

TEST(JxCrashHandlerTest, PoolFiberOverflowIsReportedWithoutTouchingTheGuard)
{
    jx::JxCrashReport crash;
    runOverflowProbe("overflow", crash);
    if (HasFatalFailure())
        return;
    const Dump dump = parseDump(jx::test::readFile(crash.dump));
    ASSERT_TRUE(dump.valid);
    const std::vector<Mapping> maps = parseMaps(dump.maps);
    const std::uintptr_t fault = headerHex(dump.header, "address");
    const std::uintptr_t sp = headerHex(dump.header, "reg rsp");
    // The fault lies in an unreadable page (the guard) ...
    const Mapping* guard = nullptr;
    for (const Mapping& m : maps)
        if (fault >= m.start && fault < m.end)
            guard = &m;
    ASSERT_NE(guard, nullptr) << "fault address outside every mapping";
    EXPECT_FALSE(guard->readable);
    // ... and the copied bytes start where it ends, inside the fiber's readable stack.
    ASSERT_GT(dump.stackSize, 0u);
    EXPECT_EQ(dump.stackLo, guard->end);
    EXPECT_TRUE(inReadableMapping(dump.maps, dump.stackLo, dump.stackSize));
    EXPECT_LE(sp, guard->end + 4096);
}

// Posted work whose frame (150 KiB) is larger than its fiber's stack (128 KiB), while the
// fiber mapped below is parked: a reported SIGSEGV on the guard below the stack, the trace
// naming the function, also for code built without stack-clash protection, whose frame
// moves the stack pointer past the stack in one step.
TEST(JxCrashHandlerTest, PostedWorkWithAFrameLargerThanItsStackIsAReportedCrash)
{
    struct Case {
        const char* mode;
        const char* function;
    };
    for (const Case& c : {Case{"big-frame", "probeBigFrame()"}, Case{"unprobed-big-frame", "probeUnprobedFrame()"}}) {
        SCOPED_TRACE(c.mode);
        jx::crash::install(kApp);
        (void)jx::JxDirPlatform::instance().removeRecursively(jx::crash::folder());
        const ProbeResult run = runProbe({c.mode});
        ASSERT_TRUE(run.exited) << "the probe hung";
        ASSERT_TRUE(WIFSIGNALED(run.status)) << "no crash: the frame returned (status " << run.status << ")";
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        jx::JxCrashReport crash;
        ASSERT_TRUE(jx::crash::readLastCrashReport(crash));
        const std::string log = jx::test::readFile(crash.log);
        EXPECT_NE(log.find(std::string("Stack trace:\n  #00  ") + c.function + " + 0x"), std::string::npos) << log;
        const Dump dump = parseDump(jx::test::readFile(crash.dump));
        ASSERT_TRUE(dump.valid);
        // The fault lies in the guard, an unreadable mapping right below the fiber's stack.
        const std::uintptr_t fault = headerHex(dump.header, "address");
        const std::vector<Mapping> maps = parseMaps(dump.maps);
        const Mapping* guard = nullptr;
        for (const Mapping& m : maps)
            if (fault >= m.start && fault < m.end)
                guard = &m;
        ASSERT_NE(guard, nullptr) << "fault address outside every mapping";
        EXPECT_FALSE(guard->readable);
        EXPECT_EQ(dump.stackLo, guard->end);
        EXPECT_TRUE(inReadableMapping(dump.maps, dump.stackLo, dump.stackSize));
    }
}

// A thread started outside the framework that made the light call: its overflow leaves a
// report too.
TEST(JxCrashHandlerTest, PreparedPlainThreadOverflowIsReported)
{
    jx::JxCrashReport crash;
    runOverflowProbe("thread-overflow", crash);
}

} // namespace

namespace {

TEST(JxCrashHandlerTest, ConsoleHandlingLogsToTheCrashFolderAndReportsAnAbort)
{
    jx::crash::install("TarnelVpnConsole");
    const std::string folder = jx::crash::folder();
    (void)jx::JxDirPlatform::instance().removeRecursively(folder);
    const ProbeResult run = runProbe({"abort", "--console"}, "0");
    ASSERT_TRUE(run.exited);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    EXPECT_NE(jx::test::readFile(folder + "/TarnelVpnConsole_runtime.log").find("probe line before the crash"),
              std::string::npos);
    jx::JxCrashReport crash;
    EXPECT_TRUE(jx::crash::readLastCrashReport(crash));
    EXPECT_EQ(jx::test::readFile(crash.log).rfind("TarnelVpnConsole crash\n", 0), 0u);
    jx::JxStartupFailureReport startup;
    ASSERT_TRUE(jx::crash::readLastStartupFailure(startup));
    EXPECT_EQ(startup.stage, "abort");
    // The console keeps its own name for the record.
    EXPECT_EQ(startup.log, folder + "/TarnelVpnConsole_startup_" + startup.time + ".log");
    EXPECT_EQ(jx::test::readFile(startup.log).rfind("TarnelVpnConsole startup failure\n", 0), 0u);
}

} // namespace
