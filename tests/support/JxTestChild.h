// JxTestChild.h: a private IPC object folder per test, and helper child processes that
// answer line commands on their standard output.
//   class NamedEventTest : public jx::test::ObjectFolderTest {};
//   jx::test::Child child(JX_OS_HELPER); ASSERT_TRUE(child.start({"event-wait", name}));
// Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace jx::test {

using namespace std::chrono_literals;

// Points the object layer at a fresh folder under /dev/shm for the test and removes it
// after; JX_OS_OBJECT_DIR is as before once the test ends.
class ObjectFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string folder_;
    bool hadFolderBefore_ = false;
    std::string folderBefore_;
    // Path of the file that holds an object name (the names tests use need no escaping).
    std::string objectPath(const std::string& name) const { return folder_ + "/" + name; }
};

// A helper program as a child with its stdin and stdout piped. The destructor kills and
// reaps a child still running.
class Child {
public:
    explicit Child(std::string program) : program_(std::move(program)) {}
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool start(const std::vector<std::string>& args);
    // Kills and reaps a child still running and closes the pipes; start may follow.
    void end();
    // Time-outs here are scaled by JX_TEST_TIME_SCALE (support/JxTestTime.h).
    // One line of the child's output, without its newline; false on time-out or EOF.
    [[nodiscard]] bool readLine(std::string& line, std::chrono::milliseconds timeout = 10s);
    // readLine and compare; the failure message says what came instead.
    ::testing::AssertionResult expectLine(const std::string& expected,
                                          std::chrono::milliseconds timeout = 10s);
    // Writes the line and a newline to the child's stdin; false when it cannot.
    [[nodiscard]] bool writeLine(const std::string& line);
    void closeInput();
    void kill(int signal);
    // Waits for the child to end; false on time-out. status as from waitpid.
    [[nodiscard]] bool wait(int& status, std::chrono::milliseconds timeout = 10s);
    pid_t pid() const { return pid_; }

private:
    std::string program_;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

} // namespace jx::test
