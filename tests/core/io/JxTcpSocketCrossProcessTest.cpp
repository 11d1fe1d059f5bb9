// A helper process at the far end: it sends and half-closes, or is killed mid-stream.
#include "core/io/JxTcpSocket.h"

#include "SocketTestSupport.h"
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/wait.h>

using jx::JxTcpSocket;
using jx::test::patternByte;
using jx::test::SignalRecord;

namespace {

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Where the received stream first differs from the pattern, or its size.
std::size_t firstMismatch(const std::string& got)
{
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != patternByte(i))
            return i;
    return got.size();
}

class JxTcpSocketCrossProcessTest : public jx::test::LoopbackTest {
protected:
    // Takes the child's connection and reads it until it closes.
    void serve(std::string& got, SignalRecord*& record, std::unique_ptr<JxTcpSocket>& socket)
    {
        socket = acceptOne();
        ASSERT_TRUE(socket);
        record = new SignalRecord(socket.get());
        JxTcpSocket* s = socket.get();
        jx::JxObject::connect(s, &jx::JxIODevice::readyRead, [s, &got] { got += s->read(0); });
    }
};

TEST_F(JxTcpSocketCrossProcessTest, HalfClosingPeerDeliversEveryByteThenTheClose)
{
    ASSERT_TRUE(listen());
    jx::test::Child child(JX_SOCKET_PEER);
    constexpr std::size_t kBytes = 3u << 20;
    ASSERT_TRUE(child.start({"send-close", std::to_string(port_), std::to_string(kBytes)}));
    const std::size_t before = openDescriptors();
    std::string got;
    SignalRecord* record = nullptr;
    std::unique_ptr<JxTcpSocket> socket;
    serve(got, record, socket);
    std::unique_ptr<SignalRecord> owned(record);
    ASSERT_TRUE(spin([&] { return record->has("disconnected"); }));
    EXPECT_EQ(got.size(), kBytes);
    EXPECT_EQ(firstMismatch(got), got.size());
    EXPECT_EQ(record->events.back(), "disconnected");
    EXPECT_FALSE(record->has("error:" + std::to_string(ECONNRESET)));
    EXPECT_TRUE(child.expectLine("done"));
    socket.reset();
    settle();
    EXPECT_EQ(openDescriptors(), before);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(JxTcpSocketCrossProcessTest, KilledPeerEndsTheStreamInOrder)
{
    ASSERT_TRUE(listen());
    jx::test::Child child(JX_SOCKET_PEER);
    ASSERT_TRUE(child.start({"stream", std::to_string(port_)}));
    const std::size_t before = openDescriptors();
    std::string got;
    SignalRecord* record = nullptr;
    std::unique_ptr<JxTcpSocket> socket;
    serve(got, record, socket);
    std::unique_ptr<SignalRecord> owned(record);
    EXPECT_TRUE(child.expectLine("connected"));
    ASSERT_TRUE(spin([&] { return got.size() >= (256u << 10); }));
    child.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(spin([&] { return record->has("disconnected"); }));
    EXPECT_EQ(firstMismatch(got), got.size());
    EXPECT_EQ(record->events.back(), "disconnected");
    EXPECT_FALSE(socket->isOpen());
    socket.reset();
    settle();
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
