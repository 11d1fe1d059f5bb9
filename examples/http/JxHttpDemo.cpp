// JxHttpDemo.cpp: a small HTTP server: /hello answers a greeting, /upload prints the
// parts it received (file parts are streamed to temporary files, not held in memory).
//   jx_http_demo --port=8080
//   curl -v http://127.0.0.1:8080/hello          curl -I http://127.0.0.1:8080/hello
//   curl -F f=@big.bin http://127.0.0.1:8080/upload
// Ctrl-C stops it.
#include "core/io/http/JxHttpServer.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    jx::JxCoreApplication app(argc, argv);
    const int port = std::atoi(app.getArgument("port", "8080").c_str());
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "bad --port\n");
        return 2;
    }
    jx::JxHttpServer server;
    jx::JxHttpLimits limits;
    limits.streamMultipart = true;
    limits.maxBodyBytes = 1ull << 30;
    limits.multipartTempDir = (std::filesystem::temp_directory_path() / "jx_http_demo").string();
    server.setLimits(limits);
    server.route("GET", "/hello", [](const jx::JxHttpRequest&) {
        return jx::http::textResponse(200, "Hello from JxHttpServer\n", jx::http::kTextContentType);
    });
    server.route("POST", "/upload", [](const jx::JxHttpRequest& request) {
        std::string report;
        for (const jx::JxHttpMultipartPart& part : request.multipartParts) {
            report += "part \"" + part.name + "\"";
            if (part.isFile)
                report += " file \"" + part.fileName + "\"";
            report += ": " + std::to_string(part.storedInFile ? part.size : part.data.size()) + " bytes\n";
        }
        std::fputs(report.c_str(), stdout);
        return jx::http::textResponse(200, report, jx::http::kTextContentType);
    });
    if (!server.listen("127.0.0.1", static_cast<std::uint16_t>(port)))
        return 1;
    std::printf("serving on http://127.0.0.1:%u\n", static_cast<unsigned>(server.boundPort()));
    return app.exec();
}
