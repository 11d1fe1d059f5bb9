// The configuration of JxRemoteObject in one process: names, merge, load, save, factory
// operations, sharing between two objects of one name, and bound values. Every test runs
// in a folder of its own, which is the current directory meanwhile.
#include "core/ipc/JxRemoteObject.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "RemoteConfigTestSupport.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "core/types/JxJsonDocument.h"
#include "support/JxFileSizeLimit.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using jx::JxCoreApplication;
using jx::JxJsonDocument;
using jx::JxJsonObject;
using jx::JxJsonValue;
using jx::JxRemoteObject;
using RemoteObjectAccess = jx::JxRemoteObjectTestAccess;
using jx::JxString;
using jx::test::compact;
using jx::test::json;
using jx::test::readText;
using jx::test::settle;
using jx::test::writeText;
namespace fs = std::filesystem;

namespace {

// Domain of the tests that talk over channels or share a file. With namespace ns and name probe
// the user file is cfgdom_ns_probe.json.
constexpr const char* kDomain = "cfgdom";

// The private folder is the current directory, and an object without a root of its own uses
// systemConfig below it. That is why cfg() points at the very files the objects read and write.
class JxRemoteConfigTest : public IpcTest {
protected:
    void SetUp() override
    {
        IpcTest::SetUp();
        // Fatal on purpose: GoogleTest skips the test body after a fatal failure in SetUp, so no
        // test writes configuration into some other working folder.
        ASSERT_TRUE(here_.ok());
        folder_ = here_.path();
    }
    fs::path cfg(const std::string& rel) const { return folder_ / "systemConfig" / rel; }
    jx::test::ConfigFolder here_;
    fs::path folder_;
};

// Every text published on the config channel of kDomain's ns/probe, from now on.
class ConfigChannelTap {
public:
    ConfigChannelTap()
    {
        // The false leaves out what was published earlier. A test that wants an object's first
        // text must therefore create the tap before the object.
        sub_ = channel_.connect([this](std::uint64_t, JxString t) { texts.push_back(t); }, false);
    }
    std::vector<JxString> texts;

private:
    // Order matters: the channel is given a pointer to the address, so the address is built first.
    // The subscription comes last and is destroyed first, while the channel and texts still exist.
    jx::ipc::ObjectAddress address_{kDomain, "ns/probe"};
    jx::ipc::Signal<std::uint64_t, JxString> channel_{&address_, "__config__|probe"};
    jx::ipc::SignalSubscription sub_;
};

} // namespace

TEST_F(JxRemoteConfigTest, FileNamesAndFolders)
{
    // File names swap each disallowed byte for an underscore and are not trimmed: the two bytes of
    // the last name give two underscores, and only an empty name becomes root.
    const std::pair<const char*, const char*> names[] = {{"probe", "probe"}, {"my probe", "my_probe"},
                                                         {"", "root"},       {"\xc3\xbc", "__"}};
    for (const auto& [in, out] : names) {
        SCOPED_TRACE(in);
        EXPECT_EQ(RemoteObjectAccess::sanitizeFileName(in), out);
    }
    // Path segments also lose underscores at both ends, so "/x/y/" gives x_y and a segment of
    // nothing but underscores falls back to root.
    const std::pair<const char*, const char*> segments[] = {
        {"/x/y/", "x_y"}, {"__", "root"}, {"", "root"}, {"a\\b", "a_b"}, {"net/probe", "net_probe"}};
    for (const auto& [in, out] : segments) {
        SCOPED_TRACE(in);
        EXPECT_EQ(RemoteObjectAccess::sanitizePathSegment(in), out);
    }
    // A drive prefix counts as absolute just like a leading slash, so neither root gets the
    // current folder put in front. An empty root means systemConfig.
    EXPECT_EQ(RemoteObjectAccess::configDirFor("D:cfg", "/w/"), "D:cfg");
    EXPECT_EQ(RemoteObjectAccess::configDirFor("/abs/cfg", "/w/"), "/abs/cfg");
    EXPECT_EQ(RemoteObjectAccess::configDirFor("cfg", "/w/"), "/w/cfg");
    EXPECT_EQ(RemoteObjectAccess::configDirFor("", "/w/"), "/w/systemConfig");

    JxRemoteObject probe("demo", "net", "probe");
    const std::string dir = (folder_ / "systemConfig").string();
    EXPECT_EQ(probe.systemConfigDir(), dir);
    // The global file is named by the object's name alone, so objects called probe share it across
    // domains and namespaces. The local and user files carry all three parts.
    EXPECT_EQ(RemoteObjectAccess::globalConfigPath(probe), dir + "/global/probe.json");
    EXPECT_EQ(RemoteObjectAccess::localConfigPath(probe), dir + "/local/demo_net_probe.json");
    EXPECT_EQ(RemoteObjectAccess::userConfigPath(probe), dir + "/user/demo_net_probe.json");
    EXPECT_TRUE(fs::is_directory(cfg("user")));
}

// A root given to the constructor is used from the start: its layers are read at
// construction and nothing is made under the default root in the working folder.
TEST_F(JxRemoteConfigTest, RootGivenAtConstructionLeavesTheWorkingFolderAlone)
{
    const fs::path root = folder_ / "console" / "systemConfig";
    fs::create_directories(root / "global");
    // Set explicitly so that the umask has no say: a layer folder that others may write is
    // refused, and the global file would then not be read.
    fs::permissions(folder_ / "console", fs::perms::owner_all);
    fs::permissions(root, fs::perms::owner_all);
    fs::permissions(root / "global", fs::perms::owner_all);
    writeText(root / "global/probe.json", R"({"g":1})");
    JxRemoteObject probe("demo", "net", "probe", JxString(root.string()));
    EXPECT_EQ(probe.systemConfigDir(), root.string());
    EXPECT_EQ(probe.mergedConfig().value("g").toInt(), 1);
    EXPECT_TRUE(fs::is_directory(root / "user"));
    EXPECT_FALSE(fs::exists(folder_ / "systemConfig"));
}

TEST_F(JxRemoteConfigTest, NormalizePath)
{
    // Backslashes count as slashes, blanks and line ends around the path go, and empty segments
    // vanish, so "///" is the same as the empty path.
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b/", "a/b"}, {" \t a\\b \r\n", "a/b"}, {"///", ""}, {"", ""}, {"a\\\\b", "a/b"}};
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(RemoteObjectAccess::normalizePath(in), out);
    }
}

TEST_F(JxRemoteConfigTest, MergeAndLookup)
{
    // Objects merge key by key while arrays are replaced whole: x survives, y is overwritten, z is
    // added, and [1,2] becomes [3] rather than [3,2] or [1,2,3].
    JxJsonValue merged = json(R"({"a":{"x":1,"y":2},"l":[1,2]})");
    RemoteObjectAccess::mergeValue(merged, json(R"({"a":{"y":3},"l":[3]})"));
    RemoteObjectAccess::mergeValue(merged, json(R"({"a":{"z":4}})"));
    EXPECT_EQ(compact(merged), R"({"a":{"x":1,"y":3,"z":4},"l":[3]})");

    // A scalar replaces a whole object, and null is stored as a value; it does not remove the key.
    JxJsonValue scalar = json(R"({"a":{"x":1}})");
    RemoteObjectAccess::mergeValue(scalar, json(R"({"a":5})"));
    RemoteObjectAccess::mergeValue(scalar, json(R"({"a":null})"));
    EXPECT_EQ(compact(scalar), R"({"a":null})");

    const JxJsonValue root = json(R"({"net":{"port":80,"x":"s"}})");
    JxJsonValue out;
    // The lookup normalises its path first, so a backslash works as separator and "//" means the
    // root itself. Descending into a number, as in net/port/deeper, fails.
    ASSERT_TRUE(RemoteObjectAccess::valueAtPath(root, "net\\port", out));
    EXPECT_EQ(compact(out), "80");
    ASSERT_TRUE(RemoteObjectAccess::valueAtPath(root, "//", out));
    EXPECT_EQ(compact(out), compact(root));
    EXPECT_FALSE(RemoteObjectAccess::valueAtPath(root, "net/port/deeper", out));
    EXPECT_FALSE(RemoteObjectAccess::valueAtPath(root, "net/missing", out));
}

TEST_F(JxRemoteConfigTest, LoadTakesObjectsAndMovesBrokenFilesAside)
{
    // The file starts with a UTF-8 byte order mark, which must not make it count as broken.
    writeText(cfg("global/probe.json"), "\xEF\xBB\xBF{\"g\":1}");
    // Valid JSON but not an object, so it cannot be a layer: it is moved aside and the remaining
    // layers still load.
    writeText(cfg("local/demo_net_probe.json"), "[1,2]");
    writeText(cfg("user/demo_net_probe.json"), R"({"__jxconfig__":{"touched":["a//b/",3]},"u":{"v":1}})");
    JxRemoteObject probe("demo", "net", "probe");
    EXPECT_EQ(compact(JxJsonValue(probe.mergedConfig())), R"({"g":1,"u":{"v":1}})");
    EXPECT_FALSE(fs::exists(cfg("local/demo_net_probe.json")));
    EXPECT_EQ(readText(cfg("local/demo_net_probe.json.bad")), "[1,2]");
    const auto touched = RemoteObjectAccess::touchedPaths(probe);
    // a/b comes from the metadata, normalised, and u/v from the values in the file. The 3 is not a
    // string and is dropped.
    EXPECT_EQ(touched.size(), 2u);
    EXPECT_TRUE(touched.count("a/b"));
    EXPECT_TRUE(touched.count("u/v"));
    EXPECT_EQ(compact(probe.userConfig()), R"({"u":{"v":1}})");
}

TEST_F(JxRemoteConfigTest, BrokenUserFileIsKeptAsideBeforeASave)
{
    writeText(cfg("user/demo_net_probe.json"), "{\"cut\":");
    jx::test::JxLogCapture log;
    {
        // The application is declared first so that it outlives the object, whose destruction at
        // the end of the block writes the pending change.
        JxCoreApplication app;
        JxRemoteObject probe("demo", "net", "probe");
        EXPECT_TRUE(probe.setConfigValue("k", JxJsonValue(1), false));
    }
    // The cut text was moved aside when it was loaded. Otherwise the save would have replaced the
    // only copy of it.
    EXPECT_EQ(readText(cfg("user/demo_net_probe.json.bad")), "{\"cut\":");
    EXPECT_EQ(readText(cfg("user/demo_net_probe.json")), "{\n  \"k\": 1\n}\n");
    EXPECT_TRUE(log.contains("holds no JSON object"));
}

TEST_F(JxRemoteConfigTest, FactoryOperations)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject probe("demo", "net", "probe");
    // With nothing to store or delete, both operations succeed, and no empty local file is left
    // behind.
    EXPECT_TRUE(probe.saveAsFactory());
    EXPECT_FALSE(fs::exists(cfg("local/demo_net_probe.json")));
    EXPECT_TRUE(probe.resetFactory());

    writeText(cfg("local/demo_net_probe.json"), R"({"b":2})");
    // Setting the root again, here to the default, reads the layers anew; that is how the object
    // learns of the local file just written.
    probe.setConfigRoot("");
    int changed = 0;
    jx::JxObject::connect(&probe, &JxRemoteObject::configChanged, [&](const JxJsonObject&) { ++changed; });
    ASSERT_TRUE(probe.setConfigValue("a", JxJsonValue(1), false));
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(probe.saveAsFactory());
    // The user layer is merged over the local one, so b from the file stays and a is added.
    EXPECT_EQ(readText(cfg("local/demo_net_probe.json")), "{\n  \"a\": 1,\n  \"b\": 2\n}\n");
    EXPECT_EQ(changed, 1); // the user layer still overlays the local one
    // Wait for the delayed save, so that the reset below has a user file to delete.
    ASSERT_TRUE(spinUntil(app, [&] { return !RemoteObjectAccess::isUserConfigDirty(probe); }));
    EXPECT_TRUE(fs::exists(cfg("user/demo_net_probe.json")));

    EXPECT_TRUE(probe.resetFactory());
    // Deleting the user layer removes a = 1 there, but the local layer now supplies the same
    // value. The merged configuration is unchanged, so no signal is sent.
    EXPECT_FALSE(fs::exists(cfg("user/demo_net_probe.json")));
    EXPECT_EQ(changed, 1); // a = 1 is now the factory value
    EXPECT_TRUE(RemoteObjectAccess::touchedPaths(probe).empty());
    EXPECT_EQ(compact(JxJsonValue(probe.mergedConfig())), R"({"a":1,"b":2})");
}

TEST_F(JxRemoteConfigTest, SaveAsFactoryFailsWhenTheLocalFileCannotBeWritten)
{
    JxRemoteObject probe("demo", "net", "probe");
    ASSERT_TRUE(probe.setConfigValue("a", JxJsonValue(1), false));
    fs::create_directories(cfg("local/demo_net_probe.json")); // a folder where the file goes
    EXPECT_FALSE(probe.saveAsFactory());
    EXPECT_EQ(compact(JxJsonValue(probe.mergedConfig())), R"({"a":1})");
}

// Makes a file undeletable for the life of the object: the immutable flag where the file
// system and our rights allow it (it stops root too), else a read-only folder (which
// stops everyone but root). ok() is false when neither works.
class UndeletableFile {
public:
    explicit UndeletableFile(const fs::path& file) : file_(file)
    {
        // The flags are read and set through a descriptor, for which read access is enough.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // Added to the flags already there, so that the file's other attributes stay as they
            // were; release() likewise clears only this bit.
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        // Deleting a file needs write permission on its folder, and 0500 takes that away. Root
        // ignores such permissions, so the fallback would prove nothing there.
        if (!immutable_ && ::geteuid() != 0) {
            readOnlyFolder_ = ::chmod(file.parent_path().c_str(), 0500) == 0;
        }
    }
    // Must run before the test folder is removed, as that would fail on a file still pinned.
    ~UndeletableFile() { release(); }
    // A copy would lift the protection as soon as it was destroyed, while the original still
    // claims to hold it.
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;

    bool ok() const { return immutable_ || readOnlyFolder_; }
    // May be called early and again by the destructor: each flag is cleared once handled, so the
    // second call does nothing.
    void release()
    {
        if (immutable_) {
            const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) {
                ::close(fd);
            }
            immutable_ = false;
        }
        if (readOnlyFolder_) {
            (void)::chmod(file_.parent_path().c_str(), 0700);
            readOnlyFolder_ = false;
        }
    }

private:
    fs::path file_;
    bool immutable_ = false;
    bool readOnlyFolder_ = false;
};

TEST_F(JxRemoteConfigTest, ResetFactoryFailsWhenTheUserFileCannotBeDeleted)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject probe("demo", "net", "probe");
    ASSERT_TRUE(probe.setConfigValue("a", JxJsonValue(1), false));
    // The file has to be on disk before it can be pinned, and the save runs only while the loop
    // turns.
    ASSERT_TRUE(spinUntil(app, [&] { return !RemoteObjectAccess::isUserConfigDirty(probe); }));
    const fs::path user = cfg("user/demo_net_probe.json");
    const std::string before = readText(user);
    ASSERT_EQ(before, "{\n  \"a\": 1\n}\n");
    int changed = 0;
    jx::JxObject::connect(&probe, &JxRemoteObject::configChanged, [&](const JxJsonObject&) { ++changed; });
    jx::test::JxLogCapture log;
    // Declared after the object and thus destroyed first, so the file is free again by the time
    // the object's destructor runs.
    UndeletableFile pinned(user);
    if (!pinned.ok()) {
        GTEST_SKIP() << "no way to make a file undeletable here (no immutable flag, running as root)";
    }

    // A failed delete must leave everything as it was: the file, the user and merged
    // configuration, the touched paths, and no signal. If memory were cleared first, it would
    // disagree with the file that is loaded next time.
    EXPECT_FALSE(probe.resetFactory());
    EXPECT_TRUE(log.contains("cannot delete configuration file"));
    EXPECT_EQ(readText(user), before);
    EXPECT_EQ(compact(probe.userConfig()), R"({"a":1})");
    EXPECT_EQ(compact(JxJsonValue(probe.mergedConfig())), R"({"a":1})");
    EXPECT_EQ(RemoteObjectAccess::touchedPaths(probe).count("a"), 1u);
    EXPECT_EQ(changed, 0);

    pinned.release();
    EXPECT_TRUE(probe.resetFactory());
    EXPECT_FALSE(fs::exists(user));
    EXPECT_EQ(compact(JxJsonValue(probe.mergedConfig())), "{}");
    // This time a really disappears, because no other layer holds it, so the one signal is sent.
    EXPECT_EQ(changed, 1);
}

// What a writer killed between naming its new file and the rename leaves beside the file.
TEST_F(JxRemoteConfigTest, LoadRemovesTemporariesOfDeadWriters)
{
    writeText(cfg("user/demo_net_probe.json"), R"({"u":1})");
    const fs::path dead = cfg("user/demo_net_probe.json.tmp-999999999-0123456789abcdef"); // above any pid_max
    // The name carries the writer's pid. Ours belongs to a running process, so this temporary must
    // stay, unlike the one above.
    const fs::path live = cfg("user/demo_net_probe.json.tmp-" + std::to_string(::getpid()) + "-00000000000000ff");
    writeText(dead, "{\"cut\":");
    writeText(live, "{}");
    JxRemoteObject probe("demo", "net", "probe");
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live)); // a running writer may be about to rename it
    EXPECT_EQ(compact(JxJsonValue(probe.mergedConfig())), R"({"u":1})");
    EXPECT_FALSE(fs::exists(cfg("user/demo_net_probe.json.bad")));
}

TEST_F(JxRemoteConfigTest, BurstIsWrittenOnceAfterTheDelay)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject probe("demo", "net", "probe");
    // The loop does not turn between these sets, so the delayed save cannot run yet and the check
    // for a missing file does not depend on timing.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(probe.setConfigValue("n", JxJsonValue(i), false));
    }
    EXPECT_FALSE(fs::exists(cfg("user/demo_net_probe.json"))); // nothing written per change
    EXPECT_TRUE(RemoteObjectAccess::isUserConfigDirty(probe));
    ASSERT_TRUE(spinUntil(app, [&] { return !RemoteObjectAccess::isUserConfigDirty(probe); }));
    // Only the last of the ten values reaches the file.
    EXPECT_EQ(readText(cfg("user/demo_net_probe.json")), "{\n  \"n\": 9\n}\n");
}

TEST_F(JxRemoteConfigTest, DestructionWritesAPendingChange)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    {
        // The loop never turns inside this block, so the file checked below can only come from the
        // destructor.
        JxRemoteObject probe("demo", "net", "probe");
        ASSERT_TRUE(probe.setConfigValue("trace/to_file", JxJsonValue(true), false));
    }
    EXPECT_EQ(readText(cfg("user/demo_net_probe.json")), "{\n  \"trace\": {\n    \"to_file\": true\n  }\n}\n");
}

// A write that fails keeps the change dirty; the next save writes it.
TEST_F(JxRemoteConfigTest, FailedSaveKeepsTheChangeForTheNextSave)
{
    // Two ways to make a write fail: a folder standing where the file belongs, and a file size
    // limit of 4 bytes, less than the text needs.
    const char* kinds[] = {"folder", "full"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const fs::path user = cfg("user/demo_net_probe.json");
        // The first round leaves a file with j and k, which the next object would load and so
        // start with the values it is meant to save.
        fs::remove_all(user);
        JxCoreApplication app;
        LoopWatchdog dog(app);
        JxRemoteObject probe("demo", "net", "probe");
        jx::test::JxLogCapture log;
        {
            jx::test::JxFileSizeLimit limit(std::string(kind) == "full" ? 4 : RLIM_INFINITY);
            if (std::string(kind) == "folder") {
                fs::create_directories(user);
            }
            ASSERT_TRUE(probe.setConfigValue("k", JxJsonValue("value"), false));
            settle(app, 250); // the save has run and failed by now
            EXPECT_TRUE(RemoteObjectAccess::isUserConfigDirty(probe));
        }
        ASSERT_TRUE(spinUntil(app, [&] { return log.contains("cannot write configuration file"); }));
        // Clears the folder that blocked the write. The size limit has already ended with its
        // block, so the next save can succeed in both rounds.
        fs::remove_all(user);
        // Only j is set here. That k reaches the file as well shows that the failed save kept it.
        ASSERT_TRUE(probe.setConfigValue("j", JxJsonValue(2), false));
        ASSERT_TRUE(spinUntil(app, [&] { return !RemoteObjectAccess::isUserConfigDirty(probe); }));
        EXPECT_EQ(readText(user), "{\n  \"j\": 2,\n  \"k\": \"value\"\n}\n");
    }
}

TEST_F(JxRemoteConfigTest, DiffAgainstBase)
{
    struct Case {
        const char* received;
        const char* base;
        // Paths the sender set on purpose. A value there is kept even if it equals the base, and a
        // touched parent covers its children: n keeps both x and y.
        std::vector<JxString> touched;
        const char* out; // null: contributes nothing
    };
    // Equal values drop out and 1.0 equals 1. Lists are compared and kept whole, so [1,2] against
    // [1,3] yields [1,2]. A base that is no object, such as 5, lets the received object through
    // complete.
    const Case cases[] = {
        {R"({"a":1,"b":2})", R"({"a":1,"b":3})", {}, R"({"b":2})"},
        {R"({"a":1})", R"({"a":1})", {}, nullptr},
        {R"({"a":1})", R"({"a":1})", {"a"}, R"({"a":1})"},
        {R"({"l":[1,2]})", R"({"l":[1,3]})", {}, R"({"l":[1,2]})"},
        {R"({"l":[1,2]})", R"({"l":[1,2]})", {}, nullptr},
        {R"({"n":{"x":1,"y":2}})", R"({"n":{"x":1,"y":2}})", {"n"}, R"({"n":{"x":1,"y":2}})"},
        {R"({"a":1.0})", R"({"a":1})", {}, nullptr},
        {R"({"a":{"b":1}})", R"(5)", {}, R"({"a":{"b":1}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        JxRemoteObject::TouchedSet set;
        for (const auto& p : c.touched) {
            set[p] = true;
        }
        JxJsonValue out;
        const bool got = RemoteObjectAccess::diffAgainstBase(json(c.received), json(c.base), out, &set, JxString());
        EXPECT_EQ(got, c.out != nullptr);
        if (c.out != nullptr) {
            EXPECT_EQ(compact(out), c.out);
        }
    }
}

TEST_F(JxRemoteConfigTest, LeafPathsAndMetadata)
{
    JxRemoteObject::TouchedSet set;
    // Metadata is skipped and an empty object has no leaf, which leaves two paths: a/b, since a
    // list counts as one leaf, and d, since null is a value.
    RemoteObjectAccess::collectLeafPaths(json(R"({"__jxconfig__":{"touched":["z"]},"a":{"b":[1],"c":{}},"d":null})"),
                                         JxString(), set);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.count("a/b") && set.count("d"));

    JxJsonValue received = json(R"({"__jxconfig__":{"touched":["/a//b/",7,"x"],"v":2},"k":1})");
    JxRemoteObject::TouchedSet taken;
    RemoteObjectAccess::takeConfigMeta(received, &taken);
    // The metadata is taken out of the received value, so it never ends up among the settings.
    // Paths are normalised on the way, and the 7 is dropped because it is not a string.
    EXPECT_EQ(compact(received), R"({"k":1})");
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_TRUE(taken.count("a/b") && taken.count("x"));

    JxRemoteObject probe("demo", "net", "probe");
    ASSERT_TRUE(probe.setConfigValue("net/port", JxJsonValue(8080), false));
    ASSERT_TRUE(probe.setConfigValue("net/host", JxJsonValue("a"), false));
    // "seen": how many of each writer's sets the configuration holds, this one's two here.
    char writer[17];
    // 16 hex digits, padded with zeros, and the terminator fill the 17 bytes.
    std::snprintf(writer, sizeof writer, "%016llx", static_cast<unsigned long long>(probe.senderId()));
    EXPECT_EQ(compact(RemoteObjectAccess::publishableConfigText(probe)),
              R"({"__jxconfig__":{"seen":{")" + std::string(writer) +
                  R"(":2},"touched":["net/host","net/port"],"v":1},"net":{"host":"a","port":8080}})");
}

// Two objects of one name in one process share as two processes would.
TEST_F(JxRemoteConfigTest, ChangeReachesAnotherObjectOfTheName)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject a(kDomain, "ns", "probe");
    JxRemoteObject b(kDomain, "ns", "probe");
    std::vector<std::uint64_t> senders;
    int ownReceipts = 0;
    jx::JxObject::connect(&b, &JxRemoteObject::remoteConfigReceived,
                          [&](std::uint64_t s, const JxJsonObject&) { senders.push_back(s); });
    jx::JxObject::connect(&a, &JxRemoteObject::remoteConfigReceived,
                          [&](std::uint64_t, const JxJsonObject&) { ++ownReceipts; });
    // Lets the receipts caused by creating the two objects arrive, so that clearing the records
    // leaves only what the set below causes.
    settle(app, 50);
    senders.clear();
    ownReceipts = 0;
    ASSERT_TRUE(a.setConfigValue("trace/to_file", JxJsonValue(true), true));
    ASSERT_TRUE(spinUntil(app, [&] { return !senders.empty(); }));
    EXPECT_EQ(senders.back(), a.senderId());
    EXPECT_EQ(compact(b.userConfig()), R"({"trace":{"to_file":true}})");
    EXPECT_TRUE(b.configValue("trace/to_file", false));
    settle(app, 50);
    EXPECT_EQ(ownReceipts, 0); // an object never applies what it published, nor echoes
}

// A set that would make the text pass what the channel carries is refused, naming the
// limit, and changes nothing; with sharing off nothing is refused, and once it is on
// again only the sets that shrink such a configuration pass.
TEST_F(JxRemoteConfigTest, TooLargeConfigurationIsRefusedAtSet)
{
    JxRemoteObject probe("demo", "net", "probe");
    jx::test::JxLogCapture log;
    // 4100 characters exceed the limit of 4084 on their own, before key and metadata are added.
    EXPECT_FALSE(probe.setConfigValue("big", JxJsonValue(JxString(std::string(4100, 'x'))), true));
    EXPECT_TRUE(log.contains("not set at big"));
    EXPECT_TRUE(log.contains("the channel carries 4084"));
    EXPECT_EQ(compact(probe.userConfig()), "{}");
    // The refused set leaves no touched path either; one left behind would mark a value that does
    // not exist.
    EXPECT_TRUE(RemoteObjectAccess::touchedPaths(probe).empty());

    probe.setRemoteConfigEnabled(false);
    ASSERT_TRUE(probe.setConfigValue("big", JxJsonValue(JxString(std::string(4100, 'x'))), true));
    log.clear();
    probe.setRemoteConfigEnabled(true);
    EXPECT_FALSE(probe.setConfigValue("more", JxJsonValue(1), true)); // it grows the text
    // Allowed although the configuration was too large before: refusing sets that shrink it would
    // leave no way back below the limit. After it, the set refused above goes through.
    EXPECT_TRUE(probe.setConfigValue("big", JxJsonValue(JxString("small")), true)); // it shrinks it
    EXPECT_TRUE(probe.setConfigValue("more", JxJsonValue(1), true));
}

// The payload is the sender id and the text with its length: 4084 bytes of text fit, and
// a set to 4085 is refused.
TEST_F(JxRemoteConfigTest, ChannelCarriesTextsUpTo4084Bytes)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    ConfigChannelTap tap;
    std::vector<JxString>& texts = tap.texts;
    JxRemoteObject probe(kDomain, "ns", "probe");
    ASSERT_TRUE(spinUntil(app, [&] { return texts.size() == 1; }));
    ASSERT_TRUE(probe.setConfigValue("big", JxJsonValue(JxString()), false));
    ASSERT_TRUE(probe.setConfigValue("big", JxJsonValue(JxString("x")), false)); // the set counts settled
    // Length of the text with an empty value: the current text less its single x. Adding size -
    // bare characters then hits the wanted size exactly, because the set count in the metadata
    // keeps one digit.
    const std::size_t bare = RemoteObjectAccess::publishableConfigText(probe).size() - 1;
    // The order matters: 4085 is tried while the 4084 byte text is in place, so the size checked
    // after the refusal shows that the old value still stands.
    for (const std::size_t size : {std::size_t{4084}, std::size_t{4085}}) {
        SCOPED_TRACE(size);
        texts.clear();
        jx::test::JxLogCapture log;
        const bool set = probe.setConfigValue("big", JxJsonValue(JxString(std::string(size - bare, 'x'))), true);
        if (size == 4084) {
            ASSERT_TRUE(set);
            ASSERT_EQ(RemoteObjectAccess::publishableConfigText(probe).size(), size);
            ASSERT_TRUE(spinUntil(app, [&] { return !texts.empty(); }));
            EXPECT_EQ(texts.back().size(), size);
            EXPECT_FALSE(log.contains("not shared"));
        } else {
            EXPECT_FALSE(set);
            EXPECT_EQ(RemoteObjectAccess::publishableConfigText(probe).size(), 4084u);
            settle(app, 50);
            EXPECT_TRUE(texts.empty());
            EXPECT_TRUE(log.contains("4085 bytes"));
        }
    }
}

// Two writers of one user file, one of them with a configuration past what the channel
// carries (so the other never sees its keys): each save takes in what the other wrote,
// and the file holds every key of both and every later value.
TEST_F(JxRemoteConfigTest, SaveKeepsWhatAnotherWriterOfTheFileWrote)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject a(kDomain, "ns", "probe");
    JxRemoteObject b(kDomain, "ns", "probe");
    ASSERT_TRUE(a.setConfigValue("shared/x", JxJsonValue(1), true));
    ASSERT_TRUE(spinUntil(app, [&] { return compact(b.userConfig()) == R"({"shared":{"x":1}})"; }));
    // Both save now, so neither has a change of its own pending and the file, a and b agree on
    // shared/x = 1.
    ASSERT_TRUE(a.saveUserConfig(1));
    ASSERT_TRUE(b.saveUserConfig(1));

    b.setRemoteConfigEnabled(false); // from here on a hears nothing of b
    // Each entry takes at least 50 bytes: 40 of value, 6 or more for the quoted key, and 4 of
    // punctuation. A hundred of them come to 5000 or more, past the 4084 the channel carries.
    constexpr int kKeys = 100;
    for (int i = 0; i < kKeys; ++i) {
        ASSERT_TRUE(b.setConfigValue("b/key" + std::to_string(i), JxJsonValue(JxString(std::string(40, 'v'))), false));
    }
    ASSERT_GT(RemoteObjectAccess::publishableConfigText(b).size(), JxRemoteObject::kMaxConfigTextBytes);
    ASSERT_TRUE(b.setConfigValue("shared/x", JxJsonValue(2), false));
    ASSERT_TRUE(b.saveUserConfig(1));
    ASSERT_TRUE(a.setConfigValue("a/own", JxJsonValue(true), false));
    ASSERT_TRUE(a.saveUserConfig(1)); // a never saw b's keys nor its shared/x = 2

    const JxJsonValue saved = json(readText(cfg("user/cfgdom_ns_probe.json")));
    JxJsonValue v;
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_TRUE(RemoteObjectAccess::valueAtPath(saved, "b/key" + std::to_string(i), v)) << i;
    }
    ASSERT_TRUE(RemoteObjectAccess::valueAtPath(saved, "shared/x", v));
    // a still held shared/x = 1 from before, but had not set it since its last save, so b's newer
    // 2 in the file wins over it.
    EXPECT_EQ(v.toLongLong(), 2);
    ASSERT_TRUE(RemoteObjectAccess::valueAtPath(saved, "a/own", v));
    EXPECT_TRUE(v.toBool());
    // a's view took them in with the save, so its next save cannot drop them either.
    EXPECT_TRUE(RemoteObjectAccess::valueAtPath(a.userConfig(), "b/key99", v));

    // A later set of a's own wins over the file's older value.
    ASSERT_TRUE(a.setConfigValue("shared/x", JxJsonValue(3), false));
    ASSERT_TRUE(a.saveUserConfig(1));
    ASSERT_TRUE(RemoteObjectAccess::valueAtPath(json(readText(cfg("user/cfgdom_ns_probe.json"))), "shared/x", v));
    EXPECT_EQ(v.toLongLong(), 3);
}

TEST_F(JxRemoteConfigTest, UnreadableReceiptChangesNothing)
{
    JxRemoteObject probe("demo", "net", "probe");
    jx::test::JxLogCapture log;
    // Two unusable texts of different kinds: one does not parse, the other parses but is no
    // object.
    RemoteObjectAccess::onRemoteConfig(probe, 42, "{broken");
    RemoteObjectAccess::onRemoteConfig(probe, 42, "[1]");
    EXPECT_EQ(compact(probe.userConfig()), "{}");
    int lines = 0;
    for (const auto& l : log.lines()) {
        lines += l.find("from sender 42") != std::string::npos;
    }
    // Two bad texts, one line: a second one from the same sender is not reported again.
    EXPECT_EQ(lines, 1);
}

TEST_F(JxRemoteConfigTest, BoundValuesReadConvertAndPublishDefaults)
{
    // Text, a number and a fraction stand in for booleans: "false" and 0 read as false, 2.5 as
    // true. The number 3 is not turned into text, so n gets its default.
    writeText(cfg("user/cfgdom_ns_probe.json"), R"({"s":"false","z":0,"h":2.5,"t":"text","n":3})");
    JxRemoteObject probe(kDomain, "ns", "probe");
    // Where the file decides, the variables start with the opposite of the expected value, so a
    // binding that wrote nothing would be noticed.
    bool s = true, z = true, h = false, missing = false;
    JxString t, n;
    int hooks = 0;
    probe.bindConfigValue("s", s, true, [&](const bool&) { ++hooks; });
    probe.bindConfigValue("z", z, true);
    probe.bindConfigValue("h", h, false);
    probe.bindConfigValue("trace/to_console", missing, true);
    probe.bindConfigValue("t", t, "d");
    probe.bindConfigValue("n", n, "d");
    EXPECT_FALSE(s);
    EXPECT_FALSE(z);
    EXPECT_TRUE(h);
    EXPECT_TRUE(missing);
    EXPECT_EQ(t, "text");
    EXPECT_EQ(n, "d");
    // Binding writes the variable directly without running the hook, although s changed from true
    // to false.
    EXPECT_EQ(hooks, 0);
    // The path had no value in the file, so its default became part of the configuration that is
    // shared.
    EXPECT_NE(compact(RemoteObjectAccess::publishableConfigText(probe)).find(R"("trace":{"to_console":true})"),
              std::string::npos);
}

TEST_F(JxRemoteConfigTest, ReloadersRunHooksAfterTheMutex)
{
    JxRemoteObject probe(kDomain, "ns", "probe");
    bool a = false, b = false;
    std::vector<bool> seen;
    auto hook = [&](const bool& v) {
        // The hook reads the configuration back, which it could not rely on if hooks ran with the
        // mutex held. For a false value the check passes trivially.
        EXPECT_TRUE(probe.configValue("a", false) || !v); // the mutex is free here
        seen.push_back(v);
    };
    probe.bindConfigValue("a", a, false, hook);
    probe.bindConfigValue("b", b, false, hook);
    // Changes the file behind the object's back, so both values flip in a single reload and each
    // binding's hook must run once.
    writeText(cfg("user/cfgdom_ns_probe.json"), R"({"a":true,"b":true})");
    ASSERT_TRUE(probe.reloadConfig());
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_TRUE(a && b);
}

TEST_F(JxRemoteConfigTest, FourBindingsPublishFourTimes)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    ConfigChannelTap tap;
    std::vector<JxString>& texts = tap.texts;
    JxRemoteObject probe(kDomain, "ns", "probe");
    // The object publishes once when it is created; this text is the first of the count below.
    ASSERT_TRUE(spinUntil(app, [&] { return texts.size() == 1; }));
    bool v[4] = {};
    for (int i = 0; i < 4; ++i) {
        probe.bindConfigValue("p" + std::to_string(i), v[i], true);
        // One text from creation and one for each binding so far: 2 after the first, 5 after the
        // fourth. Waiting inside the loop ties each text to its binding.
        ASSERT_TRUE(spinUntil(app, [&] { return texts.size() == static_cast<std::size_t>(i) + 2; }));
        EXPECT_NE(compact(texts.back()).find("\"p" + std::to_string(i) + "\":true"), std::string::npos);
    }
}

TEST_F(JxRemoteConfigTest, PeerValueIsAppliedOnce)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::ipc::ObjectAddress address{kDomain, "ns/probe"};
    // Single values travel on a channel named after their path, separate from the one for whole
    // configurations.
    jx::ipc::Signal<std::uint64_t, JxString> perPath(&address, "__cfg__|trace/to_file");
    ASSERT_TRUE(perPath.publish(7, "true")); // before the binding: never delivered
    JxRemoteObject probe(kDomain, "ns", "probe");
    bool toFile = false;
    int hooks = 0;
    std::vector<std::pair<std::uint64_t, JxString>> got;
    jx::JxObject::connect(&probe, &JxRemoteObject::remoteConfigValueReceived,
                          [&](std::uint64_t s, const JxString& p) { got.emplace_back(s, p); });
    probe.bindConfigValue("trace/to_file", toFile, false, [&](const bool&) { ++hooks; });
    settle(app, 50);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(toFile);

    // Carries the object's own sender id, so it must be ignored; otherwise an object would take
    // its own publications for a peer's.
    ASSERT_TRUE(perPath.publish(probe.senderId(), "true")); // its own id: ignored
    settle(app, 50);
    EXPECT_FALSE(toFile);

    ASSERT_TRUE(perPath.publish(99, "true"));
    ASSERT_TRUE(spinUntil(app, [&] { return !got.empty(); }));
    EXPECT_TRUE(toFile);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(got[0], (std::pair<std::uint64_t, JxString>{99, "trace/to_file"}));
    EXPECT_EQ(compact(probe.userConfig()), R"({"trace":{"to_file":true}})");

    // Comes from another sender but changes nothing, so neither the hook nor the signal may fire
    // again.
    ASSERT_TRUE(perPath.publish(100, "true")); // the same value again
    settle(app, 50);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(got.size(), 1u);
}

// A working folder shared with another local user: a layer folder or file that is not
// ours (or root's), or that others may write, is refused with a warning, neither read nor
// written into, so nobody can feed us their settings or move ours; a sticky folder (as
// /tmp) is fine. Changing owners needs root, so those rows run only as root.
TEST_F(JxRemoteConfigTest, LayersThatAnotherUserMadeOrCanWriteAreRefused)
{
    constexpr uid_t kOther = 65534;
    // The three flags say what must still work: reading the global value, reading the user value,
    // and saving the user file.
    struct Case {
        const char* name;
        const char* path;   // under the working folder
        bool chownToOther;  // else chmod
        mode_t mode;
        bool globalRead, userRead, userWritten;
    } cases[] = {
        {"AllOurs", "", false, 0700, true, true, true},
        {"StickyWorkingFolderOpenToAll", "", false, 01777, true, true, true},
        {"WorkingFolderOpenToOthers", "", false, 0777, false, false, false},
        {"WorkingFolderOfAnotherUser", "", true, 0, false, false, false},
        {"RootFolderOfAnotherUser", "systemConfig", true, 0, false, false, false},
        {"GlobalFolderOpenToOthers", "systemConfig/global", false, 0777, false, true, true},
        {"GlobalFileOfAnotherUser", "systemConfig/global/probe.json", true, 0, false, true, true},
        {"UserFileWritableByOthers", "systemConfig/user/demo_net_probe.json", false, 0646, true, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.chownToOther && ::geteuid() != 0) {
            continue; // making a file of another user needs root
        }
        const fs::path work = folder_ / ("work" + std::to_string(n++));
        writeText(work / "systemConfig/global/probe.json", R"({"g":1})");
        writeText(work / "systemConfig/user/demo_net_probe.json", R"({"u":1})");
        // An empty path means the working folder itself. A fault there blocks all layers, one in
        // the global folder or file blocks only that layer.
        const fs::path target = *c.path != '\0' ? work / c.path : work;
        if (c.chownToOther) {
            ASSERT_EQ(::chown(target.c_str(), kOther, kOther), 0);
        } else {
            // The user file with mode 0646 is not read, yet saving succeeds, because the folder
            // around it is still ours and the file can be replaced.
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        }
        jx::test::JxLogCapture log;
        JxRemoteObject probe("demo", "net", "probe");
        // The object starts on the default root; switching to the prepared one makes it check and
        // read those layers.
        probe.setConfigRoot(JxString((work / "systemConfig").string()));
        const JxJsonObject merged = probe.mergedConfig();
        EXPECT_EQ(merged.contains("g"), c.globalRead);
        EXPECT_EQ(merged.contains("u"), c.userRead);
        // Setting works in memory even where the folder is refused; only the save after it reports
        // the refusal.
        EXPECT_TRUE(probe.setConfigValue("k", JxJsonValue(2), false));
        EXPECT_EQ(probe.saveUserConfig(1), c.userWritten);
        const std::string user = readText(work / "systemConfig/user/demo_net_probe.json");
        EXPECT_EQ(user.find("\"k\"") != std::string::npos, c.userWritten) << user;
        const bool refused = !c.globalRead || !c.userRead || !c.userWritten;
        // The warning must name the very folder or file that was altered, not just some part of
        // the path.
        EXPECT_EQ(log.contains(target.string() + " is refused: it is "), refused);
        if (refused) {
            EXPECT_TRUE(log.contains("that nobody else can write"));
            EXPECT_EQ(log.contains(" or root that"), ::geteuid() != 0); // root is named once
        }
        (void)::chmod(work.c_str(), 0700); // let the folder's removal in
    }
}

// Folders the object makes for its layers are its owner's alone.
TEST_F(JxRemoteConfigTest, LayerFoldersAreMadePrivate)
{
    JxRemoteObject probe("demo", "net", "probe");
    // Nothing of this path exists yet, so each level below the test folder, made included, is
    // created by the object.
    probe.setConfigRoot(JxString((folder_ / "made" / "systemConfig").string()));
    for (const char* folder : {"made", "made/systemConfig", "made/systemConfig/global", "made/systemConfig/local",
                               "made/systemConfig/user"}) {
        SCOPED_TRACE(folder);
        struct stat st {};
        ASSERT_EQ(::stat((folder_ / folder).c_str(), &st), 0);
        // The mask keeps the special bits as well as the permissions, so the mode must be exactly
        // 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}
