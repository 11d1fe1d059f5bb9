/*
 * Drives the HTTP server end to end over loopback sockets, with the test thread also turning the
 * event loop. Helpers such as ask(), spin() and waitClosed() run the loop while they wait, and
 * handlers run on the test's own thread except where a pool is set. Handlers and limits are put on
 * server_ before listen(), and clients then connect to port_. Async handlers can park their
 * continuation in a local vector, which lets a test hold a request open and release it at a chosen
 * moment. Spinning on a visible effect before the next step keeps the order of events fixed.
 */
#include "core/io/http/JxHttpServer.h"

#include "HttpServerTestSupport.h"
#include "core/io/JxTcpServer.h"
#include "core/io/http/JxHttpMessage.h"
#include "core/runtime/JxThreadPool.h"
#include "support/JxLoopbackConnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using jx::JxHttpLimits;
using jx::JxHttpRequest;
using jx::JxHttpResponse;
using jx::JxHttpServer;
using jx::test::ParsedResponse;
using jx::test::RawClient;
using jx::test::textAnswer;

namespace {

class JxHttpServerTest : public jx::test::HttpServerTest {};

TEST_F(JxHttpServerTest, UnknownPathIsNotFoundAndKeepsOrClosesAsAsked)
{
    EXPECT_EQ(server_->className(), "JxHttpServer");
    ASSERT_TRUE(listen());
    RawClient keep;
    ParsedResponse r = ask(keep, "GET /nope HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not Found");
    EXPECT_TRUE(r.hasHeaderLine("content-type: text/plain; charset=utf-8"));
    EXPECT_TRUE(r.hasHeaderLine("connection: keep-alive"));
    RawClient closing;
    r = ask(closing, "GET /nope HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(closing.waitClosed(app_));
    // The two requests differ only in the Connection header. This client must still be open after
    // the loop has run long enough to close the other one.
    EXPECT_FALSE(keep.closed);
}

// The codes that have a phrase of their own.
std::vector<int> registeredCodes()
{
    // Finds the codes by probing 100 to 599 in the server's own phrase table, so the test follows
    // that table; the count of 61 checked by the caller is what notices a code added or lost.
    std::vector<int> codes;
    for (int code = 100; code < 600; ++code)
        if (!jx::http::reasonPhraseForStatus(code).empty())
            codes.push_back(code);
    return codes;
}

// A handler that sets only the status sends that status's phrase; one that sets a
// reason keeps it. 204 and 304 end at their head, whatever body or length the handler
// gave them, so the answers after them on the connection still read as sent.
TEST_F(JxHttpServerTest, StatusLineCarriesTheStatusPhraseAndNoBodyWhereNoneBelongs)
{
    // The query string steers this handler, so one handler serves all cases. It fills in a body
    // and either a length or chunks even for 204 and 304, because the server has to drop them on
    // its own.
    server_->addHandler([](const JxHttpRequest& r, JxHttpResponse& out) {
        out.status = std::atoi(r.queryParams.at("code").c_str());
        if (const auto reason = r.queryParams.find("reason"); reason != r.queryParams.end())
            out.reason = reason->second;
        if (r.queryParams.count("chunked")) {
            out.chunked = true;
            out.chunks = {jx::JxByteArray(std::string("body"))};
        } else {
            out.headers["content-length"] = "4";
            out.body = jx::JxByteArray(std::string("body"));
        }
        return true;
    });
    ASSERT_TRUE(listen());
    struct Asked {
        std::string query;
        int status;
        std::string phrase;
        bool noBody;
    };
    std::vector<Asked> asked;
    for (const int code : registeredCodes())
        asked.push_back({"code=" + std::to_string(code), code, jx::http::reasonPhraseForStatus(code),
                         code < 200 || code == 204 || code == 304});
    ASSERT_EQ(asked.size(), 61u);
    asked.push_back({"code=204&chunked=1", 204, "No Content", true});
    asked.push_back({"code=304&chunked=1", 304, "Not Modified", true});
    // The plus decodes to a space, and the handler's own phrase replaces Not Found. Code 299 has
    // no phrase, which leaves its status line ending in the space after the number.
    asked.push_back({"code=404&reason=Gone+Fishing", 404, "Gone Fishing", false});
    asked.push_back({"code=200&reason=OK", 200, "OK", false});
    asked.push_back({"code=299", 299, "", false});
    std::string requests;
    // Pipelined on one connection: 61 codes plus 5 extra rows give 66 requests, and the answers
    // must come back in this order to be compared by index.
    for (const Asked& a : asked)
        requests += "GET /s?" + a.query + " HTTP/1.1\r\nHost: h\r\n\r\n";
    RawClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_TRUE(client.send(app_, requests));
    ASSERT_TRUE(client.waitResponses(app_, asked.size()));
    const std::vector<ParsedResponse> got = client.responses();
    ASSERT_EQ(got.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i].query);
        const Asked& a = asked[i];
        EXPECT_EQ(got[i].head.substr(0, got[i].head.find("\r\n")), "HTTP/1.1 " + std::to_string(a.status) + " " + a.phrase);
        EXPECT_EQ(got[i].body, a.noBody ? "" : "body");
        EXPECT_EQ(got[i].countOf("content-length"), a.noBody ? 0u : 1u);
        // The conditional covers the whole "or": no transfer-encoding is expected if the answer
        // may not have a body or if chunking was not asked for. For code=204&chunked=1 the first
        // half already gives 0.
        EXPECT_EQ(got[i].countOf("transfer-encoding"), a.noBody || a.query.find("chunked") == std::string::npos ? 0u : 1u);
    }
    // A body sent where none belongs would stand before the next status line and spoil
    // it above; after the last answer nothing more comes.
    EXPECT_EQ(client.received.size() - client.received.rfind("HTTP/1.1 299 \r\n"), got.back().head.size() + 4);
}

TEST_F(JxHttpServerTest, HandlerListsComeBeforeTheRouter)
{
    server_->route("GET", "/r", [](const JxHttpRequest&) { return textAnswer("router"); });
    server_->addHandler([](const JxHttpRequest& r, JxHttpResponse& out) {
        if (r.path != "/sync")
            return false;
        out = textAnswer("sync");
        return true;
    });
    server_->addAsyncHandler([](const JxHttpRequest& r, JxHttpServer::AsyncContinuation done) {
        // Calling done with false declines the request, and the answer passed along with it is not
        // sent. GET /r is turned down here and by the handler above before the router sees it.
        done(r.path == "/async", textAnswer("async"));
    });
    ASSERT_TRUE(listen());
    for (const auto& [path, body] : {std::pair{"/sync", "sync"}, {"/async", "async"}, {"/r", "router"}}) {
        SCOPED_TRACE(path);
        RawClient c;
        EXPECT_EQ(ask(c, std::string("GET ") + path + " HTTP/1.1\r\nHost: h\r\n\r\n").body, body);
    }
    EXPECT_EQ(server_->inFlightCount(), 0u);
}

// At the cap a newcomer is served in the place of a connection that waits for a head or
// idles; while the only one is busy, the newcomer is dropped and the busy one served.
TEST_F(JxHttpServerTest, MaxSessionsMakesRoomUnlessEveryConnectionIsBusy)
{
    jx::JxHttpLimits limits;
    limits.maxSessions = 1;
    server_->setLimits(limits);
    std::vector<JxHttpServer::AsyncContinuation> pending;
    server_->addAsyncHandler([&](const JxHttpRequest& r, JxHttpServer::AsyncContinuation done) {
        if (r.path == "/hold")
            pending.push_back(std::move(done));
        else
            done(true, textAnswer("ok"));
    });
    ASSERT_TRUE(listen());
    struct Case {
        const char* what;
        const char* firstSends; // after its first answer, for the idle and half-head cases
    };
    for (const Case& c : {Case{"idle", ""}, Case{"half a head", "GET / HTTP/1.1\r\n"}}) {
        SCOPED_TRACE(c.what);
        RawClient first;
        EXPECT_EQ(ask(first, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").body, "ok");
        // A request line without the blank line that ends the head, so the server is left waiting
        // for the rest.
        if (*c.firstSends != '\0') {
            ASSERT_TRUE(first.send(app_, c.firstSends));
        }
        RawClient second;
        EXPECT_EQ(ask(second, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").body, "ok");
        EXPECT_TRUE(first.waitClosed(app_));
        second.close();
        // The next round needs the only slot free, or its first client would itself be the
        // newcomer at the cap.
        ASSERT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
    }
    RawClient busy;
    ASSERT_TRUE(connect(busy));
    ASSERT_TRUE(busy.send(app_, "GET /hold HTTP/1.1\r\nHost: h\r\n\r\n"));
    // Waits until the handler holds the request. Before that the connection is still waiting for
    // its head and would be the one to make room.
    ASSERT_TRUE(spin([&] { return pending.size() == 1; }));
    RawClient second;
    ASSERT_TRUE(connect(second));
    (void)second.send(app_, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(second.waitClosed(app_));
    EXPECT_EQ(second.received, "");
    // The busy one is still served.
    pending[0](true, textAnswer("late"));
    ASSERT_TRUE(busy.waitResponses(app_, 1));
    EXPECT_EQ(busy.responses()[0].body, "late");
}

TEST_F(JxHttpServerTest, MaxInFlightAnswersServerBusyWhileALateCompletionWaits)
{
    jx::JxHttpLimits limits;
    limits.maxInFlightRequests = 1;
    server_->setLimits(limits);
    std::vector<JxHttpServer::AsyncContinuation> pending;
    server_->addAsyncHandler([&](const JxHttpRequest&, JxHttpServer::AsyncContinuation done) {
        pending.push_back(std::move(done));
    });
    ASSERT_TRUE(listen());
    RawClient slow;
    ASSERT_TRUE(connect(slow));
    ASSERT_TRUE(slow.send(app_, "GET /late HTTP/1.1\r\nHost: h\r\n\r\n"));
    // The one slot for a request in flight stays taken until pending[0] is called, so the next
    // request is turned away by the limit.
    ASSERT_TRUE(spin([&] { return pending.size() == 1; }));
    RawClient busy;
    const ParsedResponse r = ask(busy, "GET /other HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "Server busy");
    EXPECT_TRUE(r.hasHeaderLine("connection: keep-alive"));
    pending[0](true, textAnswer("late"));
    ASSERT_TRUE(slow.waitResponses(app_, 1));
    EXPECT_EQ(slow.responses()[0].body, "late");
    // Calling the late continuation must give its slot back; a slot kept here would leave the
    // server answering 503 from then on.
    EXPECT_EQ(server_->inFlightCount(), 0u);
}

TEST_F(JxHttpServerTest, PoolDispatchRunsOnAWorkerAndSaturates)
{
    jx::JxThreadPool pool;
    // One thread and one allowed task: while /slow holds the worker, the running task alone uses
    // up the limit, and the second request gets a 503 instead of waiting.
    pool.setMaxThreadCount(1);
    jx::JxHttpLimits limits;
    limits.maxQueuedTasks = 1;
    server_->setLimits(limits);
    server_->setThreadPool(&pool);
    server_->setDispatchMode(JxHttpServer::DispatchMode::ThreadPool);
    const std::thread::id loopThread = std::this_thread::get_id();
    std::atomic<bool> entered{false}, release{false}, onWorker{false};
    server_->route("GET", "/slow", [&](const JxHttpRequest&) {
        onWorker = std::this_thread::get_id() != loopThread;
        entered = true;
        // Holds the worker until the test has seen the refusal. The flag stays true afterwards,
        // which the inline call at the end relies on: there the handler runs on the loop thread,
        // and nobody could release it.
        while (!release)
            std::this_thread::yield();
        return textAnswer("slow");
    });
    ASSERT_TRUE(listen());
    RawClient slow;
    ASSERT_TRUE(connect(slow));
    ASSERT_TRUE(slow.send(app_, "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(spin([&] { return entered.load(); }));
    RawClient refused;
    const ParsedResponse r = ask(refused, "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "ThreadPool saturated");
    release = true;
    ASSERT_TRUE(slow.waitResponses(app_, 1));
    EXPECT_EQ(slow.responses()[0].body, "slow");
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(server_->inFlightCount(), 0u);
    // Without a pool the same mode answers inline.
    server_->setThreadPool(nullptr);
    // Set to true so that false afterwards proves the handler ran again, and on the loop thread.
    onWorker = true;
    RawClient inlineClient;
    EXPECT_EQ(ask(inlineClient, "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n").body, "slow");
    EXPECT_FALSE(onWorker);
    EXPECT_TRUE(pool.waitForDone(5000));
}

TEST_F(JxHttpServerTest, MultipartUploadStreamsToAFileRemovedAfterTheAnswer)
{
    jx::test::TempFolder folder;
    streamUploadsInto(folder.path);
    std::string seenPath, seenBytes, seenField;
    server_->route("POST", "/upload", [&](const JxHttpRequest& r) {
        // Only the part with a filename is expected in a file; the note field, which has none,
        // arrives in formFields. The bytes are read inside the handler because the file is gone
        // once the answer is out.
        for (const auto& part : r.multipartParts) {
            if (part.storedInFile) {
                seenPath = part.tempFilePath;
                std::ifstream in(part.tempFilePath, std::ios::binary);
                seenBytes.assign(std::istreambuf_iterator<char>(in), {});
            }
        }
        seenField = r.formFields.count("note") ? r.formFields.at("note") : "";
        return textAnswer("stored");
    });
    ASSERT_TRUE(listen());
    const std::string content(100000, 'q');
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
                             "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n" +
                             content + "\r\n--XyZ--\r\n";
    RawClient c;
    const ParsedResponse r = ask(c, "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(r.body, "stored");
    EXPECT_EQ(seenField, "hello");
    EXPECT_EQ(seenBytes, content);
    EXPECT_FALSE(seenPath.empty());
    EXPECT_FALSE(std::filesystem::exists(seenPath));
    EXPECT_EQ(folder.fileCount(), 0u);
}

TEST_F(JxHttpServerTest, AGetDuringALargeUploadWaitsForASliceOfIt)
{
    // A reader that lags behind its sender gets megabytes in one read; writing them to
    // the part file in one go held the loop, and a GET on another connection, for the
    // whole write.
    jx::test::TempFolder folder;
    JxHttpLimits limits;
    limits.streamMultipart = true;
    limits.multipartTempDir = folder.path;
    // 64u << 20 is 67108864 bytes, which leaves room for the 25165824 bytes of content and the
    // framing around them.
    limits.maxBodyBytes = 64u << 20;
    server_->setLimits(limits);
    // A plain integer is enough because the handler runs within app_.exec() on this thread. The
    // counter sent is atomic since the client thread writes it.
    std::uint64_t stored = 0;
    server_->route("POST", "/upload", [&](const JxHttpRequest& r) {
        for (const auto& part : r.multipartParts)
            stored += part.storedInFile ? std::filesystem::file_size(part.tempFilePath) : 0;
        return textAnswer("stored");
    });
    server_->route("GET", "/ping", [](const JxHttpRequest&) { return textAnswer("pong"); });
    ASSERT_TRUE(listen());
    constexpr std::size_t kContent = 24u << 20;
    const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n";
    const std::string tail = "\r\n--XyZ--\r\n";
    const std::string request = "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                                "Content-Length: " + std::to_string(head.size() + kContent + tail.size()) +
                                "\r\n\r\n" + head + std::string(kContent, 'q') + tail;
    std::atomic<std::size_t> sent{0};
    std::string answer;
    const std::uint16_t port = port_;
    // The sender needs a thread of its own: it uses blocking calls, while this thread has to turn
    // the loop that drains the socket.
    std::thread client([&] {
        const int fd = jx::test::connectLoopback(port, std::chrono::seconds(60), jx::test::BoundSends::Yes);
        if (fd >= 0) {
            while (sent < request.size()) {
                // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, which
                // by default would end the whole test process.
                const ssize_t n = ::send(fd, request.data() + sent, std::min<std::size_t>(request.size() - sent, 1 << 20),
                                         MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                answer.assign(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    // Adds up the files in the folder, which tells how far the server has got in writing the
    // upload. It drops back to 0 once the file is removed after the answer.
    const auto spooled = [&] {
        std::error_code ec;
        std::uintmax_t size = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path, ec))
            size += entry.is_regular_file(ec) ? entry.file_size(ec) : 0;
        return static_cast<std::size_t>(size);
    };
    // One turn at a time; between turns the sender is let ahead by a few megabytes (or
    // until it stalls on a full window), so reads find more than a slice waiting. Once
    // the upload is under way a GET comes on a second connection.
    RawClient ping;
    bool pinged = false;
    std::size_t atPing = 0;
    std::size_t atPong = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((stored == 0 || atPong == 0) && std::chrono::steady_clock::now() < until) {
        // Lets the sender get 4 MiB ahead but not past the end of the request. The 5 ms limit is
        // needed because a full socket buffer stops the sender until the loop reads again.
        const std::size_t ahead = std::min<std::size_t>(sent + (4u << 20), request.size());
        const auto stall = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (sent < ahead && std::chrono::steady_clock::now() < stall)
            std::this_thread::yield();
        // With 2 MiB on disk and no handler call yet, the upload is still in progress, so the GET
        // really competes with it.
        if (!pinged && stored == 0 && spooled() >= (2u << 20)) {
            ASSERT_TRUE(ping.connect(app_, port_));
            // Measured after connecting, as that turns the loop and may write more of the upload.
            // What gets written from here to the answer may be at most 4 * 256 * 1024 = 1048576
            // bytes.
            atPing = spooled();
            ASSERT_TRUE(ping.send(app_, "GET /ping HTTP/1.1\r\nHost: h\r\n\r\n"));
            pinged = true;
        }
        (void)app_.exec(-1);
        if (pinged && atPong == 0) {
            ping.pump();
            // If the upload finished first, its file may be gone and spooled() would read too low,
            // so the full size is used.
            if (!ping.responses().empty())
                atPong = stored != 0 ? kContent : spooled();
        }
    }
    // Joined before answer is read, since the client thread writes that string without a lock.
    client.join();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(stored, kContent) << "sent " << sent;
    ASSERT_TRUE(pinged);
    ASSERT_EQ(ping.responses().size(), 1u);
    EXPECT_EQ(ping.responses().front().body, "pong");
    // Connecting and sending turn the loop too (a few slices); the answer itself waits
    // for no more than the slice in hand.
    EXPECT_LE(atPong - atPing, 4u * 256 * 1024) << "spooled between the GET and its answer";
}

TEST_F(JxHttpServerTest, ClientGoneMidUploadLeavesNoFile)
{
    jx::test::TempFolder folder;
    streamUploadsInto(folder.path);
    bool called = false;
    server_->route("POST", "/upload", [&](const JxHttpRequest&) {
        called = true;
        return textAnswer("no");
    });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    // Announces 1000000 bytes but sends little more than 50000, so the server is left in the
    // middle of the part.
    ASSERT_TRUE(c.send(app_, "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                             "Content-Length: 1000000\r\n\r\n--XyZ\r\nContent-Disposition: form-data; name=\"f\"; "
                             "filename=\"a.bin\"\r\n\r\n" + std::string(50000, 'q')));
    // Without waiting for the file, the folder could be empty at the end just because nothing had
    // been written yet.
    ASSERT_TRUE(spin([&] { return folder.fileCount() == 1; }));
    c.close();
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
    EXPECT_EQ(folder.fileCount(), 0u);
    EXPECT_FALSE(called);
}

TEST_F(JxHttpServerTest, DestructionClosesListenerAndSessions)
{
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    // A client's connect can succeed before the server has accepted it, so the session is awaited;
    // otherwise the reset might find none to close.
    ASSERT_TRUE(spin([&] { return server_->sessionCount() == 1; }));
    server_.reset();
    EXPECT_TRUE(c.waitClosed(app_));
    RawClient refused;
    EXPECT_FALSE(refused.connect(app_, port_));
}

TEST_F(JxHttpServerTest, SecureListenerSeamMarksItsSessions)
{
    server_->route("GET", "/", [](const JxHttpRequest& r) {
        return textAnswer(std::string(r.secure ? "secure " : "plain ") + std::to_string(r.localPort));
    });
    // listen closes both listeners, so the secure one comes after it.
    ASSERT_TRUE(listen());
    auto listener = std::make_unique<jx::JxTcpServer>();
    // Port 0 lets the system choose, and boundPort() tells the number. It is read before the move,
    // after which listener is empty.
    ASSERT_TRUE(listener->listen("127.0.0.1", 0));
    const std::uint16_t securePort = listener->boundPort();
    server_->adoptSecureListener(std::move(listener));
    RawClient plain;
    EXPECT_EQ(ask(plain, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").body, "plain " + std::to_string(port_));
    RawClient secure;
    ASSERT_TRUE(secure.connect(app_, securePort));
    // Plain HTTP is sent to this port as well: the secure flag follows from the listener that took
    // the connection, with no TLS in between.
    ASSERT_TRUE(secure.send(app_, "GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(secure.waitResponses(app_, 1));
    EXPECT_EQ(secure.responses()[0].body, "secure " + std::to_string(securePort));
}

} // namespace
