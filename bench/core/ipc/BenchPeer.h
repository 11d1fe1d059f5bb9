// BenchPeer.h: what the IPC benchmarks share: a private object folder for the run, and
// this program started again as the peer process of a benchmark.
//   BenchFolder folder("jx-ipc-qbench");
//   SelfPeer child("JX_IPC_QUEUE_BENCH_CHILD");   // the child sees the variable set
//   if (!child.ok()) state.SkipWithError("peer did not start");
// The benchmark thread. The child's fd 0 is a pipe from us (its EOF ends the child), its
// fd 1 carries one byte once it is ready, its fd 3 is one end of a Unix socket pair.
#pragma once
#include "core/ipc/RegistryOps.h"
#include "core/os/FileIo.h"
#include "core/os/ObjectNames.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jx::bench {

// Points the object layer at /dev/shm/<prefix>-<pid> and removes it afterwards.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& prefix) : path_("/dev/shm/" + prefix + "-" + std::to_string(::getpid()))
    {
        ::setenv("JX_OS_OBJECT_DIR", path_.c_str(), 1);
        jx::os::resetObjectFolder();
    }
    ~BenchFolder()
    {
        jx::ipc::detail::resetRegistryState_();
        jx::os::resetObjectFolder();
        std::filesystem::remove_all(path_);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

private:
    std::string path_;
};

class SelfPeer {
public:
    explicit SelfPeer(const char* roleVariable)
    {
        int sv[2], in[2], out[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || ::pipe2(in, O_CLOEXEC) != 0 ||
            ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
        ::setenv(roleVariable, "1", 1);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        if (::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        ::unsetenv(roleVariable);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(sv[1]);
        in_ = in[1];
        socket_ = sv[0];
        char c;
        ready_ = pid_ > 0 && jx::os::readSome(out[0], &c, 1) == 1;
        ::close(out[0]);
    }
    // Closing its stdin ends the child; then it is reaped.
    ~SelfPeer()
    {
        ::close(in_);
        ::close(socket_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    SelfPeer(const SelfPeer&) = delete;
    SelfPeer& operator=(const SelfPeer&) = delete;

    bool ok() const { return pid_ > 0 && ready_; }
    int socket() const { return socket_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    int in_ = -1;
    int socket_ = -1;
};

} // namespace jx::bench
