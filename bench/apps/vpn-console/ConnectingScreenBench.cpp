// What TarnelVpnConsole sends the X server while it shows its connecting screen with no
// agent, on a private Xvfb: frames, the pixel bytes they put, shared segments attached and
// request bytes per second as the server's RECORD extension sees them, and the console's CPU (/proc/<pid>/stat) beside
// them. One iteration is one second of the screen.
#include "apps/vpn-console/program/XRequestCounter.h"
#include "core/gui/common/JxXvfb.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef JX_CONSOLE_PROGRAM
#define JX_CONSOLE_PROGRAM "" // built without the program: the benchmark skips
#endif

namespace jx::bench {
namespace {

// A window listed by the look at the tree may be gone when it is asked about: its error
// is no fault.
int ignoreConnectingXErrors(Display*, XErrorEvent*) { return 0; }

// utime + stime of the process, in clock ticks; -1 when it is gone.
long long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    long long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// The connecting dialog (340 x 300, mapped) among the root's children; 0 before it maps.
unsigned long connectingWindow(Display* d)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) == 0)
        return 0;
    for (unsigned i = 0; i < n && found == 0; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable && a.width == 340 &&
            a.height == 300)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

void BM_ConnectingScreenToXServer(benchmark::State& state)
{
    const std::string program = JX_CONSOLE_PROGRAM;
    if (program.empty() || !test::startXvfb()) {
        state.SkipWithError("no console program or no Xvfb");
        return;
    }
    char pattern[] = "/tmp/jx-connecting-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern;
    for (const char* sub : {"/objects", "/config", "/state", "/tmp"})
        (void)::mkdir((folder + sub).c_str(), 0700);
    std::vector<std::string> env = {"DISPLAY=" + test::xvfbDisplay(), "JX_PLATFORM=x11",
                                    "JX_OS_OBJECT_DIR=" + folder + "/objects", "XDG_CONFIG_HOME=" + folder + "/config",
                                    "XDG_STATE_HOME=" + folder + "/state", "TMPDIR=" + folder + "/tmp"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& o : env)
            replaced = replaced || o.rfind(key, 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    struct End {
        pid_t pid;
        std::string folder;
        ~End()
        {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                int status = 0;
                (void)::waitpid(pid, &status, 0);
            }
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } end{spawned == 0 ? pid : -1, folder};
    Display* peer = spawned == 0 ? XOpenDisplay(test::xvfbDisplay().c_str()) : nullptr;
    const XErrorHandler previousHandler = XSetErrorHandler(ignoreConnectingXErrors);
    unsigned long window = 0;
    for (int i = 0; peer != nullptr && window == 0 && i < 300; ++i) {
        window = connectingWindow(peer);
        if (window == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (peer != nullptr)
        XCloseDisplay(peer);
    XSetErrorHandler(previousHandler);
    test::XRequestCounter counter;
    if (window == 0 || !counter.start(test::xvfbDisplay(), window)) {
        state.SkipWithError("the connecting dialog did not come");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1)); // past its first paints
    const test::XRequestCounter::Counts first = counter.counts();
    const long long ticks = cpuTicks(pid);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const test::XRequestCounter::Counts last = counter.counts();
    state.counters["frames_per_s"] = static_cast<double>(last.frames - first.frames) / seconds;
    state.counters["image_bytes_per_s"] = static_cast<double>(last.imageBytes - first.imageBytes) / seconds;
    // Of those, the ones sent (not copied within the server from what it keeps).
    state.counters["sent_bytes_per_s"] =
        static_cast<double>((last.imageBytes - last.movedBytes) - (first.imageBytes - first.movedBytes)) / seconds;
    state.counters["segments_per_s"] = static_cast<double>(last.segmentsAttached - first.segmentsAttached) / seconds;
    state.counters["request_bytes_per_s"] = static_cast<double>(last.requestBytes - first.requestBytes) / seconds;
    state.counters["console_cpu_percent"] =
        100.0 * static_cast<double>(cpuTicks(pid) - ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
}
BENCHMARK(BM_ConnectingScreenToXServer)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace jx::bench
