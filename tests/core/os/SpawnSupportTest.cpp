// The spawning helper of the tests and benchmarks: what the child gets, and how a child
// that will not end (stopped) is ended within the deadline.
#include "spawn/JxSpawn.h"

#include "core/os/FileIo.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string readAll(int fd)
{
    std::string text;
    char buf[256];
    for (long n; (n = jx::os::readSome(fd, buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(SpawnSupportTest, ChildGetsItsPipesEnvironmentAndDescriptors)
{
    int extra[2];
    ASSERT_EQ(::pipe2(extra, O_CLOEXEC), 0);
    jx::test::Spawned child;
    ASSERT_TRUE(jx::test::spawnPiped({"/bin/sh", "-c", "read line; printf '%s %s' \"$line\" \"$JX_SPAWN_PROBE\"; printf x >&3"},
                                     {"JX_SPAWN_PROBE=42", "HOME=/nowhere"}, {extra[1]}, child));
    ::close(extra[1]);
    ASSERT_TRUE(jx::os::writeAll(child.in, std::string("hello\n")));
    ::close(child.in);
    EXPECT_EQ(readAll(child.out), "hello 42");
    EXPECT_EQ(readAll(extra[0]), "x");
    ::close(child.out);
    ::close(extra[0]);
    int status = -1;
    EXPECT_TRUE(jx::test::endChild(child.pid, jx::test::scaled(10s), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    jx::test::Spawned missing;
    EXPECT_FALSE(jx::test::spawnPiped({"/nonexistent/program"}, {}, {}, missing));
    EXPECT_FALSE(jx::test::endChild(-1, 0ms));
}

// A stopped child never sees its input close: it is killed once the grace is over, and
// reaped, instead of being waited for for ever.
TEST(SpawnSupportTest, StoppedChildIsKilledAfterTheGrace)
{
    jx::test::Spawned child;
    ASSERT_TRUE(jx::test::spawnPiped({"/bin/sh", "-c", "read line"}, {}, {}, child));
    ASSERT_EQ(::kill(child.pid, SIGSTOP), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid), &info, WSTOPPED), 0);
    ::close(child.in);
    int status = 0;
    EXPECT_FALSE(jx::test::endChild(child.pid, 100ms, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(::waitpid(child.pid, &status, WNOHANG), -1); // reaped already
    EXPECT_EQ(errno, ECHILD);
    ::close(child.out);
}

} // namespace
