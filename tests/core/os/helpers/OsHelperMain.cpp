// The child program of the jx::os tests: each command opens objects by name, reports on
// stdout one line at a time, and holds its objects until its stdin closes (or it is
// killed), so the tests can watch several real processes share them.
#include "MutexStorm.h"
#include "core/os/ConsoleSignals.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedMutex.h"
#include "core/os/Report.h"
#include "core/os/SharedSection.h"
#include "core/os/WaitRegistration.h"
#include "support/JxStatusText.h"

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <stdexcept>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex outputMutex;

void say(const std::string& line)
{
    std::lock_guard lock(outputMutex);
    const std::string text = line + "\n";
    (void)!::write(1, text.data(), text.size());
}

int fail(const std::string& error)
{
    say("error " + error);
    return 2;
}

// Asleep in poll, not in read: ThreadSanitizer hands a signal that lands in a read to
// the program only once the thread enters another call it knows, which a blocked read
// never does.
void waitForEof()
{
    char c;
    for (;;) {
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, -1) < 0 && errno == EINTR)
            continue;
        if (::read(0, &c, 1) <= 0)
            return;
    }
}

std::string creationText(jx::os::Creation c)
{
    return c == jx::os::Creation::Created ? "created" : "opened";
}

// section <name> <size> <byte>: reports created/opened and the first byte, fills every
// byte with <byte>, then holds.
int section(char** argv)
{
    std::string error;
    jx::os::SharedSection s;
    jx::os::SectionView v;
    if (!jx::test::keepText(s.createOrOpen(argv[2], std::strtoul(argv[3], nullptr, 10)), error) || !jx::test::keepText(s.map(0, v), error))
        return fail(error);
    auto* bytes = static_cast<unsigned char*>(v.data());
    say(creationText(s.creation()) + " " + std::to_string(bytes[0]));
    std::memset(bytes, static_cast<int>(std::strtoul(argv[4], nullptr, 10)), v.size());
    say("ready");
    waitForEof();
    return 0;
}

// race <gate> <name>: waits for the manual-reset gate, then creates or opens the section.
int race(char** argv)
{
    std::string error;
    jx::os::NamedEvent gate;
    if (!jx::test::keepText(gate.createOrOpen(argv[2], jx::os::EventReset::Manual, jx::os::EventState::NotSignalled), error))
        return fail(error);
    say("ready");
    if (jx::test::keepText(gate.wait(10000), error).status != jx::os::WaitStatus::Signalled)
        return fail("gate " + error);
    jx::os::SharedSection s;
    if (!jx::test::keepText(s.createOrOpen(argv[3], 4096), error))
        return fail(error);
    say(creationText(s.creation()));
    waitForEof();
    return 0;
}

// mutex-hold <name>: takes the mutex and holds it.
int mutexHold(char** argv)
{
    std::string error;
    jx::os::NamedMutex m;
    if (!jx::test::keepText(m.createOrOpen(argv[2]), error))
        return fail(error);
    if (jx::test::keepText(m.lock(jx::os::kInfinite), error).status == jx::os::WaitStatus::Failed)
        return fail(error);
    say("locked");
    waitForEof();
    if (!jx::test::keepText(m.unlock(), error))
        return fail(error);
    return 0;
}

bool firstHandler(std::uint32_t code);

jx::os::NamedEvent* takeOverGate = nullptr;

void pauseAtTakeOver() noexcept
{
    say("taking-over");
    (void)takeOverGate->wait(10000);
}

// mutex-take-over <mutex> <gate>: locks the mutex, which a killed process held; stops
// inside the take-over until the auto-reset <gate> is set, then reports how it got it.
int mutexTakeOver(char** argv)
{
    std::string error;
    jx::os::NamedMutex m;
    jx::os::NamedEvent gate;
    if (!jx::test::keepText(m.createOrOpen(argv[2]), error)
        || !jx::test::keepText(gate.createOrOpen(argv[3], jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error))
        return fail(error);
    takeOverGate = &gate;
    jx::os::detail::setMutexTakeOverHook(&pauseAtTakeOver);
    say("ready");
    const auto r = jx::test::keepText(m.lock(jx::os::kInfinite), error).status;
    jx::os::detail::setMutexTakeOverHook(nullptr);
    say(r == jx::os::WaitStatus::Abandoned ? "abandoned" : r == jx::os::WaitStatus::Signalled ? "signalled" : "error " + error);
    waitForEof();
    if (!jx::test::keepText(m.unlock(), error))
        return fail(error);
    return 0;
}

std::minstd_rand stormRandom;

// 0 to 20 ms in the take-over window, where a racing take-over or a kill does harm.
void stormPause() noexcept
{
    std::this_thread::sleep_for(std::chrono::microseconds(stormRandom() % 20000));
}

// mutex-storm <mutex> <board> <number>: takes the mutex for ever, each time tallying on
// the board how it got it and what mark it found, marking itself while it holds, until
// it is killed. Says "ready" once the objects are open.
int mutexStorm(char** argv)
{
    std::string error;
    jx::os::NamedMutex m;
    jx::os::SharedSection s;
    jx::os::SectionView v;
    if (!jx::test::keepText(m.createOrOpen(argv[2]), error) || !jx::test::keepText(s.createOrOpen(argv[3], sizeof(jx::os::test::StormBoard)), error)
        || !jx::test::keepText(s.map(0, v), error))
        return fail(error);
    const std::uint64_t number = std::strtoull(argv[4], nullptr, 10);
    if (number == 0 || number >= jx::os::test::kStormHolders)
        return fail("holder number out of range");
    stormRandom.seed(static_cast<std::uint32_t>(number));
    jx::os::detail::setMutexTakeOverHook(&stormPause);
    auto& board = *static_cast<volatile jx::os::test::StormBoard*>(v.data());
    say("ready");
    for (;;) {
        const auto r = jx::test::keepText(m.lock(jx::os::kInfinite), error).status;
        if (r == jx::os::WaitStatus::Failed)
            return fail(error);
        // The mark is read and replaced in one step: a holder killed between a read and a
        // later store left the dead one's mark for the next owner, which named that death a
        // second time (the answer it got was for this holder's death).
        const std::uint64_t found =
                std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(board.mark)).exchange(number);
        board.holds = board.holds + 1;
        if (found != 0 && r == jx::os::WaitStatus::Abandoned) {
            board.abandonedMarked = board.abandonedMarked + 1;
            board.reported[found % jx::os::test::kStormHolders] = board.reported[found % jx::os::test::kStormHolders] + 1;
        } else if (found != 0) {
            board.missed = board.missed + 1;
            board.lastMissed = found;
        } else if (r == jx::os::WaitStatus::Abandoned) {
            board.abandonedBare = board.abandonedBare + 1;
        }
        // Hold for up to 2 ms: most kills should find a holder or a waiter.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(stormRandom() % 2000);
        while (std::chrono::steady_clock::now() < until) {
        }
        board.mark = 0;
        if (!jx::test::keepText(m.unlock(), error))
            return fail(error);
    }
}

// fork-close <name>: opens an event, forks a child that closes its copy and ends, then
// holds the event.
int forkClose(char** argv)
{
    std::string error;
    jx::os::NamedEvent ev;
    if (!jx::test::keepText(ev.createOrOpen(argv[2], jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error))
        return fail(error);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ev.close();
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return fail("fork");
    say("closed in child");
    waitForEof();
    return 0;
}

// console-fork: adds a handler that claims everything, forks a child that waits for a
// signal (at most 10 s), sends it SIGTERM and reports how it ended.
int consoleFork(char**)
{
    jx::os::addConsoleHandler(&firstHandler);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        for (;;)
            ::pause();
    }
    if (pid < 0)
        return fail("fork");
    ::kill(pid, SIGTERM);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return fail("waitpid");
    say(WIFSIGNALED(status) ? "child signal " + std::to_string(WTERMSIG(status)) : "child exit");
    return 0;
}

void sayReport(std::string_view category, std::string_view message) noexcept
{
    try {
        say("report " + std::string(category) + " " + std::string(message));
    } catch (...) {
    }
}

bool throwingHandler(std::uint32_t)
{
    throw std::runtime_error("probe");
}

// console-throw: reports go to stdout; a claiming handler, then a throwing one (which
// runs first).
int consoleThrow(char**)
{
    jx::os::setReportHook(&sayReport);
    jx::os::addConsoleHandler(&firstHandler);
    jx::os::addConsoleHandler(&throwingHandler);
    say("ready");
    waitForEof();
    return 0;
}

std::mutex slowMutex;
std::condition_variable slowStarted;
bool slowRunning = false;

bool slowHandler(std::uint32_t)
{
    {
        std::lock_guard lock(slowMutex);
        slowRunning = true;
    }
    slowStarted.notify_all();
    say("handler started");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    say("handler done");
    return true;
}

// console-exit: a handler that takes 300 ms; the program returns from main as soon as it
// has started, as a program whose loop the handler stopped does.
int consoleExit(char**)
{
    jx::os::addConsoleHandler(&slowHandler);
    say("ready");
    std::unique_lock lock(slowMutex);
    slowStarted.wait(lock, [] { return slowRunning; });
    return 0;
}

// count <mutex> <section> <rounds> <gate>: once the manual-reset <gate> is set, adds 1
// to the section's first word <rounds> times, each under the mutex, with a yield
// between read and write to invite a lost update.
int count(char** argv)
{
    std::string error;
    jx::os::NamedMutex m;
    jx::os::SharedSection s;
    jx::os::SectionView v;
    jx::os::NamedEvent gate;
    if (!jx::test::keepText(m.createOrOpen(argv[2]), error) || !jx::test::keepText(s.createOrOpen(argv[3], 4096), error) || !jx::test::keepText(s.map(0, v), error)
        || !jx::test::keepText(gate.createOrOpen(argv[5], jx::os::EventReset::Manual, jx::os::EventState::NotSignalled), error))
        return fail(error);
    say("ready");
    if (jx::test::keepText(gate.wait(10000), error).status != jx::os::WaitStatus::Signalled)
        return fail("gate " + error);
    auto* counter = static_cast<volatile long*>(v.data());
    const long rounds = std::strtol(argv[4], nullptr, 10);
    for (long i = 0; i < rounds; ++i) {
        if (jx::test::keepText(m.lock(jx::os::kInfinite), error).status != jx::os::WaitStatus::Signalled)
            return fail(error);
        const long seen = *counter;
        std::this_thread::yield();
        *counter = seen + 1;
        if (!jx::test::keepText(m.unlock(), error))
            return fail(error);
    }
    say("done");
    waitForEof();
    return 0;
}

// event-wait <name> <manual|auto> <timeoutMs>: one wait, reported.
int eventWait(char** argv)
{
    std::string error;
    jx::os::NamedEvent ev;
    const auto reset = std::strcmp(argv[3], "manual") == 0 ? jx::os::EventReset::Manual : jx::os::EventReset::Auto;
    if (!jx::test::keepText(ev.createOrOpen(argv[2], reset, jx::os::EventState::NotSignalled), error))
        return fail(error);
    say("waiting");
    const auto r = jx::test::keepText(ev.wait(static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10))), error).status;
    say(r == jx::os::WaitStatus::Signalled ? "signalled" : r == jx::os::WaitStatus::TimedOut ? "timeout" : "error " + error);
    waitForEof();
    return 0;
}

// event-set <name>: creates (or opens) an auto-reset event, sets it and holds it.
int eventSet(char** argv)
{
    std::string error;
    jx::os::NamedEvent ev;
    if (!jx::test::keepText(ev.createOrOpen(argv[2], jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error))
        return fail(error);
    ev.set();
    say(creationText(ev.creation()));
    waitForEof();
    return 0;
}

// echo <in> <out>: sets the auto-reset event <out> from a wait-registration callback
// each time <in> is set.
int echo(char** argv)
{
    std::string error;
    jx::os::NamedEvent in, out;
    if (!jx::test::keepText(in.createOrOpen(argv[2], jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error)
        || !jx::test::keepText(out.createOrOpen(argv[3], jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error))
        return fail(error);
    auto& registration = jx::os::WaitRegistration::process();
    const auto id = jx::test::keepText(registration.add(in, [&out] { out.set(); }), error);
    if (id == 0)
        return fail(error);
    say("ready");
    waitForEof();
    registration.remove(id, jx::os::RemoveMode::WaitForCallbacks);
    return 0;
}

bool firstHandler(std::uint32_t code)
{
    say("first " + std::to_string(code));
    return true;
}

bool secondHandler(std::uint32_t code)
{
    say("second " + std::to_string(code));
    return false;
}

// console <claim|pass>: a thread that blocks no signal runs first; then handlers are
// added (second one last, so it runs first). With pass, no handler claims the event.
int console(char** argv)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread bystander([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    });
    if (std::strcmp(argv[2], "claim") == 0)
        jx::os::addConsoleHandler(&firstHandler);
    jx::os::addConsoleHandler(&secondHandler);
    say("ready");
    waitForEof();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    bystander.join();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    struct Command {
        const char* name;
        int args;
        int (*run)(char**);
    };
    static const Command commands[] = {{"section", 3, section},   {"race", 2, race},
                                       {"mutex-hold", 1, mutexHold}, {"count", 4, count}, {"event-wait", 3, eventWait},
                                       {"echo", 2, echo}, {"event-set", 1, eventSet},         {"console", 1, console},
                                       {"mutex-take-over", 2, mutexTakeOver}, {"fork-close", 1, forkClose},
                                       {"mutex-storm", 3, mutexStorm},
                                       {"console-fork", 0, consoleFork}, {"console-throw", 0, consoleThrow},
                                       {"console-exit", 0, consoleExit}};
    if (argc >= 2) {
        for (const auto& c : commands) {
            if (std::strcmp(argv[1], c.name) == 0 && argc == c.args + 2)
                return c.run(argv);
        }
    }
    std::fprintf(stderr, "usage: jx_os_helper <command> <args...>\n");
    return 64;
}
