// A program that logs after its thread's own destructors have run, for the logger's exit
// tests. Every line also reaches a sink that copies it to standard output.
//   jx_log_late_child static   a static destructor logs at exit, after main's first line
//   jx_log_late_child thread   a thread_local made before its thread's first line logs
//                              when that thread ends
// Ends with status 0.
#include "core/log/JxLog.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

struct LateLine {
    const char* text;
    ~LateLine()
    {
        if (text != nullptr)
            JX_LOG_WARNING("jx.test.late") << text << " " << 42;
    }
};

LateLine gAtExit{nullptr};

} // namespace

int main(int argc, char** argv)
{
    (void)jx::JxLogger::instance().addSink([](const std::string& line) {
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    });
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "static") {
        gAtExit.text = "late line from a static destructor";
        JX_LOG_WARNING("jx.test.late") << "first line";
        return 0;
    }
    if (mode == "thread") {
        std::thread([] {
            thread_local LateLine last{"late line from a thread_local destructor"};
            (void)last.text;
            JX_LOG_WARNING("jx.test.late") << "first line";
        }).join();
        return 0;
    }
    return 2;
}
