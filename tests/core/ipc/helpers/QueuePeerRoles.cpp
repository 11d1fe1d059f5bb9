/*
 * Drives a PeerQueue from another process: pushing from several threads or from stdin lines,
 * consuming with or without an application loop, echoing into a second queue, or holding the
 * queue's mutex. runQueueRole builds the queue from the address and name in argv and hands it by
 * reference to a role function, which must not outlive it. The consume, echo and watch roles share
 * consumeRole and end when stdin closes; push ends after its last thread.
 */
#include "QueuePeerRoles.h"

#include "core/log/JxLogger.h"
#include "core/os/FileIo.h"
#include "core/os/NamedMutex.h"
#include "core/os/Process.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "support/JxStatusText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace jx::test::peer {
namespace {

// Pusher threads print at the same time; the lock keeps their lines from mixing.
std::mutex outputMutex;

void say(const std::string& line)
{
    std::lock_guard lock(outputMutex);
    (void)jx::os::writeAll(1, line + "\n");
}

// Ends the process when the test closes our stdin (or dies).
void exitAtEof()
{
    std::thread([] {
        char c;
        while (jx::os::readSome(0, &c, 1) > 0) {
        }
        // The main thread may be inside the loop or the polling below and is not asked to stop;
        // _Exit ends it without unsubscribing.
        std::_Exit(0);
    }).detach();
}

int pushRole(PeerQueue& q, int count, int threads, bool retry)
{
    std::vector<std::thread> pushers;
    for (int t = 0; t < threads; ++t) {
        pushers.emplace_back([&q, t, count, retry] {
            for (int k = 1; k <= count; ++k) {
                // The thread number goes in the upper 32 bits and the count in the lower, so
                // values differ across threads: t = 1, k = 3 gives 4294967299.
                const std::uint64_t a = (static_cast<std::uint64_t>(t) << 32) | static_cast<std::uint32_t>(k);
                bool accepted = true;
                // Each refusal prints "full"; with retry the same value is tried again after 1 ms
                // until it is accepted, otherwise it is skipped without an "ok".
                while (!q.push(a, jx::os::currentProcessId(), "")) {
                    say("full " + std::to_string(t) + " " + std::to_string(k));
                    if (!retry) {
                        accepted = false;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (accepted) {
                    say("ok " + std::to_string(t) + " " + std::to_string(k));
                }
            }
        });
    }
    // Joining first makes "done" the last line and keeps q alive for as long as the threads use
    // it.
    for (auto& p : pushers) {
        p.join();
    }
    say("done");
    return 0;
}

int consumeRole(PeerQueue& q, bool dispatcher, bool drainAtStart, PeerQueue* reply)
{
    auto handler = [reply](std::uint64_t a, std::uint32_t b, jx::JxString text) {
        if (reply == nullptr) {
            say("got " + std::to_string(a) + " " + std::to_string(b) + " " + std::string(text));
            return;
        }
        // A refused reply is retried after 1 ms sleeps, at most 5000 of them, so after roughly
        // five seconds the message is dropped without a line.
        for (int tries = 0; !reply->push(a, b, text) && tries < 5000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // The application must exist before connect here; the other branch creates none and has to
    // poll by itself.
    if (dispatcher) {
        jx::JxCoreApplication app;
        auto sub = q.connect(handler, drainAtStart);
        say("ready " + std::to_string(jx::os::currentProcessId()));
        exitAtEof();
        app.exec();
        return 0;
    }
    auto sub = q.connect(handler, drainAtStart);
    say("ready " + std::to_string(jx::os::currentProcessId()));
    exitAtEof();
    // The wait result is ignored: polling follows a timeout too, so a missed wake-up delays
    // delivery by about 50 ms at most.
    for (;;) {
        (void)q.eventHandle().wait(50);
        jx::ipc::detail::LoopPollerTestAccess::pollAll();
    }
}

// One push per "push <a>" line on stdin: "ok <a>", or "fail <a> <why>".
int pushLinesRole(PeerQueue& q)
{
    say("ready " + std::to_string(jx::os::currentProcessId()));
    std::string line;
    for (char c; jx::os::readSome(0, &c, 1) > 0;) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind("push ", 0) == 0) {
            const std::string a = line.substr(5);
            // The push runs directly on this thread, with no loop. A value that stoull cannot
            // parse throws, and runQueueRole then ends the role with an "error" line.
            if (const jx::ipc::IpcStatus pushed = q.push(std::stoull(a), jx::os::currentProcessId(), "")) {
                say("ok " + a);
            } else {
                say("fail " + a + " " + pushed.text());
            }
        }
        line.clear();
    }
    return 0;
}

// A dispatcher consumer that also says "warn <message>" for every warning it logs.
int watchRole(PeerQueue& q)
{
    jx::JxLogger::instance().addSink([](const std::string& line) {
        if (line.find("[WARNING]") != std::string::npos) {
            // Keeps what follows the first "] " and drops one trailing newline, since say adds its
            // own.
            std::string body = line.substr(line.find("] ") + 2);
            if (!body.empty() && body.back() == '\n') {
                body.pop_back();
            }
            say("warn " + body);
        }
    });
    // The sink is added before connecting, so warnings logged while the subscription is set up are
    // printed too.
    return consumeRole(q, true, true, nullptr);
}

} // namespace

bool isQueueRole(const std::string& role)
{
    return role == "push" || role == "consume" || role == "echo" || role == "stall" || role == "push-lines"
        || role == "watch";
}

int runQueueRole(int argc, char** argv)
{
    const std::string role = argv[1];
    if (argc < 5) {
        say("error usage");
        return 2;
    }
    // The queues take a pointer to this address, so it is static and outlives them.
    static jx::ipc::ObjectAddress address{argv[2], argv[3]};
    try {
        if (role == "stall") {
            jx::os::NamedMutex m;
            std::string error;
            PeerQueue q(&address, argv[4]);
            // The mutex name is derived from the queue's section name, so q has to be built first.
            // Only a Failed status counts as an error here.
            if (!jx::test::keepText(m.createOrOpen(q.sectionName() + "_mtx"), error) ||
                jx::test::keepText(m.lock(jx::os::kInfinite), error).status == jx::os::WaitStatus::Failed) {
                say("error " + error);
                return 2;
            }
            say("held");
            // The mutex is never released and stdin is not watched, so this role lasts until a
            // signal ends the process; the loop resumes pausing if a handled signal returns.
            for (;;) {
                ::pause();
            }
        }
        PeerQueue q(&address, argv[4]);
        if (role == "push" && argc > 6) {
            return pushRole(q, std::atoi(argv[5]), std::atoi(argv[6]), argc > 7 && std::string(argv[7]) == "1");
        }
        if (role == "consume" && argc > 5) {
            return consumeRole(q, std::string(argv[5]) == "dispatcher", argc > 6 && std::string(argv[6]) == "1",
                               nullptr);
        }
        if (role == "push-lines") {
            return pushLinesRole(q);
        }
        if (role == "watch") {
            return watchRole(q);
        }
        if (role == "echo" && argc > 5) {
            // Both queues belong to the same object address and differ by name; reply stays valid
            // because consumeRole runs the loop inside this call.
            PeerQueue reply(&address, argv[5]);
            return consumeRole(q, true, true, &reply);
        }
    } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        return 2;
    }
    say("error bad arguments");
    return 2;
}

} // namespace jx::test::peer
