// JxXProgram.h: another X client a window test starts (xdotool, xclip): its stdin fed
// from a string, its stdout collected, killed and reaped when the test gives up on it.
//   test::XProgram reader;
//   ASSERT_TRUE(reader.start({"xclip", "-selection", "clipboard", "-o"}));
//   ASSERT_TRUE(spinUntil([&] { return reader.exited(); }));   // serve it meanwhile
//   EXPECT_EQ(reader.output(), "copied");
// Test thread only.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace jx::test {

class XProgram {
public:
    XProgram() = default;
    ~XProgram();
    XProgram(const XProgram&) = delete;
    XProgram& operator=(const XProgram&) = delete;

    // Starts args[0] from PATH, stderr to /dev/null; false when it cannot start.
    [[nodiscard]] bool start(std::vector<std::string> args, const std::string& input = {});
    // Reaps it without blocking and collects what it wrote so far; true once it ended.
    bool exited();
    // It ended with status 0.
    bool succeeded() const noexcept;
    // Everything it wrote up to now.
    const std::string& output();

private:
    void drain_();

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string output_;
};

} // namespace jx::test
