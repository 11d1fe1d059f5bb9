#include "core/fs/JxSettings.h"

#include "core/fs/JxDir.h"
#include "core/fs/JxFilesTestSupport.h"
#include "core/platform/JxDirPlatform.h"
#include "core/types/JxJsonObject.h"
#include "core/fs/JxFileQueries.h"
#include "support/JxFileSizeLimit.h"
#include "support/JxTestChild.h"
#include "support/JxTestWatchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

namespace jx {

// The full key and the folder name alone, which the file shows only after a save.
struct JxSettingsTestAccess {
    static std::string fullKey(const JxSettings& settings, const std::string& key) { return settings.fullKey_(key); }
    static std::string sanitizeName(const std::string& name) { return JxSettings::sanitizeName_(name); }
};

} // namespace jx

using jx::JxAny;
using jx::JxSettings;
using jx::JxString;
using jx::test::TestWatchdog;

namespace {

// The names in a folder, sorted.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class JxSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own application folder.
        app_ = "App" + std::to_string(++counter_) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string configFile() const { return jx::test::sandboxRoot() + "/config/Org/" + app_ + "/settings.json"; }
    std::string app_;
    static inline int counter_ = 0;
};

TEST_F(JxSettingsTest, FreshStoreGivesDefaultsAndWritesNothing)
{
    {
        JxSettings s("Org", app_);
        EXPECT_EQ(s.fileName(), configFile());
        EXPECT_EQ(s.value("missing", JxAny(JxString("def"))).toString(), "def");
    }
    EXPECT_EQ(::access(configFile().c_str(), F_OK), -1);
}

TEST_F(JxSettingsTest, SlashKeysBecomeNestedObjects)
{
    {
        JxSettings s("Org", app_);
        s.beginGroup(" login ");
        EXPECT_TRUE(s.setValue("baseUrl", JxAny(JxString("https://x"))));
        EXPECT_TRUE(s.setValue("lastEmail", JxAny(JxString("a@b"))));
        s.endGroup();
        EXPECT_TRUE(s.setValue("n", JxAny(1)));
        EXPECT_TRUE(s.setValue("x\\y", JxAny(true)));
    }
    EXPECT_EQ(jx::test::readFile(configFile()),
              "{\"login\": {\"baseUrl\": \"https://x\",\"lastEmail\": \"a@b\"},\"n\": 1,\"x\": {\"y\": true}}");
    JxSettings again("Org", app_);
    EXPECT_EQ(again.value("login/baseUrl").toString(), "https://x");
    EXPECT_TRUE(again.value("x/y").toBool());
    const JxAny n = again.value("n");
    EXPECT_EQ(n.typeName(), jx::detail::typeName<double>());
    EXPECT_EQ(n.toDouble(), 1.0);
}

// A key set is the key read, also after a reopen: every spelling of a slash path names
// the member the file holds, and what the file could not give back under the key's own
// name is refused when set, with the reason, while everything else is kept.
TEST_F(JxSettingsTest, KeysThatWouldNotReadBackAreRefusedWhenSet)
{
    jx::JxJsonObject member;
    member["x"] = jx::JxJsonValue(1);
    jx::JxJsonArray holdingAnObject;
    holdingAnObject.push_back(jx::JxJsonValue(member));
    const struct {
        const char* name;
        std::string key;
        JxAny value;
        const char* refusal; // null: stored
        std::vector<std::string> alsoReadAs;
    } cases[] = {
        {"Plain", "a", JxAny(JxString("x")), nullptr, {}},
        {"UnderAValue", "a/b", JxAny(JxString("y")), "\"a\" holds a value, and a key cannot be a value and a group", {}},
        {"DeepUnderAValue", "a/b/c", JxAny(1), "\"a\" holds a value", {}},
        {"InAGroup", "g/x", JxAny(1), nullptr, {"g//x", "g\\x", "/g/x/"}},
        {"TheGroupItself", "g", JxAny(2), "it is the group of \"g/x\", and a key cannot be a value and a group", {}},
        {"TrailingSlash", "k/", JxAny(JxString("t")), nullptr, {"k"}},
        {"DoubledSlash", "d//b", JxAny(JxString("db")), nullptr, {"d/b"}},
        {"Backslashes", "C:\\dir\\name", JxAny(JxString("path")), nullptr, {"C:/dir/name"}},
        {"OnlySeparators", "//", JxAny(1), "the key has no name between its separators", {}},
        {"Object", "ob", JxAny(member), "an object would read back only as one key per member", {}},
        {"EmptyObject", "eo", JxAny(jx::JxJsonObject()), "an empty object would not be kept", {}},
        {"ArrayHoldingAnObject", "arr", JxAny(holdingAnObject), nullptr, {}},
        {"ReplacedValue", "a", JxAny(JxString("x2")), nullptr, {}},
    };
    {
        JxSettings s("Org", app_);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            jx::test::clearLog();
            EXPECT_EQ(s.setValue(c.key, c.value), c.refusal == nullptr);
            if (c.refusal) {
                EXPECT_TRUE(jx::test::logged("Not storing settings key ")) << c.name;
                EXPECT_TRUE(jx::test::logged(c.refusal)) << c.name;
            } else {
                EXPECT_TRUE(jx::test::loggedLines().empty());
            }
        }
        ASSERT_TRUE(s.sync());
    }
    jx::test::clearLog();
    JxSettings again("Org", app_);
    EXPECT_TRUE(jx::test::loggedLines().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refusal) {
            if (std::string(c.name) != "TheGroupItself") {
                EXPECT_TRUE(again.value(c.key).isEmpty());
            }
            continue;
        }
        if (std::string(c.name) == "Plain")
            continue; // replaced below
        const JxAny read = again.value(c.key);
        ASSERT_FALSE(read.isEmpty());
        EXPECT_TRUE(jx::JxJsonValue::fromAny(read).equals(jx::JxJsonValue::fromAny(c.value)));
        for (const std::string& other : c.alsoReadAs)
            EXPECT_TRUE(jx::JxJsonValue::fromAny(again.value(other)).equals(jx::JxJsonValue::fromAny(c.value)))
                << other;
    }
    EXPECT_EQ(again.value("a").toString(), "x2");
    EXPECT_EQ(again.value("g/x").toDouble(), 1.0);
    EXPECT_TRUE(again.value("a/b").isEmpty());
    EXPECT_EQ(jx::test::readFile(configFile()),
              "{\"C:\": {\"dir\": {\"name\": \"path\"}},\"a\": \"x2\",\"arr\": [{\"x\": 1}],\"d\": {\"b\": \"db\"},"
              "\"g\": {\"x\": 1},\"k\": \"t\"}");
}

TEST_F(JxSettingsTest, GroupsAndKeys)
{
    JxSettings s("Org", app_);
    s.beginGroup("a");
    s.pushGroup(" \t");
    s.beginGroup("b/c");
    EXPECT_EQ(s.group(), "a/b/c");
    EXPECT_EQ(jx::JxSettingsTestAccess::fullKey(s, " k "), "a/b/c/k");
    EXPECT_EQ(jx::JxSettingsTestAccess::fullKey(s, " "), "a/b/c");
    s.endGroup();
    s.endGroup();
    s.endGroup();
    EXPECT_EQ(jx::JxSettingsTestAccess::fullKey(s, "k"), "k");
    EXPECT_TRUE(s.setValue("", JxAny(1)));
    EXPECT_FALSE(s.isDirty());
    EXPECT_EQ(jx::JxSettingsTestAccess::sanitizeName(" A/B\\C "), "A_B_C");
}

// A name part is one folder under the config folder: "." and ".." are mapped like the
// separators, a blank name takes the default, and no save lands anywhere else.
TEST_F(JxSettingsTest, NamesStayInsideTheConfigFolder)
{
    const std::string config = jx::test::sandboxRoot() + "/config/";
    const std::vector<std::string> besideConfig = entries(jx::test::sandboxRoot());
    const struct {
        std::string organisation;
        std::string application;
        std::string folder;
    } cases[] = {
        {"..", "..", "__/__"},
        {".", ".", "_/_"},
        {" .. ", "." + app_, "__/." + app_},
        {"...", "a..b", ".../a..b"},
        {"../..", "..\\x", ".._../.._x"},
        {" ", "", "JxCore/Application"},
        {std::string("n\0ul", 4), "app", "n_ul/app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        {
            JxSettings s(c.organisation, c.application);
            EXPECT_EQ(s.fileName(), config + c.folder + "/settings.json");
            EXPECT_TRUE(s.setValue("k", JxAny(1)));
            ASSERT_TRUE(s.sync());
        }
        EXPECT_EQ(JxSettings(c.organisation, c.application).value("k").toDouble(), 1.0);
    }
    // Nothing was written beside the config folder or in it directly.
    EXPECT_EQ(entries(jx::test::sandboxRoot()), besideConfig);
    EXPECT_NE(::access((config + "settings.json").c_str(), F_OK), 0);
}

// "k/k/.../k" of n components.
std::string keyOf(int components)
{
    std::string key = "k";
    for (int i = 1; i < components; ++i)
        key += "/k";
    return key;
}

// An array holding an array ... depth levels in all, around one number.
JxAny nestedArrays(int depth)
{
    jx::JxJsonArray inner;
    inner.push_back(jx::JxJsonValue(1));
    for (int level = 1; level < depth; ++level) {
        jx::JxJsonArray outer;
        outer.push_back(jx::JxJsonValue(inner));
        inner = std::move(outer);
    }
    return JxAny(inner);
}

// A settings file nests at most JxJsonDocument::maxDepth (128) levels: the root, an
// object per key component but the last, then the value. What would nest deeper is
// refused when it is set, so no save writes a file the next start must set aside.
TEST_F(JxSettingsTest, KeysAndValuesTooDeepForTheFileAreRefusedWhenSet)
{
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("keep", JxAny(JxString("kept"))));
        EXPECT_TRUE(s.setValue("login/baseUrl", JxAny(JxString("https://x"))));
        ASSERT_TRUE(s.sync());
    }
    const struct {
        const char* name;
        std::string group;
        std::string key;
        JxAny value;
        bool stored;
    } cases[] = {
        {"Key129", "", keyOf(129), JxAny(JxString("v")), false},
        {"Key128", "", keyOf(128), JxAny(JxString("v")), true},
        {"Key128InAGroup", "g", keyOf(128), JxAny(JxString("v")), false},
        {"Value200Deep", "", "deep", nestedArrays(200), false},
        {"Value128Deep", "", "deep", nestedArrays(128), false},
        {"Value127Deep", "", "deep", nestedArrays(127), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jx::test::clearLog();
        {
            JxSettings s("Org", app_);
            s.beginGroup(c.group);
            EXPECT_EQ(s.setValue(c.key, c.value), c.stored);
            EXPECT_EQ(s.isDirty(), c.stored);
            EXPECT_EQ(s.value(c.key).isEmpty(), !c.stored);
            EXPECT_EQ(jx::test::logged("Not storing settings key "), !c.stored);
            if (!c.stored) {
                EXPECT_TRUE(jx::test::logged("nest deeper than the 128 levels a settings file can hold"));
            }
            EXPECT_TRUE(s.sync());
        }
        jx::test::clearLog();
        JxSettings again("Org", app_);
        EXPECT_TRUE(jx::test::loggedLines().empty());
        EXPECT_EQ(again.value("keep").toString(), "kept");
        EXPECT_EQ(again.value("login/baseUrl").toString(), "https://x");
        again.beginGroup(c.group);
        EXPECT_EQ(again.value(c.key).isEmpty(), !c.stored);
    }
    EXPECT_NE(::access((configFile() + ".bad").c_str(), F_OK), 0);
}

// A hand-made file may hold a member name with slashes: read, it is a key of as many
// components, which written back would nest deeper than the parser reads. The save is
// refused and the file stays as it was.
TEST_F(JxSettingsTest, SaveThatWouldNotReadBackKeepsTheFile)
{
    {
        JxSettings first("Org", app_);
    }
    const std::string text = "{\"" + keyOf(129) + "\": 1,\"other\": \"kept\"}";
    ASSERT_TRUE(jx::test::writeFile(configFile(), text));
    {
        JxSettings s("Org", app_);
        EXPECT_EQ(s.value("other").toString(), "kept");
        EXPECT_TRUE(s.setValue("added", JxAny(1.0)));
        jx::test::clearLog();
        EXPECT_FALSE(s.sync());
        EXPECT_TRUE(s.isDirty());
        EXPECT_TRUE(jx::test::logged("Not saving " + configFile() + ": the new text would not read back ("
                                     "Maximum JSON nesting depth exceeded"));
    }
    EXPECT_EQ(jx::test::readFile(configFile()), text);
    JxSettings again("Org", app_);
    EXPECT_EQ(again.value("other").toString(), "kept");
}

TEST_F(JxSettingsTest, OrganisationWithSlashIsOneFolder)
{
    JxSettings s("A/B", app_);
    EXPECT_EQ(s.fileName(), jx::test::sandboxRoot() + "/config/A_B/" + app_ + "/settings.json");
}

// A bad file gives an empty store with a warning and is kept whole as ".bad" (replacing
// an older one) before the next save writes the store.
TEST_F(JxSettingsTest, CorruptOrNonObjectFilesAreSetAsideWithAWarning)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"Truncated", "{\"keep\": \"me\", \"cut\": [1, 2"},
        {"BinaryJunk", std::string("\x00\xff\xfe\x01junk\x80", 9)},
        {"Empty", ""},
        {"Array", "[1,2]"},
        {"Number", "42"},
        {"NotJson", "{not json"},
    };
    const std::string bad = configFile() + ".bad";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            JxSettings first("Org", app_);
        }
        ASSERT_TRUE(jx::test::writeFile(configFile(), c.text));
        jx::test::clearLog();
        {
            JxSettings s("Org", app_);
            EXPECT_TRUE(s.value("a").isEmpty());
            EXPECT_TRUE(jx::test::logged("Ignoring settings file " + configFile())) << c.name;
            EXPECT_TRUE(jx::test::logged("moved it to " + bad)) << c.name;
            EXPECT_EQ(jx::test::readFile(bad), c.text);
            EXPECT_NE(::access(configFile().c_str(), F_OK), 0);
            EXPECT_TRUE(s.setValue("k", JxAny(JxString("v"))));
        }
        EXPECT_EQ(jx::test::readFile(configFile()), "{\"k\": \"v\"}");
        EXPECT_EQ(jx::test::readFile(bad), c.text);
    }
    // A good file loads without a word and leaves the ".bad" alone.
    jx::test::clearLog();
    JxSettings good("Org", app_);
    EXPECT_EQ(good.value("k").toString(), "v");
    EXPECT_TRUE(jx::test::loggedLines().empty());
    EXPECT_EQ(jx::test::readFile(bad), "{not json");
}

// A settings.json that is no plain file, or is far too large, used to block the
// constructor (a FIFO), read without end (/dev/zero) or be read whole (2 GiB). It is
// refused unread with a warning, stays where it is, and is never saved over.
TEST_F(JxSettingsTest, FileThatIsNoPlainFileOrTooLargeIsRefusedUnreadAndLeftInPlace)
{
    const TestWatchdog watchdog(std::chrono::seconds(30));
    for (const jx::test::HostileFile& kind : jx::test::hostileFiles()) {
        SCOPED_TRACE(kind.name);
        {
            JxSettings first("Org", app_);
        }
        ASSERT_TRUE(jx::test::makeHostileFile(kind, configFile())) << std::strerror(errno);
        jx::test::clearLog();
        {
            const std::uint64_t before = jx::test::bytesReadByProcess();
            JxSettings s("Org", app_);
            EXPECT_LT(jx::test::bytesReadByProcess() - before, 65536u);
            EXPECT_TRUE(jx::test::logged("Cannot read settings file " + configFile() + " (" + configFile() +
                                         kind.refusal + "); it is left as it is and will not be saved over"));
            EXPECT_TRUE(s.value("a").isEmpty());
            EXPECT_TRUE(s.setValue("a", JxAny(JxString("new"))));
            EXPECT_FALSE(s.sync());
            EXPECT_TRUE(jx::test::logged("Not saving " + configFile()));
        }
        EXPECT_TRUE(jx::test::isHostileFile(kind, configFile()));
        EXPECT_NE(::access((configFile() + ".bad").c_str(), F_OK), 0);
        ASSERT_EQ(::unlink(configFile().c_str()), 0);
    }
}

// A settings file kept elsewhere behind a link stays a link; its target gets the saves,
// in the target's folder, and a bad target is set aside there.
TEST_F(JxSettingsTest, LinkedFileKeepsTheLinkAndReplacesItsTarget)
{
    const std::string dotfiles = jx::test::freshDir("dotfiles");
    const std::string target = dotfiles + "/app-settings.json";
    ASSERT_TRUE(jx::test::writeFile(target, "{\"a\": \"old\"}"));
    {
        JxSettings first("Org", app_); // makes the folder
    }
    ASSERT_EQ(::symlink(target.c_str(), configFile().c_str()), 0);
    {
        JxSettings s("Org", app_);
        EXPECT_EQ(s.value("a").toString(), "old");
        EXPECT_TRUE(s.setValue("b", JxAny(JxString("new"))));
        ASSERT_TRUE(s.sync());
    }
    struct stat st {};
    ASSERT_EQ(::lstat(configFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(jx::test::readFile(target), "{\"a\": \"old\",\"b\": \"new\"}");
    EXPECT_EQ(entries(dotfiles), std::vector<std::string>{"app-settings.json"});
    EXPECT_EQ(entries(jx::JxDir::parentPath(configFile())), std::vector<std::string>{"settings.json"});

    ASSERT_TRUE(jx::test::writeFile(target, "[broken"));
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("c", JxAny(JxString("after"))));
    }
    ASSERT_EQ(::lstat(configFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(jx::test::readFile(target + ".bad"), "[broken");
    EXPECT_EQ(jx::test::readFile(target), "{\"c\": \"after\"}");
}

// A leftover with this process's id and any counter once made the save fail with "File
// exists": new files get names that never repeat. Fresh leftovers of a live process
// stay (a writer may be about to rename one), stale ones go when the store opens.
TEST_F(JxSettingsTest, LeftoverTemporariesNeverBlockASave)
{
    {
        JxSettings first("Org", app_);
    }
    const std::string self = std::to_string(::getpid());
    for (int n = 0; n < 64; ++n)
        ASSERT_TRUE(jx::test::writeFile(configFile() + ".tmp-" + self + "-" + std::to_string(n), "left"));
    const std::string old = configFile() + ".tmp-" + self + "-999";
    ASSERT_TRUE(jx::test::writeFile(old, "old"));
    const timespec times[2] = {{std::time(nullptr) - 600, 0}, {std::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    for (int round = 0; round < 3; ++round) {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("round", JxAny(round)));
        ASSERT_TRUE(s.sync()) << round;
    }
    EXPECT_NE(::access(old.c_str(), F_OK), 0);
    EXPECT_EQ(entries(jx::JxDir::parentPath(configFile())).size(), 65u);
    EXPECT_EQ(JxSettings("Org", app_).value("round").toDouble(), 2.0);
}

// Writers killed at random moments leave the file whole (old or new) and their leftovers
// are gone once the store opens again.
TEST_F(JxSettingsTest, KilledWritersLeaveAWholeFileAndNoLeftovers)
{
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("JX_TEST_SEED"))
        seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (JX_TEST_SEED repeats it)");
    std::mt19937 random(seed);
    const std::string blob(256 * 1024, 'b');
    {
        JxSettings first("Org", app_);
    }
    const std::string folder = jx::JxDir::parentPath(configFile());
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20); // never outlives a parent that failed to kill it
            for (int n = 0;; ++n) {
                JxSettings s("Org", app_);
                if (!s.setValue("n", JxAny(n)) || !s.setValue("blob", JxAny(JxString(blob))) || !s.sync())
                    ::_exit(3);
            }
        }
        const timespec pause{0, static_cast<long>(std::uniform_int_distribution<int>(0, 4000)(random)) * 1000};
        ::nanosleep(&pause, nullptr);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;
        jx::test::clearLog();
        JxSettings s("Org", app_);
        EXPECT_TRUE(jx::test::loggedLines().empty()) << "round " << round;
        const JxAny stored = s.value("blob");
        if (!stored.isEmpty()) {
            EXPECT_EQ(stored.toString().size(), blob.size()) << "round " << round;
        }
        const auto names = entries(folder);
        EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"settings.json"}) << "round " << round;
    }
}

TEST_F(JxSettingsTest, EmailHistoryDeduplicatedAndCapped)
{
    JxSettings s("Org", app_);
    s.beginGroup("login");
    for (const char* e : {"Bob@x.org", "bob@X.org", "BOB@x.org", " bob@x.org "})
        EXPECT_TRUE(s.rememberEmail(e));
    EXPECT_EQ(s.emailHistory(), (std::vector<std::string>{"bob@x.org"}));
    for (int i = 1; i <= 9; ++i)
        EXPECT_TRUE(s.rememberEmail("user" + std::to_string(i) + "@x.org"));
    const auto history = s.emailHistory();
    ASSERT_EQ(history.size(), 8u);
    EXPECT_EQ(history.front(), "user9@x.org");
    EXPECT_EQ(history.back(), "user2@x.org");
    EXPECT_EQ(s.value("emailHistory").toString().find("bob"), std::string::npos);
    EXPECT_EQ(jx::normalizeEmailList({"", " a ", "A", "b"}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(jx::joinWithSeparator({"a", "b"}, '\n'), "a\nb");
}

TEST_F(JxSettingsTest, FailedWriteKeepsTheOldFileAndStaysDirty)
{
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("keep", JxAny(JxString("old"))));
        ASSERT_TRUE(s.sync());
    }
    const std::string before = jx::test::readFile(configFile());
    ASSERT_FALSE(before.empty());
    // The new file's write fails, as on a full disk.
    jx::test::JxFileSizeLimit limit(8);
    ASSERT_TRUE(limit.active());
    bool synced = true;
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("big", JxAny(JxString(std::string(4096, 'z')))));
        synced = s.sync();
        EXPECT_TRUE(s.isDirty());
        limit.lift();
        EXPECT_EQ(jx::test::readFile(configFile()), before);
        // A later sync succeeds and clears dirty.
        EXPECT_TRUE(s.sync());
        EXPECT_FALSE(s.isDirty());
    }
    EXPECT_FALSE(synced);
    EXPECT_NE(jx::test::readFile(configFile()).find("\"keep\": \"old\""), std::string::npos);
    // No temporary file is left behind.
    const auto names = jx::JxDirPlatform::instance().entryList(jx::JxDir::parentPath(configFile()), jx::JxDirPlatform::Files);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), std::vector<std::string>{"settings.json"});
}

// With no descriptor free at load, a good file is no bad file: it stays, and the store
// does not save over it while it cannot read it, so no key is lost. Once descriptors come
// back, the next look-up reads it, and what was set meanwhile wins.
TEST_F(JxSettingsTest, FileThatCannotBeOpenedIsLeftAloneAndReadOnceItCanBe)
{
#if defined(JX_SANITIZE_ADDRESS)
    // UBSan's type check probes memory through a pipe of its own; with every descriptor
    // taken it reports a false "invalid vptr" on the warning's stream.
    GTEST_SKIP() << "needs a descriptor-free process, which the sanitizers cannot run in";
#endif
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("keep", JxAny(JxString("old"))));
        EXPECT_TRUE(s.setValue("other", JxAny(JxString("kept too"))));
        ASSERT_TRUE(s.sync());
    }
    const std::string before = jx::test::readFile(configFile());
    std::vector<int> held;
    {
        // Every descriptor taken: the open in load fails with EMFILE.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held.push_back(fd);
        ASSERT_EQ(errno, EMFILE);
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("new", JxAny(JxString("value"))));
        EXPECT_TRUE(s.setValue("keep", JxAny(JxString("set while blind"))));
        const bool blindSync = s.sync();
        const bool blindLookup = s.value("other", JxAny(JxString("def"))).toString() == "def";
        for (int fd : held)
            ::close(fd);
        held.clear();
        EXPECT_FALSE(blindSync);
        EXPECT_TRUE(blindLookup);
        EXPECT_TRUE(s.isDirty());
        EXPECT_TRUE(jx::test::logged("Cannot read settings file " + configFile()));
        EXPECT_EQ(jx::test::readFile(configFile()), before);
        EXPECT_EQ(::access((configFile() + ".bad").c_str(), F_OK), -1);
        // Descriptors are back: the file is read, then saved with both.
        EXPECT_EQ(s.value("other").toString(), "kept too");
        EXPECT_EQ(s.value("keep").toString(), "set while blind");
        EXPECT_TRUE(s.sync());
        EXPECT_FALSE(s.isDirty());
    }
    JxSettings again("Org", app_);
    EXPECT_EQ(again.value("keep").toString(), "set while blind");
    EXPECT_EQ(again.value("other").toString(), "kept too");
    EXPECT_EQ(again.value("new").toString(), "value");
}

// A store whose first read failed for want of descriptors reads the file at its next
// sync, even with nothing to write, and then saves over it only with its keys kept.
TEST_F(JxSettingsTest, FileUnreadableAtLoadIsReadAtTheNextSync)
{
#if defined(JX_SANITIZE_ADDRESS)
    GTEST_SKIP() << "needs a descriptor-free process, which the sanitizers cannot run in";
#endif
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("keep", JxAny(JxString("old"))));
        ASSERT_TRUE(s.sync());
    }
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    JxSettings s("Org", app_);
    for (int fd : held)
        ::close(fd);
    EXPECT_TRUE(s.sync());
    EXPECT_FALSE(s.isDirty());
    EXPECT_TRUE(s.setValue("added", JxAny(1.0)));
    EXPECT_TRUE(s.sync());
    JxSettings again("Org", app_);
    EXPECT_EQ(again.value("keep").toString(), "old");
    EXPECT_EQ(again.value("added").toDouble(), 1.0);
}

// A settings file the user made read-only is not replaced: the save fails, says why and
// leaves the file and its mode as they were.
TEST_F(JxSettingsTest, ReadOnlyFileIsNotReplaced)
{
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("keep", JxAny(JxString("old"))));
        ASSERT_TRUE(s.sync());
    }
    ASSERT_EQ(::chmod(configFile().c_str(), 0444), 0);
    const std::string before = jx::test::readFile(configFile());
    {
        JxSettings s("Org", app_);
        EXPECT_EQ(s.value("keep").toString(), "old");
        EXPECT_TRUE(s.setValue("keep", JxAny(JxString("new"))));
        EXPECT_FALSE(s.sync());
        EXPECT_TRUE(s.isDirty());
        EXPECT_TRUE(jx::test::logged("Cannot write " + configFile() + ": Not replacing " + configFile() +
                                     ": the file is read-only"));
    }
    EXPECT_EQ(jx::test::readFile(configFile()), before);
    struct stat st {};
    ASSERT_EQ(::stat(configFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ASSERT_EQ(::chmod(configFile().c_str(), 0600), 0);
}

// A save keeps the mode the user gave the file.
TEST_F(JxSettingsTest, SaveKeepsTheFilesMode)
{
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("a", JxAny(1.0)));
        ASSERT_TRUE(s.sync());
    }
    ASSERT_EQ(::chmod(configFile().c_str(), 0644), 0);
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(s.setValue("b", JxAny(2.0)));
        ASSERT_TRUE(s.sync());
    }
    struct stat st {};
    ASSERT_EQ(::stat(configFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The next start reads at most jx::detail::kMaxStartupFileBytes of settings.json and
// refuses a larger file whole. So a value that would make the file larger is refused
// when set, with the reason, and every other key survives the save and a reopen; the
// file that is written is never above the limit.
TEST_F(JxSettingsTest, ValuesThatWouldMakeTheFileTooLargeAreRefusedWhenSet)
{
    const std::size_t limit = jx::detail::kMaxStartupFileBytes;
    const struct {
        const char* name;
        std::string text;
    } large[] = {
        {"String4_5MB", std::string(4500000, 'x')},
        {"String10MB", std::string(10000000, 'y')},
        {"ControlBytes1_5MB", std::string(1500000, '\x01')}, // each escaped to \u0001: 9 MB
        {"JustAboveTheLimitOnceQuoted", std::string(limit, 'q')},
    };
    for (const auto& c : large) {
        SCOPED_TRACE(c.name);
        {
            JxSettings s("Org", app_);
            EXPECT_TRUE(s.setValue("keep", JxAny(JxString("kept"))));
            jx::test::clearLog();
            EXPECT_FALSE(s.setValue("big", JxAny(JxString(c.text))));
            EXPECT_TRUE(jx::test::logged("Not storing settings key big in " + configFile() + ": the file would hold "));
            EXPECT_TRUE(jx::test::logged("bytes, more than the 4194304 a settings file is read with"));
            EXPECT_TRUE(s.value("big").isEmpty());
            ASSERT_TRUE(s.sync());
        }
        jx::test::clearLog();
        JxSettings again("Org", app_);
        EXPECT_TRUE(jx::test::loggedLines().empty());
        EXPECT_EQ(again.value("keep").toString(), "kept");
    }

    // Many keys, some in shared groups: each accepted while the file stays within the
    // limit, then refused; the last refusal came only when the next key did not fit.
    const std::string filler(1000, 'f');
    int accepted = 0;
    std::size_t entryBytes = 0;
    {
        JxSettings s("Org", app_);
        for (int n = 0; n < 5000; ++n) {
            const std::string key = (n % 3 == 0 ? "g" + std::to_string(n % 7) + "/sub/" : std::string()) +
                                    "key" + std::to_string(n);
            if (!s.setValue(key, JxAny(JxString(filler)))) {
                EXPECT_GT(n, 3000);
                entryBytes = key.size() + filler.size() + 20;
                break;
            }
            ++accepted;
        }
        EXPECT_LT(accepted, 5000);
        ASSERT_TRUE(s.sync());
    }
    const std::string text = jx::test::readFile(configFile());
    EXPECT_LE(text.size(), limit);
    EXPECT_GT(text.size() + entryBytes, limit);
    JxSettings again("Org", app_);
    for (int n = 0; n < accepted; ++n) {
        const std::string key = (n % 3 == 0 ? "g" + std::to_string(n % 7) + "/sub/" : std::string()) + "key" +
                                std::to_string(n);
        ASSERT_EQ(again.value(key).toString(), filler) << key;
    }
    EXPECT_EQ(again.value("keep").toString(), "kept");
}

// Two stores of one file, as two processes hold them: each save keeps what the other
// saved meanwhile, a store that only syncs sees it, and a change wins over a key of the
// other's that it clashes with, with a warning. Saved together, the merged file must
// still fit the limit: otherwise the save fails and the file stays.
TEST_F(JxSettingsTest, SavesOfTwoStoresMergeWithWhatTheFileHolds)
{
    JxSettings first("Org", app_);
    JxSettings second("Org", app_);
    EXPECT_TRUE(first.setValue("a", JxAny(1)));
    EXPECT_TRUE(first.setValue("shared", JxAny(JxString("first"))));
    ASSERT_TRUE(first.sync());
    EXPECT_TRUE(second.setValue("b", JxAny(2)));
    EXPECT_TRUE(second.setValue("shared", JxAny(JxString("second"))));
    EXPECT_TRUE(second.setValue("a/under", JxAny(3))); // second has not seen "a"
    jx::test::clearLog();
    ASSERT_TRUE(second.sync());
    EXPECT_TRUE(jx::test::logged("Settings key a in " + configFile() + " gives way to a/under, set here"));
    EXPECT_EQ(second.value("shared").toString(), "second");
    EXPECT_TRUE(first.sync()); // nothing to write: reads what second saved
    EXPECT_EQ(first.value("b").toDouble(), 2.0);
    EXPECT_EQ(first.value("a/under").toDouble(), 3.0);
    EXPECT_TRUE(first.value("a").isEmpty());
    EXPECT_EQ(jx::test::readFile(configFile()), "{\"a\": {\"under\": 3},\"b\": 2,\"shared\": \"second\"}");

    const std::string half(3 << 20, 'h');
    EXPECT_TRUE(first.setValue("h1", JxAny(JxString(half))));
    EXPECT_TRUE(second.setValue("h2", JxAny(JxString(half)))); // fits what second knows
    ASSERT_TRUE(first.sync());
    const std::string before = jx::test::readFile(configFile());
    jx::test::clearLog();
    EXPECT_FALSE(second.sync());
    EXPECT_TRUE(second.isDirty());
    EXPECT_TRUE(jx::test::logged("Not saving " + configFile() + ": the file would hold "));
    EXPECT_TRUE(jx::test::readFile(configFile()) == before); // not printed: 3 MiB
}

// Two processes save one file at once, each 200 keys, through a store per key and
// through one long-lived store: every key of both is in the file, every sync true.
TEST_F(JxSettingsTest, TwoProcessesSavingOneFileLoseNoKey)
{
    const TestWatchdog watchdog(std::chrono::seconds(120));
    {
        JxSettings first("Org", app_);
    }
    constexpr int kKeys = 200;
    for (const std::string mode : {"reopen", "long"}) {
        SCOPED_TRACE(mode);
        jx::test::Child a(JX_SETTINGS_WRITER);
        jx::test::Child b(JX_SETTINGS_WRITER);
        ASSERT_TRUE(a.start({"Org", app_, mode, mode + "/a", std::to_string(kKeys)}));
        ASSERT_TRUE(b.start({"Org", app_, mode, mode + "/b", std::to_string(kKeys)}));
        ASSERT_TRUE(a.expectLine("ready"));
        ASSERT_TRUE(b.expectLine("ready"));
        ASSERT_TRUE(a.writeLine("go"));
        ASSERT_TRUE(b.writeLine("go"));
        EXPECT_TRUE(a.expectLine("done 0", std::chrono::seconds(60)));
        EXPECT_TRUE(b.expectLine("done 0", std::chrono::seconds(60)));
        for (jx::test::Child* child : {&a, &b}) {
            int status = -1;
            ASSERT_TRUE(child->wait(status));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        JxSettings s("Org", app_);
        int kept = 0;
        for (const std::string writer : {"/a", "/b"})
            for (int n = 0; n < kKeys; ++n)
                kept += s.value(mode + writer + std::to_string(n)).toDouble() == n ? 1 : 0;
        EXPECT_EQ(kept, 2 * kKeys);
    }
}

// A folder in place of settings.json is refused like the other kinds of no plain file:
// named, left in place, never saved over.
TEST_F(JxSettingsTest, FolderInPlaceOfTheFileIsRefusedByName)
{
    {
        JxSettings first("Org", app_);
    }
    ASSERT_EQ(::mkdir(configFile().c_str(), 0700), 0);
    jx::test::clearLog();
    {
        JxSettings s("Org", app_);
        EXPECT_TRUE(jx::test::logged("Cannot read settings file " + configFile() + " (" + configFile() +
                                     " is a directory, not a regular file); it is left as it is and will not be "
                                     "saved over"));
        EXPECT_TRUE(s.setValue("a", JxAny(1)));
        EXPECT_FALSE(s.sync());
        EXPECT_TRUE(jx::test::logged("Not saving " + configFile()));
    }
    struct stat st {};
    ASSERT_EQ(::lstat(configFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(::rmdir(configFile().c_str()), 0);
}

} // namespace
