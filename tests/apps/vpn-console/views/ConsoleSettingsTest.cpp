/*
 * Checks how the console's login settings are saved to and loaded from settings.json, under the
 * folder named by XDG_CONFIG_HOME. The fixture deletes the settings folder before and after each
 * test, so tests share a path but no contents. Some tests save through saveLogin and read back
 * with the load functions. Others write raw text with writeFile to see how odd input is read, or
 * look at the raw file through readFile and login to see what was really stored.
 */
#include "vpn-console/views/ConsoleSettings.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/types/JxJsonDocument.h"
#include "vpn-console/views/VpnJson.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace jx {
namespace {

namespace fs = std::filesystem;

// Each test starts without a settings file in the private config folder.
class ConsoleSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, and the result is dropped.
        std::error_code ignored;
        fs::remove_all(folder(), ignored);
    }
    void TearDown() override { SetUp(); }

    // XDG_CONFIG_HOME must be set before this runs, because a path cannot be built from the null
    // pointer that getenv returns for an unset variable. The test main points it at the run's own
    // config folder.
    static fs::path folder() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "TARNEL" / "TarnelVpnConsole"; }
    static fs::path file() { return folder() / "settings.json"; }
    // A missing file reads as an empty string, so a failed expectation that prints this text shows
    // nothing after the message.
    static std::string readFile()
    {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void writeFile(const std::string& text)
    {
        fs::create_directories(folder());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the next load.
        std::ofstream(file(), std::ios::binary) << text;
    }
    static JxJsonObject login() { return parseJsonObject(JxString(readFile())).value("login").toObject(); }
};

std::vector<JxString> texts(std::initializer_list<const char*> list)
{
    std::vector<JxString> out;
    for (const char* t : list)
        out.emplace_back(t);
    return out;
}

TEST_F(ConsoleSettingsTest, AFreshStoreReadsTheDefaults)
{
    EXPECT_EQ(loadLoginBaseUrl(), JxString(kDefaultServerBaseUrl));
    EXPECT_EQ(loadLastEmail(), JxString());
    EXPECT_TRUE(loadKnownEmails().empty());
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(JxString(kDefaultServerBaseUrl).rfind("https://", 0), 0u);
    EXPECT_NE(JxString(kDefaultServerBaseUrl).find(".example"), JxString::npos);
    EXPECT_NE(JxString(kEmailPlaceholder).find(".example"), JxString::npos);
}

TEST_F(ConsoleSettingsTest, SaveLoginWritesTheNestedGroupTrimmed)
{
    saveLogin(JxString("  https://vpn.other.example/api \t"), JxString(" Ann@Example.org\n"));
    const JxJsonObject expected{
        {JxJsonKey("baseUrl"), JxJsonValue("https://vpn.other.example/api")},
        {JxJsonKey("lastEmail"), JxJsonValue("Ann@Example.org")},
        {JxJsonKey("emailHistory"), JxJsonValue("Ann@Example.org")},
    };
    const JxJsonObject root = parseJsonObject(JxString(readFile()));
    ASSERT_EQ(root.size(), 1u) << readFile();
    EXPECT_EQ(root.value("login").toObject(), expected) << readFile();
    EXPECT_EQ(loadLoginBaseUrl(), JxString("https://vpn.other.example/api"));
    EXPECT_EQ(loadLastEmail(), JxString("Ann@Example.org"));
}

TEST_F(ConsoleSettingsTest, ALetterCaseVariantReplacesTheStoredAddress)
{
    saveLogin(JxString(), JxString("ann@example.org"));
    saveLogin(JxString(), JxString("bob@example.org"));
    saveLogin(JxString(), JxString("  ANN@example.ORG "));
    EXPECT_EQ(loadLastEmail(), JxString("ANN@example.ORG"));
    EXPECT_EQ(loadKnownEmails(), texts({"ANN@example.ORG", "bob@example.org"}));
}

TEST_F(ConsoleSettingsTest, TheHistoryKeepsTheEightNewest)
{
    for (int i = 1; i <= 8; ++i)
        saveLogin(JxString(), JxString("user") + JxString::number(i) + "@example.org");
    ASSERT_EQ(loadKnownEmails().size(), 8u);
    // The ninth address pushes out the oldest, user1, and the list runs newest first from new down
    // to user2.
    saveLogin(JxString(), JxString("new@example.org"));
    EXPECT_EQ(loadKnownEmails(),
              texts({"new@example.org", "user8@example.org", "user7@example.org", "user6@example.org",
                     "user5@example.org", "user4@example.org", "user3@example.org", "user2@example.org"}));
}

TEST_F(ConsoleSettingsTest, BlankLinesAndATrailingLineFeedReadAsNoEntries)
{
    // In the raw literal, \n and \r are JSON escapes that the parser decodes. The value splits at
    // line feeds into a, an empty line, blanks with a carriage return, b and a last empty piece;
    // two of the five count.
    writeFile(R"({"login":{"emailHistory":"a@example.org\n\n  \r\nb@example.org\n"}})");
    EXPECT_EQ(loadKnownEmails(), texts({"a@example.org", "b@example.org"}));
}

TEST_F(ConsoleSettingsTest, ABlankBaseUrlIsStoredAsTheDefault)
{
    saveLogin(JxString(" \t "), JxString("a@example.org"));
    // Looks at the file itself, since loadLoginBaseUrl also returns the default for a blank stored
    // value and would hide what was written.
    EXPECT_EQ(jsonObjectText(login(), "baseUrl"), JxString(kDefaultServerBaseUrl));
}

TEST_F(ConsoleSettingsTest, ABlankEmailLeavesTheFileUntouched)
{
    // The marker values show whether rememberLogin writes to its output arguments when the email
    // is blank.
    JxString saved("unchanged");
    JxString last("unchanged");
    std::vector<JxString> known = texts({"unchanged"});
    saveLogin(JxString("https://x.example"), JxString(" \n"));
    rememberLogin(JxString("https://x.example"), JxString(""), saved, last, known, nullptr);
    EXPECT_FALSE(fs::exists(file()));
    // Not even the folder may be created for a rejected email.
    EXPECT_FALSE(fs::exists(folder()));

    const std::string before = R"({"login":{"lastEmail":"a@example.org"},"other":1})";
    writeFile(before);
    saveLogin(JxString("https://x.example"), JxString("\t"));
    // Compares the text byte for byte, so rewriting the same JSON in another layout would fail
    // too.
    EXPECT_EQ(readFile(), before);
    EXPECT_EQ(saved, JxString("unchanged"));
    EXPECT_EQ(known, texts({"unchanged"}));
}

TEST_F(ConsoleSettingsTest, ASaveKeepsTheOtherKeys)
{
    writeFile(R"({"login":{"token":"t"},"window":{"width":1260}})");
    saveLogin(JxString(), JxString("a@example.org"));
    const JxJsonObject root = parseJsonObject(JxString(readFile()));
    // The width is a JSON number, and jsonObjectText gives it as the text 1260.
    EXPECT_EQ(jsonObjectText(root.value("window").toObject(), "width"), JxString("1260"));
    EXPECT_EQ(jsonObjectText(login(), "token"), JxString("t"));
    EXPECT_EQ(jsonObjectText(login(), "lastEmail"), JxString("a@example.org"));
}

TEST_F(ConsoleSettingsTest, OddFilesReadAsTheirTextOrTheDefaults)
{
    struct Case {
        const char* file;
        const char* baseUrl;
        const char* lastEmail;
    };
    // The first three rows have no usable login object: no JSON, an array as root, and a string in
    // place of the group. In the others a boolean reads as its text, while null, arrays and
    // objects read as empty, which for the base URL means the default.
    const Case cases[] = {
        {"not json at all", kDefaultServerBaseUrl, ""},
        {"[1,2]", kDefaultServerBaseUrl, ""},
        {R"({"login":"text"})", kDefaultServerBaseUrl, ""},
        {R"({"login":{"baseUrl":"  ","lastEmail":" a@example.org "}})", kDefaultServerBaseUrl, "a@example.org"},
        {R"({"login":{"baseUrl":true,"lastEmail":{"x":1}}})", "true", ""},
        {R"({"login":{"baseUrl":null,"lastEmail":[1]}})", kDefaultServerBaseUrl, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Clears the folder by hand, because the fixture does it only once per test and the rows
        // share one test.
        SetUp();
        writeFile(c.file);
        EXPECT_EQ(loadLoginBaseUrl(), JxString(c.baseUrl));
        EXPECT_EQ(loadLastEmail(), JxString(c.lastEmail));
    }
}

TEST_F(ConsoleSettingsTest, RememberLoginReadsBackAndFillsTheCompleter)
{
    saveLogin(JxString(), JxString("old@example.org"));
    JxCompleter completer;
    JxString saved;
    JxString last;
    std::vector<JxString> known;
    // Both inputs carry outer blanks, and the outputs come back trimmed, so they hold the stored
    // form and not the arguments.
    rememberLogin(JxString(" https://vpn.mine.example "), JxString(" new@example.org "), saved, last, known, &completer);
    EXPECT_EQ(saved, JxString("https://vpn.mine.example"));
    EXPECT_EQ(last, JxString("new@example.org"));
    EXPECT_EQ(known, texts({"new@example.org", "old@example.org"}));
    // The model is dereferenced below, so a null one must end the test here.
    ASSERT_NE(completer.model(), nullptr);
    ASSERT_EQ(completer.model()->rowCount({}), 2);
    const JxAbstractItemModel* emails = completer.model();
    EXPECT_EQ(detail::anyText(emails->data(emails->index(0, 0, {}), 0)), JxString("new@example.org"));
}

} // namespace
} // namespace jx
