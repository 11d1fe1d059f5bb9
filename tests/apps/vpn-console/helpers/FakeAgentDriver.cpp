/*
 * Drives a child process through text lines: commands go to its stdin, and its output is read back
 * one line at a time. The waits for output all end in waitForLine, which reads forward, records
 * each line in seen_ and passes over those that do not match. Output is thus consumed in order: a
 * "call " line passed over while command() waits for its answer stays in seen_, but a later
 * nextCall will not find it. The two free functions turn the application's loop in the test's own
 * process until a condition holds.
 */
#include "FakeAgentDriver.h"

#include "core/runtime/JxCoreApplication.h"
#include "support/JxTestTime.h"

#include <csignal>
#include <memory>

namespace jx::test {

FakeAgentDriver::FakeAgentDriver() : FakeAgentDriver(JX_FAKE_AGENT) {}

FakeAgentDriver::FakeAgentDriver(std::string program) : child_(std::move(program)) {}

FakeAgentDriver::~FakeAgentDriver() = default; // the child's destructor kills and reaps

::testing::AssertionResult FakeAgentDriver::start(const std::vector<std::string>& args,
                                                  std::chrono::milliseconds timeout)
{
    if (!child_.start(args))
        return ::testing::AssertionFailure() << "cannot start the fake agent";
    std::string line;
    if (!waitForLine("ready ", line, timeout))
        return ::testing::AssertionFailure() << "the fake agent did not get ready; it said: "
                                             << (seen_.empty() ? std::string("nothing") : seen_.back());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FakeAgentDriver::command(const std::string& line, const std::string& answerPrefix,
                                                    std::chrono::milliseconds timeout)
{
    if (!child_.writeLine(line))
        return ::testing::AssertionFailure() << "cannot write \"" << line << "\" to the fake agent";
    std::string answer;
    if (!waitForLine(answerPrefix, answer, timeout))
        return ::testing::AssertionFailure() << "no \"" << answerPrefix << "\" after \"" << line.substr(0, 200)
                                             << "\"; last line: "
                                             << (seen_.empty() ? std::string("none") : seen_.back());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FakeAgentDriver::publish(const std::string& signal, const std::string& jsonArray)
{
    return command("publish " + signal + " " + jsonArray, "published " + signal);
}

bool FakeAgentDriver::waitForLine(const std::string& prefix, std::string& line, std::chrono::milliseconds timeout)
{
    // One deadline covers the whole wait, so lines that do not match use up the same time. With a
    // 10 s timeout and a time scale of 3 it lies 30 s ahead; after 6 s, 24000 ms are left and
    // readLine is handed 8000.
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Child::readLine scales its limit again: hand it the unscaled rest.
        const auto unscaled = std::chrono::milliseconds(static_cast<long long>(left.count() / timeScale()));
        if (left.count() <= 0 || !child_.readLine(line, unscaled))
            return false;
        // Recorded before the tests below, so that the failure texts of start() and command() can
        // quote an "error " line as the last one.
        seen_.push_back(line);
        if (line.rfind(prefix, 0) == 0)
            return true;
        // Tested after the prefix, so a caller waiting for an "error " line still gets it.
        if (line.rfind("error ", 0) == 0)
            return false;
    }
}

bool FakeAgentDriver::nextCall(std::string& line, std::chrono::milliseconds timeout)
{
    return waitForLine("call ", line, timeout);
}

::testing::AssertionResult FakeAgentDriver::expectCall(const std::string& method, const std::string& caller,
                                                       const std::string& argumentsJson,
                                                       std::chrono::milliseconds timeout)
{
    const std::string expected = "call " + method + " " + caller + " " + argumentsJson;
    std::string line;
    if (!nextCall(line, timeout))
        return ::testing::AssertionFailure() << "no call came (wanted \"" << expected << "\")";
    // The whole line must match, so argumentsJson has to be spelled exactly as the fake prints it.
    // The call is consumed even when it differs.
    if (line != expected)
        return ::testing::AssertionFailure() << "the fake got \"" << line << "\", wanted \"" << expected << "\"";
    return ::testing::AssertionSuccess();
}

bool FakeAgentDriver::killAndReap()
{
    child_.kill(SIGKILL);
    int status = 0;
    return child_.wait(status);
}

bool FakeAgentDriver::dieAndReap()
{
    int status = 0;
    // No answer line is awaited, since the fake exits at once; if the command cannot be written,
    // the wait is skipped.
    return child_.writeLine("die") && child_.wait(status);
}

std::string FakeAgentDriver::dataFile(const std::string& name) { return std::string(JX_CONSOLE_TEST_DATA) + "/" + name; }

bool runOnPoolFiber(JxCoreApplication& app, const std::function<void()>& fn, std::chrono::milliseconds limit)
{
    // Shared, so a task that outlives a failed wait touches nothing of ours.
    auto done = std::make_shared<bool>(false);
    app.post([fn, done] {
        fn();
        *done = true;
    });
    return turnLoopUntil(app, [done] { return *done; }, limit);
}

bool turnLoopUntil(JxCoreApplication& app, const std::function<bool()>& cond, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    while (!cond()) {
        // The last look at cond counts a condition that came true during the final round.
        if (std::chrono::steady_clock::now() > deadline)
            return cond();
        (void)app.exec(2000); // at most 2 ms a round, so cond is checked often
    }
    return true;
}

} // namespace jx::test
