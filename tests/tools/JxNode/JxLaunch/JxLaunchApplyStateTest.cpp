// Replacing the desired state and deploy jobs over real helper children: only the touched
// units restart, and a failed step brings units, files and the config file back.
#include "tools/JxNode/JxLaunch/JxLaunchMutationTestSupport.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"
#include "support/JxTestTime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/stat.h>

using namespace jx;
namespace fs = std::filesystem;

namespace {

// Runs a launch controller inside the test process, over helper children, and checks what a new
// desired state or a deploy job does to units, files and the config file. Each test begins with
// startWithConfig, sends its changes through the PUT and deploy handlers, and turns the loop of
// app_ with spinUntil until the answer, the job or the helpers' start marks show the result. An
// unchanged process id proves that a unit was left alone; one more start mark proves that one was
// started. Some tests hold the file worker or the config write to look at the controller halfway
// through a change.
class JxLaunchApplyState : public test::LaunchMutationTest {
protected:
    // A key without a unit gives -1, so a comparison with an earlier id fails as an expectation
    // instead of crashing on a null unit.
    int pid(const std::string& key) const
    {
        launch::LaunchUnit* u = unit(key);
        return u == nullptr ? -1 : u->processId();
    }
    // The helper entry of a unit whose files live in its own folder under dir_.
    JxJsonObject appEntry(const std::string& name, const std::vector<std::string>& steps)
    {
        JxJsonObject e = entry(name, steps);
        fs::create_directories(dir_ + "/" + name);
        // The working directory is also where a unit's artifacts land: "conf/settings.txt" for
        // node:t/app becomes dir_/app/conf/settings.txt. The folder is made first, so it exists
        // when the child starts in it.
        e["workingDirectory"] = JxJsonValue(JxString(dir_ + "/" + name));
        return e;
    }
    // A plain file: the plan accepts it as a program, its start fails.
    JxString notAProgram()
    {
        const std::string path = dir_ + "/data.txt";
        // A stream creates files without execute permission, and that is what makes the start
        // fail.
        std::ofstream(path) << "data";
        return JxString(path);
    }
    // The permission bits of the path itself, as lstat does not follow a link. A missing file
    // gives 0, which matches none of the modes the tests expect.
    static unsigned modeOf(const std::string& path)
    {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 0777u : 0u;
    }
    // The multipart manifest of a deploy. The id "d-1" is fixed so that a test can find it again
    // in the job's document; an empty artifact list makes a deploy of the state alone.
    static std::string manifest(const JxJsonObject& state, const JxJsonArray& artifacts)
    {
        JxJsonObject m;
        m["formatVersion"] = JxJsonValue(1);
        m["deploymentId"] = JxJsonValue(JxString("d-1"));
        m["desiredState"] = JxJsonValue(state);
        m["artifacts"] = JxJsonValue(artifacts);
        return std::string(JxJsonDocument(JxJsonValue(m)).toJson());
    }
    // One manifest entry, with the digest taken from the bytes given here. The uploaded part is
    // passed separately, so a test can make the two differ on purpose.
    static JxJsonValue artifact(const std::string& part, const std::string& owner, const std::string& relative,
                                const std::string& bytes)
    {
        // The digest function reads a file, so the bytes pass through a temporary one; the process
        // id in its name keeps test processes running side by side apart.
        const std::string staged = ::testing::TempDir() + "/jxlaunch_digest_" + std::to_string(::getpid());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is hashed.
        std::ofstream(staged, std::ios::binary) << bytes;
        JxJsonObject a;
        a["partName"] = JxJsonValue(JxString(part));
        a["ownerKey"] = JxJsonValue(JxString(owner));
        a["relativePath"] = JxJsonValue(JxString(relative));
        a["sha256"] = JxJsonValue(launch::fileSha256Hex(JxString(staged)));
        fs::remove(staged);
        return JxJsonValue(a);
    }
    std::string deployFolder() const { return dir_ + "/_runlogs/_deploy"; }
    // The deploy folder may be missing or may stay behind empty; both count as nothing left.
    bool noStagingLeft() const { return !fs::exists(deployFolder()) || fs::is_empty(deployFolder()); }
};

// Two nodes and a container run, and one node's params change. The process ids taken before the
// PUT tell a restarted unit from one that was left alone.
TEST_F(JxLaunchApplyState, ChangingOneNodeRestartsOnlyThatNode)
{
    JxJsonObject n1 = entry("n1", {"mark=" + marks(), "sleep=60000"});
    const JxJsonObject n2 = entry("n2", {"mark=" + marks(), "sleep=60000"});
    const JxJsonObject c1 = entry("c1", {"mark=" + marks(), "sleep=60000"});
    ASSERT_TRUE(startWithConfig(desired({n1, n2}, {c1}))) << error_;
    // Three marks mean that all three helpers have reached their first step, so a fourth can come
    // from nothing but a restart.
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 3; }));
    const int n1Before = pid("node:t/n1");
    const int n2Before = pid("node:t/n2");
    const int c1Before = pid("container:t/c1");

    // params is a copy, so the changed object has to be put back into n1 before the new state is
    // built.
    JxJsonObject params = n1.value("params").asObject();
    params["version"] = JxJsonValue(2);
    n1["params"] = JxJsonValue(params);
    const test::RouteAnswer answer = put(desired({n1, n2}, {c1}));
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_TRUE(answer.body.value("ok").toBool());
    // The list names the changed unit alone; the two others were sent again with equal
    // definitions.
    EXPECT_EQ(texts(answer.body.value("impactedUnits")), std::vector<std::string>{"node:t/n1"});
    EXPECT_TRUE(answer.body.value("replacedFiles").asArray().empty());
    EXPECT_TRUE(answer.body.value("skippedFiles").asArray().empty());
    // Three first starts and one restart make four. The wait is needed because the PUT can answer
    // before the new helper has written its mark.
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 4; }));

    EXPECT_NE(pid("node:t/n1"), n1Before);
    EXPECT_TRUE(processGone(n1Before));
    EXPECT_TRUE(unit("node:t/n1")->isRunning());
    EXPECT_EQ(pid("node:t/n2"), n2Before);
    EXPECT_EQ(pid("container:t/c1"), c1Before);
    // The stored state gained the launcher's sys; the file holds it exactly.
    const JxJsonObject stored = controller_->desiredState();
    EXPECT_EQ(stored.value("sys").toString(), kSys);
    EXPECT_EQ(answer.body.value("desiredState"), JxJsonValue(stored));
    EXPECT_EQ(test::readFile(configPath()),
              std::string(JxJsonDocument(JxJsonValue(stored)).toJson(JxJsonDocument::Indented)));
    EXPECT_FALSE(controller_->mutationInProgress());

    // The state as it is now changes nothing and restarts nothing.
    const test::RouteAnswer again = put(stored);
    // The body now carries the sys the launcher added. That is accepted because it has the same
    // value; a different one is refused, as RefusedReplacementsChangeNothing shows.
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_TRUE(again.body.value("impactedUnits").asArray().empty());
    EXPECT_EQ(pid("node:t/n2"), n2Before);
}

// The config file's write (its fsyncs and rename) runs beside the loop: while a slow disk
// holds it, the loop turns and the API answers; the PUT answers once the file is written,
// and the state changes only then.
TEST_F(JxLaunchApplyState, TheConfigFileIsWrittenBesideTheLoop)
{
    JxJsonObject n1 = entry("n1", {"mark=" + marks(), "sleep=60000"});
    ASSERT_TRUE(startWithConfig(desired({n1}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    const JxJsonObject before = controller_->desiredState();
    const std::string file = test::readFile(configPath());

    // The stand-in holds the write until the test lets it go; on the loop's thread it
    // could never be let go, so it gives up after a while and fails the write.
    std::mutex mutex;
    // The worker waits on this, and release signals it. The mutex guards entered, released and
    // writers, which both threads use.
    std::condition_variable wake;
    bool entered = false;
    bool released = false;
    std::vector<std::thread::id> writers;
    launch::JxLaunchControllerTestAccess::setStateWriteFunction(
        *controller_, [&](const JxString& path, const JxJsonObject& document, JxString* error) {
            // Runs on whichever thread the controller writes from, and records that thread.
            // Waiting gives the mutex up, so the test can read entered and set released while the
            // write is held.
            std::unique_lock lock(mutex);
            writers.push_back(std::this_thread::get_id());
            entered = true;
            // False means that five seconds went by without a release. The write then fails, and
            // the expected 200 does not come, instead of the test hanging.
            if (!wake.wait_for(lock, std::chrono::seconds(5), [&] { return released; })) {
                *error = "the stand-in was never let go";
                return false;
            }
            return launch::writeJsonFileAtomically(path, document, error);
        });
    const auto hasEntered = [&] {
        std::lock_guard lock(mutex);
        return entered;
    };
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    };

    struct Row {
        const char* what;
        // A function rather than a finished state, because building the first row's state also
        // changes n1, on which the second row builds.
        std::function<JxJsonObject()> next;
    };
    const std::vector<Row> rows = {
        {"a change that restarts a unit",
         [&] {
             n1["comment"] = JxJsonValue(JxString("v2"));
             return desired({n1});
         }},
        {"a change that restarts nothing",
         [&] {
             // n1 already holds "v2" from the first row, so its definition equals the running one
             // and just the top-level comment is new. Run in the other order, this row would not
             // stand for the same case.
             JxJsonObject next = desired({n1});
             next["comment"] = JxJsonValue(JxString("v3"));
             return next;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::lock_guard lock(mutex);
            // Without the reset the second write would find released still true and pass straight
            // through, and there would be no halfway point to look at.
            entered = released = false;
        }
        const JxJsonObject old = controller_->desiredState();
        JxHttpRequest request;
        request.method = "PUT";
        request.path = "/api/launch/state";
        request.body = JxByteArray(std::string(JxJsonDocument(JxJsonValue(row.next())).toJson()));
        bool answered = false;
        JxHttpResponse response;
        // Calling the handler with a callback lets the test look at the controller between the
        // request and its answer. The callback fills locals of this turn, so the answer must
        // arrive before the turn ends.
        launch::JxLaunchControllerTestAccess::putState(*controller_, request, [&](JxHttpResponse r) {
            response = std::move(r);
            answered = true;
        });
        // From here the worker is blocked inside the write, so the checks below see a change that
        // is truly halfway.
        ASSERT_TRUE(spinUntil(app_, hasEntered, 30000));
        // The loop runs on and the API answers; the PUT has not, the state is the old.
        bool turned = false;
        // The flag is set when the loop gets to the posted task, so it shows that the loop is
        // still turning and not waiting for the disk.
        app_.post([&] { turned = true; });
        EXPECT_TRUE(spinUntil(app_, [&] { return turned; }, 30000));
        EXPECT_FALSE(answered);
        EXPECT_TRUE(controller_->mutationInProgress());
        EXPECT_EQ(controller_->desiredState(), old);
        // The held PUT still counts as the running mutation, so a second one is turned away at
        // once. This has to be asked before release.
        EXPECT_EQ(put(desired({n1})).status, 409);

        release();
        ASSERT_TRUE(spinUntil(app_, [&] { return answered; }, 30000));
        EXPECT_EQ(response.status, 200) << response.body.toStdString();
        // The state is swapped once the write has succeeded; a few lines up it was still the old
        // one.
        EXPECT_NE(controller_->desiredState(), old);
        EXPECT_EQ(test::readFile(configPath()),
                  std::string(JxJsonDocument(JxJsonValue(controller_->desiredState())).toJson(JxJsonDocument::Indented)));
    }
    // One write for each row. The two PUTs answered with 409 reached no write at all.
    ASSERT_EQ(writers.size(), 2u);
    for (const std::thread::id writer : writers)
        EXPECT_NE(writer, std::this_thread::get_id());
    // Compared with the file and the state from before both rows, so the changes have lasted
    // beyond the single turns.
    EXPECT_NE(test::readFile(configPath()), file);
    EXPECT_NE(controller_->desiredState(), before);
}

// A change whose config file is still being written when the launcher begins to end
// starts none of its units afterwards: the launcher's last stops would not cover them.
// The change fails and the old state stays, as for any start that fails.
TEST_F(JxLaunchApplyState, AChangeFinishingAfterTheShutdownBeganStartsNothing)
{
    const JxJsonObject n1 = entry("n1", {"mark=" + marks(), "sleep=60000"});
    ASSERT_TRUE(startWithConfig(desired({n1}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    const JxJsonObject old = controller_->desiredState();
    std::mutex mutex;
    std::condition_variable wake;
    bool entered = false;
    bool released = false;
    launch::JxLaunchControllerTestAccess::setStateWriteFunction(
        *controller_, [&](const JxString& path, const JxJsonObject& document, JxString* error) {
            std::unique_lock lock(mutex);
            // Just the first write is held. The later one, which puts the old state back, finds
            // entered set and goes straight to the file, so the rollback needs no second release.
            if (!entered) {
                entered = true;
                if (!wake.wait_for(lock, std::chrono::seconds(5), [&] { return released; })) {
                    *error = "the stand-in was never let go";
                    return false;
                }
            }
            return launch::writeJsonFileAtomically(path, document, error);
        });
    JxHttpRequest request;
    request.method = "PUT";
    request.path = "/api/launch/state";
    // n1 is unchanged and n2 is new, so n2 is the one unit this change would have to start.
    request.body = JxByteArray(std::string(
        JxJsonDocument(JxJsonValue(desired({n1, entry("n2", {"mark=" + marks(), "sleep=60000"})}))).toJson()));
    bool answered = false;
    JxHttpResponse response;
    launch::JxLaunchControllerTestAccess::putState(*controller_, request, [&](JxHttpResponse r) {
        response = std::move(r);
        answered = true;
    });
    ASSERT_TRUE(spinUntil(app_, [&] {
        std::lock_guard lock(mutex);
        return entered;
    }, 30000));
    // The order is the point of the test: the shutdown begins while the write is held, and the
    // release comes after it. The change therefore finishes in a controller that is already
    // stopping.
    controller_->beginShutdown();
    {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }
    ASSERT_TRUE(spinUntil(app_, [&] { return answered; }, 30000));
    // The config write itself succeeded; the refusal to start units is what fails the change.
    EXPECT_EQ(response.status, 500) << response.body.toStdString();
    EXPECT_NE(response.body.toStdString().find("the launcher is stopping"), std::string::npos)
        << response.body.toStdString();
    // The single mark is that of n1's first start. Neither n2 nor a second n1 has written one.
    EXPECT_EQ(startMarks().size(), 1u);
    EXPECT_EQ(controller_->liveUnits().count("node:t/n2"), 0u);
    EXPECT_EQ(controller_->desiredState(), old);
    // The file goes back to the old state once the worker has written it.
    EXPECT_TRUE(spinUntil(app_, [&] {
        // The answer can come before the write that restores the file, so the file is read again
        // until it matches instead of being compared once.
        return test::readFile(configPath()) ==
               std::string(JxJsonDocument(JxJsonValue(old)).toJson(JxJsonDocument::Indented));
    }, 30000));
}

// Sends bodies that must be refused before any unit or file is touched, then compares the process
// id and the config file with those from before. The end repeats the check on a controller that
// has no config file.
TEST_F(JxLaunchApplyState, RefusedReplacementsChangeNothing)
{
    const JxJsonObject n1 = entry("n1", {"sleep=60000"});
    ASSERT_TRUE(startWithConfig(desired({n1}))) << error_;
    const int before = pid("node:t/n1");
    const std::string file = test::readFile(configPath());
    JxJsonObject otherSys = desired({n1});
    otherSys["sys"] = JxJsonValue(JxString("elsewhere"));
    JxJsonObject token = desired({n1});
    token["control_token"] = JxJsonValue(JxString("t"));
    // The prefix "t/" and 62 letters make 64 bytes, one more than the 63 allowed; a name of 61
    // letters would just fit.
    const JxJsonObject longName = desired({n1, entry(std::string(62, 'n'), {"sleep=60000"})});
    JxJsonObject badEntry = desired({entry("n1", {})});
    // The node list becomes one empty object, an entry without any of its fields. It is checked
    // after the table, by its status alone.
    badEntry["nodes"] = JxJsonValue(JxJsonArray{JxJsonValue(JxJsonObject())});
    struct Row {
        const char* what;
        std::string body;
        int status;
        std::string error;
    };
    // The bodies with NUL bytes are built with an explicit length, since a plain C string would
    // end at the first one. In the nine bytes of the second, the brace, the quoted a and the colon
    // take indexes 0 to 4, so the NUL is at 5.
    const std::vector<Row> rows = {
        {"an array", "[]", 400, "invalid JSON object: "},
        {"no JSON", "{nope", 400, "invalid JSON object: "},
        {"NUL bytes only", std::string(16, '\0'), 400, "invalid JSON object: body holds a NUL byte (index 0)"},
        {"a NUL byte inside", std::string("{\"a\":\0 1}", 9), 400,
         "invalid JSON object: body holds a NUL byte (index 5)"},
        {"another sys", std::string(JxJsonDocument(JxJsonValue(otherSys)).toJson()), 400,
         "field 'sys' is immutable after startup"},
        {"a token", std::string(JxJsonDocument(JxJsonValue(token)).toJson()), 400,
         "control_token is CLI-only and cannot be mutated through the API"},
        {"a name the IPC would cut", std::string(JxJsonDocument(JxJsonValue(longName)).toJson()), 400,
         "unit id too long for the IPC registry: node:t/" + std::string(62, 'n') +
             " (64 bytes; ns/name may have at most 63)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const test::RouteAnswer answer = put(row.body);
        EXPECT_EQ(answer.status, row.status);
        // rfind from position 0 gives 0 exactly when the text begins with the expected error,
        // which leaves room for a parser's reason after it.
        EXPECT_EQ(answer.body.value("error").toString().rfind(row.error, 0), 0u) << answer.text;
        EXPECT_FALSE(answer.body.value("ok").toBool());
        // A refusal must give the mutation slot back; otherwise the next row would get 409 instead
        // of its own error.
        EXPECT_FALSE(controller_->mutationInProgress());
    }
    // A body that is not JSON carries the parser's reason after the prefix.
    EXPECT_GT(put("{nope").body.value("error").toString().size(), std::string("invalid JSON object: ").size());
    EXPECT_EQ(put(badEntry).status, 400);
    // The same process id after all the refusals: the unit was neither stopped nor started again.
    EXPECT_EQ(pid("node:t/n1"), before);
    EXPECT_EQ(test::readFile(configPath()), file);

    // Started from inline JSON: no file to write back, so no mutation at all.
    controller_ = std::make_unique<launch::JxLaunchController>(&app_, desired({}), JxString(dir_), JxString(),
                                                               JxString(kSys), 0, false, JxString(), 0, JxString());
    // The new controller takes the place of the first one, so the two requests below are answered
    // by a controller started without a config file.
    ASSERT_TRUE(controller_->start(error_)) << error_;
    const test::RouteAnswer inline_ = put(desired({}));
    // The state sent is the one the controller was started with. Even a change of nothing is
    // refused here, with 403 rather than 400, because the request is not at fault.
    EXPECT_EQ(inline_.status, 403);
    EXPECT_EQ(std::string(inline_.body.value("error").toString()), "mutations require startup with --config_file");
    EXPECT_EQ(deploy({{"manifest", "", "{}"}}).status, 403);
}

TEST_F(JxLaunchApplyState, NewUnitThatFailsToStartRollsEverythingBack)
{
    const JxJsonObject n1 = entry("n1", {"mark=" + marks(), "sleep=60000"});
    const JxJsonObject keep = entry("keep", {"sleep=60000"});
    ASSERT_TRUE(startWithConfig(desired({n1, keep}))) << error_;
    // keep has no mark step, so two running units give one mark.
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    const int n1Before = pid("node:t/n1");
    const int keepBefore = pid("node:t/keep");
    const std::string file = test::readFile(configPath());
    const JxJsonObject state = controller_->desiredState();

    // n1 changes and starts from the next state; the new unit behind it does not.
    JxJsonObject n1Next = n1;
    n1Next["comment"] = JxJsonValue(JxString("v2"));
    JxJsonObject bad = entry("bad", {});
    bad["executable"] = JxJsonValue(notAProgram());
    // The order of the nodes matters: n1 is stopped and started anew before bad fails, so the
    // rollback has a unit to bring back as well as one to drop.
    const test::RouteAnswer answer = put(desired({n1Next, keep, bad}));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(std::string(answer.body.value("error").toString()), "failed to start managed node: node:t/bad");
    EXPECT_FALSE(controller_->mutationInProgress());

    // Started three times: at first, from the next state (stopped again at once, maybe
    // before its first step), and from the old definition.
    const std::string text = log_.text();
    std::size_t starts = 0;
    // The blank after the name ends the match, so a unit whose name merely begins with n1 would
    // not be counted.
    for (std::size_t at = text.find("[launcher] start node=t/n1 "); at != std::string::npos;
         at = text.find("[launcher] start node=t/n1 ", at + 1))
        ++starts;
    EXPECT_EQ(starts, 3u) << text;
    EXPECT_TRUE(processGone(n1Before));
    // Checked for null first, because the next lines use the unit. Its process is a new one, as
    // the old process is gone.
    ASSERT_NE(unit("node:t/n1"), nullptr);
    EXPECT_TRUE(unit("node:t/n1")->isRunning());
    // The definition is the one without the "v2" comment, so the unit runs what it ran before and
    // not the refused version.
    EXPECT_EQ(unit("node:t/n1")->spec(), n1);
    EXPECT_EQ(controller_->liveUnits().count("node:t/bad"), 0u);
    // keep is in the old and the new state with the same definition, so neither the change nor the
    // rollback may touch it.
    EXPECT_EQ(pid("node:t/keep"), keepBefore);
    EXPECT_EQ(controller_->desiredState(), state);
    EXPECT_EQ(test::readFile(configPath()), file);
    EXPECT_FALSE(log_.contains("failed to restore previous runtime")) << log_.text();
}

// A deploy that fails after its files are in place. One artifact replaces an existing file and the
// other creates a new one, so the rollback has to restore the first, with its mode, and delete the
// second.
TEST_F(JxLaunchApplyState, DeployOfTwoFilesWhoseOwnerFailsBringsEverythingBack)
{
    const JxJsonObject app = appEntry("app", {"mark=" + marks(), "sleep=60000"});
    const JxJsonObject other = entry("other", {"sleep=60000"});
    fs::create_directories(dir_ + "/app/conf");
    std::ofstream(dir_ + "/app/conf/settings.txt") << "old settings";
    // A mode unlike the 0644 a deployed file gets, so a rollback that restored the bytes but not
    // the permissions would show.
    ASSERT_EQ(::chmod((dir_ + "/app/conf/settings.txt").c_str(), 0640), 0);
    ASSERT_TRUE(startWithConfig(desired({app, other}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    const int appBefore = pid("node:t/app");
    const int otherBefore = pid("node:t/other");
    const std::string file = test::readFile(configPath());

    JxJsonObject broken = app;
    // The owner's definition changes along with its files. The files are replaced first, then the
    // start of the owner fails, and that sets off the rollback.
    broken["executable"] = JxJsonValue(notAProgram());
    const JxJsonArray artifacts = {artifact("settings", "node:t/app", "conf/settings.txt", "new settings"),
                                   artifact("blob", "node:t/app", "data/new.bin", "new blob")};
    const test::RouteAnswer accepted = deploy({{"manifest", "manifest.json", manifest(desired({broken, other}), artifacts)},
                                               {"settings", "settings.txt", "new settings"},
                                               {"blob", "new.bin", "new blob"}});
    ASSERT_EQ(accepted.status, 202) << accepted.text;
    // Compared as text because the parsed object would no longer show the order of the keys.
    EXPECT_EQ(accepted.text.rfind("{\"jobId\":", 0), 0u) << accepted.text; // keys in byte order
    EXPECT_EQ(std::string(accepted.body.value("status").toString()), "queued");
    EXPECT_EQ(std::string(accepted.body.value("phase").toString()), "queued");
    const std::string jobId = accepted.body.value("jobId").toString();
    EXPECT_EQ(jobId.rfind("deploy-", 0), 0u) << jobId;

    // Until the job has run on a later turn, other mutations wait their turn.
    EXPECT_TRUE(controller_->mutationInProgress());
    // The current state would change nothing, yet it gets 409 as well: whether a mutation is
    // running is decided before what the new one would do.
    const test::RouteAnswer busy = put(controller_->desiredState());
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(std::string(busy.body.value("error").toString()), "another mutation is already running");
    EXPECT_EQ(deploy({{"manifest", "", "{}"}}).status, 409);
    EXPECT_EQ(std::string(job(jobId).body.value("status").toString()), "queued");

    const JxJsonObject done = finishedJob(jobId);
    EXPECT_EQ(std::string(done.value("status").toString()), "failed");
    EXPECT_EQ(std::string(done.value("phase").toString()), "failed");
    EXPECT_EQ(texts(done.value("errors")), std::vector<std::string>{"failed to start managed node: node:t/app"});
    // The failed job still reports what it touched, the unit here and the files below, although
    // all of it has been put back by then.
    EXPECT_EQ(texts(done.value("impactedUnits")), std::vector<std::string>{"node:t/app"});
    EXPECT_EQ(texts(done.value("replacedFiles")),
              (std::vector<std::string>{dir_ + "/app/conf/settings.txt", dir_ + "/app/data/new.bin"}));
    EXPECT_EQ(std::string(done.value("deploymentId").toString()), "d-1");

    // Files, config file and units as they were; the owner runs its old definition again.
    EXPECT_EQ(test::readFile(dir_ + "/app/conf/settings.txt"), "old settings");
    EXPECT_EQ(modeOf(dir_ + "/app/conf/settings.txt"), 0640u);
    EXPECT_FALSE(fs::exists(dir_ + "/app/data/new.bin"));
    // The rollback copy kept beside the file during the replacement must be gone once it has
    // served.
    EXPECT_FALSE(fs::exists(dir_ + "/app/conf/settings.txt.jxlaunch.rollback"));
    EXPECT_EQ(test::readFile(configPath()), file);
    // One mark from the first start and one from the restored definition. The broken program could
    // not write any.
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 2; }));
    EXPECT_TRUE(processGone(appBefore));
    ASSERT_NE(unit("node:t/app"), nullptr);
    EXPECT_TRUE(unit("node:t/app")->isRunning());
    EXPECT_EQ(unit("node:t/app")->spec(), app);
    EXPECT_EQ(pid("node:t/other"), otherBefore);
    EXPECT_TRUE(noStagingLeft());
    // The job keeps answering the same document, and the next mutation is admitted.
    EXPECT_EQ(job(jobId).body, done);
    // An accepted PUT of the same state shows that the failed job has freed the mutation slot.
    EXPECT_EQ(put(controller_->desiredState()).status, 200);
}

// One artifact is new and the other equals the file already there. No unit definition changes, so
// the replaced file alone decides which unit restarts.
TEST_F(JxLaunchApplyState, DeployReplacesChangedFilesAndSkipsIdenticalOnes)
{
    const JxJsonObject app = appEntry("app", {"mark=" + marks(), "sleep=60000"});
    const JxJsonObject lib = appEntry("lib", {"mark=" + marks(), "sleep=60000"});
    std::ofstream(dir_ + "/lib/same.txt") << "same";
    ASSERT_TRUE(startWithConfig(desired({app, lib}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 2; }));
    const int appBefore = pid("node:t/app");
    const int libBefore = pid("node:t/lib");

    JxJsonObject next = controller_->desiredState();
    next["comment"] = JxJsonValue(JxString("release 2"));
    // The first path does not exist yet, nor does its bin folder; the second names same.txt with
    // the bytes written above.
    const JxJsonArray artifacts = {artifact("a", "node:t/app", "bin/tool.sh", "#!/bin/sh\n"),
                                   artifact("s", "node:t/lib", "same.txt", "same")};
    const test::RouteAnswer accepted =
        deploy({{"manifest", "", manifest(next, artifacts)}, {"a", "tool.sh", "#!/bin/sh\n"}, {"s", "", "same"}});
    ASSERT_EQ(accepted.status, 202) << accepted.text;
    const JxJsonObject done = finishedJob(accepted.body.value("jobId").toString());
    EXPECT_EQ(std::string(done.value("status").toString()), "succeeded") << JxJsonDocument(JxJsonValue(done)).toJson();
    EXPECT_EQ(std::string(done.value("phase").toString()), "completed");
    EXPECT_TRUE(done.value("errors").asArray().empty());
    // lib owns an artifact too, but its bytes are identical, so the unit is left running.
    EXPECT_EQ(texts(done.value("impactedUnits")), std::vector<std::string>{"node:t/app"});
    EXPECT_EQ(texts(done.value("replacedFiles")), std::vector<std::string>{dir_ + "/app/bin/tool.sh"});
    EXPECT_EQ(texts(done.value("skippedFiles")), std::vector<std::string>{dir_ + "/lib/same.txt"});
    EXPECT_EQ(test::readFile(dir_ + "/app/bin/tool.sh"), "#!/bin/sh\n");
    // A new file gets 0644, even a script: the upload does not carry execute permission along.
    EXPECT_EQ(modeOf(dir_ + "/app/bin/tool.sh"), 0644u);

    // Two first starts and the restart of app make three.
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 3; }));
    EXPECT_NE(pid("node:t/app"), appBefore);
    EXPECT_EQ(pid("node:t/lib"), libBefore);
    EXPECT_EQ(std::string(controller_->desiredState().value("comment").toString()), "release 2");
    // The config file is written indented, hence the blank after the colon in the text searched
    // for.
    EXPECT_NE(test::readFile(configPath()).find("\"comment\": \"release 2\""), std::string::npos);
    EXPECT_TRUE(noStagingLeft());
}

// A deploy's files are hashed, copied, synced and renamed beside the loop too: while the
// file worker is held, the job waits in its file phase and the loop runs on.
TEST_F(JxLaunchApplyState, DeployFilesAreReplacedBesideTheLoop)
{
    const JxJsonObject app = appEntry("app", {"mark=" + marks(), "sleep=60000"});
    ASSERT_TRUE(startWithConfig(desired({app}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    JxJsonObject next = controller_->desiredState();
    next["comment"] = JxJsonValue(JxString("release 2"));
    const JxJsonArray artifacts = {artifact("a", "node:t/app", "bin/tool.sh", "#!/bin/sh\n")};
    const test::RouteAnswer accepted =
        deploy({{"manifest", "", manifest(next, artifacts)}, {"a", "tool.sh", "#!/bin/sh\n"}});
    ASSERT_EQ(accepted.status, 202) << accepted.text;
    const std::string jobId = accepted.body.value("jobId").toString();
    // Held once the upload is staged, ahead of the job's own file work.
    test::WorkerHold hold;
    // Queues a function on the file worker that waits for letGo, for ten seconds at most, so file
    // work queued later has to wait behind it.
    launch::JxLaunchControllerTestAccess::holdFileWorker(*controller_,
                                                         [&](JxString&) { return hold.wait(std::chrono::seconds(10)); });
    const auto phase = [&] { return std::string(job(jobId).body.value("phase").toString()); };
    // The loop has to turn for the job to move on from queued. It then stays in this phase, as its
    // file work sits behind the hold.
    ASSERT_TRUE(spinUntil(app_, [&] { return phase() == "replacing_artifacts"; }, 30000)) << phase();
    bool turned = false;
    app_.post([&] { turned = true; });
    EXPECT_TRUE(spinUntil(app_, [&] { return turned; }, 30000));
    // Asked again after a full turn of the loop: the phase must not move on while the worker is
    // held.
    EXPECT_EQ(phase(), "replacing_artifacts");
    EXPECT_TRUE(controller_->mutationInProgress());
    // The target is missing while the worker is held, so nothing has copied it on the loop's
    // thread.
    EXPECT_FALSE(fs::exists(dir_ + "/app/bin/tool.sh"));

    hold.letGo();
    const JxJsonObject done = finishedJob(jobId);
    EXPECT_EQ(std::string(done.value("status").toString()), "succeeded") << JxJsonDocument(JxJsonValue(done)).toJson();
    EXPECT_EQ(texts(done.value("replacedFiles")), std::vector<std::string>{dir_ + "/app/bin/tool.sh"});
    EXPECT_EQ(test::readFile(dir_ + "/app/bin/tool.sh"), "#!/bin/sh\n");
    EXPECT_NE(test::readFile(configPath()).find("\"comment\": \"release 2\""), std::string::npos);
    EXPECT_TRUE(noStagingLeft());
}

// The upload's copies and hashes run on the file worker too: the loop serves other
// requests meanwhile, a second mutation gets 409, and the 202 follows the staging.
TEST_F(JxLaunchApplyState, DeployUploadsAreStagedBesideTheLoop)
{
    const JxJsonObject app = appEntry("app", {"mark=" + marks(), "sleep=60000"});
    ASSERT_TRUE(startWithConfig(desired({app}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    test::WorkerHold hold;
    // Queued before the upload arrives, so the staging itself is what has to wait here, not the
    // replacement as in the test above.
    launch::JxLaunchControllerTestAccess::holdFileWorker(*controller_,
                                                         [&](JxString&) { return hold.wait(std::chrono::seconds(10)); });

    JxJsonObject next = controller_->desiredState();
    next["comment"] = JxJsonValue(JxString("release 2"));
    JxHttpRequest request;
    request.method = "POST";
    request.path = "/api/launch/deploy";
    request.isMultipart = true;
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"manifest", manifest(next, {artifact("a", "node:t/app", "bin/tool.sh", "#!/bin/sh\n")})},
        {"a", "#!/bin/sh\n"}};
    // The request is put together by hand because postDeploy is called with a callback. The
    // manifest is a plain field, while the artifact is a file part with a name and a size.
    for (const auto& [name, data] : parts) {
        JxHttpMultipartPart part;
        part.name = name;
        part.fileName = name == "a" ? "tool.sh" : "";
        part.isFile = name == "a";
        part.data = JxByteArray(data);
        part.size = data.size();
        request.multipartParts.push_back(std::move(part));
    }
    bool answered = false;
    JxHttpResponse response;
    launch::JxLaunchControllerTestAccess::postDeploy(*controller_, request, [&](JxHttpResponse r) {
        response = std::move(r);
        answered = true;
    });
    bool turned = false;
    app_.post([&] { turned = true; });
    EXPECT_TRUE(spinUntil(app_, [&] { return turned; }, 30000));
    EXPECT_FALSE(answered);
    // The job comes into being after the staging, so an upload that is still being copied has no
    // id to ask for.
    EXPECT_TRUE(controller_->deployJobs().empty());
    // No job exists yet, but the upload already holds the mutation slot, so the PUT is refused.
    EXPECT_EQ(put(next).status, 409);
    // Files in the deploy folder at this point could not have come from the held worker, so they
    // would have been written on the loop's thread.
    EXPECT_TRUE(noStagingLeft()) << "staged on the loop";

    hold.letGo();
    ASSERT_TRUE(spinUntil(app_, [&] { return answered; }, 30000));
    ASSERT_EQ(response.status, 202) << response.body.toStdString();
    JxJsonDocument document;
    JxString error;
    // The answer arrived through the callback as a raw response, so it is parsed here to get at
    // the job's id.
    ASSERT_TRUE(document.loadFromJson(JxString(response.body.toStdString()), error)) << error;
    const JxJsonObject done = finishedJob(document.root().asObject().value("jobId").toString());
    EXPECT_EQ(std::string(done.value("status").toString()), "succeeded") << JxJsonDocument(JxJsonValue(done)).toJson();
    EXPECT_EQ(test::readFile(dir_ + "/app/bin/tool.sh"), "#!/bin/sh\n");
    EXPECT_TRUE(noStagingLeft());
}

// The launcher's end (the loop stopped, then the last stops) between a file step that
// finished and the step after it: the files go back, so the config file and the files
// are of one state, the old one, as a kill at that point would leave them.
TEST_F(JxLaunchApplyState, AShutdownBetweenFileStepsLeavesOneWholeState)
{
    const JxJsonObject app = appEntry("app", {"mark=" + marks(), "sleep=60000"});
    fs::create_directories(dir_ + "/app/bin");
    std::ofstream(dir_ + "/app/bin/tool.sh") << "old";
    ASSERT_TRUE(startWithConfig(desired({app}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    const std::string oldFile = test::readFile(configPath());

    JxJsonObject next = controller_->desiredState();
    next["comment"] = JxJsonValue(JxString("release 2"));
    const test::RouteAnswer accepted =
        deploy({{"manifest", "", manifest(next, {artifact("a", "node:t/app", "bin/tool.sh", "new")})},
                {"a", "tool.sh", "new"}});
    ASSERT_EQ(accepted.status, 202) << accepted.text;
    const std::string jobId = accepted.body.value("jobId").toString();
    // In this phase the job has handed its replacement to the worker, so a function queued from
    // now on runs behind it.
    ASSERT_TRUE(spinUntil(app_, [&] { return job(jobId).body.value("phase").toString() == "replacing_artifacts"; },
                          30000));
    // Queued behind the replacement: once it runs, the replacement has finished, and the
    // loop has not turned to take its answer.
    std::atomic<bool> replaced{false};
    launch::JxLaunchControllerTestAccess::holdFileWorker(*controller_, [&](JxString&) {
        replaced = true;
        return true;
    });
    const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(10));
    // A plain yield and not spinUntil, which would turn the loop: the controller would then take
    // the finished replacement and go on to its next step, and the moment under test would be
    // gone.
    while (!replaced && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(replaced);
    // The new bytes are in place, while the config file still waits for its own step. This is the
    // mixed state that the shutdown has to undo.
    EXPECT_EQ(test::readFile(dir_ + "/app/bin/tool.sh"), "new");

    // beginShutdown comes first so that the unfinished job can start nothing more; then the stops
    // are asked for and finished. The results are checked after all three calls.
    controller_->beginShutdown(); // as the launcher's end does after its loop
    controller_->stopAll();
    controller_->finishStops();
    EXPECT_FALSE(controller_->mutationInProgress());
    EXPECT_EQ(test::readFile(configPath()), oldFile);
    EXPECT_EQ(test::readFile(dir_ + "/app/bin/tool.sh"), "old");
    // The job stays readable after the shutdown, and its document gives the reason why it failed.
    const JxJsonObject done = job(jobId).body;
    EXPECT_EQ(std::string(done.value("status").toString()), "failed") << JxJsonDocument(JxJsonValue(done)).toJson();
    EXPECT_NE(JxJsonDocument(JxJsonValue(done)).toJson().find("the launcher is stopping"), std::string::npos);
    EXPECT_EQ(startMarks().size(), 1u); // nothing started again
}

TEST_F(JxLaunchApplyState, DeployThroughALinkIsRefusedAndTouchesNothing)
{
    const JxJsonObject app = appEntry("app", {"mark=" + marks(), "sleep=60000"});
    fs::create_directories(dir_ + "/outside");
    std::ofstream(dir_ + "/outside/secret") << "secret";
    // Two links lead out of the unit's folder: a directory link as a middle part of the path, and
    // below it a file link as the last part.
    fs::create_directory_symlink(dir_ + "/outside", dir_ + "/app/lib");
    fs::create_symlink(dir_ + "/outside/secret", dir_ + "/app/secret.txt");
    ASSERT_TRUE(startWithConfig(desired({app}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    const int before = pid("node:t/app");
    const std::string file = test::readFile(configPath());

    // The three paths go to a new file behind the linked folder, to an existing file behind it,
    // and to a name that is itself a link.
    for (const char* relative : {"lib/x.so", "lib/secret", "secret.txt"}) {
        SCOPED_TRACE(relative);
        JxJsonObject next = controller_->desiredState();
        next["comment"] = JxJsonValue(JxString("changed"));
        const test::RouteAnswer accepted = deploy({{"manifest", "", manifest(next, {artifact("p", "node:t/app", relative, "evil")})},
                                                   {"p", "x", "evil"}});
        // The digest matches the upload, so the request is accepted; the path is refused later,
        // when the job looks at the folders on disk.
        ASSERT_EQ(accepted.status, 202) << accepted.text;
        const JxJsonObject done = finishedJob(accepted.body.value("jobId").toString());
        EXPECT_EQ(std::string(done.value("status").toString()), "failed");
        // The relative path is repeated as it was sent, without the place the link leads to.
        EXPECT_EQ(texts(done.value("errors")), std::vector<std::string>{"unsafe artifact relativePath: " +
                                                                        std::string(relative)});
        // Both outcomes of following a link are ruled out: the existing file keeps its content,
        // and no new one appears beside it.
        EXPECT_EQ(test::readFile(dir_ + "/outside/secret"), "secret");
        EXPECT_FALSE(fs::exists(dir_ + "/outside/x.so"));
        EXPECT_EQ(pid("node:t/app"), before);
        EXPECT_EQ(test::readFile(configPath()), file);
        EXPECT_TRUE(noStagingLeft());
    }
    // Counted over all three rows: the owner was not started again for any of them.
    EXPECT_EQ(startMarks().size(), 1u);
}

TEST_F(JxLaunchApplyState, RefusedUploadsAndUnknownJobs)
{
    ASSERT_TRUE(startWithConfig(desired({}))) << error_;
    const JxJsonObject state = controller_->desiredState();
    struct Row {
        const char* what;
        std::vector<test::UploadPart> parts;
        // Sent along with the parts, so that a request without the multipart form can be tested as
        // well.
        bool multipart;
        std::string error;
    };
    // The rows fail at different depths: the form of the request, the manifest part, the digest,
    // which is made from "expected" while "other" is uploaded, and a part the manifest names but
    // the upload lacks.
    const std::vector<Row> rows = {
        {"not multipart", {}, false, "multipart/form-data is required"},
        {"no manifest", {{"other", "", "x"}}, true, "missing multipart part: manifest"},
        {"bad digest",
         {{"manifest", "", manifest(state, {artifact("p", "node:t/a", "a.txt", "expected")})}, {"p", "", "other"}},
         true, "sha256 mismatch for part: p"},
        {"missing part", {{"manifest", "", manifest(state, {artifact("p", "node:t/a", "a.txt", "x")})}}, true,
         "missing multipart part referenced by manifest: p"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const test::RouteAnswer answer = deploy(row.parts, row.multipart);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(std::string(answer.body.value("error").toString()), row.error);
        EXPECT_FALSE(controller_->mutationInProgress());
        // The last two rows fail when the parts are compared with the manifest; whatever was
        // staged by then must be gone.
        EXPECT_TRUE(noStagingLeft());
    }
    // A refused upload leaves no job behind, not even a failed one.
    EXPECT_TRUE(controller_->deployJobs().empty());
    // Three refusals after the upload check used up numbers 1 to 3.
    const test::RouteAnswer accepted = deploy({{"manifest", "", manifest(state, {})}});
    ASSERT_EQ(accepted.status, 202) << accepted.text;
    const std::string jobId = accepted.body.value("jobId").toString();
    // The text after the last dash is the number. The first row was refused for its form and took
    // none, so four rows used three numbers and this job gets 4.
    EXPECT_EQ(jobId.substr(jobId.rfind('-')), "-4");
    EXPECT_EQ(std::string(finishedJob(jobId).value("status").toString()), "succeeded");

    // An empty id and one with the shape of a real id get the same 404.
    for (const std::string& id : {std::string(), std::string("deploy-1-1")}) {
        const test::RouteAnswer missing = job(id);
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(std::string(missing.body.value("error").toString()), "deploy job not found");
    }
}

} // namespace
