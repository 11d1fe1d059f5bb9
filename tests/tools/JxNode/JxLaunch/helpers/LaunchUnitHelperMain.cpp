// The child program of the launcher's unit tests. It takes the launcher's arguments
// (--sys, --ns, --name, --config_file, ...) and runs the steps listed in the config
// file's "params"."steps" (a container's: "options"."steps"), in order:
//   say=TEXT esay=TEXT   TEXT and a newline to standard output / error
//   part=TEXT            TEXT without a newline to standard output
//   long=N               one line of N 'x' and a newline to standard output
//   onterm=PATH          on SIGTERM writes "flushed" to PATH and exits with 0
//   ignoreterm           ignores SIGTERM from here on
//   touch=PATH           creates PATH
//   waitfile=PATH        waits until PATH exists
//   mark=PATH            appends "start <pid> <arguments>" to PATH (counts the starts)
//   presence=MS          a forked process publishes the unit's "__config__|<name>" channel
//                        in the registry of --sys and ends after MS; waits for it
//   sleep=MS             sleeps
//   segv                 dies from SIGSEGV
//   exit=N               exits with N
// After the last step it exits with 0.
#include "core/ipc/IpcNames.h"
#include "core/ipc/Signal.h"
#include "core/os/FileIo.h"
#include "support/JxHelperSteps.h"
#include "core/types/JxJsonDocument.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeText(int fd, const std::string& text) { (void)jx::os::writeAll(fd, text.data(), text.size()); }

// The registry entry belongs to the forked process: when it ends, the entry goes with
// it while this process runs on silently.
void publishPresence(const std::map<std::string, std::string>& options, long ms)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string ns = options.count("ns") ? options.at("ns") : "";
        const std::string name = options.count("name") ? options.at("name") : "";
        const jx::ipc::ObjectAddress address{options.count("sys") ? options.at("sys") : "", ns + "/" + name};
        try {
            jx::ipc::Signal<std::uint64_t, jx::JxString> channel(&address, "__config__|" + name);
            (void)channel.publish(1, "{}");
            jx::test::sleepMs(ms);
        } catch (...) {
            std::_Exit(5);
        }
        std::_Exit(0);
    }
    int status = 0;
    if (pid > 0)
        (void)::waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        joined += (joined.empty() ? "" : " ") + arg;
        const std::size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos)
            options[arg.substr(2, eq - 2)] = arg.substr(eq + 1);
    }
    std::ifstream file(options["config_file"]);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    jx::JxJsonDocument document;
    jx::JxString error;
    if (!document.loadFromJson(text, error) || !document.isObject()) {
        writeText(2, "no steps: " + options["config_file"] + "\n");
        return 2;
    }
    // A node's steps are its params; a container's config has none, so they ride in options.
    const jx::JxJsonObject& root = document.root().asObject();
    const jx::JxJsonValue& fromParams = root.value("params").asObject().value("steps");
    const jx::JxJsonValue& steps = fromParams.isArray() ? fromParams : root.value("options").asObject().value("steps");
    for (const jx::JxJsonValue& value : steps.asArray()) {
        const std::string step = value.toString();
        const std::size_t eq = step.find('=');
        const std::string name = step.substr(0, eq);
        const std::string arg = eq == std::string::npos ? std::string() : step.substr(eq + 1);
        if (name == "say" || name == "esay") {
            writeText(name == "say" ? 1 : 2, arg + "\n");
        } else if (name == "part") {
            writeText(1, arg);
        } else if (name == "long") {
            writeText(1, std::string(std::stoul(arg), 'x') + "\n");
        } else if (name == "onterm") {
            jx::test::flushOnTerm(arg);
        } else if (name == "ignoreterm") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (name == "touch") {
            ::close(::open(arg.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        } else if (name == "waitfile") {
            for (int i = 0; i < 6000 && ::access(arg.c_str(), F_OK) != 0; ++i)
                jx::test::sleepMs(10);
        } else if (name == "mark") {
            const int fd = ::open(arg.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            writeText(fd, "start " + std::to_string(::getpid()) + " " + joined + "\n");
            ::close(fd);
        } else if (name == "presence") {
            publishPresence(options, std::stol(arg));
        } else if (name == "sleep") {
            jx::test::sleepMs(std::stol(arg));
        } else if (name == "segv") {
            std::signal(SIGSEGV, SIG_DFL); // a sanitizer's handler would turn it into an exit
            std::raise(SIGSEGV);
        } else if (name == "exit") {
            std::_Exit(std::stoi(arg));
        } else {
            writeText(2, "unknown step " + step + "\n");
            return 2;
        }
    }
    return 0;
}
