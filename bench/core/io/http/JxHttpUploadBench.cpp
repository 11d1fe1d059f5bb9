// A 256 MiB multipart upload (one file part) POSTed over loopback: JxHttpServer with
// streamMultipart on, which writes the part into a temporary file, against a raw read of
// the same request bytes from a loopback socket into a file. The same client thread
// sends both; the receiving side runs on the benchmark thread.
#include "HttpBenchSupport.h"

#include "core/io/http/JxHttpServer.h"
#include "core/os/FileIo.h"
#include "core/os/Socket.h"
#include "core/runtime/JxCoreApplication.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kBlocks = 256;
// 1,048,576 * 256 = 268,435,456 bytes, computed in 64 bits.
constexpr std::uint64_t kPayloadBytes = std::uint64_t{kBlockBytes} * kBlocks;
constexpr char kBoundary[] = "JxBenchBoundary7MA4YWxkTrZu0gW";
// The content length of 3 counts "ok" and the newline; change them together.
constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\ncontent-length: 3\r\nconnection: close\r\n\r\nok\n";

// The request, sent as its head, the payload block kBlocks times, and its tail.
struct Upload {
    // partHead and tail must exist before head, because the Content-Length written there counts
    // both of them plus the payload.
    Upload()
    {
        const std::string boundary = kBoundary;
        partHead = "--" + boundary +
                   "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\""
                   "\r\nContent-Type: application/octet-stream\r\n\r\n";
        // The line break before the closing boundary belongs to the delimiter and not to the part,
        // so the stored part is exactly kPayloadBytes long.
        tail = "\r\n--" + boundary + "--\r\n";
        const std::uint64_t bodyBytes = partHead.size() + kPayloadBytes + tail.size();
        head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
               "Content-Type: multipart/form-data; boundary=" +
               boundary + "\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n" + partHead;
        // head already ends with partHead, which is why partHead isn't added again here.
        total = head.size() + kPayloadBytes + tail.size();
        // Noise, so that neither side meets a long run of one byte.
        block.resize(kBlockBytes);
        // A fixed start value gives the same bytes in every run. It must not be zero, since the
        // shifts and xors below would then produce zeros forever.
        std::uint32_t x = 2463534242u;
        for (char& c : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
    }
    std::string head;
    std::string partHead;
    std::string block;
    std::string tail;
    std::uint64_t total = 0;
};

// Built on the first call and shared afterwards. The client thread and the receiving thread may
// both call this; initialisation of a local static makes the second one wait.
const Upload& upload()
{
    static const Upload u;
    return u;
}

// Sends the upload from a thread of its own, then reads the answer to its end.
class UploadClient {
public:
    UploadClient(std::uint16_t port, jx::JxCoreApplication* wake)
        : thread_([this, port, wake] {
              // The order matters: ok_ is a plain bool that the store to done_ publishes, and the
              // wake-up comes last so that the woken loop finds done() true.
              ok_ = send_(port);
              done_.store(true);
              if (wake != nullptr)
                  wake->wakeUp();
          })
    {
    }
    // Blocks until the exchange is over, so no sender outlives its iteration, and the application
    // passed as wake must outlive this object.
    ~UploadClient() { thread_.join(); }
    UploadClient(const UploadClient&) = delete;
    UploadClient& operator=(const UploadClient&) = delete;

    bool done() const { return done_.load(); }
    // After done: whether every byte went out and a 200 came back.
    bool ok() const { return ok_; }

private:
    // The request asks for "Connection: close", so reading to the stream's end returns once the
    // server has answered and closed.
    static bool send_(std::uint16_t port)
    {
        const Upload& u = upload();
        const jx::os::FileHandle fd = jx::bench::connectLoopback(port);
        if (!fd || !jx::os::writeAll(fd.get(), u.head))
            return false;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            if (!jx::os::writeAll(fd.get(), u.block))
                return false;
        }
        std::string answer;
        return jx::os::writeAll(fd.get(), u.tail) && jx::os::readAll(fd.get(), answer) &&
               answer.rfind("HTTP/1.1 200", 0) == 0;
    }

    std::atomic<bool> done_{false};
    bool ok_ = false;
    // Declared last because the thread starts during construction and writes the two members
    // above, which must be initialised by then.
    std::thread thread_;
};

// A private folder for the received files, removed with what is left in it.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the chosen name over the X characters, hence a writable array. On failure
        // path_ stays empty, which callers test before using the folder.
        char name[] = "/tmp/jx-http-upload-bench-XXXXXX";
        if (::mkdtemp(name) != nullptr)
            path_ = name;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // An error while looking also gives false, so a folder that can't be read counts as not empty.
    bool empty() const
    {
        std::error_code ignored;
        return std::filesystem::is_empty(path_, ignored);
    }

private:
    std::string path_;
};

void BM_JxHttpMultipartUpload(benchmark::State& state)
{
    const TempFolder folder;
    jx::JxCoreApplication app;
    jx::JxHttpServer server;
    jx::JxHttpLimits limits;
    limits.streamMultipart = true;
    // The body is longer than the payload by the part's head and the closing boundary, so a limit
    // of exactly kPayloadBytes would fall short.
    limits.maxBodyBytes = kPayloadBytes * 2;
    limits.multipartTempDir = folder.path();
    server.setLimits(limits);
    std::uint64_t received = 0;
    server.route("POST", "/upload", [&received](const jx::JxHttpRequest& request) {
        // Any other shape, such as a part kept in memory, leaves received at 0 and fails the check
        // after the upload.
        if (request.multipartParts.size() == 1 && request.multipartParts[0].storedInFile)
            received = request.multipartParts[0].size;
        return jx::http::textResponse(200, "ok\n", jx::http::kTextContentType);
    });
    if (folder.path().empty() || !server.listen("127.0.0.1", 0)) {
        state.SkipWithError("loopback set-up failed");
        return;
    }
    for (auto _ : state) {
        // Cleared each time, so the count of an earlier iteration can't pass for this one.
        received = 0;
        const UploadClient client(server.boundPort(), &app);
        // The server's work happens inside processNextEvent on this thread; the client's wake-up
        // brings the loop back to done() after the last event.
        while (!client.done())
            (void)app.processNextEvent(true);
        if (!client.ok() || received != kPayloadBytes) {
            state.SkipWithError("the upload did not arrive whole");
            return;
        }
    }
    if (!folder.empty())
        state.SkipWithError("a part file was left behind");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadBytes));
}
BENCHMARK(BM_JxHttpMultipartUpload)->UseRealTime()->Unit(benchmark::kMillisecond);

// The peer: accept, read every byte of the request into a file, answer, close.
bool receiveRaw(jx::os::Socket& listener, const std::string& filePath)
{
    int error = 0;
    jx::os::Socket connection;
    // EAGAIN means the connection was gone again by the time of the accept, so it polls once more;
    // other errors and ten seconds without a connection give up.
    while (!connection.isOpen()) {
        pollfd p{listener.fd(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        connection = listener.accept(error);
        if (!connection.isOpen() && error != EAGAIN)
            return false;
    }
    // The reads below take a result of zero or less as failure, so the socket has to wait for
    // bytes rather than report that none are there yet.
    const int flags = ::fcntl(connection.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(connection.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    // O_EXCL refuses an existing file, so the unlink below is what lets the next iteration reuse
    // the same path.
    const jx::os::FileHandle file(::open(filePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file)
        return false;
    std::string buffer(65536, '\0');
    // The known total decides when to stop. Waiting for the stream's end would hang, as the client
    // keeps its side open until it has the answer.
    std::uint64_t left = upload().total;
    while (left > 0) {
        const long n = jx::os::readSome(connection.fd(), buffer.data(), buffer.size());
        if (n <= 0 || !jx::os::writeAll(file.get(), buffer.data(), static_cast<std::size_t>(n)))
            return false;
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
    }
    ::unlink(filePath.c_str());
    // The connection closes when this function returns, which ends the client's read of the
    // answer.
    return jx::os::writeAll(connection.fd(), kAnswer);
}

void BM_RawLoopbackReadToFile(benchmark::State& state)
{
    const TempFolder folder;
    jx::os::Socket listener;
    if (folder.path().empty() || listener.openTcp4() != 0 || listener.listen(kLoopback, 0) != 0) {
        state.SkipWithError("loopback set-up failed");
        return;
    }
    const std::string filePath = folder.path() + "/upload.bin";
    for (auto _ : state) {
        // The client may connect before receiveRaw accepts, because the listener is already
        // listening.
        const UploadClient client(listener.localPort(), nullptr);
        if (!receiveRaw(listener, filePath)) {
            state.SkipWithError("the raw read failed");
            return;
        }
    }
    // Counts the payload alone, as the server's benchmark does, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadBytes));
}
BENCHMARK(BM_RawLoopbackReadToFile)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
