#include "IpcBenchPeer.h"

#include "core/ipc/RegistryOps.h"
#include "core/os/FileIo.h"
#include "core/os/ObjectNames.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace jx::bench {
namespace {

void echoSocket(int fd)
{
    char buf[64];
    for (;;) {
        const long n = os::readSome(fd, buf, sizeof buf);
        if (n <= 0 || !os::writeAll(fd, buf, static_cast<std::size_t>(n))) {
            return;
        }
    }
}

} // namespace

int runPeerRoleIf(const char* envName, void (*role)())
{
    if (std::getenv(envName) != nullptr) {
        role();
        std::exit(0);
    }
    return 0;
}

LoopWaker::LoopWaker(JxCoreApplication& app) : app_(app), timer_(app.addTimer([] {}, 100000, false, 0)) {}

LoopWaker::~LoopWaker()
{
    app_.removeTimer(timer_);
}

bool readExactly(int fd, char* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const long r = os::readSome(fd, out + got, n - got);
        if (r <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void servePeer(JxCoreApplication& app, void (*serveSocket)(int fd))
{
    std::thread socketServer(serveSocket != nullptr ? serveSocket : &echoSocket, 3);
    socketServer.detach();
    std::thread input([&app] {
        char c;
        while (os::readSome(0, &c, 1) > 0) {
        }
        app.quit();
    });
    input.detach();
    (void)os::writeAll(1, "r", 1);
    app.exec();
    std::exit(0);
}

BenchFolder::BenchFolder(const std::string& tag)
    : path_("/dev/shm/" + tag + "-" + std::to_string(::getpid()))
{
    if (const char* before = std::getenv("JX_OS_OBJECT_DIR")) {
        before_ = before;
        hadBefore_ = true;
    }
    ::setenv("JX_OS_OBJECT_DIR", path_.c_str(), 1);
    os::resetObjectFolder();
}

BenchFolder::~BenchFolder()
{
    ipc::detail::resetRegistryState_();
    os::resetObjectFolder();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // Another benchmark's folder, made before this one, is current again: what its
    // owner closes later must not make this folder anew.
    if (hadBefore_) {
        ::setenv("JX_OS_OBJECT_DIR", before_.c_str(), 1);
    } else {
        ::unsetenv("JX_OS_OBJECT_DIR");
    }
    os::resetObjectFolder();
}

bool BenchChild::start(const char* envName)
{
    int sv[2], in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        return false;
    }
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
    ::setenv(envName, "1", 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    if (::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) {
        pid_ = -1;
    }
    ::unsetenv(envName);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(sv[1]);
    in_ = in[1];
    socket_ = sv[0];
    char c;
    ready_ = pid_ > 0 && os::readSome(out[0], &c, 1) == 1;
    ::close(out[0]);
    return ok();
}

BenchChild::~BenchChild()
{
    if (in_ >= 0) {
        ::close(in_);
    }
    if (socket_ >= 0) {
        ::close(socket_);
    }
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace jx::bench
