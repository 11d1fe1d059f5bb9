#include "IpcBenchPeer.h"

#include "core/ipc/RegistryOps.h"
#include "core/os/FileIo.h"
#include "core/os/ObjectNames.h"
#include "core/os/Process.h"
#include "core/os/ThreadSetup.h"
#include "spawn/JxSpawn.h"
#include "core/runtime/JxCoreApplication.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace jx::bench {
namespace {

constexpr std::chrono::seconds kPeerGrace{5};

// Removes the folders of benchmarks of this tag that were killed before their own
// clean-up ran (tag-<pid> of a pid no longer alive).
void removeFoldersOfKilledRuns(const std::string& tag)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= tag.size() + 1 || name.compare(0, tag.size() + 1, tag + "-") != 0) {
            continue;
        }
        const std::string digits = name.substr(tag.size() + 1);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
            continue;
        }
        if (os::processLiveness(static_cast<std::uint32_t>(std::stoul(digits))) == os::Liveness::Dead) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

void echoSocket(int fd)
{
    char buf[64];
    for (;;) {
        const long n = os::readSome(fd, buf, sizeof buf);
        if (n <= 0 || !os::writeAll(fd, buf, static_cast<std::size_t>(n))) {
            return;
        }
    }
}

} // namespace

PlainSlice::PlainSlice() : saved_(os::threadSliceNs())
{
    os::requestThreadSliceNs(0);
}

PlainSlice::~PlainSlice()
{
    if (saved_ != 0 && saved_ != os::threadSliceNs()) {
        os::requestThreadSliceNs(saved_);
    }
}

JxCoreApplication& benchApplication()
{
    static JxCoreApplication app;
    return app;
}

int runPeerRoleIf(const char* envName, void (*role)())
{
    if (std::getenv(envName) != nullptr) {
        role();
        std::exit(0);
    }
    return 0;
}

LoopWaker::LoopWaker(JxCoreApplication& app) : app_(app), timer_(app.addTimer([] {}, 100000, false, 0)) {}

LoopWaker::~LoopWaker()
{
    app_.removeTimer(timer_);
}

bool readExactly(int fd, char* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const long r = os::readSome(fd, out + got, n - got);
        if (r <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void servePeer(JxCoreApplication& app, void (*serveSocket)(int fd))
{
    // The socket row's peer is a plain program: it keeps no slice this process inherited.
    std::thread socketServer([serve = serveSocket != nullptr ? serveSocket : &echoSocket] {
        os::requestThreadSliceNs(0);
        serve(3);
    });
    socketServer.detach();
    std::thread input([&app] {
        char c;
        while (os::readSome(0, &c, 1) > 0) {
        }
        app.quit();
    });
    input.detach();
    (void)os::writeAll(1, "r", 1);
    app.exec();
    std::exit(0);
}

BenchFolder::BenchFolder(const std::string& tag)
    : path_("/dev/shm/" + tag + "-" + std::to_string(::getpid()))
{
    removeFoldersOfKilledRuns(tag);
    if (const char* before = std::getenv("JX_OS_OBJECT_DIR")) {
        before_ = before;
        hadBefore_ = true;
    }
    ::setenv("JX_OS_OBJECT_DIR", path_.c_str(), 1);
    os::resetObjectFolder();
}

BenchFolder::~BenchFolder()
{
    ipc::detail::resetRegistryState_();
    os::resetObjectFolder();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // Another benchmark's folder, made before this one, is current again: what its
    // owner closes later must not make this folder anew.
    if (hadBefore_) {
        ::setenv("JX_OS_OBJECT_DIR", before_.c_str(), 1);
    } else {
        ::unsetenv("JX_OS_OBJECT_DIR");
    }
    os::resetObjectFolder();
}

void BenchFolder::makeCurrent()
{
    ::setenv("JX_OS_OBJECT_DIR", path_.c_str(), 1);
    os::resetObjectFolder();
}

bool BenchChild::start(const char* envName, const std::string& value)
{
    return launch(envName, value) && awaitReady();
}

bool BenchChild::launch(const char* envName, const std::string& value)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        return false;
    }
    test::Spawned peer;
    // The link's target, not the link: under valgrind /proc/self/exe is the tool, and a
    // peer started through the target can be profiled too.
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) {
        self = "/proc/self/exe";
    }
    const bool spawned = test::spawnPiped({self}, {std::string(envName) + "=" + value}, {sv[1]}, peer);
    ::close(sv[1]);
    socket_ = sv[0];
    if (!spawned) {
        return false;
    }
    pid_ = peer.pid;
    in_ = peer.in;
    out_ = peer.out;
    return true;
}

bool BenchChild::awaitReady()
{
    if (out_ < 0) {
        return ok();
    }
    char c;
    ready_ = os::readSome(out_, &c, 1) == 1;
    ::close(out_);
    out_ = -1;
    return ok();
}

void BenchChild::hangUp()
{
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
}

BenchChild::~BenchChild()
{
    hangUp();
    if (out_ >= 0) {
        ::close(out_);
    }
    if (socket_ >= 0) {
        ::close(socket_);
    }
    // A peer ends once its stdin closes; a stopped or hung one must not keep the
    // benchmark from ending.
    (void)test::endChild(pid_, kPeerGrace);
}

} // namespace jx::bench
