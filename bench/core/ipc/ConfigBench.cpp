// Remote configuration across processes: a change set here, published on "__config__|probe"
// and applied by the peer's object of the same name until its configChanged (which
// answers one byte on the socket), beside the same JSON text sent over a Unix-domain
// socket and parsed by the peer. And the save of the user file through the atomic replace,
// beside a plain in-place rewrite of the same bytes, without and with an fsync.
//
// The peer is this same program started again with JX_IPC_CONFIG_BENCH_CHILD set; it takes
// that role before main runs, in the configuration folder JX_IPC_CONFIG_BENCH_FOLDER names.
#include "IpcBenchPeer.h"
#include "core/ipc/IpcTestAccess.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/os/FileIo.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonDocument.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using jx::JxJsonDocument;
using jx::JxJsonValue;
using jx::JxString;

constexpr const char* kDomain = "cfgbench";
constexpr const char* kChildRole = "JX_IPC_CONFIG_BENCH_CHILD";
constexpr const char* kFolderVariable = "JX_IPC_CONFIG_BENCH_FOLDER";

// Requests are a u32 length and that many bytes of JSON; the answer is one byte, 1 when
// the text held an object.
void serveJson(int fd)
{
    std::string text;
    for (;;) {
        std::uint32_t size = 0;
        if (!jx::bench::readExactly(fd, reinterpret_cast<char*>(&size), sizeof size)) {
            return;
        }
        text.resize(size);
        if (!jx::bench::readExactly(fd, text.data(), size)) {
            return;
        }
        const char ok = JxJsonDocument::fromJson(JxString(text)).root().isObject() ? 1 : 0;
        if (!jx::os::writeAll(fd, &ok, 1)) {
            return;
        }
    }
}

void runChild()
{
    std::error_code ec;
    std::filesystem::current_path(std::getenv(kFolderVariable), ec);
    if (ec) {
        std::exit(2);
    }
    jx::JxCoreApplication app;
    jx::JxRemoteObject object(kDomain, "cfg", "probe");
    jx::JxObject::connect(&object, &jx::JxRemoteObject::configChanged, [](const jx::JxJsonObject&) {
        const char applied = 2;
        (void)jx::os::writeAll(3, &applied, 1);
    });
    jx::bench::servePeer(app, &serveJson);
}

[[maybe_unused]] const int childRole = jx::bench::runPeerRoleIf(kChildRole, &runChild);

// A folder under /tmp for the two processes' configuration files, gone at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/jx-cfgbench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            path_ = pattern;
            std::filesystem::create_directories(path_ / "self");
            std::filesystem::create_directories(path_ / "peer");
        }
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// This process's object and the peer, made before each benchmark here and ended after it:
// a signal subscription left behind in this object folder would keep the later
// benchmarks' deliveries from reaching their own folder's loop.
class ConfigPeer {
public:
    static ConfigPeer& get() { return *current(); }
    static void make(const benchmark::State&) { current() = std::unique_ptr<ConfigPeer>(new ConfigPeer); }
    static void end(const benchmark::State&) { current().reset(); }
    ~ConfigPeer() = default;
    bool ok() const { return object_ && child_.ok(); }
    int socket() const { return child_.socket(); }
    jx::JxRemoteObject& object() { return *object_; }
    const std::filesystem::path& folder() const { return scratch_.path(); }

private:
    static std::unique_ptr<ConfigPeer>& current()
    {
        static std::unique_ptr<ConfigPeer> peer;
        return peer;
    }
    ConfigPeer()
    {
        if (scratch_.path().empty()) {
            return;
        }
        // The object makes its folders in the current directory; after that its root is
        // absolute and the benchmark's directory is current again.
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(scratch_.path() / "self");
        object_ = std::make_unique<jx::JxRemoteObject>(kDomain, "cfg", "probe");
        object_->setConfigRoot((scratch_.path() / "self" / "systemConfig").string());
        std::filesystem::current_path(before);
        // A configuration of some size: a few sections of a dozen settings in all, and the
        // counter that the change benchmark counts up.
        const char* keys[] = {"net/host", "net/port", "net/proxy/host", "net/proxy/port", "trace/to_file",
                              "trace/to_console", "trace/level", "ui/theme", "ui/language", "ui/scale",
                              "paths/data", "paths/cache"};
        int n = 0;
        for (const char* key : keys) {
            (void)object_->setConfigValue(key, JxJsonValue(JxString("value-") + JxString(std::to_string(++n))), false);
        }
        (void)object_->setConfigValue("bench/counter", JxJsonValue(0), false);
        ::setenv(kFolderVariable, (scratch_.path() / "peer").c_str(), 1);
        (void)child_.start(kChildRole);
        ::unsetenv(kFolderVariable);
    }

    // Destroyed bottom up: the peer first, the folders last.
    jx::bench::BenchFolder folder_{"jx-ipc-cfgbench"};
    ScratchFolder scratch_;
    jx::JxCoreApplication& app_ = jx::bench::benchApplication();
    std::unique_ptr<jx::JxRemoteObject> object_;
    jx::bench::BenchChild child_;
};

// One answer byte, or false when none comes within five seconds.
bool answered(int fd, char& byte)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 5000);
    } while (rc < 0 && errno == EINTR);
    return rc == 1 && jx::bench::readExactly(fd, &byte, 1);
}

void BM_JxIpc_ConfigChangeApplied(benchmark::State& state)
{
    ConfigPeer& peer = ConfigPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    // Counts on across the runs of the benchmark: a value the peer has already is no change.
    static long long counter = 0;
    char applied = 0;
    for (auto _ : state) {
        (void)peer.object().setConfigValue("bench/counter", JxJsonValue(++counter), true);
        if (!answered(peer.socket(), applied) || applied != 2) {
            state.SkipWithError("the peer did not apply the change");
            return;
        }
    }
    const std::size_t bytes = jx::JxRemoteObjectTestAccess::publishableConfigText(peer.object()).size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JxIpc_ConfigChangeApplied)->Setup(ConfigPeer::make)->Teardown(ConfigPeer::end)->UseRealTime();

void BM_JxIpc_ConfigJsonOverUnixSocket(benchmark::State& state)
{
    ConfigPeer& peer = ConfigPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    const std::string text = jx::JxRemoteObjectTestAccess::publishableConfigText(peer.object());
    std::string request(sizeof(std::uint32_t), '\0');
    const auto size = static_cast<std::uint32_t>(text.size());
    request.replace(0, sizeof size, reinterpret_cast<const char*>(&size), sizeof size);
    request += text;
    char parsed = 0;
    for (auto _ : state) {
        if (!jx::os::writeAll(peer.socket(), request) || !answered(peer.socket(), parsed) || parsed != 1) {
            state.SkipWithError("socket failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JxIpc_ConfigJsonOverUnixSocket)->Setup(ConfigPeer::make)->Teardown(ConfigPeer::end)->UseRealTime();

// The user layer's file bytes as the save writes them.
std::string userFileBytes(jx::JxRemoteObject& object)
{
    JxString text;
    JxJsonDocument::toJson(object.userConfig(), text, JxJsonDocument::Indented);
    return std::string(text) + "\n";
}

void BM_JxIpc_ConfigUserSaveAtomic(benchmark::State& state)
{
    ConfigPeer& peer = ConfigPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    for (auto _ : state) {
        if (!peer.object().saveUserConfig(1)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(userFileBytes(peer.object()).size());
}
BENCHMARK(BM_JxIpc_ConfigUserSaveAtomic)->Setup(ConfigPeer::make)->Teardown(ConfigPeer::end)->UseRealTime();

// What the save used to be: the file truncated and written where it is (a crash meanwhile
// leaves it cut); Arg(1) adds the fsync that makes it as durable as the atomic replace.
void BM_JxIpc_ConfigUserRewriteInPlace(benchmark::State& state)
{
    ConfigPeer& peer = ConfigPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    const bool sync = state.range(0) != 0;
    const std::string bytes = userFileBytes(peer.object());
    const std::string path = (peer.folder() / "self" / "in-place.json").string();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && jx::os::writeAll(fd, bytes) && (!sync || ::fsync(fd) == 0);
        if (fd >= 0) {
            ::close(fd);
        }
        if (!ok) {
            state.SkipWithError("write failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_JxIpc_ConfigUserRewriteInPlace)
    ->Arg(0)
    ->Arg(1)
    ->Setup(ConfigPeer::make)
    ->Teardown(ConfigPeer::end)
    ->UseRealTime();

} // namespace
