// A child program for the runtime tests.
//   jx_runtime_helper signal <event name> <count>   sets a named auto-reset event count times
//   jx_runtime_helper loop                           runs an application until a console
//                                                    signal stops it; exits 10 + exec's code
//   jx_runtime_helper fallback                       deletes an object from a thread without
//                                                    an application (the fallback thread's
//                                                    work), prints "ready", reads stdin to EOF
//   jx_runtime_helper idle-application               makes an application but never runs
//                                                    it, prints "ready", reads stdin to EOF
#include "core/object/JxObject.h"
#include "core/os/NamedEvent.h"
#include "core/runtime/JxCoreApplication.h"
#include "support/JxStatusText.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <thread>
#include <cstdio>
#include <cstring>
#include <string>
#include <poll.h>
#include <unistd.h>

namespace {

// Says `line`, then waits for the parent to close our input; 0 then.
int readToEnd(const char* line)
{
    [[maybe_unused]] const ssize_t n = ::write(1, line, std::strlen(line));
    char buffer[64];
    // Asleep in poll, not in read: ThreadSanitizer hands a signal that lands in a read
    // to the program only once the thread enters another call it knows, which a blocked
    // read never does.
    for (;;) {
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, -1) < 0 && errno == EINTR)
            continue;
        if (::read(0, buffer, sizeof buffer) <= 0)
            return 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "signal") == 0) {
        jx::os::NamedEvent event;
        std::string error;
        if (!jx::test::keepText(event.createOrOpen(argv[2], jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        int count = 0;
        std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), count);
        for (int i = 0; i < count; ++i) {
            event.set();
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "loop") == 0) {
        jx::JxCoreApplication app;
        app.post([] {
            // The parent sends the signal only once the loop runs.
            const char ready[] = "ready\n";
            [[maybe_unused]] const ssize_t n = ::write(1, ready, sizeof ready - 1);
        });
        return 10 + app.exec();
    }
    if (argc >= 2 && std::strcmp(argv[1], "fallback") == 0) {
        static std::atomic<bool> deleted{false};
        struct Doomed : jx::JxObject {
            ~Doomed() override { deleted.store(true); }
        };
        (new Doomed)->deleteLater();
        while (!deleted.load())
            std::this_thread::yield();
        return readToEnd("ready\n");
    }
    if (argc >= 2 && std::strcmp(argv[1], "idle-application") == 0) {
        jx::JxCoreApplication app;
        return readToEnd("ready\n");
    }
    std::fprintf(stderr, "usage: jx_runtime_helper signal <name> <count> | loop\n");
    return 2;
}
