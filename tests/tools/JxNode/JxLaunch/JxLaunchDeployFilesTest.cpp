/*
 * Deploys artifacts onto real files in a temporary folder and checks both the resulting tree and
 * the exact error texts. A test stages uploads, lets resolve() fill in their destinations from
 * units_, then calls replace(), which adds to rollback_ what rollbackArtifacts() later needs to
 * undo the change. The order matters: replacing relies on the destinations set by resolving, and
 * rolling back relies on the entries left by replacing. Tree snapshots taken before and after show
 * side effects such as changed modes, leftover files or writes outside the root. The whole suite
 * runs once per ConfinedResolve value and expects the same results from both.
 */
#include "JxNode/JxLaunch/JxLaunchDeployFiles.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"

#include "core/os/Ascii.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace jx;
namespace fs = std::filesystem;

namespace {

// lstat reports on a link itself and not on its target, so a link swapped for a file shows up in a
// snapshot. The mask keeps the permission, set-id and sticky bits and drops the file type. A path
// that cannot be read gives 0.
unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777u : 0u;
}

// Every entry below a folder: its kind, mode and bytes (a link's target).
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> out;
    // The iterator does not enter linked folders by default, so a link to a folder appears as one
    // entry and its target's contents stay out of the map.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        // The mode is printed in decimal, so expected texts hold 493 for 0755, 420 for 0644 and
        // 416 for 0640.
        std::string text = std::to_string(modeOf(path)) + ":";
        // The link test has to come first: is_regular_file() follows links, so a link to a file
        // would otherwise be recorded with the target's bytes.
        if (entry.is_symlink())
            text += "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            text += jx::test::readFile(path);
        // Cutting off the folder's length keeps the leading slash: below "/t/root", the path
        // "/t/root/bin/app" gets the key "/bin/app". Callers must pass the folder without a
        // trailing slash to get such keys.
        out[path.substr(folder.size())] = text;
    }
    return out;
}

// Lays out three sibling folders under dir_: root (the deploy target), outside (must stay
// untouched) and staging (uploads and their backups). GetParam() picks the way paths are resolved,
// and every call that takes options_ uses it.
class JxLaunchDeployFiles : public jx::test::LaunchTestFolder,
                            public ::testing::WithParamInterface<jx::os::ConfinedResolve> {
protected:
    void SetUp() override
    {
        LaunchTestFolder::SetUp();
        root_ = dir_ + "/root";
        fs::create_directories(root_ + "/bin");
        fs::create_directories(dir_ + "/outside");
        fs::create_directories(dir_ + "/staging/uploads");
        // No chmod follows here, so the mode 0644 that outsideUnchanged() expects comes from the
        // process umask.
        std::ofstream(dir_ + "/outside/secret") << "secret";
        write(root_ + "/bin/app", "old-app", 0755);
        // Two units share one artifact root. The program of node:n/a exists and that of node:n/b
        // does not, which covers both replacing a program and placing one for the first time. The
        // same local is stored twice, so kind and artifactRoot carry over to the second unit.
        launch::DesiredUnit unit;
        unit.kind = "node";
        unit.ownerKey = "node:n/a";
        unit.artifactRoot = root_;
        unit.executablePath = root_ + "/bin/app";
        units_[unit.ownerKey] = unit;
        unit.ownerKey = "node:n/b";
        unit.executablePath = root_ + "/bin/tool"; // not there yet
        units_[unit.ownerKey] = unit;
        options_.resolve = GetParam();
    }
    // The temporary stream is closed at the end of its statement, so the bytes are on file before
    // the mode is set. chmod is not subject to the umask, which makes the modes in snapshots
    // predictable. A failing ASSERT here returns from this helper, not from the calling test.
    static void write(const std::string& path, const std::string& bytes, unsigned mode = 0644)
    {
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    // A staged upload with the digest of its bytes.
    launch::DeployArtifact staged(const std::string& owner, const std::string& relative, const std::string& bytes)
    {
        launch::DeployArtifact a;
        a.partName = "p" + std::to_string(index_);
        a.ownerKey = owner;
        a.relativePath = relative;
        // The index advances here, after partName has used it, so the first call gives part "p0"
        // with file "0_x" and the second "p1" with "1_x". Error texts in the tests rely on this
        // numbering.
        a.stagedPath = dir_ + "/staging/uploads/" + std::to_string(index_++) + "_x";
        write(a.stagedPath, bytes);
        // The digest is taken from the file just written, so it matches until a test rewrites that
        // file.
        a.sha256 = launch::fileSha256Hex(a.stagedPath);
        return a;
    }
    // Works on the artifacts in place: destinationPath, unitExecutable, currentSha256 and
    // unchanged are read from them afterwards.
    bool resolve(std::vector<launch::DeployArtifact>& artifacts, JxString& error)
    {
        return launch::resolveArtifactDestinations(artifacts, units_, result_, error, options_);
    }
    // The callback counts progress reports in phases_; the tests expect one for each file put in
    // place and none when verification fails or nothing differs.
    bool replace(const std::vector<launch::DeployArtifact>& artifacts, JxString& error)
    {
        return launch::replaceArtifacts(artifacts, rollback_, result_, error, [this] { ++phases_; }, options_);
    }
    // Comparing the whole map also catches an added or removed entry, not just changed bytes. 420
    // is 0644 in decimal.
    bool outsideUnchanged() const
    {
        return snapshot(dir_ + "/outside") == std::map<std::string, std::string> {{"/secret", "420:secret"}};
    }

    std::string root_;
    std::map<JxString, launch::DesiredUnit> units_;
    launch::DeployFileOptions options_;
    launch::MutationResult result_;
    std::vector<launch::RollbackEntry> rollback_;
    int phases_ = 0;
    int index_ = 0;
};

// Covers four situations in one deployment: an existing program, an existing file with its own
// mode, a new file in folders that do not exist, and a new program.
TEST_P(JxLaunchDeployFiles, ReplaceThenRollbackRestoresEveryFile)
{
    fs::create_directories(root_ + "/etc");
    write(root_ + "/etc/conf", "old-conf", 0640);
    const auto before = snapshot(root_);
    // The second path uses a backslash, which must come out as a slash in the destination.
    // Artifact 3 belongs to node:n/b, the others to node:n/a.
    std::vector<launch::DeployArtifact> artifacts = {staged("node:n/a", "bin/app", "new-app"),
                                                     staged("node:n/a", "etc\\conf", "new-conf"),
                                                     staged("node:n/a", "lib/deep/new.so", "new-lib"),
                                                     staged("node:n/b", "bin/tool", "new-tool")};
    JxString error;
    ASSERT_TRUE(resolve(artifacts, error)) << error;
    EXPECT_EQ(std::string(artifacts[1].destinationPath), root_ + "/etc/conf");
    EXPECT_TRUE(artifacts[0].unitExecutable);
    EXPECT_FALSE(artifacts[2].unitExecutable);
    // The flag depends on the destination being a unit's executablePath, not on a file being
    // there: bin/tool does not exist yet.
    EXPECT_TRUE(artifacts[3].unitExecutable);
    // currentSha256 describes what lies at the destination before the replacement, so it is empty
    // for a file that is still to be created.
    EXPECT_EQ(std::string(artifacts[0].currentSha256), std::string(launch::fileSha256Hex(root_ + "/bin/app")));
    EXPECT_TRUE(artifacts[2].currentSha256.empty());
    ASSERT_TRUE(replace(artifacts, error)) << error;
    EXPECT_EQ(phases_, 4);
    EXPECT_EQ(result_.replacedFiles.size(), 4u);
    ASSERT_EQ(rollback_.size(), 4u);

    const auto after = snapshot(root_);
    EXPECT_EQ(after.at("/bin/app"), "493:new-app");        // 0755 kept
    EXPECT_EQ(after.at("/etc/conf"), "416:new-conf");      // 0640 kept
    EXPECT_EQ(after.at("/lib/deep/new.so"), "420:new-lib"); // new: 0644
    EXPECT_EQ(after.at("/bin/tool"), "493:new-tool");      // new program: 0755
    // Before: bin, bin/app, etc and etc/conf, so 4 entries. After: those plus lib, lib/deep,
    // lib/deep/new.so and bin/tool, so 8.
    EXPECT_EQ(after.size(), before.size() + 4);             // lib, lib/deep and two files; no temporaries
    // The backup sits next to the staged upload and not in the root, which is why it does not
    // disturb the entry count above.
    EXPECT_EQ(jx::test::readFile(artifacts[0].stagedPath + ".rollback.bak"), "old-app");
    EXPECT_EQ(std::string(rollback_[1].backupPath), std::string(artifacts[1].stagedPath) + ".rollback.bak");
    // An empty backupPath marks a file that had no predecessor, so undoing it means deleting the
    // file and not copying one back.
    EXPECT_TRUE(rollback_[2].backupPath.empty());

    EXPECT_TRUE(launch::rollbackArtifacts(rollback_, options_).empty());
    auto restored = snapshot(root_);
    // erase() returns the number of keys removed, so 1 proves the folder was still there. With
    // both folders taken out, the comparison with the first snapshot shows that new files are gone
    // and old bytes and modes are back.
    EXPECT_EQ(restored.erase("/lib"), 1u); // folders made for new files stay
    EXPECT_EQ(restored.erase("/lib/deep"), 1u);
    EXPECT_EQ(restored, before);
    EXPECT_FALSE(fs::exists(artifacts[0].stagedPath + ".rollback.bak"));
    EXPECT_TRUE(outsideUnchanged());
}

// Resolving accepts a folder at the destination, so the failure comes midway through replacing,
// when the first file has already changed. The caller is left to undo that part through rollback_.
TEST_P(JxLaunchDeployFiles, FailureOnTheSecondFileLeavesEntriesForTheFirst)
{
    fs::create_directories(root_ + "/etc/conf"); // a folder where a file should go
    const auto before = snapshot(root_);
    std::vector<launch::DeployArtifact> artifacts = {staged("node:n/a", "bin/app", "new-app"),
                                                     staged("node:n/a", "etc/conf", "new-conf")};
    JxString error;
    ASSERT_TRUE(resolve(artifacts, error)) << error;
    EXPECT_FALSE(replace(artifacts, error));
    EXPECT_EQ(std::string(error), "failed to replace file: " + root_ + "/etc/conf");
    // The failed file adds no entry; the one present belongs to bin/app, which still holds the new
    // bytes until the rollback below.
    ASSERT_EQ(rollback_.size(), 1u);
    EXPECT_EQ(jx::test::readFile(root_ + "/bin/app"), "new-app");
    EXPECT_TRUE(launch::rollbackArtifacts(rollback_, options_).empty());
    EXPECT_EQ(snapshot(root_), before);
}

// The bad artifact comes second on purpose: bin/app would already be replaced if digests were
// checked file by file instead of for the whole list up front.
TEST_P(JxLaunchDeployFiles, MismatchingDigestChangesNothing)
{
    const auto before = snapshot(root_);
    std::vector<launch::DeployArtifact> artifacts = {staged("node:n/a", "bin/app", "new-app"),
                                                     staged("node:n/a", "lib/x", "new-lib")};
    JxString error;
    ASSERT_TRUE(resolve(artifacts, error)) << error;
    write(artifacts[1].stagedPath, "changed since staging");
    EXPECT_FALSE(replace(artifacts, error));
    EXPECT_EQ(std::string(error), "sha256 mismatch for part: p1");
    EXPECT_EQ(phases_, 0);
    EXPECT_TRUE(rollback_.empty());
    EXPECT_EQ(snapshot(root_), before);
    // A staged file that cannot be read gives a different message from a mismatch. p1 still
    // mismatches, so the report naming p0 shows that artifacts are checked in list order.
    fs::remove(std::string(artifacts[0].stagedPath));
    EXPECT_FALSE(launch::verifyStagedArtifacts(artifacts, error));
    EXPECT_EQ(std::string(error), "failed to checksum staged artifact: p0");
}

TEST_P(JxLaunchDeployFiles, LinksLeadingOutsideAreRefused)
{
    fs::create_directory_symlink(dir_ + "/outside", root_ + "/lib");
    fs::create_symlink(dir_ + "/outside/secret", root_ + "/conf");
    // A relative link is resolved from the folder that holds it: from root/bin, two levels up is
    // dir_, so this too ends in dir_/outside.
    fs::create_directory_symlink("../../outside", root_ + "/bin/up");
    // lib/x has no file behind the link and lib/secret has one, so refusal must not depend on the
    // target existing. conf is itself a link, and the last path reaches its link one level down.
    for (const char* relative : {"lib/x", "lib/secret", "conf", "bin/up/secret"}) {
        SCOPED_TRACE(relative);
        std::vector<launch::DeployArtifact> artifacts = {staged("node:n/a", relative, "evil")};
        JxString error;
        EXPECT_FALSE(resolve(artifacts, error));
        EXPECT_EQ(std::string(error), std::string("unsafe artifact relativePath: ") + relative);
        // Also when a link appears after the destinations were resolved.
        artifacts[0].artifactRoot = root_;
        artifacts[0].destinationPath = launch::joinUnderRoot(root_, relative);
        // The digest still matches the staged bytes, so the refusal here can only come from the
        // link check during replacement.
        EXPECT_FALSE(replace(artifacts, error));
        EXPECT_EQ(std::string(error), std::string("unsafe artifact relativePath: ") + relative);
    }
    EXPECT_TRUE(rollback_.empty());
    EXPECT_TRUE(outsideUnchanged());
    EXPECT_FALSE(fs::exists(root_ + "/bin/app.jxlaunch.tmp"));
}

TEST_P(JxLaunchDeployFiles, Destinations)
{
    write(root_ + "/same", "abc");
    // "../x" fails the check on the text itself, while "dir/" passes that check and fails later
    // because it names no file, hence the different message. An empty error means the row must
    // succeed.
    const struct {
        const char* name;
        const char* owner;
        const char* relative;
        std::string error;
        bool unchanged;
    } cases[] = {
        {"UnknownOwner", "node:n/zz", "x", "artifact owner is unknown in desiredState: node:n/zz", false},
        {"UnsafeText", "node:n/a", "../x", "unsafe artifact relativePath: ../x", false},
        {"TrailingSlash", "node:n/a", "dir/", "failed to resolve artifact destination for node:n/a", false},
        {"Unchanged", "node:n/a", "same", "", true},
        {"New", "node:n/a", "other", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<launch::DeployArtifact> artifacts = {staged(c.owner, c.relative, "abc")};
        for (char& digit : artifacts[0].sha256)
            digit = jx::os::asciiUpper(digit); // the manifest may use capitals
        // Cleared per row so that the count of skipped files below belongs to this row alone.
        result_ = {};
        JxString error;
        EXPECT_EQ(resolve(artifacts, error), c.error.empty());
        EXPECT_EQ(std::string(error), c.error);
        EXPECT_EQ(artifacts[0].unchanged, c.unchanged);
        EXPECT_EQ(result_.skippedFiles.size(), c.unchanged ? 1u : 0u);
    }
    // Unchanged files are neither replaced nor counted.
    std::vector<launch::DeployArtifact> artifacts = {staged("node:n/a", "same", "abc")};
    JxString error;
    ASSERT_TRUE(resolve(artifacts, error));
    ASSERT_TRUE(replace(artifacts, error));
    EXPECT_EQ(phases_, 0);
    EXPECT_TRUE(result_.replacedFiles.empty());
    // A root that does not exist yet is made when a file is placed.
    units_["node:n/a"].artifactRoot = dir_ + "/fresh/root";
    artifacts = {staged("node:n/a", "x", "abc")};
    ASSERT_TRUE(resolve(artifacts, error)) << error;
    ASSERT_TRUE(replace(artifacts, error)) << error;
    EXPECT_EQ(jx::test::readFile(dir_ + "/fresh/root/x"), "abc");
}

TEST_P(JxLaunchDeployFiles, RollbackReportsWhatItCouldNotRestore)
{
    std::vector<launch::DeployArtifact> artifacts = {staged("node:n/a", "bin/app", "new-app")};
    JxString error;
    ASSERT_TRUE(resolve(artifacts, error));
    ASSERT_TRUE(replace(artifacts, error)) << error;
    // Without its backup the old program cannot be restored, which must end in a warning and not
    // in a lost file.
    fs::remove(std::string(rollback_[0].backupPath));
    const std::vector<JxString> warnings = launch::rollbackArtifacts(rollback_, options_);
    ASSERT_EQ(warnings.size(), 1u);
    const std::string app = root_ + "/bin/app";
    EXPECT_EQ(std::string(warnings[0]), "rollback failed for" + app + ":failed to copy file: " +
                                            std::string(rollback_[0].backupPath) + " -> " + app +
                                            ".jxlaunch.rollback");
    // The backup is first copied to a neighbouring .jxlaunch.rollback file, as the warning shows,
    // so a failed copy leaves the deployed program in place and no partial file behind.
    EXPECT_EQ(jx::test::readFile(app), "new-app");
    EXPECT_FALSE(fs::exists(app + ".jxlaunch.rollback"));
}

// Names the runs by resolver, for example Resolve/JxLaunchDeployFiles.Destinations/Walk, so a
// failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(Resolve, JxLaunchDeployFiles,
                         ::testing::Values(jx::os::ConfinedResolve::Kernel, jx::os::ConfinedResolve::Walk),
                         [](const auto& info) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // suffixes, and they must differ from one another.
                             return std::string(info.param == jx::os::ConfinedResolve::Kernel ? "Kernel" : "Walk");
                         });

} // namespace
