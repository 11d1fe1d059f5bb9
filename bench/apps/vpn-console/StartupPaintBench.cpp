// Start to first paint of TarnelVpnConsole's main window with a ready agent, measured from
// outside on the private Xvfb: from the console's start until its 1260 x 820 window is
// viewable and shows its status bar's light fill. The fake agent runs first, with the
// ready state; the window comes at the first probe (3000 ms), so after_probe_ms is where
// the rest of the time goes. Each run has its own object, config and state folders.
#include "core/gui/common/JxXvfb.h"
#include "spawn/JxSpawn.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef JX_FAKE_AGENT
#define JX_FAKE_AGENT ""
#endif
#ifndef JX_CONSOLE_PROGRAM
#define JX_CONSOLE_PROGRAM ""
#endif

namespace {

// A window listed by the look at the tree may be gone when it is asked about (the
// connecting dialog closing as the main window comes): its error is no fault.
int ignoreStartupXErrors(Display*, XErrorEvent*) { return 0; }

using Clock = std::chrono::steady_clock;

// The fake's "ready" line, up to 20 s.
bool awaitReady(int out)
{
    std::string seen;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && seen.find("ready ") == std::string::npos) {
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(out, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        seen.append(chunk, static_cast<std::size_t>(n));
    }
    return seen.find("ready ") != std::string::npos;
}

bool near(unsigned long pixel, int r, int g, int b)
{
    const int pr = static_cast<int>((pixel >> 16) & 0xFF), pg = static_cast<int>((pixel >> 8) & 0xFF),
              pb = static_cast<int>(pixel & 0xFF);
    return std::abs(pr - r) < 12 && std::abs(pg - g) < 12 && std::abs(pb - b) < 12;
}

// The main window is viewable and its status bar painted (not the black of no paint).
bool mainWindowPainted(Display* d)
{
    XSync(d, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0)
        return false;
    bool painted = false;
    for (unsigned i = 0; i < count && !painted; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable || a.width != 1260 ||
            a.height != 820)
            continue;
        if (XImage* image = XGetImage(d, children[i], 700, 807, 1, 1, AllPlanes, ZPixmap)) {
            painted = near(XGetPixel(image, 0, 0), 243, 246, 247);
            XDestroyImage(image);
        }
    }
    if (children != nullptr)
        XFree(children);
    return painted;
}

void stop(jx::test::Spawned& child)
{
    if (child.pid > 0) {
        (void)::kill(child.pid, SIGTERM);
        (void)jx::test::endChild(child.pid, std::chrono::seconds(5));
    }
    for (int fd : {child.in, child.out})
        if (fd >= 0)
            ::close(fd);
    child = {};
}

void BM_ConsoleStartToFirstPaint(benchmark::State& state)
{
    if (*JX_FAKE_AGENT == '\0' || *JX_CONSOLE_PROGRAM == '\0') {
        state.SkipWithError("built without the console or the fake agent");
        return;
    }
    if (!jx::test::startXvfb()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    Display* display = XOpenDisplay(jx::test::xvfbDisplay().c_str());
    if (display == nullptr) {
        state.SkipWithError("cannot open the private display");
        return;
    }
    const XErrorHandler previousHandler = XSetErrorHandler(ignoreStartupXErrors);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        std::string base = (std::filesystem::temp_directory_path() / "jx-startup-XXXXXX").string();
        if (::mkdtemp(base.data()) == nullptr) {
            state.SkipWithError("no temporary folder");
            break;
        }
        // Private to us, as the IPC layer wants its object folder.
        for (const char* sub : {"/objects", "/config", "/state", "/tmp"})
            (void)::mkdir((base + sub).c_str(), 0700);
        const std::vector<std::string> env = {"JX_OS_OBJECT_DIR=" + base + "/objects",
                                              "XDG_CONFIG_HOME=" + base + "/config",
                                              "XDG_STATE_HOME=" + base + "/state",
                                              "TMPDIR=" + base + "/tmp",
                                              "DISPLAY=" + jx::test::xvfbDisplay(),
                                              "JX_PLATFORM=x11"};
        jx::test::Spawned agent, console;
        if (!jx::test::spawnPiped({JX_FAKE_AGENT, "--state", JX_CONSOLE_BENCH_DATA "/agent-ready.json"}, env, {},
                                  agent) ||
            !awaitReady(agent.out)) {
            stop(agent);
            state.SkipWithError("the fake agent did not get ready");
            break;
        }
        const auto started = Clock::now();
        bool painted = false;
        if (jx::test::spawnPiped({JX_CONSOLE_PROGRAM}, env, {}, console)) {
            const auto deadline = started + std::chrono::seconds(30);
            while (!(painted = mainWindowPainted(display)) && Clock::now() < deadline)
                ::usleep(5000);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        stop(console);
        stop(agent);
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
        if (!painted) {
            state.SkipWithError("the main window was not painted within 30 s");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    XCloseDisplay(display);
    XSetErrorHandler(previousHandler);
    if (runs > 0) {
        state.counters["first_paint_ms"] = 1000 * total / runs;
        state.counters["after_probe_ms"] = 1000 * total / runs - 3000;
    }
}
BENCHMARK(BM_ConsoleStartToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
