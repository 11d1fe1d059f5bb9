#include "core/io/http/JxHttpSession.h"

#include "HttpServerTestSupport.h"
#include "core/io/JxAbstractSocket.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using jx::JxHttpRequest;
using jx::JxHttpResponse;
using jx::test::ParsedResponse;
using jx::test::RawClient;
using jx::test::textAnswer;

namespace {

class JxHttpSessionTest : public jx::test::HttpServerTest {};

TEST_F(JxHttpSessionTest, PipelinedGetsAreAnsweredInOrderOnOneConnection)
{
    server_->route("GET", "/a", [](const JxHttpRequest&) { return textAnswer("first"); });
    server_->route("GET", "/b", [](const JxHttpRequest&) { return textAnswer("second"); });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 2));
    const auto r = c.responses();
    EXPECT_EQ(r[0].body, "first");
    EXPECT_EQ(r[1].body, "second");
    EXPECT_TRUE(r[0].hasHeaderLine("connection: keep-alive"));
    EXPECT_FALSE(c.closed);
    EXPECT_EQ(server_->sessionCount(), 1u);
}

TEST_F(JxHttpSessionTest, HeadGetsTheLengthButNoBody)
{
    server_->route("GET", "/h", [](const JxHttpRequest&) { return textAnswer("12345"); });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, "HEAD /h HTTP/1.1\r\nHost: h\r\n\r\nGET /h HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 1, true));
    // Bytes after the first head are the second head, not a body.
    ASSERT_TRUE(spin([&] { c.pump(); return c.received.find("12345") != std::string::npos; }));
    const std::size_t second = c.received.find("HTTP/1.1", 1);
    ASSERT_NE(second, std::string::npos);
    const std::string first = c.received.substr(0, second);
    EXPECT_NE(first.find("\r\ncontent-length: 5\r\n"), std::string::npos);
    EXPECT_EQ(first.substr(first.size() - 4), "\r\n\r\n");
}

TEST_F(JxHttpSessionTest, ChunkedRequestAndResponseBodies)
{
    server_->route("POST", "/echo", [](const JxHttpRequest& r) {
        JxHttpResponse out;
        out.chunked = true;
        out.chunks = {jx::JxByteArray(std::string("ab")), jx::JxByteArray(), r.body};
        return out;
    });
    server_->route("GET", "/whole", [](const JxHttpRequest&) {
        JxHttpResponse out = textAnswer("abcdefghijklmnopqrstuvwxyz");
        out.chunked = true;
        return out;
    });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, "POST /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
                             "GET /whole HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 2));
    EXPECT_NE(c.received.find("transfer-encoding: chunked\r\nconnection: keep-alive\r\n\r\n2\r\nab\r\n5\r\nabcde\r\n0\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(c.received.find("\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n"), std::string::npos);
    EXPECT_EQ(c.responses()[0].countOf("content-length"), 0u);
}

TEST_F(JxHttpSessionTest, FileBodyGoesOutInBlocks)
{
    jx::test::TempFolder folder;
    const std::string path = folder.path + "/body.bin";
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += static_cast<char>(i % 251);
    std::ofstream(path, std::ios::binary) << bytes;
    server_->route("GET", "/file", [&](const JxHttpRequest&) {
        JxHttpResponse out;
        out.hasFileBody = true;
        out.filePath = path;
        out.fileOffset = 100;
        out.fileLength = 15000;
        out.fileChunkSize = 4096;
        return out;
    });
    server_->route("GET", "/missing", [&](const JxHttpRequest&) {
        JxHttpResponse out;
        out.hasFileBody = true;
        out.filePath = folder.path + "/none";
        return out;
    });
    ASSERT_TRUE(listen());
    RawClient c;
    const ParsedResponse r = ask(c, "GET /file HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, bytes.substr(100, 15000));
    RawClient missing;
    const ParsedResponse m = ask(missing, "GET /missing HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(m.status, 500);
    EXPECT_EQ(m.body, "Unable to open file");
    EXPECT_TRUE(missing.waitClosed(app_));
}

TEST_F(JxHttpSessionTest, ConnectionCloseAndHttp10EndTheConnection)
{
    server_->route("GET", "/", [](const JxHttpRequest&) { return textAnswer("bye"); });
    ASSERT_TRUE(listen());
    for (const char* request : {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", "GET / HTTP/1.0\r\n\r\n"}) {
        SCOPED_TRACE(request);
        RawClient c;
        const ParsedResponse r = ask(c, request);
        EXPECT_EQ(r.body, "bye");
        EXPECT_TRUE(r.hasHeaderLine("connection: close"));
        EXPECT_TRUE(c.waitClosed(app_));
    }
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
}

TEST_F(JxHttpSessionTest, CloseWaitsUntilALargeBodyHasLeft)
{
    // The socket drops unsent bytes when closed, so the close waits for the last write.
    const std::string big(8u << 20, 'z');
    server_->route("GET", "/big", [&](const JxHttpRequest&) { return textAnswer(big); });
    ASSERT_TRUE(listen());
    RawClient c;
    const ParsedResponse r = ask(c, "GET /big HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.body.size(), big.size());
    EXPECT_TRUE(c.waitClosed(app_));
}

TEST_F(JxHttpSessionTest, EachTimeoutEndsTheConnection)
{
    struct Case {
        const char* name;
        jx::http::SessionTimeouts timeouts;
        const char* request;
        int status; // 0: closed without an answer
        const char* body;
    };
    const Case cases[] = {
        {"header", {150, 30000, 15000, 30000}, "GET / HTT", 408, "Request Timeout"},
        {"silent", {150, 30000, 15000, 30000}, "", 408, "Request Timeout"},
        {"body", {30000, 150, 15000, 30000}, "POST /slow HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nab", 408,
         "Request Timeout"},
        {"idle", {0, 30000, 150, 30000}, "", 0, ""},
        {"route", {30000, 150, 15000, 30000}, "GET /never HTTP/1.1\r\nHost: h\r\n\r\n", 504, "Route async timeout"},
    };
    std::vector<jx::JxHttpServer::AsyncContinuation> pending;
    server_->addAsyncHandler([&](const JxHttpRequest& r, jx::JxHttpServer::AsyncContinuation done) {
        if (r.path == "/never")
            pending.push_back(std::move(done));
        else
            done(false, JxHttpResponse());
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->setTimeouts(c.timeouts);
        ASSERT_TRUE(listen());
        RawClient client;
        ASSERT_TRUE(connect(client));
        if (*c.request) {
            ASSERT_TRUE(client.send(app_, c.request));
        }
        ASSERT_TRUE(client.waitClosed(app_));
        if (c.status == 0) {
            EXPECT_EQ(client.received, "");
            continue;
        }
        const auto r = client.responses();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].status, c.status);
        EXPECT_EQ(r[0].body, c.body);
        EXPECT_TRUE(r[0].hasHeaderLine("connection: close"));
    }
    // The late completion finds its session gone and changes nothing.
    ASSERT_EQ(pending.size(), 1u);
    pending[0](true, textAnswer("late"));
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0 && server_->inFlightCount() == 0; }));
}

TEST_F(JxHttpSessionTest, StalledReaderHitsTheWriteTimeout)
{
    server_->setTimeouts({30000, 30000, 15000, 200});
    server_->route("GET", "/big", [](const JxHttpRequest&) { return textAnswer(std::string(64u << 20, 'x')); });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, "GET /big HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(spin([&] { return server_->sessionCount() == 1; }));
    // The client reads nothing, so the response stalls and the session gives up.
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
}

TEST_F(JxHttpSessionTest, TakeoverHandsTheSocketOver)
{
    std::unique_ptr<jx::JxAbstractSocket> taken;
    auto takeOver = [&](bool raw) {
        return [&, raw](const JxHttpRequest&) {
            JxHttpResponse out = textAnswer("ignored body");
            out.streamTakeover = true;
            out.rawStream = raw;
            out.streamHandler = [&](jx::JxAbstractSocket* s) {
                taken.reset(s);
                (void)s->write(jx::JxString("stream:"));
            };
            return out;
        };
    };
    server_->route("GET", "/raw", takeOver(true));
    server_->route("GET", "/head", takeOver(false));
    ASSERT_TRUE(listen());
    {
        RawClient c;
        ASSERT_TRUE(connect(c));
        ASSERT_TRUE(c.send(app_, "GET /raw HTTP/1.1\r\nHost: h\r\n\r\n"));
        ASSERT_TRUE(spin([&] { c.pump(); return !c.received.empty(); }));
        // A raw takeover writes no byte of its own.
        EXPECT_EQ(c.received, "stream:");
        EXPECT_EQ(server_->sessionCount(), 0u);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->parent(), nullptr);
    }
    taken.reset();
    {
        RawClient c;
        ASSERT_TRUE(connect(c));
        ASSERT_TRUE(c.send(app_, "GET /head HTTP/1.1\r\nHost: h\r\n\r\n"));
        ASSERT_TRUE(spin([&] { c.pump(); return c.received.find("stream:") != std::string::npos; }));
        const ParsedResponse r = c.responses().at(0);
        EXPECT_TRUE(r.hasHeaderLine("content-length: 0"));
        EXPECT_TRUE(r.hasHeaderLine("connection: keep-alive"));
        EXPECT_EQ(c.received.substr(r.head.size()), "stream:");
        EXPECT_EQ(server_->sessionCount(), 0u);
    }
}

TEST_F(JxHttpSessionTest, BadInputIsAnsweredAndCloses)
{
    struct Case {
        const char* request;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\nno colon here\r\n\r\n", 400, nullptr},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, "Invalid chunk size"},
    };
    server_->route("*", "/", [](const JxHttpRequest&) { return textAnswer("ok"); });
    ASSERT_TRUE(listen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        RawClient client;
        const ParsedResponse r = ask(client, c.request);
        EXPECT_EQ(r.status, c.status);
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
        EXPECT_TRUE(r.hasHeaderLine("content-type: text/plain; charset=utf-8"));
        EXPECT_TRUE(r.hasHeaderLine("connection: close"));
        EXPECT_TRUE(client.waitClosed(app_));
    }
}

TEST_F(JxHttpSessionTest, HeaderInjectionIsRefused)
{
    server_->router().trailingSlashPolicy = 1;
    server_->route("GET", "/echo", [](const JxHttpRequest& r) {
        JxHttpResponse out = textAnswer("x");
        out.headers["x-echo"] = r.queryParams.count("v") ? r.queryParams.at("v") : "";
        return out;
    });
    ASSERT_TRUE(listen());
    for (const char* request : {"GET /a%0d%0aX-Injected:%201/ HTTP/1.1\r\nHost: h\r\n\r\n",
                                "GET /echo?v=1%0d%0aX-Injected:%201 HTTP/1.1\r\nHost: h\r\n\r\n",
                                "GET /echo?v=1%00 HTTP/1.1\r\nHost: h\r\n\r\n"}) {
        SCOPED_TRACE(request);
        RawClient c;
        const ParsedResponse r = ask(c, request);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, "Invalid response header");
        EXPECT_EQ(c.received.find("X-Injected"), std::string::npos);
        EXPECT_TRUE(c.waitClosed(app_));
    }
}

TEST_F(JxHttpSessionTest, EachHeaderNameIsWrittenOnce)
{
    server_->route("GET", "/", [](const JxHttpRequest&) {
        JxHttpResponse out = textAnswer("ok");
        out.headers["Content-Length"] = "2";
        out.headers["content-length"] = "2";
        out.headers["X-Dup"] = "1";
        out.headers["x-dup"] = "2";
        return out;
    });
    ASSERT_TRUE(listen());
    RawClient c;
    const ParsedResponse r = ask(c, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.countOf("content-length"), 1u);
    EXPECT_EQ(r.countOf("x-dup"), 1u);
    EXPECT_EQ(r.body, "ok");
}

} // namespace
