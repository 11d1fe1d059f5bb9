/*
 * Checks how a deploy upload is read and staged, from the manifest text to files on disk. The
 * first tests call the parts directly: the manifest parser, the reader for one artifact entry and
 * the function that names staged files. The JxLaunchDeployUpload tests then run these together
 * through stageDeployUpload(), which finds the manifest part, matches entries to upload parts by
 * partName, stages their data and compares digests. Most cases sit in tables where an empty error
 * text means success, and the exact wording of refusals is part of what is tested.
 */
#include "JxNode/JxLaunch/JxLaunchDeployManifest.h"

#include "core/io/http/JxHttpMessage.h"
#include "core/os/Ascii.h"
#include "core/types/JxJsonDocument.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace jx;

namespace {

// SHA-256 of the three bytes "abc", which the upload tests send as file contents.
constexpr const char* kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A function that returns a value cannot use ASSERT, so a bad literal is reported with its text
// and the test goes on with whatever root() gives.
JxJsonValue parseValue(const std::string& text)
{
    JxJsonDocument document;
    JxString error;
    EXPECT_TRUE(document.loadFromJson(text, error)) << text << ": " << error;
    return document.root();
}

TEST(JxLaunchDeployManifest, FormatVersion)
{
    // The number 1 and the strings "1" and "v1" pass. 1.0 and "V1" do not, so neither a fractional
    // spelling nor a capital is forgiven, and a missing key gives the same message as a wrong
    // value.
    const struct {
        const char* value; // JSON text, or null for a missing key
        bool accepted;
    } cases[] = {{"1", true},     {"\"1\"", true},   {"\"v1\"", true},  {"1.0", false}, {"2", false},
                 {"\"2\"", false}, {"true", false}, {"\"V1\"", false}, {"null", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "missing" : c.value);
        // A null value leaves out the key together with its comma; "2" gives
        // {"formatVersion":2,"desiredState":{}}.
        const std::string text = std::string("{") + (c.value ? std::string("\"formatVersion\":") + c.value + "," : "") +
                                 "\"desiredState\":{}}";
        launch::DeployManifest manifest;
        JxString error;
        EXPECT_EQ(launch::parseDeployManifest(text, manifest, error), c.accepted);
        EXPECT_EQ(std::string(error), c.accepted ? "" : "manifest formatVersion must be 1");
    }
}

TEST(JxLaunchDeployManifest, ManifestErrors)
{
    // The last row passes although its artifact is a bare number: the manifest parser checks that
    // artifacts is an array and leaves the entries to readManifestArtifact().
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[]", "invalid manifest JSON: json root must be an object"},
        {R"({"formatVersion":1})", "manifest missing desiredState object"},
        {R"({"formatVersion":1,"desiredState":[]})", "manifest missing desiredState object"},
        {R"({"formatVersion":1,"desiredState":{},"artifacts":{}})", "manifest field 'artifacts' must be an array"},
        {R"({"formatVersion":1,"desiredState":{"nodes":[]},"artifacts":[1],"deploymentId":7})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        launch::DeployManifest manifest;
        JxString error;
        EXPECT_EQ(launch::parseDeployManifest(c.text, manifest, error), *c.error == '\0');
        EXPECT_EQ(std::string(error), c.error);
    }
    launch::DeployManifest manifest;
    JxString error;
    EXPECT_FALSE(launch::parseDeployManifest("{\"a\":", manifest, error));
    // The fixed prefix is 23 characters long. What follows is the JSON parser's own wording, so
    // the test just requires that there is some.
    EXPECT_EQ(error.substr(0, 23), "invalid manifest JSON: ");
    EXPECT_GT(error.size(), 23u);
    ASSERT_TRUE(launch::parseDeployManifest(
        R"({"formatVersion":"v1","desiredState":{"nodes":[]},"artifacts":[1,2],"deploymentId":7})", manifest, error));
    // A numeric deploymentId is taken over as its text.
    EXPECT_EQ(std::string(manifest.deploymentId), "7");
    EXPECT_TRUE(manifest.desiredState.contains("nodes"));
    EXPECT_EQ(manifest.artifacts.size(), 2u);
}

TEST(JxLaunchDeployManifest, ArtifactEntries)
{
    std::string upper = kAbcSha;
    for (char& c : upper)
        c = jx::os::asciiUpper(c);
    const std::string sha = kAbcSha;
    // part and path are inserted as raw JSON, so callers bring their own quotes and can also pass
    // 5 or {}. The digest is quoted here.
    const auto entry = [&](const std::string& part, const std::string& path, const std::string& digest) {
        return "{\"partName\":" + part + ",\"ownerKey\":\"node:n/a\",\"relativePath\":" + path +
               ",\"sha256\":\"" + digest + "\"}";
    };
    const std::string requires_ = "artifact entries require partName, ownerKey, relativePath and sha256";
    // The digest rows try 63 digits, 65 digits, and 64 characters with one that is not
    // hexadecimal. "a/../b" is refused although it would stay inside the root, since ".." is not
    // allowed at all. Control bytes are shown as "?" in the messages, so an entry cannot break up
    // a log line.
    const struct {
        std::string json;
        std::string error;
    } cases[] = {
        {entry("\"app\"", "\"bin/app\"", sha), ""},
        {entry("\"app\"", "\"bin/app\"", upper), ""},
        {entry("5", "\"bin/app\"", sha), ""}, // a number reads as its text
        {"[]", "every manifest artifact must be an object"},
        {R"({"partName":"app","relativePath":"x","sha256":"00"})", requires_},
        {entry("{}", "\"bin/app\"", sha), requires_}, // a container counts as missing
        {entry("\"\"", "\"bin/app\"", sha), requires_},
        {entry("\"app\"", "\"bin/app\"", sha.substr(1)), "invalid artifact sha256 for part app"},
        {entry("\"app\"", "\"bin/app\"", sha + "0"), "invalid artifact sha256 for part app"},
        {entry("\"app\"", "\"bin/app\"", "g" + sha.substr(1)), "invalid artifact sha256 for part app"},
        {entry("\"app\"", "\"../x\"", sha), "unsafe artifact relativePath: ../x"},
        {entry("\"app\"", "\"a/../b\"", sha), "unsafe artifact relativePath: a/../b"},
        {entry("\"app\"", "\"/etc/x\"", sha), "unsafe artifact relativePath: /etc/x"},
        {entry("\"app\"", "\"C:/x\"", sha), "unsafe artifact relativePath: C:/x"},
        {entry("\"app\"", "\"a\\u0000b\"", sha), "unsafe artifact relativePath: a?b"},
        {entry("\"app\"", "\"a\\nb\"", sha), "unsafe artifact relativePath: a?b"},
        {entry("\"a\\u001fp\"", "\"bin/app\"", sha), "invalid artifact partName: a?p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        launch::DeployArtifact artifact;
        JxString error;
        EXPECT_EQ(launch::readManifestArtifact(parseValue(c.json), artifact, error), c.error.empty());
        EXPECT_EQ(std::string(error), c.error);
    }
    launch::DeployArtifact artifact;
    JxString error;
    // After C++ and JSON unescaping the path is bin\app. The reader accepts the backslash and the
    // capital digits without rewriting them, so later steps must cope with both forms.
    ASSERT_TRUE(launch::readManifestArtifact(parseValue(entry("\"app\"", "\"bin\\\\app\"", upper)), artifact, error));
    EXPECT_EQ(std::string(artifact.sha256), upper); // kept as written
    EXPECT_EQ(std::string(artifact.relativePath), "bin\\app");
}

TEST(JxLaunchDeployManifest, StagedUploadNames)
{
    // The artifact's index comes first, which keeps two uploads with the same name apart. Space,
    // colon and slash become underscores, while the dot stays.
    EXPECT_EQ(std::string(launch::stagedUploadName(3, "my app:v1/x.bin")), "3_my_app_v1_x.bin");
    const std::string cut = launch::stagedUploadName(12, std::string(400, 'a'));
    // The limit of 128 bytes includes the index: "12_" takes 3, which leaves 125 of the 400
    // letters.
    EXPECT_EQ(cut.size(), 128u);
    EXPECT_EQ(cut.substr(0, 4), "12_a");
    std::string accents;
    // 200 two-byte characters make 400 bytes, so the name must be cut, and the cut must not split
    // a character.
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9"; // é
    const std::string utf8 = launch::stagedUploadName(0, accents);
    EXPECT_LE(utf8.size(), 128u);
    EXPECT_EQ(utf8.size() % 2, 0u); // "0_" and whole two-byte characters
    // 0xA9 is the second byte of the character, so the name ends on a complete one.
    EXPECT_EQ(static_cast<unsigned char>(utf8.back()), 0xA9);
}

// Builds multipart uploads in memory, with helpers for the parts, the manifest text and a job
// whose staging folder does not exist yet, so staging has to create it.
class JxLaunchDeployUpload : public jx::test::LaunchTestFolder {
protected:
    static JxHttpMultipartPart part(const std::string& name, const std::string& data, const std::string& fileName = "")
    {
        JxHttpMultipartPart p;
        p.name = name;
        p.fileName = fileName;
        p.data = JxByteArray(data);
        p.size = data.size();
        // Leaving out the file name makes the part an ordinary form field instead of a file.
        p.isFile = !fileName.empty();
        return p;
    }
    // Takes the entries as a bare comma-separated list; an empty string gives "artifacts":[],
    // which is a valid manifest.
    static std::string manifest(const std::string& artifacts)
    {
        return R"({"formatVersion":1,"deploymentId":"d1","desiredState":{"nodes":[]},"artifacts":[)" + artifacts + "]}";
    }
    // The default digest fits the data "abc", so a part with other bytes, such as "abd", leads to
    // a mismatch.
    static std::string artifact(const std::string& part, const std::string& path, const std::string& sha = kAbcSha)
    {
        return R"({"partName":")" + part + R"(","ownerKey":"node:n/a","relativePath":")" + path + R"(","sha256":")" +
               sha + "\"}";
    }
    launch::DeployJob job() const
    {
        launch::DeployJob j;
        j.jobId = "deploy-1-1";
        j.stagingDir = dir_ + "/staging";
        return j;
    }
};

TEST_F(JxLaunchDeployUpload, StagesEveryArtifactInOrder)
{
    // The second part arrives streamed into a temporary file.
    std::ofstream(dir_ + "/upload.tmp", std::ios::binary) << "abc";
    // The in-memory data is left empty, so the right contents can come from nowhere but the
    // temporary file.
    JxHttpMultipartPart streamed = part("lib", "", "lib.so");
    streamed.storedInFile = true;
    streamed.tempFilePath = dir_ + "/upload.tmp";
    // Two entries refer to the part app and must each get a staged copy of their own. The part
    // unused is not in the manifest, so it is ignored and not refused.
    const std::vector<JxHttpMultipartPart> parts = {
        part("manifest", manifest(artifact("app", "bin/app") + "," + artifact("lib", "lib/x.so") + "," +
                                  artifact("app", "bin/again"))),
        part("app", "abc", "my app"), streamed, part("unused", "zzz")};
    launch::DeployJob j = job();
    JxString error;
    ASSERT_TRUE(launch::stageDeployUpload(parts, j, error)) << error;
    EXPECT_EQ(std::string(j.deploymentId), "d1");
    EXPECT_TRUE(j.desiredState.contains("nodes"));
    ASSERT_EQ(j.artifacts.size(), 3u);
    // The number is the entry's place in the manifest and the rest is the upload's file name, not
    // its part name: "my app" becomes 0_my_app and 2_my_app.
    const char* names[] = {"0_my_app", "1_lib.so", "2_my_app"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(j.artifacts[i].stagedPath), dir_ + "/staging/uploads/" + names[i]);
        EXPECT_EQ(jx::test::readFile(j.artifacts[i].stagedPath), "abc");
    }
    EXPECT_EQ(std::string(j.artifacts[1].relativePath), "lib/x.so");
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/upload.tmp")); // copied, not moved
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/staging/uploads/3_unused"));
}

TEST_F(JxLaunchDeployUpload, Refusals)
{
    std::ofstream(dir_ + "/manifest.json") << manifest("");
    JxHttpMultipartPart fromFile = part("manifest", "");
    fromFile.storedInFile = true;
    fromFile.tempFilePath = dir_ + "/manifest.json";
    // The copy keeps storedInFile, so the manifest must be read from a path where no file exists.
    JxHttpMultipartPart missingFile = fromFile;
    missingFile.tempFilePath = dir_ + "/none.json";
    // The table covers manifests that cannot be found or read, entries without a part, wrong
    // contents and a file name with a tab. That name is refused and not cleaned up, and the
    // message names the part alone.
    const struct {
        const char* name;
        std::vector<JxHttpMultipartPart> parts;
        std::string error;
    } cases[] = {
        {"ManifestFromFile", {fromFile}, ""},
        {"NoManifest", {part("app", "abc")}, "missing multipart part: manifest"},
        {"ManifestFileGone", {missingFile}, "failed to open file: " + dir_ + "/none.json"},
        {"BadFormat", {part("manifest", R"({"formatVersion":2,"desiredState":{}})")},
         "manifest formatVersion must be 1"},
        {"MissingPart", {part("manifest", manifest(artifact("app", "bin/app")))},
         "missing multipart part referenced by manifest: app"},
        {"Mismatch", {part("manifest", manifest(artifact("app", "bin/app"))), part("app", "abd")},
         "sha256 mismatch for part: app"},
        {"FileNameWithControl", {part("manifest", manifest(artifact("app", "bin/app"))), part("app", "abc", "a\tb")},
         "invalid multipart file name for part: app"},
        // Each entry is checked and staged before the next one is read.
        {"FirstFailureWins",
         {part("manifest", manifest(artifact("app", "bin/app") + "," + artifact("app", "../x"))), part("app", "abd")},
         "sha256 mismatch for part: app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch::DeployJob j = job();
        JxString error;
        EXPECT_EQ(launch::stageDeployUpload(c.parts, j, error), c.error.empty());
        EXPECT_EQ(std::string(error), c.error);
        // Rows that fail late may leave staged files, so the folder is removed to give the next
        // row a fresh start.
        std::filesystem::remove_all(dir_ + "/staging");
    }
    // The staging folder cannot be made under a plain file.
    std::ofstream(dir_ + "/plain") << "x";
    launch::DeployJob j = job();
    j.stagingDir = dir_ + "/plain/staging";
    JxString error;
    // The manifest is the valid one from the first row, so the refusal can only come from creating
    // the folder.
    EXPECT_FALSE(launch::stageDeployUpload({fromFile}, j, error));
    EXPECT_EQ(std::string(error), "failed to create deploy staging directory: " + dir_ + "/plain/staging");
}

} // namespace
