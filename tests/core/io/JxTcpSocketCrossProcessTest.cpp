// A helper process at the far end: it sends and half-closes, or is killed mid-stream.
#include "core/io/JxTcpSocket.h"

#include "SocketTestSupport.h"
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

using jx::JxTcpSocket;
using jx::test::patternByte;
using jx::test::SignalRecord;

namespace {

// The sockets this process holds open ("socket:[inode]"). Only sockets: the helper's
// pipes close when it ends, and the runtime opens descriptors of its own on first use.
std::set<std::string> openSockets()
{
    std::set<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:", 0) == 0)
            open.insert(std::move(target));
    }
    return open;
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
    void TearDown() override
    {
        record_.reset();
        socket_.reset();
        LoopbackTest::TearDown();
    }
    // Starts the helper against our listener, notes our sockets, then takes its
    // connection and reads it into got_ until it closes.
    [[nodiscard]] bool startPeer(const std::vector<std::string>& args)
    {
        if (!listen())
            return false;
        std::vector<std::string> all = {args.front(), std::to_string(port_)};
        all.insert(all.end(), args.begin() + 1, args.end());
        if (!child_.start(all))
            return false;
        before_ = openSockets();
        socket_ = acceptOne();
        if (!socket_)
            return false;
        record_ = std::make_unique<SignalRecord>(socket_.get());
        JxTcpSocket* s = socket_.get();
        jx::JxObject::connect(s, &jx::JxIODevice::readyRead, record_.get(), [this, s] { got_ += s->read(0); });
        return true;
    }
    // The bytes came in order and whole, then the close; nothing of ours stays open.
    void expectCleanEnd()
    {
        ASSERT_TRUE(spin([&] { return record_->has("disconnected"); }));
        EXPECT_EQ(firstMismatch(got_), got_.size());
        EXPECT_EQ(record_->events.back(), "disconnected");
        EXPECT_FALSE(socket_->isOpen());
        record_.reset();
        socket_.reset();
        settle();
        // No socket is open that was not before the connection came.
        const std::set<std::string> now = openSockets();
        EXPECT_TRUE(std::includes(before_.begin(), before_.end(), now.begin(), now.end()))
            << now.size() << " sockets open now, " << before_.size() << " before";
    }

    jx::test::Child child_{JX_SOCKET_PEER};
    std::unique_ptr<JxTcpSocket> socket_;
    std::unique_ptr<SignalRecord> record_;
    std::string got_;
    std::set<std::string> before_;
};

TEST_F(JxTcpSocketCrossProcessTest, HalfClosingPeerDeliversEveryByteThenTheClose)
{
    constexpr std::size_t kBytes = 3u << 20;
    ASSERT_TRUE(startPeer({"send-close", std::to_string(kBytes)}));
    ASSERT_TRUE(spin([&] { return record_->has("disconnected"); }));
    EXPECT_EQ(got_.size(), kBytes);
    EXPECT_FALSE(record_->has("error:" + std::to_string(ECONNRESET)));
    expectCleanEnd();
    EXPECT_TRUE(child_.expectLine("done"));
    int status = 0;
    ASSERT_TRUE(child_.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(JxTcpSocketCrossProcessTest, KilledPeerEndsTheStreamInOrder)
{
    ASSERT_TRUE(startPeer({"stream"}));
    EXPECT_TRUE(child_.expectLine("connected"));
    ASSERT_TRUE(spin([&] { return got_.size() >= (256u << 10); }));
    child_.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child_.wait(status));
    expectCleanEnd();
}

} // namespace
