/*
 * Writes whole output lines under one lock and turns stdin into loop tasks: a detached thread
 * collects bytes, cuts them at newlines and posts each line, so commands run on the loop and not
 * on the reader.
 */
#include "PeerLines.h"

#include "core/os/FileIo.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace jx::test::peer {

void say(const std::string& line)
{
    static std::mutex outputMutex;
    std::lock_guard lock(outputMutex);
    (void)jx::os::writeAll(1, line + "\n");
}

void serveInput(JxCoreApplication& app, std::function<void(const std::string&)> command)
{
    std::thread([&app, command = std::move(command)] {
        std::string buffer;
        char chunk[256];
        for (long n; (n = jx::os::readSome(0, chunk, sizeof chunk)) > 0;) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                app.post([command, line] { command(line); });
            }
        }
        // No destructors run; posted lines still waiting and a last line without a newline are
        // lost.
        std::_Exit(0);
    }).detach();
}

} // namespace jx::test::peer
