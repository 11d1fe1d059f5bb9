// ChildProcess.h: starting a child program (vfork or fork, then exec) and waiting for it.
//   jx::os::SpawnRequest req{"/bin/echo", {"/bin/echo", "hi"}};
//   jx::os::SpawnedChild child;
//   if (jx::os::Status s = jx::os::spawnChild(req, child); !s) fail(s.text());
// Any thread; an attached child gets its parent-death signal (SIGKILL unless the request
// says otherwise) when the thread that started it ends (PR_SET_PDEATHSIG follows the
// creating thread), so start attached children from a long-lived thread.
// No shell: the arguments go to execve as given. Between fork and exec the child makes
// only async-signal-safe calls, since this process runs threads.
#pragma once
#include "core/os/Status.h"
#include "core/os/FileHandle.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace jx::os {

struct SpawnRequest {
    std::string program;             // a '/' in it: a path; else looked up on PATH only
    std::vector<std::string> argv;   // argv[0] included
    std::string workingDirectory;    // empty: the caller's
    bool redirect = true;            // pipes on 0, 1, 2 (else /dev/null)
    // With redirect: a descriptor of the caller's on 0, 1 or 2 in place of that pipe (its
    // end in SpawnedChild stays empty); -1 keeps the pipe.
    int streams[3] = {-1, -1, -1};
    bool attached = true;            // own process group, signalled when the starting thread ends
    int parentDeathSignal = SIGKILL; // what an attached child gets then; 0: nothing
    bool detached = false;           // double fork + setsid, no pipes, nobody waits
    bool suspended = false;          // stops itself (SIGSTOP) just before exec
    // Not detached: the child itself sends announceText, its pid in decimal and
    // announceTail as one record over this record channel (RecordChannel.h) just before
    // exec, with the read ends of its output pipes when they are pipes; so a helper
    // knows it before its program runs. -1: none.
    int announceChannel = -1;
    std::string announceText;
    std::string announceTail;
    // Sent with the pid and a newline when the exec fails after the announcement went
    // out, so the helper does not keep watching a process that never ran. Empty: none.
    std::string retractText;
};

struct SpawnedChild {
    int pid = -1;
    FileHandle pidfd;     // not for a detached child
    FileHandle stdinWrite;
    FileHandle stdoutRead;
    FileHandle stderrRead;
    bool announced = false; // the announcement went out (else the caller sends it)
};

// Starts the child. A failure's text is "CreateProcess failed with error code: "
// and the errno for a failed exec, working directory or lookup; nothing is left behind.
[[nodiscard]] Status spawnChild(const SpawnRequest& request, SpawnedChild& child);

// The PATH lookup spawnChild uses, over the entries of pathList (':' separated): empty
// when nothing executable is found. Only absolute entries count: an empty or relative
// entry would search the current directory.
std::string findOnPath(const std::string& program, const std::string& pathList);

// Waits until the child behind pidfd has exited or cancelFd is readable (-1: none).
// True with the exit code once it exited: the status for a normal exit (0..255), minus
// the signal number for a death by signal. The child stays unreaped (a zombie), so its
// pid and its process group cannot be reused until reapChild.
[[nodiscard]] bool waitChildExit(int pidfd, int cancelFd, int& exitCode);
// Waits for the child behind pidfd to exit and reaps it; true with the exit code.
bool reapChild(int pidfd, int& exitCode) noexcept;
// Reaps the child whenever it exits, on a thread of its own: a child left running
// is never left behind as a zombie.
void reapInBackground(FileHandle pidfd);

// True with the exit code (as waitChildExit gives it) once the child behind pidfd has
// exited; never waits, and leaves the child unreaped.
[[nodiscard]] bool peekChildExit(int pidfd, int& exitCode) noexcept;

// True once the child behind pidfd has exited (left unreaped), waiting up to timeoutMs
// (< 0: no bound).
[[nodiscard]] bool waitChildExitFor(int pidfd, int timeoutMs) noexcept;

// The signal to the child (through its pidfd) and to its whole process group. Call it
// before the child is reaped: until then its pid names no other process or group.
void signalChildGroup(int pidfd, int pid, int signal) noexcept;
// signalChildGroup with SIGKILL.
void killChildGroup(int pidfd, int pid) noexcept;
// True while a process of the group lives. Zombies do not count: an unreaped leader
// keeps the id taken but runs nothing. Reads /proc (one pass over it).
[[nodiscard]] bool groupHasLiveMembers(int pgid) noexcept;

} // namespace jx::os
