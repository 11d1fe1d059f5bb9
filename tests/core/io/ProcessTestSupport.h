// ProcessTestSupport.h: a JxProcess whose signals are written down in order, and what
// /proc says about a process.
//   ProcessRecorder rec;  ASSERT_TRUE(rec.startHelper({"say=hi", "exit=3"}));
//   ASSERT_TRUE(spinUntil(app, [&] { return rec.finished(); }));  // rec.events: "O T3 C F"
// Test thread only (the owner of the device).
#pragma once
#include "core/io/JxProcess.h"
#include "core/io/helpers/ProcessPattern.h"
#include "core/runtime/RuntimeTestSupport.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// The state letter of /proc/PID/stat ('R', 'S', 'T', 'Z', ...), 0 when there is no such
// process.
inline char processState(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (pid <= 0 || !std::getline(stat, line)) {
        return 0;
    }
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Runs and is no zombie.
inline bool processLives(int pid)
{
    const char state = processState(pid);
    return state != 0 && state != 'Z';
}

// Children of this process that wait as zombies.
inline int zombieChildren()
{
    int count = 0;
    DIR* dir = ::opendir("/proc");
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        count += state == 'Z' && ppid == ::getpid();
    }
    if (dir) {
        ::closedir(dir);
    }
    return count;
}

inline int countEntries(const std::string& folder)
{
    int count = 0;
    DIR* dir = ::opendir(folder.c_str());
    while (dir && ::readdir(dir)) {
        ++count;
    }
    if (dir) {
        ::closedir(dir);
    }
    return count;
}

namespace jx {
// The stop in a given mode (JxProcess::shutdown_), which the device keeps for its own
// close and the launcher.
struct JxProcessTestAccess {
    static void shutdown(JxProcess& process, int mode, bool keepChild)
    {
        process.shutdown_(detail::ProcessStopKey(), mode, keepChild);
    }
};
} // namespace jx

// Writes the signals down as tokens: O (deviceOpened), T<code> (processTerminated),
// C (deviceClosed), F (processFinished), and R (readyReadStdOut) or E (readyReadStdErr)
// while readiness is set. Output is collected in every readiness handler.
struct ProcessRecorder {
    jx::JxProcess process;
    std::vector<std::string> tokens;
    std::string out, err;
    bool readiness = false;
    bool closeOnExit = false;
    int pid = -1;

    ProcessRecorder()
    {
        using jx::JxObject;
        using jx::JxProcess;
        JxObject::connect(&process, &JxProcess::deviceOpened, [this] { tokens.push_back("O"); });
        JxObject::connect(&process, &JxProcess::readyReadStdOut, [this] {
            out += process.read(0);
            if (readiness) {
                tokens.push_back("R");
            }
        });
        JxObject::connect(&process, &JxProcess::readyReadStdErr, [this] {
            err += process.readStdErr(0);
            if (readiness) {
                tokens.push_back("E");
            }
        });
        JxObject::connect(&process, &JxProcess::processTerminated, [this](int code) {
            tokens.push_back("T" + std::to_string(code));
            if (closeOnExit) {
                process.close(); // as the launcher's units do
            }
        });
        JxObject::connect(&process, &JxProcess::deviceClosed, [this] { tokens.push_back("C"); });
        JxObject::connect(&process, &JxProcess::processFinished, [this] { tokens.push_back("F"); });
    }

    // A test that ends early (a failed wait) leaves the device open: its stop still
    // writes tokens down, so it runs while they exist, not after they are gone.
    ~ProcessRecorder()
    {
        if (process.isOpen()) {
            process.close();
        }
    }
    ProcessRecorder(const ProcessRecorder&) = delete;
    ProcessRecorder& operator=(const ProcessRecorder&) = delete;

    [[nodiscard]] bool startHelper(const std::vector<std::string>& steps, std::uint32_t flags = 0)
    {
        std::vector<jx::JxString> args(steps.begin(), steps.end());
        const bool ok = process.start(jx::JxString(JX_PROCESS_HELPER), args, flags);
        pid = process.processId();
        return ok;
    }

    std::string events() const
    {
        std::string joined;
        for (const auto& token : tokens) {
            joined += (joined.empty() ? "" : " ") + token;
        }
        return joined;
    }
    bool finished() const { return !tokens.empty() && tokens.back() == "F"; }
    bool exited() const
    {
        for (const auto& token : tokens) {
            if (token[0] == 'T') {
                return true;
            }
        }
        return false;
    }
};

// The pid a "grandchild=MS" step said on standard output, -1 until it came.
inline int saidGrandchild(const std::string& out)
{
    const std::size_t at = out.find("grandchild ");
    const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
    return end == std::string::npos ? -1 : std::stoi(out.substr(at + 11, end - at - 11));
}
