/*
 * Plays HTTP clients against a running server and judges its sessions by what the clients receive,
 * by when the connection ends and by how many sessions the server still counts. A test registers
 * routes on `server_`, has it listen, then connects and sends raw request text, most of it through
 * `RawClient`. Client and server share one thread, so waits go through `spin` and helpers that are
 * handed `app_`; a plain blocking wait would hold up the very session it waits for. Handlers often
 * capture test locals by reference, so those locals must outlive the requests. The middle fixture
 * listens in its `SetUp`; tests of the other two call `listen()` themselves.
 */
#include "core/io/http/JxHttpSession.h"

#include "HttpServerTestSupport.h"
#include "core/io/BurstTestSupport.h"
#include "core/io/JxAbstractSocket.h"
#include "core/io/http/JxHttpContext.h"
#include "core/types/JxJsonDocument.h"
#include "core/runtime/JxTimer.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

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
    // Both requests leave in one send, so the second can already lie in the session's input while
    // the first is being answered. It must be neither lost nor answered first.
    ASSERT_TRUE(c.send(app_, "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 2));
    const auto r = c.responses();
    EXPECT_EQ(r[0].body, "first");
    EXPECT_EQ(r[1].body, "second");
    EXPECT_TRUE(r[0].hasHeaderLine("connection: keep-alive"));
    // Keep-alive has to hold on both sides: the client saw no end, and the server still counts the
    // one session.
    EXPECT_FALSE(c.closed);
    EXPECT_EQ(server_->sessionCount(), 1u);
}

// HEAD is answered through the GET route: its head announces the 5 bytes that a GET would bring,
// but none may follow. A client would otherwise take those bytes for the start of the next answer.
TEST_F(JxHttpSessionTest, HeadGetsTheLengthButNoBody)
{
    server_->route("GET", "/h", [](const JxHttpRequest&) { return textAnswer("12345"); });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    // The GET behind the HEAD makes a stray body visible, because the second status line must
    // follow the first head directly.
    ASSERT_TRUE(c.send(app_, "HEAD /h HTTP/1.1\r\nHost: h\r\n\r\nGET /h HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 1, true));
    // Bytes after the first head are the second head, not a body.
    ASSERT_TRUE(spin([&] { c.pump(); return c.received.find("12345") != std::string::npos; }));
    // The search starts at 1 to pass over the status line at offset 0 and find the second one.
    const std::size_t second = c.received.find("HTTP/1.1", 1);
    ASSERT_NE(second, std::string::npos);
    const std::string first = c.received.substr(0, second);
    EXPECT_NE(first.find("\r\ncontent-length: 5\r\n"), std::string::npos);
    // The first answer must end with its blank line; with a body its last four bytes would be
    // "2345".
    EXPECT_EQ(first.substr(first.size() - 4), "\r\n\r\n");
}

TEST_F(JxHttpSessionTest, ChunkedRequestAndResponseBodies)
{
    server_->route("POST", "/echo", [](const JxHttpRequest& r) {
        JxHttpResponse out;
        out.chunked = true;
        // The empty piece in the middle must be left out of the output. In chunked coding a chunk
        // of size 0 ends the body, so writing it would cut the answer off after "ab".
        out.chunks = {jx::JxByteArray(std::string("ab")), jx::JxByteArray(), r.body};
        return out;
    });
    server_->route("GET", "/whole", [](const JxHttpRequest&) {
        // Here the handler sets a plain body and no pieces, yet asks for chunked; the body must
        // then go out as one chunk.
        JxHttpResponse out = textAnswer("abcdefghijklmnopqrstuvwxyz");
        out.chunked = true;
        return out;
    });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    // The request body arrives as chunks of 3 and 2 bytes and reaches the handler joined as
    // "abcde". The echo therefore writes a single chunk of size 5, not the client's 3 and 2.
    ASSERT_TRUE(c.send(app_, "POST /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
                             "GET /whole HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 2));
    EXPECT_NE(c.received.find("transfer-encoding: chunked\r\nconnection: keep-alive\r\n\r\n2\r\nab\r\n5\r\nabcde\r\n0\r\n\r\n"),
              std::string::npos);
    // Chunk sizes are hexadecimal: 26 letters give 1a.
    EXPECT_NE(c.received.find("\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n"), std::string::npos);
    // A chunked answer must not carry a length as well, since the two would frame the body in
    // different ways.
    EXPECT_EQ(c.responses()[0].countOf("content-length"), 0u);
}

// A JSON answer past its first piece goes out chunked, written as the connection takes
// it; a short one keeps its length. Either reads back as the value's text.
TEST_F(JxHttpSessionTest, ALongJsonAnswerIsWrittenAsItGoesOut)
{
    // The value mixes what a writer working in pieces can stumble over: one string of 3 MiB, an
    // array of 20000 numbers, and 1 MiB of newlines, which JSON text must escape, so that the
    // output is longer than the input there.
    jx::JxJsonObject big;
    big["text"] = jx::JxJsonValue(jx::JxString(3u << 20, 'q'));
    jx::JxJsonArray numbers;
    for (int i = 0; i < 20000; ++i)
        numbers.append(jx::JxJsonValue(i));
    big["numbers"] = jx::JxJsonValue(numbers);
    big["escaped"] = jx::JxJsonValue(jx::JxString(1u << 20, '\n'));
    jx::JxJsonObject small;
    small["ok"] = jx::JxJsonValue(true);
    const auto answerWith = [](const jx::JxJsonObject& object) {
        // The handler holds a reference, not a copy, so `big` and `small` have to stay alive and
        // unchanged while requests come in.
        return [&object](const JxHttpRequest& request) {
            jx::JxHttpContext context(request);
            context.sendJson(jx::JxJsonValue(object), 200);
            return std::move(context.response);
        };
    };
    server_->route("GET", "/big", answerWith(big));
    server_->route("GET", "/small", answerWith(small));
    ASSERT_TRUE(listen());
    RawClient c;
    const ParsedResponse r = ask(c, "GET /big HTTP/1.1\r\nHost: h\r\n\r\nGET /small HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.hasHeaderLine("transfer-encoding: chunked")) << r.head;
    // Comparing with the text made in one go shows that no piece was lost, doubled or cut inside
    // an escape.
    EXPECT_EQ(r.body, jx::JxJsonDocument(jx::JxJsonValue(big)).toJson());
    ASSERT_TRUE(c.waitResponses(app_, 2));
    const ParsedResponse second = c.responses()[1];
    // The text {"ok": true} is 12 bytes long, the space after the colon included.
    EXPECT_TRUE(second.hasHeaderLine("content-length: 12")) << second.head;
    EXPECT_EQ(second.body, "{\"ok\": true}");
    // HTTP/1.0 knows no chunks: the whole text, by length.
    RawClient old;
    // Both versions ask for the same object, so the choice between chunks and a length hangs on
    // the request's version here, not on the size of the answer.
    const ParsedResponse whole = ask(old, "GET /big HTTP/1.0\r\n\r\n");
    const std::string text = jx::JxJsonDocument(jx::JxJsonValue(big)).toJson();
    EXPECT_TRUE(whole.hasHeaderLine("content-length: " + std::to_string(text.size()))) << whole.head;
    EXPECT_EQ(whole.body, text);
}

TEST_F(JxHttpSessionTest, FileBodyGoesOutInBlocks)
{
    jx::test::TempFolder folder;
    const std::string path = folder.path + "/body.bin";
    std::string bytes;
    // The pattern repeats every 251 bytes, which does not divide the block size: 4096 is 16 * 251
    // + 80. A block sent twice or from the wrong offset therefore does not match.
    for (int i = 0; i < 20000; ++i)
        bytes += static_cast<char>(i % 251);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    server_->route("GET", "/file", [&](const JxHttpRequest&) {
        JxHttpResponse out;
        out.hasFileBody = true;
        out.filePath = path;
        out.fileOffset = 100;
        out.fileLength = 15000;
        // 15000 bytes in blocks of 4096 make three full blocks and a last one of 2712, so the end
        // of the range falls inside a block and the file goes on after it. Reading full blocks to
        // the end would send too much.
        out.fileChunkSize = 4096;
        return out;
    });
    // The handler succeeds and merely names a path that does not exist. The failure shows when the
    // body is to be sent, and must still become a proper 500 instead of a 200 head with nothing
    // behind it.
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
    // An HTTP/1.1 client has to ask for the close, while for HTTP/1.0 it is the default. Both must
    // be told so in the answer and then see the end.
    for (const char* request : {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", "GET / HTTP/1.0\r\n\r\n"}) {
        SCOPED_TRACE(request);
        RawClient c;
        const ParsedResponse r = ask(c, request);
        EXPECT_EQ(r.body, "bye");
        EXPECT_TRUE(r.hasHeaderLine("connection: close"));
        EXPECT_TRUE(c.waitClosed(app_));
    }
    // The client may see the end before the server has let go of the session, hence a wait instead
    // of a direct check.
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

// Runs one connection per case into one time-out each, with the other limits set far enough away
// not to interfere. A case expects either an answer and a close or, with status 0, a close without
// a single byte.
TEST_F(JxHttpSessionTest, EachTimeoutEndsTheConnection)
{
    struct Case {
        const char* name;
        // The values are milliseconds in the order head, body, idle, write. The "route" case shows
        // that the second one also bounds the wait for an asynchronous handler, there with a 504
        // instead of a 408.
        jx::http::SessionTimeouts timeouts;
        const char* request;
        int status; // 0: closed without an answer
        const char* body;
    };
    // What was sent before the silence decides the outcome: "GET / HTT" is a head cut short, "ab"
    // is 2 of 10 announced body bytes, and an empty request leaves the connection idle. In the
    // "idle" case the head time-out is 0, which must not lead to a 408 either.
    const Case cases[] = {
        {"header", {150, 30000, 15000, 30000}, "GET / HTT", 408, "Request Timeout"},
        // No byte of a request: the head's time-out passes, the idle one ends it quietly.
        {"silent", {150, 30000, 400, 30000}, "", 0, ""},
        {"body", {30000, 150, 15000, 30000}, "POST /slow HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nab", 408,
         "Request Timeout"},
        {"idle", {0, 30000, 150, 30000}, "", 0, ""},
        {"route", {30000, 150, 15000, 30000}, "GET /never HTTP/1.1\r\nHost: h\r\n\r\n", 504, "Route async timeout"},
    };
    // Keeping the continuation without calling it is what leaves /never unanswered until its
    // time-out. It is called after the loop, so the vector has to outlive the cases.
    std::vector<jx::JxHttpServer::AsyncContinuation> pending;
    server_->addAsyncHandler([&](const JxHttpRequest& r, jx::JxHttpServer::AsyncContinuation done) {
        if (r.path == "/never")
            pending.push_back(std::move(done));
        else
            done(false, JxHttpResponse());
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limits are set before the client connects, so its session runs under this case's
        // values from the start.
        server_->setTimeouts(c.timeouts);
        ASSERT_TRUE(listen());
        RawClient client;
        ASSERT_TRUE(connect(client));
        if (*c.request) {
            ASSERT_TRUE(client.send(app_, c.request));
        }
        ASSERT_TRUE(client.waitClosed(app_));
        // For a quiet close even a 408 would be wrong, so the check is for no bytes at all, not
        // for a missing status.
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
    // Both counts have to reach 0: a late completion that revived the session or left its request
    // counted as running would show here.
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0 && server_->inFlightCount() == 0; }));
}

// After an answer, a kept connection that sends nothing more ends at the idle time-out
// with the stream's end alone: a 408 there would be read as the answer to the request
// the client sends next. The head's time-out, shorter, does not apply to it.
TEST_F(JxHttpSessionTest, IdleKeepAliveEndsWithoutAnAnswer)
{
    constexpr int kIdleMs = 600;
    // The head time-out is 100 ms and the idle one 600 ms, so which of the two ended the
    // connection can be told from the time that passed.
    server_->setTimeouts({100, 30000, kIdleMs, 30000});
    server_->route("GET", "/a", [](const JxHttpRequest&) { return textAnswer("first"); });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, "GET /a HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 1));
    const auto answered = std::chrono::steady_clock::now();
    // Keeps the bytes received so far; comparing them after the close shows that nothing, not even
    // part of an answer, was added.
    const std::string first = c.received;
    ASSERT_TRUE(c.waitClosed(app_));
    // Well past the 100 ms head time-out; the idle clock starts as the server answers, a
    // little before this client has read the answer, so not the whole idle time here.
    EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(kIdleMs / 2));
    EXPECT_EQ(c.received, first);
    EXPECT_FALSE(c.reset);
    EXPECT_EQ(c.responses().size(), 1u);
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
}

// An answer of 64 MiB is more than the socket buffers are expected to take, so with a client that
// never reads the session is left holding unsent bytes. The write time-out of 200 ms is the
// shortest by far, the next being 15 s.
TEST_F(JxHttpSessionTest, StalledReaderHitsTheWriteTimeout)
{
    server_->setTimeouts({30000, 30000, 15000, 200});
    server_->route("GET", "/big", [](const JxHttpRequest&) { return textAnswer(std::string(64u << 20, 'x')); });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, "GET /big HTTP/1.1\r\nHost: h\r\n\r\n"));
    // The session must be seen alive first; a wait for 0 alone could be over before the server had
    // accepted the connection.
    ASSERT_TRUE(spin([&] { return server_->sessionCount() == 1; }));
    // The client reads nothing, so the response stalls and the session gives up.
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
}

// A handler can take the connection away from HTTP. The session then hands its socket to
// `streamHandler` and ends, while the connection itself stays open. A raw takeover sends nothing
// beforehand; the other kind sends a response head first.
TEST_F(JxHttpSessionTest, TakeoverHandsTheSocketOver)
{
    std::unique_ptr<jx::JxAbstractSocket> taken;
    auto takeOver = [&](bool raw) {
        // `raw` is captured by value because it is a parameter of `takeOver` and is gone by the
        // time the returned handler runs. `taken` lives in the test and can be captured by
        // reference.
        return [&, raw](const JxHttpRequest&) {
            JxHttpResponse out = textAnswer("ignored body");
            out.streamTakeover = true;
            out.rawStream = raw;
            out.streamHandler = [&](jx::JxAbstractSocket* s) {
                // The handler receives a bare pointer and becomes its owner. Without keeping it
                // here, nothing would delete the socket.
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
        // The session is gone although the client is still connected: from here on the socket
        // belongs to `taken` alone.
        EXPECT_EQ(server_->sessionCount(), 0u);
        ASSERT_TRUE(taken);
        // A parent left in place would delete the socket a second time, after `taken` had already
        // done so.
        EXPECT_EQ(taken->parent(), nullptr);
    }
    taken.reset();
    {
        RawClient c;
        ASSERT_TRUE(connect(c));
        ASSERT_TRUE(c.send(app_, "GET /head HTTP/1.1\r\nHost: h\r\n\r\n"));
        ASSERT_TRUE(spin([&] { c.pump(); return c.received.find("stream:") != std::string::npos; }));
        const ParsedResponse r = c.responses().at(0);
        // The response's own body is dropped, and the head says so with a length of 0.
        EXPECT_TRUE(r.hasHeaderLine("content-length: 0"));
        EXPECT_TRUE(r.hasHeaderLine("connection: keep-alive"));
        // The stream's bytes must follow the blank line of the head directly, with nothing of
        // "ignored body" in between.
        EXPECT_EQ(c.received.substr(r.head.size()), "stream:");
        EXPECT_EQ(server_->sessionCount(), 0u);
    }
}

TEST_F(JxHttpSessionTest, BadInputIsAnsweredAndCloses)
{
    struct Case {
        const char* request;
        int status;
        // Null where the wording of the answer is not checked, only its status and headers.
        const char* body;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\nno colon here\r\n\r\n", 400, nullptr},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, "Invalid chunk size"},
        // As nginx: methods are case-sensitive, a Host must be one, and an expectation
        // other than 100-continue fails even without a body.
        {"get / HTTP/1.1\r\nHost: h\r\n\r\n", 400, "Invalid method"},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400, "Invalid Host header"},
        {"GET / HTTP/1.1\r\nHost: h\r\nExpect: foo\r\n\r\n", 417, "Expectation Failed"},
    };
    // The route takes any method on "/", the path that every case uses, so no case can pass
    // because of a 404 or 405.
    server_->route("*", "/", [](const JxHttpRequest&) { return textAnswer("ok"); });
    ASSERT_TRUE(listen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // A refusal closes the connection, so each case needs a client of its own.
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

TEST_F(JxHttpSessionTest, BareLfHeadIsAnsweredAtOnce)
{
    // The header time-out is far beyond the wait: only the head's own end can answer it.
    server_->setTimeouts({600000, 30000, 600000, 30000});
    server_->route("GET", "/lf", [](const JxHttpRequest&) { return textAnswer("lf"); });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    // Lines end in a bare LF here, and the empty line that ends a head is just a second LF. Two
    // such requests in one send also check that the first head ends at the right byte; the second
    // one asks for the close.
    ASSERT_TRUE(c.send(app_, "GET /lf HTTP/1.1\nHost: h\n\nGET /lf HTTP/1.1\nHost: h\nConnection: close\n\n"));
    ASSERT_TRUE(c.waitResponses(app_, 2));
    for (const ParsedResponse& r : c.responses()) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "lf");
    }
    EXPECT_TRUE(c.waitClosed(app_));
}

TEST_F(JxHttpSessionTest, RefusalReachesAClientStillSendingItsHead)
{
    // The head passes its bound long before the client is done; the answer must survive
    // the rest arriving, not be reset away by a close with unread bytes.
    server_->route("GET", "/", [](const JxHttpRequest&) { return textAnswer("never"); });
    ASSERT_TRUE(listen());
    // Each filler line has 1012 bytes, so some 16,600 of them make up the 16 MiB. The empty line
    // that would end the head is never added, so the answer can come from the size limit alone.
    std::string head = "GET / HTTP/1.1\r\nHost: h\r\n";
    while (head.size() < (16u << 20))
        head += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, head));
    ASSERT_TRUE(c.waitResponses(app_, 1));
    const ParsedResponse r = c.responses()[0];
    EXPECT_EQ(r.status, 431);
    EXPECT_EQ(r.body, "Headers too large");
    EXPECT_TRUE(r.hasHeaderLine("connection: close"));
    // The client sends no more: the session closes soon after, in good order.
    EXPECT_TRUE(c.waitClosed(app_));
    // The close after the refusal waits for the client for a while, but it must end by itself and
    // not keep the session.
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
}

TEST_F(JxHttpSessionTest, IdleConnectionsCostNoTimerRuns)
{
    constexpr int kIdle = 1000;
    std::string why;
    // Both ends of each connection live in this process, so 1000 connections need 2000
    // descriptors, and 512 more are asked for as room for the rest. Without them the test is
    // skipped, not failed.
    if (!jx::test::raiseDescriptorLimit(2 * kIdle + 512, why))
        GTEST_SKIP() << why;
    // Time-outs far beyond the test: nothing may be due meanwhile.
    server_->setTimeouts({600000, 600000, 600000, 600000});
    server_->route("GET", "/", [](const JxHttpRequest&) { return textAnswer("ok"); });
    ASSERT_TRUE(listen());
    // Taken before the first client connects, so that the comparison below counts what the
    // connections added.
    const int timersBefore = app_.timerCount();
    std::vector<RawClient> idle(kIdle);
    for (RawClient& c : idle)
        ASSERT_TRUE(connect(c));
    ASSERT_TRUE(spin([&] { return server_->sessionCount() == static_cast<std::size_t>(kIdle); }));
    // One timer serves them all.
    EXPECT_LE(app_.timerCount(), timersBefore + 1);
    // Read once all idle sessions exist. From here on nothing falls due, so the count has to stand
    // still, even while another connection works through requests.
    const std::uint64_t wakeups = server_->deadlineWakeups();
    // Requests on another connection meanwhile, then a second of the loop idling.
    RawClient busy;
    ASSERT_TRUE(connect(busy));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(busy.send(app_, "GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
        // The client keeps all its answers, so the number to wait for grows by one with each
        // request.
        ASSERT_TRUE(busy.waitResponses(app_, static_cast<std::size_t>(i + 1)));
    }
    bool passed = false;
    // Keeps the loop turning for a second instead of sleeping, since a blocked loop could not show
    // a needless wake-up.
    jx::JxTimer::singleShot(1000, [&] { passed = true; });
    ASSERT_TRUE(spin([&] { return passed; }));
    EXPECT_EQ(server_->deadlineWakeups(), wakeups);
    EXPECT_EQ(server_->sessionCount(), static_cast<std::size_t>(kIdle + 1));
}

// Percent-decoding turns %0d%0a into a line break and %00 into a NUL byte. Copied into a response
// header, a line break would end that header and start one of the client's choosing. The whole
// response has to be replaced by a 500 before any of it is written.
TEST_F(JxHttpSessionTest, HeaderInjectionIsRefused)
{
    // The first request matches no registered route, yet it must fail on a response header as
    // well: what the router answers by itself under this policy passes the same check as a
    // handler's headers.
    server_->router().trailingSlashPolicy = 1;
    server_->route("GET", "/echo", [](const JxHttpRequest& r) {
        JxHttpResponse out = textAnswer("x");
        // The parameter arrives here already decoded, so this header really holds the line break
        // or the NUL.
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

// Header names do not depend on case in HTTP, so spellings that differ only in case must come out
// as one line. Which value of `x-dup` wins is left open here.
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

namespace {

// Prepares routes that differ in what they do with a body: one takes GET alone, one takes an
// upload, and one decides from the head. The server already listens when a test begins, so tests
// that change time-outs or add routes do so before their clients connect.
class JxHttpSessionHeadTest : public jx::test::HttpServerTest {
protected:
    void SetUp() override
    {
        HttpServerTest::SetUp();
        jx::JxHttpLimits limits;
        // The bound of 1 TiB lies above the 512 GiB that the tests announce, so a refusal cannot
        // come from the size limit and has to come from routing, the guard or the expectation.
        limits.maxBodyBytes = 1ull << 40; // a body this large must never be read
        server_->setLimits(limits);
        server_->route("GET", "/get-only", [](const JxHttpRequest&) { return textAnswer("got"); });
        server_->route("POST", "/upload", [](const JxHttpRequest& r) { return textAnswer("took " + r.body.toStdString()); });
        // The second callback sees the request's head before the body is taken. It returns true to
        // let the request go on, or fills in `refusal` and returns false, and the client then gets
        // that answer. The mere presence of the header is enough here.
        server_->route(
            "PUT", "/guarded", [](const JxHttpRequest&) { return textAnswer("in"); },
            [](const JxHttpRequest& head, JxHttpResponse& refusal) {
                if (head.headers.count("authorization"))
                    return true;
                refusal = jx::http::textResponse(401, "no", jx::http::kTextContentType);
                return false;
            });
        ASSERT_TRUE(listen());
    }
};

// Each row fails for a different reason: the path exists for another method, there is no such
// path, the guard says no, or the expectation is unknown. The last row announces no length and
// asks for 100-continue, which must not be granted before a refusal.
TEST_F(JxHttpSessionHeadTest, BodyNoHandlerTakesIsRefusedBeforeItIsSent)
{
    struct Row {
        const char* head;
        int status;
    };
    // Each announces 512 GiB and sends none of it: the answer must come from the head.
    const Row rows[] = {
        {"POST /get-only HTTP/1.1\r\nHost: h\r\nContent-Length: 549755813888\r\n\r\n", 405},
        {"POST /nowhere HTTP/1.1\r\nHost: h\r\nContent-Length: 549755813888\r\n\r\n", 404},
        {"PUT /guarded HTTP/1.1\r\nHost: h\r\nContent-Length: 549755813888\r\n\r\n", 401},
        {"POST /upload HTTP/1.1\r\nHost: h\r\nExpect: 200-ok\r\nContent-Length: 549755813888\r\n\r\n", 417},
        {"POST /get-only HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n", 405},
    };
    jx::test::JxLogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.head);
        RawClient c;
        const ParsedResponse r = ask(c, row.head);
        EXPECT_EQ(r.status, row.status);
        EXPECT_TRUE(r.hasHeaderLine("connection: close"));
        EXPECT_EQ(c.received.find("100 Continue"), std::string::npos);
        // Bytes of the unwanted body are read and dropped until the client goes.
        ASSERT_TRUE(c.send(app_, std::string(65536, 'b')));
        c.close();
    }
    // Five clients left with most of their announced bodies unsent; none of the sessions may go on
    // waiting for the rest.
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
    EXPECT_TRUE(log.contains("[JxHttpSession] refused POST /get-only 405 \"Method Not Allowed\" 127.0.0.1:"));
}

TEST_F(JxHttpSessionHeadTest, ExpectContinueGetsContinueThenTheAnswer)
{
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, "POST /upload HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
    // The interim answer is 25 bytes long, its blank line included. The body is held back until it
    // has arrived, as a client that sends this header would do.
    ASSERT_TRUE(spin([&] { c.pump(); return c.received.size() >= 25; }));
    EXPECT_EQ(c.received, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(c.send(app_, "abcd"));
    // The interim answer is checked and then removed, so that the wait and the parsing below see
    // the final answer alone.
    c.received.erase(0, 25);
    ASSERT_TRUE(c.waitResponses(app_, 1));
    EXPECT_EQ(c.responses()[0].body, "took abcd");
    EXPECT_FALSE(c.closed);
    // An HTTP/1.0 client gets no interim answer.
    RawClient old;
    // This client sends its body right behind the head, as it has no interim answer to wait for.
    const ParsedResponse r = ask(old, "POST /upload HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nxy");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(old.received.find("100 Continue"), std::string::npos);
}

TEST_F(JxHttpSessionHeadTest, AHeadBehindAnAnswerWaitsItsTurn)
{
    // The refusal of the second request comes after the first answer, not inside it.
    RawClient c;
    ASSERT_TRUE(connect(c));
    // The second head announces 5 bytes that never come, so its 405 has to come from the head; and
    // it can be read while the first answer is still being made.
    ASSERT_TRUE(c.send(app_, "GET /get-only HTTP/1.1\r\nHost: h\r\n\r\n"
                             "POST /get-only HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 2));
    const auto r = c.responses();
    EXPECT_EQ(r[0].body, "got");
    EXPECT_EQ(r[1].status, 405);
}

// Sends 40 requests in one burst and nothing afterwards. If a session sets a bound on how many it
// takes at once, it must go on with the rest by itself, as no new byte arrives to wake it.
TEST_F(JxHttpSessionHeadTest, SeventeenPipelinedAreAllServed)
{
    std::string burst;
    for (int i = 0; i < 40; ++i)
        burst += "GET /get-only HTTP/1.1\r\nHost: h\r\n\r\n";
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, burst));
    ASSERT_TRUE(c.waitResponses(app_, 40));
    for (const ParsedResponse& r : c.responses())
        EXPECT_EQ(r.body, "got");
    EXPECT_FALSE(c.closed);
}

TEST_F(JxHttpSessionHeadTest, SlowButSteadyTrafficIsNotCut)
{
    // Both directions move all the time, each far longer than its time-out in total. The
    // client shares the server's thread, so a stall of the whole test counts as no
    // progress: the time-outs leave room for that.
    server_->setTimeouts({30000, 2000, 15000, 2000});
    const std::string big(24u << 20, 'r');
    server_->route("GET", "/big", [&](const JxHttpRequest&) { return textAnswer(big); });
    RawClient reader;
    ASSERT_TRUE(connect(reader));
    // 24 MiB in pieces of at most 64 KiB take at least 384 reads, and with 8 ms of sleep after
    // each that is over 3 s. The write time-out is 2 s, so a limit on the whole answer instead of
    // on its progress would cut it.
    ASSERT_TRUE(reader.send(app_, "GET /big HTTP/1.1\r\nHost: h\r\n\r\n"));
    std::size_t got = 0;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(spin(
        [&] {
            // Some 64 KiB every 10 ms: the answer takes seconds, most of it waiting in
            // the server's buffer.
            char buffer[65536];
            int error = 0;
            const long n = reader.raw().receive(buffer, sizeof buffer, error);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            // The end of the stream also ends the wait; the check of `got` below then tells an
            // early cut from a full answer.
            if (n == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            return got >= big.size() + 60;
        },
        25000));
    // Makes sure that the transfer really outlasted the 2 s time-out; a quicker one would prove
    // nothing.
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_GT(got, big.size());
    RawClient uploader;
    ASSERT_TRUE(connect(uploader));
    ASSERT_TRUE(uploader.send(app_, "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: 12\r\n\r\n"));
    // Six pieces of 2 bytes, 600 ms apart, fill the announced 12 bytes in some 3 s. Each gap is
    // well under the body time-out of 2 s, and the sum is above it.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(uploader.send(app_, "ab"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        (void)spin([&] { return std::chrono::steady_clock::now() >= until; });
    }
    ASSERT_TRUE(uploader.waitResponses(app_, 1));
    EXPECT_EQ(uploader.responses()[0].body, "took abababababab");
}

TEST_F(JxHttpSessionHeadTest, TrickledBodyIsCutWhileASteadyUploadGoesOn)
{
    // Scaled down from 30 s and 10 s: the body time-out, then every window must bring
    // 1 KiB. The trickle sends a byte each 100 ms, well inside the body time-out, so
    // only the window can cut it; the upload runs several windows at 200 KiB/s.
    const int bodyMs = jx::test::scaledMs(500);
    // The last two values are the length of a window and the bytes it has to bring. At a byte per
    // 100 ms an unscaled window of 500 ms sees about 5 of the 1024 bytes; the upload brings some
    // 100,000.
    jx::http::SessionTimeouts timeouts{30000, bodyMs, 30000, 30000, bodyMs, 1024};
    server_->setTimeouts(timeouts);
    server_->route("POST", "/count",
                   [](const JxHttpRequest& r) { return textAnswer(std::to_string(r.body.size()) + " bytes"); });
    constexpr std::size_t kUpload = 640u << 10;
    constexpr std::size_t kBytesPerMs = 200; // some 200 KiB/s
    std::string answer;
    // Besides ending the wait, the flag guards `answer`: the thread writes the text before it sets
    // the flag, and the test reads it after seeing the flag set.
    std::atomic<bool> uploaded{false};
    // Its own thread, so a busy moment of the server's loop does not hold it up.
    std::thread uploader([&] {
        const int fd = jx::test::connectBounded(port_, 60);
        if (fd >= 0) {
            // With `Connection: close` the server ends the stream after its answer, which is what
            // ends the blocking read loop below.
            const std::string head = "POST /count HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(kUpload) +
                                     "\r\nConnection: close\r\n\r\n";
            bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
            const std::string block(64u << 10, 'u');
            const auto started = std::chrono::steady_clock::now();
            std::size_t sent = 0;
            while (ok && sent < kUpload) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                      started);
                // What is due follows from the time since the start, not from the number of turns,
                // so a late turn catches up: after 50 ms 10,000 bytes are due. The whole upload
                // takes about 3.3 s.
                const std::size_t due = std::min(kUpload, static_cast<std::size_t>(ms.count()) * kBytesPerMs);
                while (ok && sent < due) {
                    const ssize_t n = ::send(fd, block.data(), std::min(block.size(), due - sent), MSG_NOSIGNAL);
                    ok = n > 0;
                    sent += ok ? static_cast<std::size_t>(n) : 0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
        }
        // Set after a failed connect or send as well, so that the test does not wait in vain; the
        // checks on `answer` then report the failure.
        uploaded = true;
    });
    // Joined on every way out; the client's own bounds end it when the loop no longer runs.
    struct Joiner {
        std::thread& thread;
        // A failed ASSERT returns from the test at once, and destroying a thread that was not
        // joined ends the program. As `joiner` is declared last, it is destroyed first, while
        // `answer` and `uploaded` still exist for the thread.
        ~Joiner() { thread.join(); }
    } joiner{uploader};
    RawClient trickle;
    ASSERT_TRUE(connect(trickle));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(trickle.send(app_, "POST /count HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\n"));
    int trickled = 0;
    auto nextByte = started;
    const bool cut = spin([&] {
        trickle.pump();
        if (trickle.closed)
            return true;
        // Stops at 999 of the 1000 announced bytes, so the body can never become complete and be
        // answered normally.
        if (std::chrono::steady_clock::now() >= nextByte && trickled < 999) {
            if (trickle.send(app_, "t"))
                ++trickled;
            // Advances from the planned time, not from now, so that delays in the loop do not slow
            // the trickle down.
            nextByte += std::chrono::milliseconds(100);
        }
        return false;
    });
    const auto cutAfter = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(cut);
    ASSERT_EQ(trickle.responses().size(), 1u);
    EXPECT_EQ(trickle.responses()[0].status, 408);
    // The cut may not come before the body time-out and one full window have passed, which makes
    // twice `bodyMs`.
    EXPECT_GE(cutAfter, std::chrono::milliseconds(2 * bodyMs));
    // Bytes were still being sent when the cut came, so it was the low rate that ended the
    // connection and not a silence.
    EXPECT_LT(trickled, 999);
    // The loop has to keep running here, as the uploader's requests are served by it; joining the
    // thread at this point would leave the upload without a server.
    ASSERT_TRUE(spin([&] { return uploaded.load(); }, 120000));
    EXPECT_EQ(jx::test::parseResponses(answer).size(), 1u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(kUpload) + " bytes"), std::string::npos) << answer.substr(0, 200);
}

TEST_F(JxHttpSessionHeadTest, ReaderSlowerThanTheSendBufferDrainsIsNotCut)
{
    // The socket reports room again only once a large part of its send buffer (megabytes
    // on loopback) has drained; a reader this steady but slow needs seconds for that,
    // several write time-outs. What it takes meanwhile is progress all the same.
    jx::test::JxLogCapture log;
    server_->setTimeouts({30000, 2000, 15000, jx::test::scaledMs(1000)});
    // 4 MiB at 512 bytes per millisecond take about 8.2 s, against a write time-out of 1 s before
    // scaling.
    const std::string big(4u << 20, 'r');
    server_->route("GET", "/big", [&](const JxHttpRequest&) { return textAnswer(big); });
    RawClient reader;
    ASSERT_TRUE(connect(reader));
    ASSERT_TRUE(reader.send(app_, "GET /big HTTP/1.1\r\nHost: h\r\n\r\n"));
    constexpr std::size_t kBytesPerMs = 512; // 512 KB/s, made up after a stall
    std::size_t got = 0;
    bool closed = false;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(spin(
        [&] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            const std::size_t due = static_cast<std::size_t>(ms.count()) * kBytesPerMs;
            char buffer[65536];
            // Reads up to what is due by now and no further, so the reader stays slow on average
            // but makes up for turns that came late.
            while (got < due) {
                int error = 0;
                const long n = reader.raw().receive(buffer, std::min(sizeof buffer, due - got), error);
                if (n <= 0) {
                    // A result of 0 is the end of the stream. A negative one leaves `closed`
                    // false, and the next turn tries again.
                    closed = n == 0;
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
            return closed || got >= big.size() + 60;
        },
        60000));
    EXPECT_FALSE(closed) << "cut after " << got << " bytes";
    EXPECT_GT(got, big.size());
    // The log also shows a time-out that the byte count could miss, such as one that struck after
    // the last bytes had left the session.
    EXPECT_FALSE(log.contains("write timeout"));
}

} // namespace

namespace {

class JxHttpSessionFileTest : public jx::test::HttpServerTest {};

TEST_F(JxHttpSessionFileTest, LargeFileRangeArrivesWhole)
{
    // Sent by the kernel in many calls, each resuming at its own offset.
    jx::test::TempFolder folder;
    const std::string path = folder.path + "/large.bin";
    std::string bytes(6u << 20, '\0');
    // The second term shifts the pattern from one 4096-byte block to the next: the same place one
    // block on differs by 59 modulo 251. A call that resumes a block too early or too late thus
    // changes the content.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    std::ofstream(path, std::ios::binary) << bytes;
    server_->route("GET", "/large", [&](const JxHttpRequest&) {
        JxHttpResponse out;
        out.hasFileBody = true;
        out.filePath = path;
        // The range starts off any block boundary and stops 999 bytes before the end of the file,
        // which leaves 6,278,112 bytes. Both an offset that is ignored and a read to the end of
        // the file would be noticed.
        out.fileOffset = 12345;
        out.fileLength = bytes.size() - 12345 - 999;
        return out;
    });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    // The second request checks the end of the first body: one byte too many or too few would put
    // the next status line in the wrong place.
    ASSERT_TRUE(c.send(app_, "GET /large HTTP/1.1\r\nHost: h\r\n\r\nGET /large HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.waitResponses(app_, 2));
    for (const ParsedResponse& r : c.responses()) {
        EXPECT_EQ(r.status, 200);
        // Compared inside EXPECT_TRUE, so that a mismatch does not print both bodies of some 6 MB,
        // as EXPECT_EQ would.
        EXPECT_TRUE(r.body == bytes.substr(12345, bytes.size() - 12345 - 999));
    }
}

} // namespace
