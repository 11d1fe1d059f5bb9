// The child program of the JxProcess tests. Each argument is one step, run in order:
//   out=N err=N     N pattern bytes to standard output / error, in 64 KiB bursts
//   say=TEXT esay=TEXT   TEXT and a newline to standard output / error
//   echo            copies standard input to standard output until its end
//   burst           writes to standard output until killed
//   sleep=MS        sleeps
//   ignoreterm      ignores SIGTERM from here on
//   onterm=PATH     on SIGTERM writes "flushed" to PATH and exits with 0
//   grandchild=MS   forks a grandchild in the same group that holds the pipes for MS;
//                   says "grandchild PID"
//   middle=FLAGS    starts this program ("sleep=60000") through a JxProcess with FLAGS,
//                   says "child PID", then runs its loop until killed
//   fds             says "fds N": the descriptors it holds open
//   segv            dies from SIGSEGV
//   exit=N          exits with N
#include "core/io/JxProcess.h"
#include "core/os/FileIo.h"
#include "support/JxHelperSteps.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/io/helpers/ProcessPattern.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void writeText(int fd, const std::string& text) { (void)jx::os::writeAll(fd, text.data(), text.size()); }

void writePattern(int fd, std::uint64_t count)
{
    constexpr std::uint64_t kBurst = 64 * 1024;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(kBurst, count - done);
        const std::string chunk = processPattern(done, n);
        if (!jx::os::writeAll(fd, chunk.data(), chunk.size())) {
            std::_Exit(3);
        }
        done += n;
    }
}

[[noreturn]] void runMiddle(const char* self, std::uint32_t flags)
{
    jx::JxCoreApplication app;
    jx::JxProcess process;
    if (!process.start(jx::JxString(self), {jx::JxString("sleep=60000")}, flags)) {
        std::_Exit(4);
    }
    writeText(1, "child " + std::to_string(process.processId()) + "\n");
    for (;;) {
        (void)app.exec(100000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        const std::size_t eq = step.find('=');
        const std::string_view name = step.substr(0, eq);
        const std::string value = eq == std::string_view::npos ? std::string() : std::string(step.substr(eq + 1));
        if (name == "out" || name == "err") {
            writePattern(name == "out" ? 1 : 2, std::stoull(value));
        } else if (name == "say" || name == "esay") {
            writeText(name == "say" ? 1 : 2, value + "\n");
        } else if (name == "echo") {
            char buffer[65536];
            ssize_t n;
            while ((n = jx::os::readSome(0, buffer, sizeof buffer)) > 0) {
                (void)jx::os::writeAll(1, buffer, static_cast<std::size_t>(n));
            }
        } else if (name == "burst") {
            for (std::uint64_t first = 0;; first += 4096) {
                const std::string chunk = processPattern(first, 4096);
                if (!jx::os::writeAll(1, chunk.data(), chunk.size())) {
                    return 3;
                }
            }
        } else if (name == "sleep") {
            jx::test::sleepMs(std::stol(value));
        } else if (name == "ignoreterm") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (name == "onterm") {
            jx::test::flushOnTerm(value);
        } else if (name == "grandchild") {
            const pid_t pid = ::fork();
            if (pid == 0) {
                jx::test::sleepMs(std::stol(value));
                std::_Exit(0);
            }
            writeText(1, "grandchild " + std::to_string(pid) + "\n");
        } else if (name == "middle") {
            runMiddle(argv[0], static_cast<std::uint32_t>(std::stoul(value)));
        } else if (name == "fds") {
            int count = -3; // ".", ".." and the folder's own descriptor
            if (DIR* dir = ::opendir("/proc/self/fd")) {
                while (::readdir(dir)) {
                    ++count;
                }
                ::closedir(dir);
            }
            writeText(1, "fds " + std::to_string(count) + "\n");
        } else if (name == "segv") {
            std::signal(SIGSEGV, SIG_DFL); // a sanitizer's handler would turn it into an exit
            const rlimit noCore{0, 0};
            (void)::setrlimit(RLIMIT_CORE, &noCore); // a planned crash leaves no core file
            std::raise(SIGSEGV);
        } else if (name == "exit") {
            std::_Exit(std::stoi(value));
        } else {
            writeText(2, "unknown step " + std::string(step) + "\n");
            return 2;
        }
    }
    return 0;
}
