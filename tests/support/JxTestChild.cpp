/*
 * Gives each test its own object folder through JX_OS_OBJECT_DIR and drives a helper process by
 * lines over its pipes. Child::start takes the pid and pipe ends from spawnPiped and adds a pidfd,
 * which wait polls to see the exit; readLine collects output in buffer_ until a newline is there.
 * end, also run by the destructor, kills and reaps through endChild and resets the members, so the
 * object can start again.
 */
#include "support/JxTestChild.h"
#include "support/JxTestTime.h"

#include "spawn/JxSpawn.h"

#include "core/os/FileIo.h"
#include "core/os/ObjectNames.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jx::test {

void ObjectFolderTest::SetUp()
{
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id separates test runs going on at once, the counter the tests within one
    // process.
    folder_ = "/dev/shm/jx-test-" + std::to_string(::getpid()) + "-"
        + std::to_string(counter++) + "-" + info->name();
    const char* before = std::getenv("JX_OS_OBJECT_DIR");
    // An unset variable and an empty one look alike in folderBefore_, so the flag tells TearDown
    // which to restore.
    hadFolderBefore_ = before != nullptr;
    folderBefore_ = before != nullptr ? before : "";
    ::setenv("JX_OS_OBJECT_DIR", folder_.c_str(), 1);
    jx::os::resetObjectFolder();
}

void ObjectFolderTest::TearDown()
{
    jx::os::resetObjectFolder();
    // The run's own setting comes back, so later tests use the folder it chose.
    if (hadFolderBefore_)
        ::setenv("JX_OS_OBJECT_DIR", folderBefore_.c_str(), 1);
    else
        ::unsetenv("JX_OS_OBJECT_DIR");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

Child::~Child()
{
    end();
}

// A second call changes nothing: pid_ is -1 by then, which endChild refuses, and closed
// descriptors are skipped.
void Child::end()
{
    (void)endChild(pid_, std::chrono::milliseconds(0));
    pid_ = -1;
    for (int* fd : {&pidFd_, &in_, &out_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    buffer_.clear();
}

bool Child::start(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{program_};
    argv.insert(argv.end(), args.begin(), args.end());
    Spawned spawned;
    if (!spawnPiped(argv, {}, {}, spawned))
        return false;
    pid_ = spawned.pid;
    in_ = spawned.in;
    out_ = spawned.out;
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    // On false here the child has already been started; end or the destructor still reaps it.
    return pidFd_ >= 0;
}

bool Child::readLine(std::string& line, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    for (;;) {
        // One read can bring several lines: after "a\nb\n" this call returns a, and the next finds
        // b here without polling.
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        // Rounded up: cut down, a wait of 1 ms was 0 before its first poll and read nothing.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{out_, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        char buf[256];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            return false;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

::testing::AssertionResult Child::expectLine(const std::string& expected,
                                             std::chrono::milliseconds timeout)
{
    std::string line;
    if (!readLine(line, timeout))
        return ::testing::AssertionFailure() << "no line from the helper (wanted \"" << expected << "\")";
    if (line != expected)
        return ::testing::AssertionFailure() << "helper said \"" << line << "\", wanted \"" << expected << "\"";
    return ::testing::AssertionSuccess();
}

bool Child::writeLine(const std::string& line)
{
    return in_ >= 0 && jx::os::writeAll(in_, line + "\n");
}

void Child::closeInput()
{
    if (in_ >= 0)
        ::close(in_);
    // With -1, writeLine returns false and end does not close the number a second time.
    in_ = -1;
}

void Child::kill(int signal)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
}

bool Child::wait(int& status, std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return false;
    pollfd p{pidFd_, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, static_cast<int>(scaled(timeout).count()));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return false;
    if (::waitpid(pid_, &status, 0) != pid_)
        return false;
    // Once reaped, the pid may be reused by the system, so kill and end must no longer act on it.
    pid_ = -1;
    return true;
}

} // namespace jx::test
