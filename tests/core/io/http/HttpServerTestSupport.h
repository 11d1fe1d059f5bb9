// HttpServerTestSupport.h: a raw loopback client for the session and server tests, a
// reader of the responses it received, and a fixture with a server on 127.0.0.1 port 0.
//   HttpServerTest t; RawClient c; ASSERT_TRUE(c.connect(app_, port()));
//   ASSERT_TRUE(c.send(app_, "GET / HTTP/1.1\r\nHost: h\r\n\r\n")); ASSERT_TRUE(c.waitResponses(app_, 1));
// The test thread, which runs the application's loop; the client never blocks, it spins
// the loop between its socket calls.
#pragma once
#include "core/io/http/JxHttpServer.h"
#include "core/os/Socket.h"
#include "core/runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

namespace jx::test {

struct ParsedResponse {
    int status = 0;
    std::string head; // the status line and headers, CR LF included
    std::string body; // de-chunked
    bool hasHeaderLine(const std::string& line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }
    std::size_t countOf(const std::string& text) const
    {
        std::size_t n = 0;
        for (std::size_t at = head.find(text); at != std::string::npos; at = head.find(text, at + 1))
            ++n;
        return n;
    }
};

// The complete responses at the front of bytes (content-length or chunked framing;
// headOnly: no bodies). Stops at the first incomplete one.
inline std::vector<ParsedResponse> parseResponses(const std::string& bytes, bool headOnly = false)
{
    std::vector<ParsedResponse> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = bytes.find("\r\n\r\n", at);
        if (end == std::string::npos)
            return out;
        ParsedResponse r;
        r.head = bytes.substr(at, end + 4 - at);
        r.status = std::atoi(r.head.c_str() + 9);
        std::size_t pos = end + 4;
        if (!headOnly && r.head.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos) {
            for (;;) {
                const std::size_t line = bytes.find("\r\n", pos);
                if (line == std::string::npos)
                    return out;
                const std::size_t size = std::strtoul(bytes.c_str() + pos, nullptr, 16);
                if (bytes.size() < line + 2 + size + 2)
                    return out;
                r.body.append(bytes, line + 2, size);
                pos = line + 2 + size + 2;
                if (size == 0)
                    break;
            }
        } else if (!headOnly) {
            const std::size_t key = r.head.find("\r\ncontent-length: ");
            const std::size_t length = key == std::string::npos ? 0 : std::strtoul(r.head.c_str() + key + 18, nullptr, 10);
            if (bytes.size() < pos + length)
                return out;
            r.body = bytes.substr(pos, length);
            pos += length;
        }
        out.push_back(std::move(r));
        at = pos;
    }
}

// A 200 text answer.
inline JxHttpResponse textAnswer(const std::string& body)
{
    return http::textResponse(200, body, http::kTextContentType);
}

class RawClient {
public:
    [[nodiscard]] bool connect(JxCoreApplication& app, std::uint16_t port)
    {
        if (socket_.openTcp4() != 0)
            return false;
        int error = 0;
        const auto result = socket_.connect(0x7f000001, port, error);
        if (result == os::Socket::Connect::Failed)
            return false;
        // Writable once connected; the listener accepts on the loop meanwhile.
        if (result == os::Socket::Connect::Connected)
            return true;
        const bool ready = spinUntil(app, [&] {
            pollfd p{socket_.fd(), POLLOUT, 0};
            return ::poll(&p, 1, 0) == 1;
        });
        return ready && socket_.takeError() == 0;
    }
    [[nodiscard]] bool send(JxCoreApplication& app, const std::string& bytes)
    {
        std::size_t sent = 0;
        return spinUntil(app, [&] {
            int error = 0;
            const long n = socket_.send(bytes.data() + sent, bytes.size() - sent, error);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            return sent == bytes.size() || (n < 0 && error != EAGAIN);
        }) && sent == bytes.size();
    }
    // Takes what waits now; notes the end of the stream.
    void pump()
    {
        char buffer[65536];
        for (;;) {
            int error = 0;
            const long n = socket_.receive(buffer, sizeof buffer, error);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (error != EAGAIN && error != EWOULDBLOCK)) {
                closed = true;
                reset = n < 0;
            }
            return;
        }
    }
    [[nodiscard]] bool waitResponses(JxCoreApplication& app, std::size_t count, bool headOnly = false)
    {
        return spinUntil(app, [&] {
            pump();
            return parseResponses(received, headOnly).size() >= count || closed;
        }) && parseResponses(received, headOnly).size() >= count;
    }
    [[nodiscard]] bool waitClosed(JxCoreApplication& app, int limitMs = 30000)
    {
        return spinUntil(app, [&] { pump(); return closed; }, limitMs);
    }
    std::vector<ParsedResponse> responses(bool headOnly = false) const { return parseResponses(received, headOnly); }
    void close() { socket_.close(); }
    os::Socket& raw() { return socket_; }

    std::string received;
    bool closed = false;
    bool reset = false; // the end was a failure (a reset), not the stream's end

private:
    os::Socket socket_;
};

// A private folder, removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "jx_http_server_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::size_t fileCount() const
    {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); ++it)
            n += it->is_regular_file() ? 1 : 0;
        return n;
    }
    std::string path;
};

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override { dog_ = std::make_unique<LoopWatchdog>(app_); }
    void TearDown() override
    {
        server_.reset();
        dog_.reset();
    }
    // Starts listening with the limits and time-outs set so far.
    [[nodiscard]] bool listen()
    {
        if (!server_->listen("127.0.0.1", 0))
            return false;
        port_ = server_->boundPort();
        return port_ != 0;
    }
    [[nodiscard]] bool connect(RawClient& client) { return client.connect(app_, port_); }
    // One request on a fresh connection, waiting for its answer.
    ParsedResponse ask(RawClient& client, const std::string& request)
    {
        EXPECT_TRUE(connect(client));
        EXPECT_TRUE(client.send(app_, request));
        EXPECT_TRUE(client.waitResponses(app_, 1));
        const auto all = client.responses();
        return all.empty() ? ParsedResponse() : all.front();
    }
    // Multipart bodies stream into the folder from now on.
    void streamUploadsInto(const std::string& folder)
    {
        JxHttpLimits limits;
        limits.streamMultipart = true;
        limits.multipartTempDir = folder;
        server_->setLimits(limits);
    }
    bool spin(const std::function<bool()>& cond, int limitMs = 30000) { return spinUntil(app_, cond, limitMs); }

    JxCoreApplication app_;
    std::unique_ptr<LoopWatchdog> dog_;
    std::unique_ptr<JxHttpServer> server_ = std::make_unique<JxHttpServer>();
    std::uint16_t port_ = 0;
};

} // namespace jx::test
