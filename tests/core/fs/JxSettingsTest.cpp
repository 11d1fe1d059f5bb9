#include "core/fs/JxSettings.h"

#include "core/fs/JxDir.h"
#include "core/fs/JxFilesTestSupport.h"
#include "core/platform/JxDirPlatform.h"
#include "core/types/JxJsonObject.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using jx::JxAny;
using jx::JxSettings;
using jx::JxString;

namespace {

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
        s.setValue("baseUrl", JxAny(JxString("https://x")));
        s.setValue("lastEmail", JxAny(JxString("a@b")));
        s.endGroup();
        s.setValue("n", JxAny(1));
        s.setValue("x\\y", JxAny(true));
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

TEST_F(JxSettingsTest, DeeperKeyReplacesScalar)
{
    {
        JxSettings s("Org", app_);
        s.setValue("a", JxAny(JxString("top")));
        s.setValue("a/b", JxAny(JxString("deep")));
    }
    EXPECT_EQ(jx::test::readFile(configFile()), "{\"a\": {\"b\": \"deep\"}}");
}

TEST_F(JxSettingsTest, GroupsAndKeys)
{
    JxSettings s("Org", app_);
    s.beginGroup("a");
    s.pushGroup(" \t");
    s.beginGroup("b/c");
    EXPECT_EQ(s.group(), "a/b/c");
    EXPECT_EQ(s.fullKey_(" k "), "a/b/c/k");
    EXPECT_EQ(s.fullKey_(" "), "a/b/c");
    s.endGroup();
    s.endGroup();
    s.endGroup();
    EXPECT_EQ(s.fullKey_("k"), "k");
    s.setValue("", JxAny(1));
    EXPECT_FALSE(s.isDirty());
    EXPECT_EQ(JxSettings::sanitizeName_(" A/B\\C "), "A_B_C");
}

TEST_F(JxSettingsTest, OrganisationWithSlashIsOneFolder)
{
    JxSettings s("A/B", app_);
    EXPECT_EQ(s.fileName(), jx::test::sandboxRoot() + "/config/A_B/" + app_ + "/settings.json");
}

TEST_F(JxSettingsTest, CorruptOrNonObjectFilesLoadNothing)
{
    for (const char* text : {"{not json", "[1,2]", "", "42"}) {
        SCOPED_TRACE(text);
        {
            JxSettings first("Org", app_);
        }
        ASSERT_TRUE(jx::test::writeFile(configFile(), text));
        {
            JxSettings s("Org", app_);
            EXPECT_TRUE(s.value("a").isEmpty());
            s.setValue("k", JxAny(JxString("v")));
        }
        EXPECT_EQ(jx::test::readFile(configFile()), "{\"k\": \"v\"}");
    }
}

TEST_F(JxSettingsTest, EmailHistoryDeduplicatedAndCapped)
{
    JxSettings s("Org", app_);
    s.beginGroup("login");
    for (const char* e : {"Bob@x.org", "bob@X.org", "BOB@x.org", " bob@x.org "})
        s.rememberEmail(e);
    EXPECT_EQ(s.emailHistory(), (std::vector<std::string>{"bob@x.org"}));
    for (int i = 1; i <= 9; ++i)
        s.rememberEmail("user" + std::to_string(i) + "@x.org");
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
        s.setValue("keep", JxAny(JxString("old")));
        ASSERT_TRUE(s.sync());
    }
    const std::string before = jx::test::readFile(configFile());
    ASSERT_FALSE(before.empty());
    // A file size limit makes the new file's write fail, as a full disk would; it binds
    // root too.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    bool synced = true;
    {
        JxSettings s("Org", app_);
        s.setValue("big", JxAny(JxString(std::string(4096, 'z'))));
        synced = s.sync();
        EXPECT_TRUE(s.isDirty());
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        EXPECT_EQ(jx::test::readFile(configFile()), before);
        // A later sync succeeds and clears dirty.
        EXPECT_TRUE(s.sync());
        EXPECT_FALSE(s.isDirty());
    }
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(synced);
    EXPECT_NE(jx::test::readFile(configFile()).find("\"keep\": \"old\""), std::string::npos);
    // No temporary file is left behind.
    const auto names = jx::JxDirPlatform::instance().entryList(jx::JxDir::parentPath(configFile()), jx::JxDirPlatform::Files);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), std::vector<std::string>{"settings.json"});
}

} // namespace
