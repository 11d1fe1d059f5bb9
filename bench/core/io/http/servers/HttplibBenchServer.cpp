// HttplibBenchServer.cpp: the peer of jx_http_bench_server, a minimal cpp-httplib server
// with its default settings (TCP_NODELAY aside), taking the same arguments and giving the
// same answers.
//   httplib_bench_server --port=0 --path=/hello --file=body.txt [--token=secret] [--threads=N]
// Prints "listening on <port>" once it listens; runs until killed. Bench-only: nothing
// of ours links cpp-httplib.
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace {

// cpp-httplib takes route patterns as regular expressions; the path is matched as it is.
std::string literalPattern(const std::string& path)
{
    std::string out;
    for (const char c : path) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos)
            args[arg.substr(2, eq - 2)] = arg.substr(eq + 1);
    }
    const int port = std::atoi(args["port"].c_str());
    const std::string path = args.count("path") ? args["path"] : "/";
    const std::string token = args["token"];
    std::ifstream file(args["file"], std::ios::binary);
    if (port < 0 || port > 65535 || !file) {
        std::fprintf(stderr, "usage: httplib_bench_server --port=N --path=/p --file=F [--token=T]\n");
        return 2;
    }
    const std::string body{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    httplib::Server server;
    // Its own pool's size (8 by default), so that one loop thread can be compared with one
    // worker thread too.
    if (args.count("threads")) {
        const int threads = std::max(1, std::atoi(args["threads"].c_str()));
        server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    }
    // Its head and body leave in two sends: without this each answer would wait for the
    // client's delayed acknowledgement, and the run would measure that timer.
    server.set_tcp_nodelay(true);
    if (!token.empty()) {
        const std::string expected = "Bearer " + token;
        server.set_pre_routing_handler([expected](const httplib::Request& request, httplib::Response& out) {
            if (request.get_header_value("Authorization") == expected)
                return httplib::Server::HandlerResponse::Unhandled;
            out.status = 401;
            out.set_content("Unauthorized\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        });
    }
    server.Get(literalPattern(path), [&body](const httplib::Request&, httplib::Response& out) {
        out.set_content(body, "text/plain; charset=utf-8");
    });
    const int bound =
        port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0)
        return 1;
    std::printf("listening on %d\n", bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
