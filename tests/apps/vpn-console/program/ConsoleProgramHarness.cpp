/*
 * Runs the real console program as a child process on an Xvfb display and drives it from outside,
 * as a user and a desktop would. SetUp makes a private folder and opens a second X connection,
 * peer_, through which the window, pixel and input helpers here look and act. launch then forks
 * the console with its configuration, state and output sent below that folder, so the crash and
 * output helpers can read them back. Nothing is signalled between the two processes: what the
 * console does is found by polling with waitUntil. TearDown ends the child before it closes the
 * connection and removes the folder.
 */
#include "ConsoleProgramHarness.h"

#include <X11/Xlib.h>

#include "core/gui/common/JxFakeTrayManager.h"
#include "core/gui/common/JxXProgram.h"
#include "core/gui/common/JxXvfb.h"
#include "support/JxTestTime.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace jx::test {
namespace {

using Clock = std::chrono::steady_clock;

// The console's windows come and go while we look: a window gone between listing and
// asking is no error of ours (the default handler would end the test program).
int ignoreXErrors(Display*, XErrorEvent*)
{
    // Xlib ignores this value. The call that failed still reports it through its own result, which
    // is why the lookups below test what they get back.
    return 0;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME, which XFetchName reads. A
// window with neither, or one already gone, gives an empty string. The length 1024 counts 32-bit
// units, so up to 4096 bytes of the name are read.
std::string windowName(Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && format == 8)
        out.assign(reinterpret_cast<const char*>(data), items);
    // Freed apart from the test above, since Xlib can hand back a buffer even when the format is
    // not the one wanted or the property holds no items.
    if (data != nullptr)
        XFree(data);
    if (out.empty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) != 0 && name != nullptr) {
            out = name;
            XFree(name);
        }
    }
    return out;
}

// The console's own environment: everything it writes goes below the test's folder.
std::vector<std::string> childEnvironment(const std::vector<std::string>& overrides)
{
    // An inherited entry is dropped when an override has the same key, because a key listed twice
    // would leave it to the reader which one counts. Keys are compared whole: an override of
    // TMPDIR leaves TMPDIR_OLD alone.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& o : overrides)
            replaced = replaced || o.substr(0, o.find('=')) == key;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

} // namespace

// The order matters to TearDown, which runs even after a skip or a failed assertion here: it goes
// by pid_, peer_ and folder_, so each is set only once there is something to undo.
void ConsoleProgramTest::SetUp()
{
    if (!startXvfb())
        GTEST_SKIP() << "Xvfb is not available";
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the string must be writable, and afterwards it
    // holds the real folder name.
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/console-program-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    work_ = folder_ + "/work";
    state_ = folder_ + "/state";
    for (const std::string& sub : {work_, state_, folder_ + "/config", folder_ + "/tmp"})
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0) << sub;
    // A connection of the test's own, apart from the console's. Requests on the two are ordered
    // only by when they reach the server, hence the XSync calls and the polling below.
    peer_ = XOpenDisplay(xvfbDisplay().c_str());
    ASSERT_NE(peer_, nullptr);
    // The handler is one for the whole process, not one for each connection, so it also covers
    // other Xlib connections the test program opens.
    XSetErrorHandler(ignoreXErrors);
}

// Undoes SetUp and launch, and copes with a setup that stopped halfway. The order is the point:
// console first, then tray and window manager, then the connection, then the files.
void ConsoleProgramTest::TearDown()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Waiting without a limit is fine after SIGKILL, which can't be caught. It reaps the child
        // and makes sure nothing is still writing below folder_ when that is removed.
        int status = 0;
        (void)::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    tray_.reset();
    windowManager_.reset(); // after the console: it hands the windows back as it goes
    if (peer_ != nullptr)
        XCloseDisplay(peer_);
    peer_ = nullptr;
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// Returns true once the fork worked, which doesn't yet mean the console runs. A failed chdir or
// execve shows up later as exit code 126 or 127 from waitForExit.
bool ConsoleProgramTest::launch(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<std::string> overrides = {
        "DISPLAY=" + xvfbDisplay(),
        "JX_PLATFORM=x11",
        "XDG_CONFIG_HOME=" + folder_ + "/config",
        "XDG_STATE_HOME=" + state_,
        "TMPDIR=" + folder_ + "/tmp",
    };
    // The test's own entries win over the defaults above.
    for (const std::string& e : env) {
        // The key keeps its '=', so "TMPDIR=" can't match a longer name that merely begins the
        // same. Entries must therefore have the form KEY=value.
        const std::string key = e.substr(0, e.find('=') + 1);
        std::erase_if(overrides, [&](const std::string& o) { return o.rfind(key, 0) == 0; });
        overrides.push_back(e);
    }
    // envp and argv hold bare pointers into these strings, so envStrings and argStrings must stay
    // alive and unchanged until the fork.
    std::vector<std::string> envStrings = childEnvironment(overrides);
    // A "KEY=" entry with nothing after it removes the key.
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        if (e.back() != '=')
            envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {JX_CONSOLE_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Built before the fork like the other strings: the child of a threaded program may not
    // allocate, as another thread could have held the allocator's lock.
    const std::string log = folder_ + "/console.log";
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0)
            ::dup2(in, 0);
        if (::chdir(work_.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    pid_ = pid;
    return true;
}

// Returns the exit code, or 128 plus the signal number if a signal ended the console: SIGKILL, 9,
// gives 137. The result is -1 when no console runs or the time is up, and after a timeout the
// console is still there for TearDown.
int ConsoleProgramTest::waitForExit(int limitMs)
{
    if (pid_ <= 0)
        return -1;
    int code = -1;
    const bool done = waitUntil(
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            // With WNOHANG, 0 means the child is still running. An error gives -1 and is polled on
            // in the same way until the limit.
            if (r != pid_)
                return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limitMs);
    // The child has been reaped, so its number may be given to another process. Forgetting it
    // keeps TearDown from killing a stranger.
    if (done)
        pid_ = -1;
    return done ? code : -1;
}

bool ConsoleProgramTest::startTray()
{
    tray_ = std::make_unique<FakeTrayManager>();
    return tray_->start(xvfbDisplay(), kTrayX, kTrayY);
}

// Lists the viewable children of the root, bottom of the stack first, with an empty name matching
// all. Under a window manager that reparents, these are its frames and not the console's own
// windows; clientWindow and managedStacking are for that case.
std::vector<ShownWindow> ConsoleProgramTest::windows(const std::string& name)
{
    std::vector<ShownWindow> out;
    XSync(peer_, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(peer_, DefaultRootWindow(peer_), &root, &parent, &children, &count) == 0)
        return out;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        // A window may have been destroyed since XQueryTree listed it. It is then passed over like
        // an unmapped one.
        if (XGetWindowAttributes(peer_, children[i], &a) == 0 || a.map_state != IsViewable)
            continue;
        ShownWindow w{children[i], windowName(peer_, children[i]), a.x, a.y, a.width, a.height};
        if (name.empty() || w.name == name)
            out.push_back(w);
    }
    if (children != nullptr)
        XFree(children);
    return out;
}

std::string ConsoleProgramTest::describeWindows()
{
    std::string out;
    for (const ShownWindow& w : windows())
        out += "\"" + w.name + "\" " + std::to_string(w.width) + "x" + std::to_string(w.height) + "+" +
               std::to_string(w.x) + "+" + std::to_string(w.y) + "\n";
    return out;
}

// Polls the window list until pick accepts one, and takes the lowest in the stack if several fit.
// On a timeout, out is left as it was.
bool ConsoleProgramTest::waitForWindow(const std::function<bool(const ShownWindow&)>& pick, ShownWindow& out,
                                       int limitMs)
{
    return waitUntil(
        [&] {
            for (const ShownWindow& w : windows()) {
                if (pick(w)) {
                    out = w;
                    return true;
                }
            }
            return false;
        },
        limitMs);
}

// The limit is scaled here. The condition is tried at least once, even with a limit of 0, and once
// more after the deadline, so a test held up by a busy machine doesn't fail on something that has
// come true meanwhile. It runs many times over, so it must bear being repeated.
bool ConsoleProgramTest::waitUntil(const std::function<bool()>& cond, int limitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(scaledMs(limitMs));
    while (!cond()) {
        if (Clock::now() > deadline)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a poll interval, not a wait for an event
    }
    return true;
}

// Empty both when the tool can't be started and when it doesn't end in time, so a caller can't
// tell these apart from a run that printed nothing.
std::string ConsoleProgramTest::xprop(XWindowId window, const std::string& property)
{
    XProgram program;
    if (!program.start({"xprop", "-id", std::to_string(window), property}))
        return {};
    if (!waitUntil([&] { return program.exited(); }, 10000))
        return {};
    return program.output();
}

bool ConsoleProgramTest::startWindowManager()
{
    windowManager_ = std::make_unique<XProgram>();
    if (!windowManager_->start({"openbox", "--sm-disable"})) {
        windowManager_.reset();
        return false;
    }
    // Managing once _NET_SUPPORTING_WM_CHECK names its window.
    const Atom check = XInternAtom(peer_, "_NET_SUPPORTING_WM_CHECK", False);
    // Also stops when the manager exits, so a failed start is reported at once and not after the
    // whole limit. The last line then tells the two outcomes apart.
    const bool up = waitUntil([&] {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(peer_, DefaultRootWindow(peer_), check, 0, 1, False, XA_WINDOW, &type,
                                              &format, &items, &after, &data) == Success &&
                           items == 1;
        if (data != nullptr)
            XFree(data);
        return found || windowManager_->exited();
    });
    return up && !windowManager_->exited();
}

bool ConsoleProgramTest::windowManagerCaughtUp()
{
    // _NET_REQUEST_FRAME_EXTENTS for a window of our own: the manager answers with
    // _NET_FRAME_EXTENTS, after everything that came to it before the request.
    const Window probe = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 10, 10, 0, 0, 0);
    // Must come before the request: property changes are reported only to those who selected them,
    // and an answer that came sooner would be lost.
    XSelectInput(peer_, probe, PropertyChangeMask);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(peer_, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // Sent to the root with the two substructure masks, which is how a window manager receives
    // messages from clients.
    XSendEvent(peer_, DefaultRootWindow(peer_), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(peer_);
    const Atom extents = XInternAtom(peer_, "_NET_FRAME_EXTENTS", False);
    const bool answered = waitUntil(
        [&] {
            XEvent event;
            // Other property changes on the probe are taken off the queue and dropped. Only the
            // frame extents count as the answer.
            while (XCheckTypedWindowEvent(peer_, probe, PropertyNotify, &event))
                if (event.xproperty.atom == extents)
                    return true;
            return false;
        },
        10000);
    XDestroyWindow(peer_, probe);
    XSync(peer_, False);
    return answered;
}

// The manager's own list of client windows, bottom to top. Empty when there is no such property,
// as without a window manager.
std::vector<XWindowId> ConsoleProgramTest::managedStacking()
{
    std::vector<XWindowId> out;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom stacking = XInternAtom(peer_, "_NET_CLIENT_LIST_STACKING", False);
    if (XGetWindowProperty(peer_, DefaultRootWindow(peer_), stacking, 0, 1024, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib delivers 32-bit items as an array of long, which is 8 bytes each on 64-bit Linux.
        // Reading them as uint32_t would split each id in two.
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        out.assign(ids, ids + items);
    }
    if (data != nullptr)
        XFree(data);
    return out;
}

// XGetGeometry gives a position relative to the parent, which may be the manager's frame, so the
// origin is translated to root coordinates. The size is filled in only if both calls succeed.
ShownWindow ConsoleProgramTest::clientWindow(XWindowId window)
{
    ShownWindow out{window, windowName(peer_, window)};
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(peer_, window, &root, &x, &y, &width, &height, &border, &depth) != 0 &&
        XTranslateCoordinates(peer_, window, root, 0, 0, &out.x, &out.y, &child) != 0) {
        out.width = static_cast<int>(width);
        out.height = static_cast<int>(height);
    }
    return out;
}

std::pair<int, int> ConsoleProgramTest::windowSize(XWindowId window)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(peer_, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {0, 0};
    return {static_cast<int>(width), static_cast<int>(height)};
}

// Read from the root window, so it is what the screen shows there, whichever window that belongs
// to. The failure value can't be mistaken for a pixel, as real ones are masked to 24 bits.
std::uint32_t ConsoleProgramTest::pixelAt(int x, int y)
{
    XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xDEADBEEF;
    const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return p;
}

// Pixels are stored row by row, so the one at column c of row r is pixels[r * width + c]. An empty
// size or a failed grab leaves pixels empty, which callers must check before they compare two
// areas.
ConsoleProgramTest::ScreenArea ConsoleProgramTest::grabArea(int x, int y, int width, int height)
{
    ScreenArea area{x, y, width, height, {}};
    if (width <= 0 || height <= 0)
        return area;
    XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return area;
    area.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            area.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFFu);
    XDestroyImage(image);
    return area;
}

// Compares each channel by itself, with the tolerance included. For 0xDC9A54 the shifts give 220,
// 154 and 84; with a tolerance of 10, a red of 230 still passes and 231 doesn't.
bool ConsoleProgramTest::near(std::uint32_t pixel, int r, int g, int b, int tolerance)
{
    const int pr = static_cast<int>((pixel >> 16) & 0xFF), pg = static_cast<int>((pixel >> 8) & 0xFF),
              pb = static_cast<int>(pixel & 0xFF);
    return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
}

bool ConsoleProgramTest::screenshot(const std::string& name)
{
    const int width = DisplayWidth(peer_, DefaultScreen(peer_));
    const int height = DisplayHeight(peer_, DefaultScreen(peer_));
    XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so each row starts at y times the stride in bytes, not at y times
    // width in pixels.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    }
    // Cairo has to be told that the pixels were written behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(surface);
    XDestroyImage(image);
    const bool ok = cairo_surface_write_to_png(surface, (folder_ + "/" + name).c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // Kept for a look by hand when asked for.
    if (const char* keep = std::getenv("JX_CONSOLE_SHOTS"); ok && keep != nullptr && *keep != 0) {
        // Failing to keep the copy doesn't change the result, which speaks only for the file in
        // the test's folder.
        std::error_code ignored;
        std::filesystem::copy_file(folder_ + "/" + name, std::string(keep) + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return ok;
}

// XTest input passes through the server like a real device's, so it reaches whatever window lies
// under that point of the screen. The pointer moves first, because the button events carry no
// position. On return the events are sent, not yet handled by the console.
void ConsoleProgramTest::clickAt(int x, int y, int button)
{
    XTestFakeMotionEvent(peer_, -1, x, y, 0);
    XTestFakeButtonEvent(peer_, static_cast<unsigned>(button), True, 0);
    XTestFakeButtonEvent(peer_, static_cast<unsigned>(button), False, 0);
    XFlush(peer_);
}

void ConsoleProgramTest::moveTo(int x, int y)
{
    XTestFakeMotionEvent(peer_, -1, x, y, 0);
    XFlush(peer_);
}

// Both clicks go out with no delay between them, so they fall well within a double click's time.
void ConsoleProgramTest::doubleClickAt(int x, int y)
{
    clickAt(x, y);
    clickAt(x, y);
}

// Types into whichever window has the focus. Letters and digits are their own keysym names; '@'
// and '.' need the names given below, and other punctuation or a space isn't translated, so keep
// the text to these.
void ConsoleProgramTest::typeText(const std::string& text)
{
    for (char c : text) {
        const char name[2] = {c, 0};
        KeySym sym = XStringToKeysym(name);
        if (c == '@')
            sym = XStringToKeysym("at");
        else if (c == '.')
            sym = XStringToKeysym("period");
        const KeyCode code = XKeysymToKeycode(peer_, sym);
        const KeyCode shift = XKeysymToKeycode(peer_, XStringToKeysym("Shift_L"));
        // Compares with what the key gives unshifted. For 'A' that is 'a', so Shift is held; for
        // 'a' it is the same and Shift stays up.
        const bool shifted = XkbKeycodeToKeysym(peer_, code, 0, 0) != sym;
        if (shifted)
            XTestFakeKeyEvent(peer_, shift, True, 0);
        XTestFakeKeyEvent(peer_, code, True, 0);
        XTestFakeKeyEvent(peer_, code, False, 0);
        if (shifted)
            XTestFakeKeyEvent(peer_, shift, False, 0);
    }
    XFlush(peer_);
}

// Takes a keysym name such as "Return" and adds no modifiers, so a symbol that needs Shift comes
// out as the key's unshifted one.
void ConsoleProgramTest::pressKey(const char* keysym)
{
    const KeyCode code = XKeysymToKeycode(peer_, XStringToKeysym(keysym));
    XTestFakeKeyEvent(peer_, code, True, 0);
    XTestFakeKeyEvent(peer_, code, False, 0);
    XFlush(peer_);
}

// The server accepts the focus only for a viewable window. For another it raises an error, which
// ignoreXErrors swallows, so wait for the window first.
void ConsoleProgramTest::focusWindow(XWindowId window)
{
    XSetInputFocus(peer_, window, RevertToParent, CurrentTime);
    XFlush(peer_);
}

void ConsoleProgramTest::raiseWindow(XWindowId window)
{
    XRaiseWindow(peer_, window);
    XSync(peer_, False);
}

// After XSync the server has handled the request, but the console learns of it by an event in its
// own time. A test must still wait for its reaction.
void ConsoleProgramTest::setMapped(XWindowId window, bool mapped)
{
    if (mapped)
        XMapWindow(peer_, window);
    else
        XUnmapWindow(peer_, window);
    XSync(peer_, False);
}

// Asks as a window manager's close button does, so the console decides what to do about it. With
// an empty event mask the message goes to the client that created the window.
void ConsoleProgramTest::closeWindow(XWindowId window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(peer_, window, False, NoEventMask, &e);
    XFlush(peer_);
}

// The middle of the icon, in screen coordinates.
int ConsoleProgramTest::trayIconX() const { return kTrayX + FakeTrayManager::kIconSide / 2; }
int ConsoleProgramTest::trayIconY() const { return kTrayY + FakeTrayManager::kIconSide / 2; }

bool ConsoleProgramTest::openTrayMenu(ShownWindow& menu)
{
    // Taken before the click, since the menu is known by being a window that wasn't there. The
    // size limits keep out a larger window that happens to open meanwhile.
    const std::vector<ShownWindow> before = windows();
    clickAt(trayIconX(), trayIconY(), 3);
    return waitForWindow(
        [&](const ShownWindow& w) {
            for (const ShownWindow& b : before)
                if (b.id == w.id)
                    return false;
            return w.height < 200 && w.width < 400;
        },
        menu, 10000);
}

// True means the click was sent, not that the console has quit; waitForExit tells that. The offset
// adds up to 57: 43 down to the top of the "Quit" row, then 14 to its middle.
bool ConsoleProgramTest::chooseTrayQuit()
{
    ShownWindow menu;
    if (!openTrayMenu(menu))
        return false;
    // Padding, "Show", the separator, then the middle of "Quit".
    clickAt(menu.x + 40, menu.y + 6 + 28 + 9 + 14);
    return true;
}

// Names of everything below the state folder, one a line, subfolders included. The error code ends
// the walk quietly if the folder is missing or changes under it, so the list may then be short.
std::string ConsoleProgramTest::crashFolderEntries() const
{
    std::string out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(state_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out += it->path().filename().string() + "\n";
    return out;
}

// Gives the content of the first match in directory order, which isn't sorted. With several
// reports of one suffix, don't count on which is returned.
std::string ConsoleProgramTest::crashReportText(const std::string& suffix) const
{
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(state_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The size check comes before the subtraction, which would otherwise wrap for a name
        // shorter than the suffix. With ".txt", the 13 characters of "a_crash_1.txt" are compared
        // from position 9.
        if (name.find("_crash_") != std::string::npos && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::ifstream in(it->path(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return std::string();
}

// The console runs with this as its current folder, so a file written to a relative path would
// land here. A folder that can't be read counts as not empty.
bool ConsoleProgramTest::workFolderEmpty() const
{
    std::error_code ec;
    return std::filesystem::is_empty(work_, ec) && !ec;
}

// Standard output and standard error together, as both go to one log opened for appending; a
// second launch in the same test adds to it. Empty if the console hasn't been launched.
std::string ConsoleProgramTest::consoleOutput() const
{
    std::ifstream in(folder_ + "/console.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace jx::test
