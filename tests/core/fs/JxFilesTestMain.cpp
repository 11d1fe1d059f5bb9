// The files tests run in a sandbox: HOME, XDG_* and TMPDIR point into a folder made
// here before any thread starts, because setenv is not thread-safe.
#include "core/fs/JxFilesTestSupport.h"

#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace jx::test {

namespace {

// Absolute and without a trailing slash, because the helpers append "/work/..." and the like. main
// sets it once, before the tests run.
std::string g_root;
// Shared by all names, so asking twice for "copy" gives two folders, such as copy-0 and copy-1.
std::atomic<int> g_counter{0};

JxLogCapture& capture()
{
    // Built on the first call, which main makes before the tests.
    static JxLogCapture c;
    return c;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // remove() takes files and empty folders alike, so the walk must reach a folder's contents
    // first (FTW_DEPTH). A nonzero result ends the walk.
    return ::remove(path);
}

} // namespace

const std::string& sandboxRoot()
{
    return g_root;
}

std::string freshDir(const std::string& name)
{
    const std::string path = g_root + "/work/" + name + "-" + std::to_string(g_counter.fetch_add(1));
    ::mkdir((g_root + "/work").c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    return path;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure too.
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close() stands first so that a failed write cannot skip it through the short circuit.
    return ::close(fd) == 0 && ok;
}

std::string readFile(const std::string& path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[4096];
    ssize_t n;
    // Reads until read() returns 0 instead of asking for the size, which also suits /proc files,
    // whose reported size is 0.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

const std::vector<HostileFile>& hostileFiles()
{
    // makeHostileFile and isHostileFile choose by these names, and a name they do not compare
    // falls through to the 2 GiB case.
    static const std::vector<HostileFile> kinds = {
        {"Fifo", " is a FIFO, not a regular file"},
        {"LinkToDevZero", " is a character device, not a regular file"},
        {"TwoGiB", " holds 2147483648 bytes, more than the 4194304 read here"},
    };
    return kinds;
}

bool makeHostileFile(const HostileFile& kind, const std::string& path)
{
    const std::string name = kind.name;
    if (name == "Fifo")
        return ::mkfifo(path.c_str(), 0600) == 0;
    if (name == "LinkToDevZero")
        return ::symlink("/dev/zero", path.c_str()) == 0;
    // 2LL << 30 is 2147483648; a plain int would overflow. truncate() extends the file without
    // writing data, so it stays sparse.
    return writeFile(path, "") && ::truncate(path.c_str(), 2LL << 30) == 0;
}

bool isHostileFile(const HostileFile& kind, const std::string& path)
{
    struct stat st {};
    // lstat() looks at the link itself; stat() would report the device behind it.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    const std::string name = kind.name;
    if (name == "Fifo")
        return S_ISFIFO(st.st_mode);
    if (name == "LinkToDevZero") {
        // readlink() adds no terminator, so the zeroed array and the size less one provide it.
        char target[64] = {};
        return S_ISLNK(st.st_mode) && ::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
               std::string(target) == "/dev/zero";
    }
    return S_ISREG(st.st_mode) && st.st_size == (2LL << 30);
}

std::uint64_t bytesReadByProcess()
{
    const std::string io = readFile("/proc/self/io");
    const std::size_t at = io.find("rchar: ");
    // 7 is the length of "rchar: ". The read of this file is itself counted in later calls, so
    // compare differences with some slack.
    return at == std::string::npos ? 0 : std::strtoull(io.c_str() + at + 7, nullptr, 10);
}

std::vector<std::string> loggedLines()
{
    return capture().lines();
}

void clearLog()
{
    capture().clear();
}

bool logged(const std::string& text)
{
    return capture().contains(text);
}

} // namespace jx::test

int main(int argc, char** argv)
{
    // A writable array, since mkdtemp() replaces the X's in place.
    char templ[] = "jxfiles-sandbox-XXXXXX";
    char* made = ::mkdtemp(templ);
    if (!made)
        return 2;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return 2;
    jx::test::g_root = std::string(cwd) + "/" + made;
    const std::string& root = jx::test::g_root;
    const struct { const char* name; const char* folder; } env[] = {
        {"HOME", "/home"}, {"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
        {"XDG_CACHE_HOME", "/cache"}, {"XDG_STATE_HOME", "/state"}, {"XDG_RUNTIME_DIR", "/runtime"},
        {"TMPDIR", "/tmp"}};
    for (const auto& e : env) {
        const std::string path = root + e.folder;
        ::mkdir(path.c_str(), 0700);
        ::setenv(e.name, path.c_str(), 1);
    }
    // Inherited values could point outside the sandbox.
    for (const char* name : {"XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR", "XDG_MUSIC_DIR",
                             "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR", "JX_CRASH_DUMPS"})
        ::unsetenv(name);

    (void)jx::test::capture(); // its sink is in place before any test logs

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ::nftw(root.c_str(), jx::test::removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    // The tests alone decide the exit code, not the removal of the sandbox.
    return result;
}
