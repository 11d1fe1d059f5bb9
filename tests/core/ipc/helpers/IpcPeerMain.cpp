// jx_ipc_peer: the other process of the IPC tests and of the demo. Started with a role and
// its arguments, it answers line commands from stdin with one line each on stdout (a
// subscriber also prints one "got" line per delivery), and ends at EOF or "exit"; a
// subscriber runs on after EOF, until "exit", SIGTERM or SIGINT.
//
//   jx_ipc_peer publish   <domain> <object> <signal> u64|u64text    pub <n> [text] | loop <start>
//   jx_ipc_peer subscribe <domain> <object> <signal> u64|u64text <drainAtStart 0|1>   more <n>
//   jx_ipc_peer hold      apps|registry|subs|section <domain> [<object> <signal>]   release
//   jx_ipc_peer dump      <domain>                                                 dump
//   jx_ipc_peer create    <domain> <object> <signal> <gate event> <value>
// The request-queue roles (push, consume, echo, stall): QueuePeerRoles.h; the RPC roles
// (rpc-server, raw-server, call, rpc-client): RpcPeerRoles.h; discovery (fill, browse,
// probe): DiscoveryPeerRoles.h; config-object: ConfigPeerRoles.h.
// Every role also takes: pid, freeze / thaw (stop and restart the loop, and with it the
// heartbeats), exit.
#include "ConfigPeerRoles.h"
#include "DiscoveryPeerRoles.h"
#include "QueuePeerRoles.h"
#include "RpcPeerRoles.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/Signal.h"
#include "core/os/FileIo.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedMutex.h"
#include "core/os/Process.h"
#include "core/os/Time.h"
#include "core/runtime/JxCoreApplication.h"
#include "support/JxTestTime.h"
#include "support/JxStatusText.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using jx::JxString;
namespace d = jx::ipc::detail;

std::mutex outputMutex;

void say(const std::string& line)
{
    std::lock_guard lock(outputMutex);
    (void)jx::os::writeAll(1, line + "\n");
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

struct Freezer {
    std::mutex mutex;
    std::condition_variable cv;
    bool frozen = false;
};

// A role: handles one command on the loop thread; false when it does not know it.
using Handler = std::function<bool(const std::vector<std::string>&)>;

struct Peer {
    jx::JxCoreApplication app;
    Freezer freezer;
    Handler handler;
    std::unique_ptr<jx::ipc::ObjectAddress> address;
    bool quitAtEndOfInput = true;

    void command(const std::string& line)
    {
        const auto w = words(line);
        if (w.empty()) {
            return;
        }
        if (w[0] == "pid") {
            say("pid " + std::to_string(jx::os::currentProcessId()));
        } else if (w[0] == "exit") {
            say("bye");
            app.quit();
        } else if (w[0] == "freeze") {
            std::unique_lock lock(freezer.mutex);
            freezer.frozen = true;
            say("frozen");
            freezer.cv.wait(lock, [&] { return !freezer.frozen; });
            say("thawed");
        } else if (!handler || !handler(w)) {
            say("error unknown command " + w[0]);
        }
    }

    // Reads stdin on its own thread; "thaw" is answered there, since the loop is blocked.
    void readInput()
    {
        std::string buffer;
        char chunk[256];
        for (;;) {
            const long n = jx::os::readSome(0, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                if (line == "thaw") {
                    std::lock_guard lock(freezer.mutex);
                    freezer.frozen = false;
                    freezer.cv.notify_all();
                    continue;
                }
                app.post([this, line] { command(line); });
            }
        }
        {
            std::lock_guard lock(freezer.mutex);
            freezer.frozen = false;
            freezer.cv.notify_all();
        }
        if (quitAtEndOfInput) {
            app.post([this] { app.quit(); });
        }
    }
};

template <class S>
void publishLoop(jx::JxCoreApplication& app, std::shared_ptr<S> signal, std::uint64_t next)
{
    (void)signal->publish(next);
    app.post([&app, signal, next] { publishLoop(app, signal, next + 1); });
}

int publishRole(Peer& peer, char** argv, bool withText)
{
    peer.address = std::make_unique<jx::ipc::ObjectAddress>(jx::ipc::ObjectAddress{argv[2], argv[3]});
    if (withText) {
        auto s = std::make_shared<jx::ipc::Signal<std::uint64_t, JxString>>(peer.address.get(), argv[4]);
        peer.handler = [s](const std::vector<std::string>& w) {
            if (w[0] != "pub" || w.size() < 2) {
                return false;
            }
            const bool ok = s->publish(std::stoull(w[1]), w.size() > 2 ? JxString(w[2]) : JxString()).ok();
            say(ok ? "published " + w[1] : "refused " + w[1]);
            return true;
        };
    } else {
        auto s = std::make_shared<jx::ipc::Signal<std::uint64_t>>(peer.address.get(), argv[4]);
        peer.handler = [s, &peer](const std::vector<std::string>& w) {
            if (w[0] == "pub" && w.size() >= 2) {
                (void)s->publish(std::stoull(w[1]));
                say("published " + w[1]);
                return true;
            }
            if (w[0] == "loop" && w.size() >= 2) {
                say("looping");
                publishLoop(peer.app, s, std::stoull(w[1]));
                return true;
            }
            return false;
        };
    }
    return 0;
}

int subscribeRole(Peer& peer, char** argv, bool withText, std::vector<jx::ipc::SignalSubscription>& subs)
{
    peer.address = std::make_unique<jx::ipc::ObjectAddress>(jx::ipc::ObjectAddress{argv[2], argv[3]});
    const bool drainAtStart = std::string(argv[6]) == "1";
    // Started with & or from a script it has no input, and is there to watch: the
    // application's SIGTERM and SIGINT handling ends it.
    peer.quitAtEndOfInput = false;
    if (withText) {
        jx::ipc::Signal<std::uint64_t, JxString> s(peer.address.get(), argv[4]);
        subs.push_back(s.connect(
            [](std::uint64_t v, JxString t) { say("got " + std::to_string(v) + " " + std::string(t)); }, drainAtStart));
    } else {
        jx::ipc::Signal<std::uint64_t> s(peer.address.get(), argv[4]);
        subs.push_back(s.connect([](std::uint64_t v) { say("got " + std::to_string(v)); }, drainAtStart));
    }
    // "more <n>": n more subscriptions of the signal, each under a client name of its own
    // (so each is an entry of the table), silent; says "more <total>" or "more error <text>".
    const JxString signal = argv[4];
    peer.handler = [&peer, &subs, signal](const std::vector<std::string>& w) {
        if (w[0] != "more" || w.size() < 2) {
            return false;
        }
        jx::ipc::Signal<std::uint64_t> s(peer.address.get(), signal);
        try {
            for (int i = 0, n = std::stoi(w[1]); i < n; ++i) {
                jx::ipc::detail::ScopedThreadClientId as(JxString("/more/") + JxString::number(static_cast<int>(subs.size())));
                subs.push_back(s.connect([](std::uint64_t) {}, false));
            }
        } catch (const std::exception& e) {
            say(std::string("more error ") + e.what());
            return true;
        }
        say("more " + std::to_string(subs.size()));
        return true;
    };
    return 0;
}

// Locks the chosen mutex on a thread of its own until "release".
int holdRole(Peer& peer, int argc, char** argv, std::thread& holder)
{
    const std::string kind = argv[2];
    const JxString domain = argv[3];
    JxString name;
    if (kind == "apps") {
        name = d::AppsTable::mutexName();
    } else if (kind == "registry") {
        name = d::Registry::mutexName(domain);
    } else if (kind == "subs") {
        name = d::Subscribers::mutexName(domain);
    } else if (kind == "section" && argc > 5) {
        name = d::signalShmName(domain, argv[4], argv[5]) + "_mtx";
    } else {
        say("error bad hold");
        return 2;
    }
    auto release = std::make_shared<Freezer>();
    holder = std::thread([name, release] {
        jx::os::NamedMutex m;
        std::string error;
        if (!jx::test::keepText(m.createOrOpen(name), error) || jx::test::keepText(m.lock(jx::os::kInfinite), error).status == jx::os::WaitStatus::Failed) {
            say("error " + error);
            return;
        }
        say("held");
        std::unique_lock lock(release->mutex);
        release->cv.wait(lock, [&] { return release->frozen; });
        (void)m.unlock();
        say("released");
    });
    peer.handler = [release](const std::vector<std::string>& w) {
        if (w[0] != "release") {
            return false;
        }
        std::lock_guard lock(release->mutex);
        release->frozen = true;
        release->cv.notify_all();
        return true;
    };
    (void)peer;
    return 0;
}

void dumpTables(const JxString& domain)
{
    const std::uint64_t now = jx::os::tickMs();
    auto age = [now](std::uint64_t t) { return t == 0 ? std::string("never") : std::to_string(now - t) + "ms"; };
    if (auto apps = d::AppsTable::open()) {
        d::TableLock lock(apps, d::LockMode::Wait);
        auto* l = static_cast<d::AppsLayout*>(apps->data());
        for (std::uint32_t i = 0; i < std::min(l->header.count, d::kAppsCapacity); ++i) {
            const auto& e = l->entries[i];
            if (e.domainHash != d::hash64(domain)) {
                continue;
            }
            std::string pids;
            for (std::uint32_t j = 0; j < std::min(e.pidCount, d::kAppsPidSlots); ++j) {
                pids += (j ? "," : "") + std::to_string(e.pids[j]);
            }
            say("apps " + std::string(d::fixedText(e.domain, 64)) + " pids=" + pids);
        }
    }
    if (auto reg = d::Registry::open(domain)) {
        d::TableLock lock(reg, d::LockMode::Wait);
        auto* l = static_cast<d::RegistryLayout*>(reg->data());
        for (std::uint32_t i = 0; i < std::min(l->header.count, d::kRegistryCapacity); ++i) {
            const auto& e = l->entries[i];
            say("reg " + std::string(d::fixedText(e.object, 64)) + " " + std::string(d::fixedText(e.signal, 160)) +
                " owner=" + std::to_string(e.ownerPid) + " age=" + age(e.lastSeenMs));
        }
    }
    if (auto subs = d::Subscribers::open(domain)) {
        d::TableLock lock(subs, d::LockMode::Wait);
        auto* l = static_cast<d::SubscribersLayout*>(subs->data());
        for (std::uint32_t i = 0; i < std::min(l->header.count, d::kSubscribersCapacity); ++i) {
            const auto& e = l->entries[i];
            say("sub " + std::string(d::fixedText(e.object, 64)) + " " + std::string(d::fixedText(e.signal, 160)) +
                " pid=" + std::to_string(e.pid) + " ref=" + std::to_string(e.refCount) + " age=" + age(e.lastSeenMs));
        }
    }
    say("end");
}

int createRole(Peer& peer, char** argv, std::shared_ptr<jx::ipc::Signal<std::uint64_t>>& keep)
{
    peer.address = std::make_unique<jx::ipc::ObjectAddress>(jx::ipc::ObjectAddress{argv[2], argv[3]});
    jx::os::NamedEvent gate;
    std::string error;
    if (!jx::test::keepText(gate.createOrOpen(argv[5], jx::os::EventReset::Manual, jx::os::EventState::NotSignalled), error)) {
        say("error " + error);
        return 2;
    }
    say("waiting");
    // The test starts every creator before it opens the gate: generous, and stretched on
    // a busy machine.
    if (jx::test::keepText(gate.wait(static_cast<std::uint32_t>(jx::test::scaledMs(60000))), error).status != jx::os::WaitStatus::Signalled) {
        say("error gate");
        return 2;
    }
    keep = std::make_shared<jx::ipc::Signal<std::uint64_t>>(peer.address.get(), argv[4]);
    (void)keep->publish(std::stoull(argv[6]));
    say("created");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        say("error usage: jx_ipc_peer <role> <args>");
        return 2;
    }
    const std::string role = argv[1];
    if (jx::test::peer::isQueueRole(role)) {
        return jx::test::peer::runQueueRole(argc, argv);
    }
    if (jx::test::peer::isRpcRole(role)) {
        return jx::test::peer::runRpcRole(argc, argv);
    }
    if (jx::test::peer::isDiscoveryRole(role)) {
        return jx::test::peer::runDiscoveryRole(argc, argv);
    }
    if (jx::test::peer::isConfigRole(role)) {
        return jx::test::peer::runConfigRole(argc, argv);
    }
    Peer peer;
    std::vector<jx::ipc::SignalSubscription> subs;
    std::shared_ptr<jx::ipc::Signal<std::uint64_t>> created;
    std::thread holder;
    int rc = 0;
    try {
        if (role == "publish" && argc > 5) {
            rc = publishRole(peer, argv, std::string(argv[5]) == "u64text");
        } else if (role == "subscribe" && argc > 6) {
            rc = subscribeRole(peer, argv, std::string(argv[5]) == "u64text", subs);
        } else if (role == "hold" && argc > 3) {
            rc = holdRole(peer, argc, argv, holder);
        } else if (role == "dump") {
            const JxString domain = argv[2];
            peer.handler = [domain](const std::vector<std::string>& w) {
                if (w[0] != "dump") {
                    return false;
                }
                dumpTables(domain);
                return true;
            };
        } else if (role == "create" && argc > 6) {
            rc = createRole(peer, argv, created);
        } else {
            say("error unknown role " + role);
            return 2;
        }
    } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        return 2;
    }
    if (rc != 0) {
        return rc;
    }
    if (role != "hold" && role != "create") {
        say("ready " + std::to_string(jx::os::currentProcessId()));
    }
    std::thread input([&peer] { peer.readInput(); });
    peer.app.exec();
    subs.clear();
    input.detach(); // blocked in read when the loop ended through "exit" or a signal
    if (holder.joinable()) {
        holder.detach();
    }
    std::fflush(stdout);
    std::exit(0); // locals stay: the input thread may still use them; atexit hooks run
}
