// JxHttpBenchServer.cpp: our side of the HTTP throughput benchmarks: one GET route that
// answers the bytes of a file, optionally behind a bearer token (401 without it).
//   jx_http_bench_server --port=0 --path=/hello --file=body.txt [--token=secret] [--idle-ms=N]
// Prints "listening on <port>" once it listens (port 0 lets the system choose); runs
// until killed. httplib_bench_server takes the same arguments and answers the same way.
// --idle-ms sets how long a connection may wait for its next request (header and idle
// time-outs), for benchmarks that hold idle connections.
#include "core/io/http/JxHttpServer.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    jx::JxCoreApplication app(argc, argv);
    const int port = std::atoi(app.getArgument("port", "0").c_str());
    const std::string path = app.getArgument("path", "/");
    const std::string token = app.getArgument("token", "");
    std::ifstream file(app.getArgument("file", ""), std::ios::binary);
    if (port < 0 || port > 65535 || !file) {
        std::fprintf(stderr, "usage: jx_http_bench_server --port=N --path=/p --file=F [--token=T]\n");
        return 2;
    }
    const std::string body{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    jx::JxHttpServer server;
    if (const int idleMs = std::atoi(app.getArgument("idle-ms", "0").c_str()); idleMs > 0) {
        jx::http::SessionTimeouts timeouts = server.timeouts();
        timeouts.header = timeouts.idle = idleMs;
        server.setTimeouts(timeouts);
    }
    if (!token.empty()) {
        const std::string expected = "Bearer " + token;
        server.addHandler([expected](const jx::JxHttpRequest& request, jx::JxHttpResponse& out) {
            const auto it = request.headers.find("authorization");
            if (it != request.headers.end() && it->second == expected)
                return false;
            out = jx::http::textResponse(401, "Unauthorized\n", jx::http::kTextContentType);
            return true;
        });
    }
    server.route("GET", path, [&body](const jx::JxHttpRequest&) {
        return jx::http::textResponse(200, body, jx::http::kTextContentType);
    });
    if (!server.listen("127.0.0.1", static_cast<std::uint16_t>(port)))
        return 1;
    std::printf("listening on %u\n", static_cast<unsigned>(server.boundPort()));
    std::fflush(stdout);
    return app.exec();
}
