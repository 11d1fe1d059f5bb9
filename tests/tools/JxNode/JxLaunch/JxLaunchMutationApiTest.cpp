// The mutation routes of the built launcher, driven with curl over loopback: PUT state
// restarts only what changed and rolls back a failed start; deploy jobs put files,
// config file and units back when the owner fails, and refuse a linked folder.
#include "support/JxTestTime.h"
#include "tools/JxNode/JxLaunch/JxLaunchApiTestSupport.h"

#include "core/types/JxJsonDocument.h"
#include "support/JxLoopbackConnect.h"
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts a launcher process on a configuration of helper units, sends it requests and compares
// pids, files, log text and answers with what was noted beforehand. The fixture builds the JSON,
// runs curl as a child process and reads the marks file, where helper units write a line when they
// start. The line count tells how many starts there were, and the last line for a name gives its
// current pid, so a test has to wait for the expected count before it reads pids. A deploy is
// answered before its work is done, so its outcome is read by polling the job.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using jx::test::kCurl;
// Goes to the base fixture and into the request headers built here; the two have to stay the same
// for a request to be authorized.
constexpr const char* kMutationToken = "mutate-Token";

bool textHas(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A status of 0 with an empty body means that curl could not be started or printed nothing.
struct MutationAnswer {
    int status = 0;
    std::string body;
};

// The helpers are const and keep no state of their own: what they know comes from the base's
// folder and port and from files that other processes write.
class JxLaunchMutationApi : public jx::test::LaunchApiTest {
protected:
    JxLaunchMutationApi() : LaunchApiTest(kMutationToken) {}

    std::string configPath() const { return dir_ + "/launch.json"; }
    // The config file's document as compact JSON (a rollback rewrites it indented).
    std::string configDocument() const
    {
        // Parsing and writing again removes differences of layout, so two results are equal when
        // the content is. Use readFile instead where the exact bytes matter.
        jx::JxJsonDocument document;
        jx::JxString error;
        // The error text is not a document, so a comparison with an earlier good one fails and
        // prints the cause.
        if (!document.loadFromJson(jx::JxString(jx::test::readFile(configPath())), error))
            return "unreadable: " + error;
        return document.toJson();
    }
    // One file for the units of a test, so counts taken from it are totals over the units and not
    // per unit.
    std::string marks() const { return dir_ + "/marks"; }
    // A node of the unit helper that marks its start and then sleeps; files go to its
    // own folder.
    std::string node(const std::string& name, const std::string& extra = "") const
    {
        // The folder is made while the JSON is built, because the unit is started in it; a
        // repeated call for the same name finds it there and changes nothing.
        fs::create_directories(dir_ + "/" + name);
        // The extra text lands just before the closing brace, so it must begin with a comma, as in
        // ,"comment":"v2". Such a comment changes the definition but not what the unit does, which
        // is enough to make a PUT restart it. The same arguments give the same text, so a unit
        // passed again unchanged counts as unchanged.
        return "{\"ns\":\"t\",\"name\":\"" + name + "\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
               "\",\"workingDirectory\":\"" + dir_ + "/" + name + "\",\"params\":{\"steps\":[\"mark=" + marks() +
               "\",\"sleep=60000\"]}" + extra + "}";
    }
    static std::string state(const std::vector<std::string>& nodes)
    {
        // Takes complete JSON objects and puts a comma before each but the first: A and B become
        // "nodes":[A,B], and an empty vector gives an empty list.
        std::string list;
        for (const std::string& n : nodes)
            list += (list.empty() ? "" : ",") + n;
        return "{\"sys\":\"e2emut\",\"nodes\":[" + list + "]}";
    }

    // The newest pid of each unit name that the helper marked, and the number of marks.
    std::map<std::string, int> pids(std::size_t* count = nullptr) const
    {
        // Later lines overwrite earlier ones for the same name, so after a restart the map holds
        // the new pid. If the file does not exist yet, the map is empty and the count is 0.
        std::map<std::string, int> out;
        std::ifstream in(marks());
        std::size_t n = 0;
        for (std::string line; std::getline(in, line); ++n) {
            // A line without a name is skipped for the map but still counted, since the loop's
            // increment runs after the continue as well.
            const std::size_t name = line.find(" --name=");
            if (name == std::string::npos)
                continue;
            // " --name=" is 8 characters long, so the name starts at name + 8 and ends at the next
            // space. With no space after it, end is npos and the substring runs to the end of the
            // line.
            const std::size_t end = line.find(' ', name + 8);
            // The pid is read from the seventh character on, past a prefix of six; atoi stops at
            // the first character that is not a digit.
            out[line.substr(name + 8, end - name - 8)] = std::atoi(line.c_str() + 6);
        }
        if (count != nullptr)
            *count = n;
        return out;
    }
    // Waits for a total since the marks file was last removed: two units started and one restarted
    // make 3. More marks than wanted also pass, so a test that must rule out an extra restart
    // compares pids as well.
    bool marksReach(std::size_t wanted) const
    {
        const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(10s);
        std::size_t count = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            (void)pids(&count);
            if (count >= wanted)
                return true;
            std::this_thread::sleep_for(10ms); // another process: nothing to spin
        }
        return false;
    }
    // Signal 0 only asks whether the process exists. The check for a positive pid matters because
    // kill takes 0 and negative numbers as process groups. A process that has ended but was not
    // yet waited for by its parent still counts as alive.
    static bool alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }


    // One authorized request; the status code comes as curl's last line.
    MutationAnswer call(const std::string& method, const std::string& path, const std::vector<std::string>& extra = {}) const
    {
        // The format for -w starts with a line break, so the status gets a line of its own even
        // when the body does not end with one: the body {} arrives as the lines {} and 200.
        std::vector<std::string> args = {"-sS", "--max-time", std::to_string(jx::test::scaledMs(20000) / 1000), "-w", "\n%{http_code}\n", "-X", method, "-H",
                                         std::string("Authorization: Bearer ") + kMutationToken};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("http://127.0.0.1:" + std::to_string(port_) + path);
        jx::test::Child curl(kCurl);
        MutationAnswer answer;
        if (!curl.start(args))
            return answer;
        // The output is read to its end before the wait, so curl cannot be stuck on output that
        // nobody takes.
        std::vector<std::string> lines;
        for (std::string line; curl.readLine(line, 25s);)
            lines.push_back(line);
        int status = 0;
        (void)curl.wait(status, 25s);
        if (lines.empty())
            return answer;
        // curl prints 000 when it got no response, which atoi turns into 0, the same value as for
        // a curl that never ran.
        answer.status = std::atoi(lines.back().c_str());
        lines.pop_back();
        // Puts the line breaks back between the lines that readLine split; empty lines ahead of
        // the first text are lost.
        for (const std::string& line : lines)
            answer.body += (answer.body.empty() ? "" : "\n") + line;
        return answer;
    }
    MutationAnswer put(const std::string& body) const { return call("PUT", "/api/launch/state", {"--data-binary", body}); }
    // How long an authorized GET took on the wire, in milliseconds as curl measures it
    // (its own start excluded); negative when it failed.
    double timedGetMs(const std::string& path) const
    {
        jx::test::Child curl(kCurl);
        // The body is thrown away, so the single line of output is the status and the seconds,
        // such as "200 0.012".
        if (!curl.start({"-sS", "-o", "/dev/null", "-w", "%{http_code} %{time_total}\n", "-H",
                         std::string("Authorization: Bearer ") + kMutationToken,
                         "http://127.0.0.1:" + std::to_string(port_) + path}))
            return -1;
        std::string line;
        const bool read = curl.readLine(line, 25s);
        int status = 0;
        (void)curl.wait(status, 25s);
        // Any status but 200 counts as failed, so a quick error answer cannot pass for a quick
        // good one.
        if (!read || line.rfind("200 ", 0) != 0)
            return -1;
        // Skips "200 " and turns seconds into milliseconds: "200 0.012" gives 12.
        return std::atof(line.c_str() + 4) * 1000;
    }
    // Polls the job until it has ended; its last document.
    std::string finishedJob(const std::string& jobId) const
    {
        MutationAnswer job;
        // 500 rounds with 20 ms between them give the job at least 10 s. If it has not ended by
        // then, the unfinished document is returned and the caller's check of the status fails
        // with it.
        for (int i = 0; i < 500; ++i) {
            job = call("GET", "/api/launch/deploy/" + jobId);
            if (textHas(job.body, "\"status\": \"succeeded\"") || textHas(job.body, "\"status\": \"failed\""))
                break;
            std::this_thread::sleep_for(20ms);
        }
        return job.body;
    }
    static std::string field(const std::string& body, const std::string& key)
    {
        // Finds the first string value of that key in text laid out with one space after the
        // colon. It does not parse JSON, so it also works on a raw HTTP answer, but numbers and
        // values with escaped quotes are beyond it.
        const std::string open = "\"" + key + "\": \"";
        const std::size_t at = body.find(open);
        if (at == std::string::npos)
            return {};
        return body.substr(at + open.size(), body.find('"', at + open.size()) - at - open.size());
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the path is handed to another process. An existing file is overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string sha256(const std::string& path)
    {
        jx::test::Child tool("/usr/bin/sha256sum");
        std::string line;
        if (!tool.start({path}) || !tool.readLine(line))
            return {};
        int status = 0;
        (void)tool.wait(status);
        // The tool prints the digest as 64 hex digits and then the file name; only the digits go
        // into a manifest.
        return line.substr(0, 64);
    }

};

TEST_F(JxLaunchMutationApi, PutOfOneChangedNodeRestartsOnlyThatNode)
{
    ASSERT_TRUE(startLauncher(state({node("a"), node("b")}))) << log();
    // Both first starts must be on file before the pids are noted, or at("a") and at("b") could
    // throw.
    ASSERT_TRUE(marksReach(2));
    const std::map<std::string, int> before = pids();

    // "b" is built with the same arguments as at the start, so "a" is the one definition that
    // differs.
    const MutationAnswer answer = put(state({node("a", ",\"comment\":\"v2\""), node("b")}));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body.rfind("{\"desiredState\": {", 0), 0u) << answer.body;
    EXPECT_TRUE(textHas(answer.body, "\"impactedUnits\": [\"node:t/a\"],\"ok\": true")) << answer.body;
    // Two first starts and the restart of "a" make 3; without this wait the map could still hold
    // the old pid of "a".
    ASSERT_TRUE(marksReach(3));
    const std::map<std::string, int> after = pids();
    EXPECT_NE(after.at("a"), before.at("a"));
    EXPECT_TRUE(alive(after.at("a")));
    EXPECT_FALSE(alive(before.at("a")));
    // An unchanged pid proves that "b" was not restarted; a mark count alone could not tell which
    // unit a new mark came from.
    EXPECT_EQ(after.at("b"), before.at("b"));
    // The space after the colon comes from the launcher's own layout, as the request was sent
    // without it.
    EXPECT_TRUE(textHas(jx::test::readFile(configPath()), "\"comment\": \"v2\""));
}

// The state document is kept between requests: it must follow every change all the same.
TEST_F(JxLaunchMutationApi, StateFollowsAPutAndAUnitsExit)
{
    ASSERT_TRUE(startLauncher(state({node("a")}))) << log();
    ASSERT_TRUE(marksReach(1));
    const MutationAnswer first = call("GET", "/api/launch/state");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_TRUE(textHas(first.body, "\"ownerKey\": \"node:t/a\",\"running\": true")) << first.body;
    // With nothing changed in between, the second answer must equal the first to the byte.
    EXPECT_EQ(call("GET", "/api/launch/state").body, first.body);

    ASSERT_EQ(put(state({node("a"), node("b", ",\"comment\":\"v2\"")})).status, 200);
    // "a" keeps running through this PUT, so the new mark is the one of "b" and the total is 2.
    ASSERT_TRUE(marksReach(2));
    const MutationAnswer second = call("GET", "/api/launch/state");
    EXPECT_TRUE(textHas(second.body, "\"comment\": \"v2\"")) << second.body;
    EXPECT_TRUE(textHas(second.body, "\"ownerKey\": \"node:t/b\",\"running\": true")) << second.body;

    // b ends without a restart: the document says so once the launcher saw it.
    ASSERT_EQ(::kill(pids().at("b"), SIGKILL), 0);
    // The launcher learns of the death some time after the kill; asking for the state before this
    // line is logged could still show "b" as running.
    ASSERT_TRUE(logShows("[launcher] node terminated=t/b"));
    const MutationAnswer third = call("GET", "/api/launch/state");
    EXPECT_TRUE(textHas(third.body, "\"ownerKey\": \"node:t/b\",\"running\": false")) << third.body;
    EXPECT_TRUE(textHas(third.body, "\"ownerKey\": \"node:t/a\",\"running\": true")) << third.body;
}

TEST_F(JxLaunchMutationApi, PutWhoseNewUnitFailsRollsBack)
{
    ASSERT_TRUE(startLauncher(state({node("a")}))) << log();
    ASSERT_TRUE(marksReach(1));
    const int before = pids().at("a");
    const std::string file = configDocument();
    const std::string stateBefore = call("GET", "/api/launch/state").body;

    // A plain text file exists but cannot be executed, so the request is well formed and fails
    // only when the unit is started.
    const std::string notProgram = write("data.txt", "data");
    const std::string bad = "{\"ns\":\"t\",\"name\":\"bad\",\"executable\":\"" + notProgram + "\"}";
    // "a" is changed as well, so the rollback has to undo a unit that was replaced and not just
    // drop the new one.
    const MutationAnswer answer = put(state({node("a", ",\"comment\":\"v2\""), bad}));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "{\"error\": \"failed to start managed node: node:t/bad\",\"ok\": false}");
    EXPECT_EQ(configDocument(), file);
    // The first process of "a" is gone although the PUT failed: it was stopped for the change, and
    // the rollback started a new one.
    EXPECT_FALSE(alive(before));
    // "a" runs its old definition again; the document reads as before.
    const std::string stateAfter = call("GET", "/api/launch/state").body;
    // The whole documents can be compared although "a" now has another pid, because the answer
    // holds nothing that differs between two runs of a unit.
    EXPECT_EQ(stateAfter, stateBefore);
    EXPECT_TRUE(textHas(stateAfter, "\"ownerKey\": \"node:t/a\",\"running\": true")) << stateAfter;
    EXPECT_FALSE(textHas(stateAfter, "node:t/bad")) << stateAfter;
}

TEST_F(JxLaunchMutationApi, DeployWhoseOwnerFailsPutsFilesConfigAndUnitsBack)
{
    // One artifact replaces this existing file and the other creates a file in a folder that does
    // not exist yet, so putting back has to cover both restoring old bytes and removing a new
    // file.
    fs::create_directories(dir_ + "/app/conf");
    std::ofstream(dir_ + "/app/conf/settings.txt") << "old settings";
    ASSERT_TRUE(startLauncher(state({node("app"), node("other")}))) << log();
    ASSERT_TRUE(marksReach(2));
    const std::map<std::string, int> before = pids();
    const std::string file = configDocument();

    const std::string settings = write("settings.upload", "new settings");
    const std::string blob = write("blob.upload", "new blob");
    const std::string notProgram = write("data.txt", "data");
    // Keeps the ns and name of "app", so it is a changed definition of the same unit and the owner
    // of both artifacts. The working directory is given because the artifacts' relative paths are
    // resolved against it.
    const std::string broken = "{\"ns\":\"t\",\"name\":\"app\",\"executable\":\"" + notProgram +
                               "\",\"workingDirectory\":\"" + dir_ + "/app\"}";
    // Each partName has to match the name of a form field in the request below, and each sha256 is
    // taken from the very file sent in that field.
    const std::string manifest =
        write("manifest.json", "{\"formatVersion\":\"v1\",\"deploymentId\":7,\"desiredState\":" +
                                   state({broken, node("other")}) +
                                   ",\"artifacts\":[{\"partName\":\"settings\",\"ownerKey\":\"node:t/app\","
                                   "\"relativePath\":\"conf/settings.txt\",\"sha256\":\"" + sha256(settings) +
                                   "\"},{\"partName\":\"blob\",\"ownerKey\":\"node:t/app\","
                                   "\"relativePath\":\"data/new.bin\",\"sha256\":\"" + sha256(blob) + "\"}]}");
    const MutationAnswer accepted = call("POST", "/api/launch/deploy",
                                 {"-F", "manifest=@" + manifest, "-F", "settings=@" + settings, "-F", "blob=@" + blob});
    // 202 only says that the job was accepted; the failure to start shows up in the job's document
    // later.
    ASSERT_EQ(accepted.status, 202) << accepted.body;
    EXPECT_TRUE(textHas(accepted.body, "\"ok\": true,\"phase\": \"queued\",\"status\": \"queued\"")) << accepted.body;
    const std::string jobId = field(accepted.body, "jobId");
    ASSERT_EQ(jobId.rfind("deploy-", 0), 0u) << accepted.body;

    const std::string job = finishedJob(jobId);
    EXPECT_TRUE(textHas(job, "\"errors\": [\"failed to start managed node: node:t/app\"]")) << job;
    // The manifest gives the id as the number 7, and the job reports it as a string.
    EXPECT_TRUE(textHas(job, "\"deploymentId\": \"7\"")) << job;
    EXPECT_TRUE(textHas(job, "\"phase\": \"failed\"")) << job;
    EXPECT_TRUE(textHas(job, "\"status\": \"failed\"")) << job;
    // The list names the files the job had put in place, even though they were put back
    // afterwards.
    EXPECT_TRUE(textHas(job, "\"replacedFiles\": [\"" + dir_ + "/app/conf/settings.txt\",\"" + dir_ +
                             "/app/data/new.bin\"]"))
        << job;
    EXPECT_EQ(jx::test::readFile(dir_ + "/app/conf/settings.txt"), "old settings");
    EXPECT_FALSE(fs::exists(dir_ + "/app/data/new.bin"));
    EXPECT_EQ(configDocument(), file);
    // Two first starts and the restart of the old "app" make 3; the broken "app" adds none, as its
    // executable cannot run.
    ASSERT_TRUE(marksReach(3));
    EXPECT_FALSE(alive(before.at("app")));
    EXPECT_TRUE(alive(pids().at("app")));
    EXPECT_EQ(pids().at("other"), before.at("other"));
    // The job's own staging folder is removed after a failure too.
    EXPECT_FALSE(fs::exists(dir_ + "/_runlogs/_deploy/" + jobId));
    // The job reads the same later, and the next mutation is admitted.
    EXPECT_EQ(call("GET", "/api/launch/deploy/" + jobId).body, job);
    EXPECT_EQ(call("GET", "/api/launch/deploy/deploy-0-99").status, 404);
    // A failed job must not go on blocking mutations, or this would be refused with 409 like the
    // PUT in the test of a deploy and a PUT sent together.
    EXPECT_EQ(put(jx::test::readFile(configPath())).status, 200);
}

TEST_F(JxLaunchMutationApi, DeployThroughALinkedFolderIsRefused)
{
    fs::create_directories(dir_ + "/outside");
    fs::create_directories(dir_ + "/app");
    // app/lib looks like a folder of the unit but leads to a sibling folder outside it, so writing
    // lib/x.so would create a file there.
    fs::create_directory_symlink(dir_ + "/outside", dir_ + "/app/lib");
    ASSERT_TRUE(startLauncher(state({node("app")}))) << log();
    ASSERT_TRUE(marksReach(1));
    const int before = pids().at("app");
    const std::string file = configDocument();

    const std::string payload = write("payload", "evil");
    // The desired state is the current configuration, so the artifact's path is the only reason
    // for the job to fail.
    const std::string manifest =
        write("manifest.json", "{\"formatVersion\":1,\"desiredState\":" + jx::test::readFile(configPath()) +
                                   ",\"artifacts\":[{\"partName\":\"p\",\"ownerKey\":\"node:t/app\","
                                   "\"relativePath\":\"lib/x.so\",\"sha256\":\"" + sha256(payload) + "\"}]}");
    const MutationAnswer accepted = call("POST", "/api/launch/deploy", {"-F", "manifest=@" + manifest, "-F", "p=@" + payload});
    ASSERT_EQ(accepted.status, 202) << accepted.body;
    const std::string job = finishedJob(field(accepted.body, "jobId"));
    EXPECT_TRUE(textHas(job, "\"errors\": [\"unsafe artifact relativePath: lib/x.so\"]")) << job;
    EXPECT_TRUE(textHas(job, "\"status\": \"failed\"")) << job;
    EXPECT_TRUE(fs::is_empty(dir_ + "/outside"));
    EXPECT_EQ(configDocument(), file);
    // The same pid shows that the path was refused before any unit was stopped, unlike the failed
    // start, where the old process is gone.
    EXPECT_EQ(pids().at("app"), before);
    EXPECT_TRUE(alive(before));
}

// A deploy and a PUT sent together on one connection: the PUT is read in the turn that
// accepted the deploy, before its job runs, and waits its turn with 409.
TEST_F(JxLaunchMutationApi, PutBeforeAnAcceptedDeployRunsGets409)
{
    ASSERT_TRUE(startLauncher(state({node("a")}))) << log();
    const std::string current = jx::test::readFile(configPath());
    const std::string manifest = "{\"formatVersion\":1,\"desiredState\":" + current + "}";
    // A manifest without artifacts is enough for a deploy. Each part starts with -- and the
    // boundary, and the last line adds -- at its end as well.
    const std::string multipart = "--XyZ\r\ncontent-disposition: form-data; name=\"manifest\"\r\n\r\n" + manifest +
                                  "\r\n--XyZ--\r\n";
    const std::string auth = std::string("authorization: Bearer ") + kMutationToken + "\r\n";
    // The PUT begins right after the last byte of the multipart body, so the first content-length
    // must be exact: one byte off and the second request would be misread. "connection: close" on
    // the second request makes the server end the connection, which ends the reading loop below.
    const std::string both =
        "POST /api/launch/deploy HTTP/1.1\r\nhost: x\r\n" + auth +
        "content-type: multipart/form-data; boundary=XyZ\r\ncontent-length: " + std::to_string(multipart.size()) +
        "\r\n\r\n" + multipart + "PUT /api/launch/state HTTP/1.1\r\nhost: x\r\n" + auth +
        "connection: close\r\ncontent-length: " + std::to_string(current.size()) + "\r\n\r\n" + current;

    const int fd = jx::test::connectLoopback(port_, std::chrono::seconds(10));
    std::string answers;
    // A send that takes only part of the bytes counts as failed; the answers then stay empty and
    // the check for a second answer fails.
    if (fd >= 0 &&
        ::send(fd, both.data(), both.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(both.size())) {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answers.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Searching from index 1 passes over the status line at index 0 and finds the second answer.
    // Answers on one connection come in the order of the requests, so this one belongs to the PUT.
    const std::size_t second = answers.find("HTTP/1.1 ", 1);
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_EQ(answers.rfind("HTTP/1.1 202", 0), 0u) << answers;
    EXPECT_EQ(answers.compare(second, 12, "HTTP/1.1 409"), 0) << answers;
    EXPECT_TRUE(textHas(answers.substr(second), "{\"error\": \"another mutation is already running\",\"ok\": false}"))
        << answers;
    // The job then runs, and the next PUT is admitted.
    EXPECT_TRUE(textHas(finishedJob(field(answers, "jobId")), "\"status\": \"succeeded\""));
    EXPECT_EQ(put(current).status, 200);
}

} // namespace

namespace {

// A PUT that removes a unit stops it as every other path does: SIGTERM, then the grace,
// so a unit that flushes on SIGTERM keeps its data; the log says how it ended.
TEST_F(JxLaunchMutationApi, PutRemovingAUnitLetsItFlush)
{
    const std::string flushed = dir_ + "/flushed";
    // "onterm" stands before "mark", so once the mark is seen the unit is ready for SIGTERM and
    // the removal cannot come too early.
    const std::string flusher = "{\"ns\":\"t\",\"name\":\"f\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
                                "\",\"params\":{\"steps\":[\"onterm=" + flushed + "\",\"mark=" + marks() +
                                "\",\"sleep=60000\"]}}";
    ASSERT_TRUE(startLauncher(state({node("a"), flusher}))) << log();
    ASSERT_TRUE(marksReach(2));
    const MutationAnswer answer = put(state({node("a")}));
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Read directly after the answer, without waiting: the PUT answers only when the removed unit
    // has ended.
    EXPECT_EQ(jx::test::readFile(flushed), "flushed");
    EXPECT_FALSE(alive(pids().at("f")));
    EXPECT_TRUE(alive(pids().at("a")));
    // The log line may reach the file a little after the answer, so it gets up to 10 s; the check
    // after the loop reports the log if it never came.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!textHas(log(), "[launcher] stopped node=t/f: exited after SIGTERM exitCode=0") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms); // another process's log: nothing to spin
    EXPECT_TRUE(textHas(log(), "[launcher] stopped node=t/f: exited after SIGTERM exitCode=0")) << log();
}

// A unit name that would forge a log line is refused with 400 naming the byte, and
// nothing changes; a unit's own control bytes reach the log escaped.
TEST_F(JxLaunchMutationApi, NamesAndOutputCannotForgeLogLines)
{
    // The doubled backslash leaves \r as an escape in the JSON, so the unit prints a real carriage
    // return followed by text that looks like a launcher line.
    const std::string printer = "{\"ns\":\"t\",\"name\":\"p\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
                                "\",\"params\":{\"steps\":[\"say=ok\\r[launcher] stopped node=t/x\",\"mark=" +
                                marks() + "\",\"sleep=60000\"]}}";
    ASSERT_TRUE(startLauncher(state({printer}))) << log();
    ASSERT_TRUE(marksReach(1));
    const std::string file = configDocument();
    const MutationAnswer answer = put(state({printer, "{\"ns\":\"probe\",\"name\":\"F\\n[launcher] stopped "
                                                      "node=probe/F\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER "\"}"}));
    EXPECT_EQ(answer.status, 400) << answer.body;
    // The name is F followed by a line feed, so F is index 0 and the byte 0x0a is index 1. The
    // quotes appear escaped because the message is itself a JSON string.
    EXPECT_TRUE(textHas(answer.body, "\\\"name\\\" holds the control byte 0x0a at index 1")) << answer.body;
    EXPECT_EQ(configDocument(), file);
    // The carriage return appears as the four characters \x0d, and the whole output stays on one
    // line behind the unit's own prefix.
    ASSERT_TRUE(logShows("[t/p] ok\\x0d[launcher] stopped node=t/x")) << log();
    EXPECT_FALSE(textHas(log(), "\r")) << log();
}

// SIGTERM while a deploy of a 20 MB file is uploaded, staged or applied: the launcher
// ends within the grace and a second, however far the deploy got, and leaves no staged
// upload behind (the file work after the loop's end is carried out, never refused).
TEST_F(JxLaunchMutationApi, SigtermDuringADeployEndsWithinTheGrace)
{
    std::string blob(20u << 20, 'b');
    // Writes another letter at the start of each 4096-byte block, so neighbouring blocks differ:
    // offset 0 gets a, 4096 gets b, and block 26 starts again with a.
    for (std::size_t i = 0; i < blob.size(); i += 4096)
        blob[i] = static_cast<char>('a' + i / 4096 % 26);
    const std::string upload = write("blob.upload", blob);
    blob.clear();
    for (const int delayMs : {50, 150, 300, 500}) {
        SCOPED_TRACE(delayMs);
        ASSERT_TRUE(startLauncher(state({node("app")}))) << log();
        ASSERT_TRUE(marksReach(1));
        const std::string manifest =
            write("manifest.json", "{\"formatVersion\":1,\"desiredState\":" +
                                       state({node("app", ",\"comment\":\"v2\"")}) +
                                       ",\"artifacts\":[{\"partName\":\"blob\",\"ownerKey\":\"node:t/app\","
                                       "\"relativePath\":\"data/blob.bin\",\"sha256\":\"" + sha256(upload) + "\"}]}");
        // The call runs beside the test because it returns only when the deploy is answered or the
        // connection breaks. Its result is ignored, since the launcher may end before it answers.
        std::thread client([&] {
            (void)call("POST", "/api/launch/deploy", {"-F", "manifest=@" + manifest, "-F", "blob=@" + upload});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs)); // the moment of the signal is the case
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid_, SIGTERM);
        int status = 0;
        const bool ended = waitGone(pid_, status, jx::test::scaled(std::chrono::seconds(10)));
        // Taken before the join, so the time curl needs to notice the end is not counted.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        // Joins before the next fatal check: a failed ASSERT returns from the test, and destroying
        // a thread that is still joinable terminates the whole program. The thread also uses local
        // variables by reference.
        client.join();
        ASSERT_TRUE(ended) << log();
        // That process has ended and its number may be given to another one, so it must not be
        // signalled again.
        pid_ = -1;
        // The 2 s of grace plus one second.
        EXPECT_LE(took, jx::test::scaled(std::chrono::milliseconds(3000))) << log();
        // The launcher has to return an exit code of its own; being ended by SIGTERM's default
        // action would be quick too, but does not pass.
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        std::error_code ignored;
        // Counts regular files only, so empty folders left under the staging root are allowed, and
        // a missing root counts as none.
        std::size_t staged = 0;
        if (fs::exists(dir_ + "/_runlogs/_deploy"))
            for (const auto& entry : fs::recursive_directory_iterator(dir_ + "/_runlogs/_deploy", ignored))
                staged += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(staged, 0u);
        // Without this the next round's wait for one mark would be met at once by the old line,
        // before its own unit runs.
        fs::remove(marks());
    }
}

// A crashed unit waiting a minute for its restart is stopped too, by a PUT that removes it
// and by SIGTERM: its restart is cancelled and one line says so. A stop that went as
// asked is no alarm: its line is not a warning.
TEST_F(JxLaunchMutationApi, AUnitWaitingForItsRestartGetsItsStopLine)
{
    // Exits at once with code 3 and writes no mark, so the mark awaited below is the one of "a".
    // The delay of 60 s outlasts the round, so the stop finds the unit between two runs.
    const std::string crasher = "{\"ns\":\"t\",\"name\":\"c\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
                                "\",\"params\":{\"steps\":[\"exit=3\"]},"
                                "\"options\":{\"reloadOnCrash\":true,\"restartDelayMs\":60000}}";
    const std::string waiting = "[launcher] stopped node=t/c: between runs, its pending restart cancelled";
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "PUT removing it");
        ASSERT_TRUE(startLauncher(state({node("a"), crasher}))) << log();
        // The crash has to be noticed first, or the stop could meet a running unit and log another
        // line.
        ASSERT_TRUE(logShows("[launcher] node terminated=t/c exitCode=3")) << log();
        ASSERT_TRUE(marksReach(1));
        if (bySignal) {
            int status = 0;
            ::kill(pid_, SIGTERM);
            ASSERT_TRUE(waitGone(pid_, status, jx::test::scaled(std::chrono::seconds(10))));
            pid_ = -1;
        } else {
            const MutationAnswer answer = put(state({node("a")}));
            ASSERT_EQ(answer.status, 200) << answer.body;
            ASSERT_TRUE(logShows(waiting)) << log();
        }
        // Copied before stopLauncher below, so in the PUT round the lines of that last stop are
        // not part of what is checked.
        const std::string text = log();
        std::size_t lines = 0;
        // Counts the occurrences, as a second line for the same stop would be an error too. One in
        // each round also requires that a round's log does not hold the lines of the round before.
        for (std::size_t at = text.find(waiting); at != std::string::npos; at = text.find(waiting, at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << text;
        EXPECT_FALSE(textHas(text, "[WARNING] [launcher] stopped")) << text;
        EXPECT_FALSE(textHas(text, "[launcher] restarting node=t/c")) << text;
        if (bySignal) {
            EXPECT_TRUE(textHas(text, "[DEBUG] [launcher] stopped node=t/a: exited after SIGTERM")) << text;
        }
        stopLauncher();
        std::filesystem::remove(marks());
    }
}

// The stop runs on the loop's events: while a TERM-ignoring unit's grace runs out, the
// public help and the state are answered at once.
TEST_F(JxLaunchMutationApi, RequestsDuringAStopAreAnsweredAtOnce)
{
    // "ignoreterm" comes before "mark", so SIGTERM is already ignored when the test goes on, and
    // the stop has to run through its whole grace.
    const std::string stubborn = "{\"ns\":\"t\",\"name\":\"s\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
                                 "\",\"params\":{\"steps\":[\"ignoreterm\",\"mark=" + marks() +
                                 "\",\"sleep=60000\"]}}";
    ASSERT_TRUE(startLauncher(state({node("a"), stubborn}))) << log();
    ASSERT_TRUE(marksReach(2));
    // Set after the answer is stored and polled by the loop below; the answer itself is read only
    // after the join, so it needs no lock.
    std::atomic<bool> putDone{false};
    MutationAnswer answer;
    std::thread putter([&] {
        answer = put(state({node("a")}));
        putDone = true;
    });
    std::vector<double> during;
    for (int i = 0; !putDone; ++i) {
        const double ms = timedGetMs(i % 2 == 0 ? "/api/launch/help" : "/api/launch/state");
        // Asked again after the request: a sample that finished when the PUT was already done may
        // not have run during the stop and is dropped.
        if (!putDone)
            during.push_back(ms);
    }
    putter.join();
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(textHas(log(), "[launcher] stopped node=t/s: killed (SIGKILL) after the grace exitCode=-9")) << log();
    // The grace is 2 s: a loop that waited it out would answer after a second or more.
    ASSERT_GE(during.size(), 3u);
    for (const double ms : during) {
        // A failed request gives a negative time, which would otherwise pass the upper limit.
        EXPECT_GE(ms, 0);
        EXPECT_LT(ms, jx::test::scaledMs(200));
    }
}

// A launch.json that cannot be replaced fails the PUT with its cause; the units and the
// file stay as they were.
TEST_F(JxLaunchMutationApi, PutOnAReadOnlyConfigNamesTheCause)
{
    ASSERT_TRUE(startLauncher(state({node("a")}))) << log();
    ASSERT_TRUE(marksReach(1));
    const std::string before = jx::test::readFile(configPath());
    ASSERT_EQ(::chmod(configPath().c_str(), 0444), 0);
    const MutationAnswer answer = put(state({node("a", ",\"comment\":\"v2\"")}));
    // The mode is restored before the answer is checked, so a failed check does not leave a
    // read-only file behind.
    ASSERT_EQ(::chmod(configPath().c_str(), 0644), 0);
    EXPECT_EQ(answer.status, 500) << answer.body;
    EXPECT_TRUE(textHas(answer.body, "failed to replace file: " + configPath() + ": ")) << answer.body;
    EXPECT_TRUE(textHas(answer.body, "the file is read-only")) << answer.body;
    // Compares the raw bytes and not the parsed document, so even a rewrite with the same content
    // in another layout would be noticed.
    EXPECT_EQ(jx::test::readFile(configPath()), before);
    ASSERT_TRUE(marksReach(2)); // stopped for the change, then started again as it was
    EXPECT_TRUE(alive(pids().at("a")));
}

} // namespace
