/*
 * Checks how a unit's JSON entry becomes what the launcher needs to start it: process flags,
 * timing options, config file names, config documents and child arguments. Those conversions are
 * tested mostly as tables that pair JSON text with the expected result, including wrong types and
 * out-of-range numbers. The later tests work on disk with the private folder that holds the config
 * files, checking its modes, its refusal to overwrite or follow links, and its removal when the
 * object goes.
 */
#include "JxNode/JxLaunch/JxLaunchUnitConfig.h"

#include "core/types/JxJsonDocument.h"
#include "support/JxLogCapture.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace jx;

namespace {

// The text must be a JSON object; no parse error is reported from here, so a typing slip in a
// table row shows only as a wrong result.
JxJsonObject parseUnit(const char* text) { return JxJsonDocument::fromJson(text).object(); }

TEST(JxLaunchUnitConfig, ProcessFlags)
{
    struct Case {
        const char* options;
        std::uint32_t flags;
        const char* warning; // "" for none
    };
    // The three console options exclude each other: detached wins over createNewConsole, which
    // wins over createNoWindow. The loser's bit is dropped, so detached with createNoWindow gives
    // 0x8 and not 0x08000008. Numbers other than zero count as true, even 2.5, while the string
    // "true" does not. The runAsAdmin and suspended bits combine freely, giving 0x80000004.
    const Case cases[] = {
        {"{}", 0, ""},
        {R"({"createNoWindow":true})", 0x08000000u, ""},
        {R"({"createNewConsole":true})", 0x10u, ""},
        {R"({"detached":true,"createNoWindow":true})", 0x8u, "'detached' overrides 'createNewConsole/createNoWindow'"},
        {R"({"detached":true,"createNewConsole":true})", 0x8u,
         "'detached' overrides 'createNewConsole/createNoWindow'"},
        {R"({"createNewConsole":true,"createNoWindow":true})", 0x10u, "'createNewConsole' overrides 'createNoWindow'"},
        {R"({"runAsAdmin":1,"suspended":2.5})", 0x80000004u, ""},
        {R"({"suspended":"true","detached":0})", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Must exist before the call below, since the warning is logged during the conversion.
        test::JxLogCapture log;
        EXPECT_EQ(launch::processFlagsFromOptions_(parseUnit(c.options)), c.flags);
        if (std::string(c.warning).empty()) {
            // Looks for the common start of the warnings, so a row without one fails on whichever
            // override is reported.
            EXPECT_FALSE(log.contains("[launcher] process options"));
        } else {
            EXPECT_TRUE(log.contains(std::string("[launcher] process options: ") + c.warning));
        }
    }
}

TEST(JxLaunchUnitConfig, OptionsAndDuration)
{
    struct Case {
        const char* options;
        int restartDelayMs;
        int disconnectTimeoutMs;
        int disconnectCheckMs;
        bool reloadOnCrash;
    };
    // A missing value and a wrong one are not treated alike. Without restartDelayMs the delay is
    // 1000, but the string "250" gives 0, and 0 itself is kept. The two disconnect times must be
    // positive: 0 and -3 fall back to 5000 and 1000, while small values such as 7 and 9 stand. The
    // string "yes" does not turn reloadOnCrash on.
    const Case cases[] = {
        {"{}", 1000, 5000, 1000, false},
        {R"({"restartDelayMs":0,"disconnectTimeoutMs":0,"disconnectCheckMs":-3,"reloadOnCrash":true})", 0, 5000, 1000,
         true},
        {R"({"restartDelayMs":"250","disconnectTimeoutMs":7,"disconnectCheckMs":9,"reloadOnCrash":"yes"})", 0, 7, 9,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const launch::UnitOptions o = launch::unitOptionsFrom(parseUnit(c.options));
        EXPECT_EQ(o.restartDelayMs, c.restartDelayMs);
        EXPECT_EQ(o.disconnectTimeoutMs, c.disconnectTimeoutMs);
        EXPECT_EQ(o.disconnectCheckMs, c.disconnectCheckMs);
        EXPECT_EQ(o.reloadOnCrash, c.reloadOnCrash);
    }
    // A negative duration is raised to 0, the same result as an entry that gives none.
    EXPECT_EQ(launch::unitDurationMs(parseUnit(R"({"duration_ms":-5})")), 0);
    EXPECT_EQ(launch::unitDurationMs(parseUnit(R"({"duration_ms":250})")), 250);
    EXPECT_EQ(launch::unitDurationMs(parseUnit("{}")), 0);
}

TEST(JxLaunchUnitConfig, FileNames)
{
    EXPECT_EQ(launch::sanitizeFileToken("a\\b/c:d e\"f'g"), "a_b_c_d_e_f_g");
    // Both names sanitize to "a_b_c", so only the hash of the unsanitized text keeps the two units
    // from sharing one file.
    const JxString one = launch::configFileName("jx_node_", "a/b_c");
    const JxString two = launch::configFileName("jx_node_", "a_b/c");
    EXPECT_NE(one, two);
    EXPECT_EQ(one.rfind("jx_node_a_b_c_", 0), 0u);
    // Eight hash bytes make 16 hex digits, and ".json" adds 5 characters.
    EXPECT_EQ(one.size(), std::string("jx_node_a_b_c_").size() + 16 + 5);
    EXPECT_TRUE(one.endsWith(".json"));
    // The first eight bytes of SHA-256("demo/node 1").
    EXPECT_EQ(launch::configFileName("jx_node_", "demo/node 1"), "jx_node_demo_node_1_0d795ad4aa5eb296.json");
    // The extension matches in either case and only at the very end, so "a.so.1" stays whole. A
    // leading "lib" is kept.
    EXPECT_EQ(launch::stripLibraryExtension("core.DLL"), "core");
    EXPECT_EQ(launch::stripLibraryExtension("libx.so"), "libx");
    EXPECT_EQ(launch::stripLibraryExtension("a.dylib"), "a");
    EXPECT_EQ(launch::stripLibraryExtension("a.so.1"), "a.so.1");
}

TEST(JxLaunchUnitConfig, ConfigDocuments)
{
    struct Case {
        const char* entry;
        const char* container;
    };
    // Library extensions come off inside a plugins array, where the non-string 3 passes through,
    // but a plain string "p.dll" is left as it is. The key "nodes" is written out as "components".
    // Plugins and components beside the composition are moved into it, and "components" wins when
    // both keys are present: [2] is kept, not [1].
    const Case cases[] = {
        {R"({"ns":"a"})", R"({"composition":{}})"},
        {R"({"composition":{"threading":"single","plugins":["p.dll","q.SO",3],"nodes":[1]},"options":{"x":1}})",
         R"({"composition":{"threading":"single","plugins":["p","q",3],"components":[1]},"options":{"x":1}})"},
        {R"({"composition":{},"plugins":"p.dll","components":[2],"nodes":[1]})",
         R"({"composition":{"plugins":"p.dll","components":[2]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Compares parsed documents, so spacing in the expected text makes no difference.
        EXPECT_EQ(JxJsonDocument(launch::containerConfigDocument(parseUnit(c.entry))),
                  JxJsonDocument::fromJson(c.container));
    }
    struct NodeCase {
        const char* entry;
        bool needed;
        const char* document;
    };
    // A document is needed only when the entry brings usable params, options or config_root.
    // Values of the wrong type, such as text for params or an array for options, and an empty
    // config_root count as absent and are left out of the document.
    const NodeCase nodes[] = {
        {R"({"ns":"a","name":"b","executable":"x"})", false, "{}"},
        {R"({"params":"text"})", false, "{}"},
        {R"({"params":{"k":1},"options":[],"config_root":""})", true, R"({"params":{"k":1}})"},
        {R"({"options":{"o":1},"config_root":"cfg"})", true, R"({"options":{"o":1},"config_root":"cfg"})"},
    };
    for (const NodeCase& c : nodes) {
        SCOPED_TRACE(c.entry);
        JxJsonObject document;
        EXPECT_EQ(launch::nodeConfigDocument(parseUnit(c.entry), document), c.needed);
        EXPECT_EQ(JxJsonDocument(document), JxJsonDocument::fromJson(c.document));
    }
}

TEST(JxLaunchUnitConfig, ChildArguments)
{
    using Args = std::vector<JxString>;
    // An empty system name still gives "--sys=", and the duration is passed even when it is 0.
    // With true as the first argument, an empty config file or root leaves its argument out.
    EXPECT_EQ(launch::childArguments(true, "demo", "a", "b", "", "", 0),
              (Args{"--sys=demo", "--ns=a", "--name=b", "--duration_ms=0"}));
    EXPECT_EQ(launch::childArguments(true, "", "a", "b", "/c.json", "cfg", 5),
              (Args{"--sys=", "--ns=a", "--name=b", "--config_file=/c.json", "--config_root=cfg", "--duration_ms=5"}));
    // With false, "--config_file=" stays even though it is empty, and the root "cfg" is not passed
    // on.
    EXPECT_EQ(launch::childArguments(false, "demo", "a", "b", "", "cfg", 7),
              (Args{"--sys=demo", "--ns=a", "--name=b", "--config_file=", "--duration_ms=7"}));
    JxString error;
    EXPECT_TRUE(launch::checkNoNulBytes("/bin/x", {"--a=1"}, error));
    // The length is given because a plain literal would end at the NUL: six characters, the NUL
    // and "y" make 8. The system takes program names and arguments as C strings, so without this
    // check "/bin/x" would be run instead. The error shows the text up to the NUL.
    EXPECT_FALSE(launch::checkNoNulBytes(JxString("/bin/x\0y", 8), {}, error));
    EXPECT_EQ(error, "executable holds a NUL byte: /bin/x");
    EXPECT_FALSE(launch::checkNoNulBytes("/bin/x", {"--a=1", JxString("--ns=a\0b", 9)}, error));
    EXPECT_EQ(error, "argument holds a NUL byte: --ns=a");
}

// A suite name of its own, since gtest does not allow TEST and TEST_F to share one.
class JxLaunchConfigFolder : public test::LaunchTestFolder {};

TEST_F(JxLaunchConfigFolder, PrivateExclusiveAndRemoved)
{
    JxString folder;
    JxString file;
    {
        // The inner block ends this object's life before the test does, so the removal of the
        // folder can be checked after it.
        launch::LaunchConfigFolder config(dir_);
        ASSERT_FALSE(config.path().empty()) << config.error();
        folder = config.path();
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        JxString error;
        ASSERT_TRUE(config.writeFile("jx_node_a.json", "{}", file, error)) << error;
        EXPECT_EQ(file, folder + "/jx_node_a.json");
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A second writer of the name, or a planted link, is refused instead of followed.
        EXPECT_FALSE(config.writeFile("jx_node_a.json", "{}", file, error));
        // The link's target does not exist, so an open that followed the link would create
        // "victim"; its absence below shows that neither write went through.
        ASSERT_EQ(::symlink((dir_ + "/victim").c_str(), (folder + "/link.json").c_str()), 0);
        EXPECT_FALSE(config.writeFile("link.json", "{}", file, error));
        EXPECT_FALSE(config.rewriteFile("link.json", "{}", file, error));
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/victim"));
        // A file of our own is written afresh, exclusively again.
        ASSERT_TRUE(config.rewriteFile("jx_node_a.json", "{\"b\":1}", file, error)) << error;
        std::ifstream again(file);
        // The whole content is compared, so anything left over from the first "{}" would show.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "{\"b\":1}");
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ::unlink((folder + "/link.json").c_str());
    }
    EXPECT_FALSE(std::filesystem::exists(std::string(folder)));
}

TEST_F(JxLaunchConfigFolder, MissingParentReportsInsteadOfWriting)
{
    // Two levels are missing, and the constructor does not create them. It reports through an
    // empty path and a set error, and a later writeFile fails with an error of its own.
    launch::LaunchConfigFolder config(dir_ + "/none/deeper");
    EXPECT_TRUE(config.path().empty());
    EXPECT_FALSE(config.error().empty());
    JxString file;
    JxString error;
    EXPECT_FALSE(config.writeFile("x.json", "{}", file, error));
    EXPECT_FALSE(error.empty());
}

TEST(JxLaunchUnitConfigDefault, FolderLivesUnderRuntimeOrTemporary)
{
    launch::LaunchConfigFolder config;
    ASSERT_FALSE(config.path().empty()) << config.error();
    // Only the folder's name is checked, because the parent depends on the environment the test
    // runs in.
    EXPECT_NE(config.path().find("/jxlaunch-"), std::string::npos);
}

} // namespace
