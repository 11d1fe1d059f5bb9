// tarnel_fake_agent: a stand-in for the local VPN agent, started by the console's tests
// as a child (and by hand for the agent_call demo). It serves the agent's sixteen
// methods on the wire directly, publishes the agent's nine signals and reacts to the
// console's calls as the agent would. One command per stdin line, one event per stdout
// line; it runs until SIGTERM or SIGINT (the end of its input does not end it).
//
//   tarnel_fake_agent [--object <ns/name>] [--omit <method>]... [--retype <method>]...
//                     [--password <text>] [--state <file>] [--vpns <n>]
//
// Events: "ready <pid>" once everything is served and the first values are published;
// "call <method> <caller> <arguments as a JSON array>" per request (a password shows
// as {"length": n, "matches": bool}), or "expired ..." alike for a request whose caller's
// deadline had passed (neither run nor answered); "published <signal>" or
// "publish-failed <signal>" per publish, the reactions' included; an answer per command
// below; "error <text>".
//
// Commands: "publish <signal> <JSON array>" (a JSON text argument may be given as an
// object); "mode ok", "mode error <text>" (calls fail with that text), "mode silent"
// (calls get no reply); "reaction <method> on|off" ("reaction <method> on" or "... off"
// back); "die" (exits at once, leaving its IPC entries behind like a crash);
// "echo-socket <path>" (setRemoteConfig's exchange over a Unix socket, for the
// benchmarks; TarnelFakeAgentEcho.h).
#include "vpn-console/TarnelVpnAgentProxy.h"

#include "TarnelFakeAgentEcho.h"

#include "core/ipc/JxRemoteObject.h"
#include "core/ipc/RpcWire.h"
#include "core/ipc/Signal.h"
#include "core/os/FileIo.h"
#include "core/os/Process.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "core/types/JxJsonDocument.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace jx {
namespace {

namespace d = ipc::detail;

void say(const std::string& line)
{
    static std::mutex outputMutex;
    std::lock_guard lock(outputMutex);
    (void)os::writeAll(1, line + "\n");
}

JxString compact(const JxJsonValue& value)
{
    JxString out;
    JxJsonDocument::toJson(value, out, JxJsonDocument::Compact);
    return out;
}

// One argument from its JSON form.
template <class T>
bool argumentFrom(const JxJsonValue& v, T& out);
template <>
bool argumentFrom(const JxJsonValue& v, JxString& out)
{
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    if (v.isObject() || v.isArray()) { // a JSON text given as its value
        out = compact(v);
        return true;
    }
    return false;
}
template <>
bool argumentFrom(const JxJsonValue& v, int& out)
{
    if (!v.isInteger())
        return false;
    out = v.toInt();
    return true;
}
template <>
bool argumentFrom(const JxJsonValue& v, bool& out)
{
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

// One of the agent's published signals, fed from JSON arrays.
class PublishedSignal {
public:
    virtual ~PublishedSignal() = default;
    // False with why when the array does not fit or the value does not go out.
    virtual bool publish(const JxJsonArray& args, JxString& why) = 0;
};

template <class... Args>
class TypedSignal : public PublishedSignal {
public:
    TypedSignal(const ipc::ObjectAddress* owner, const JxString& name) : signal_(owner, name) {}

    bool publish(const JxJsonArray& args, JxString& why) override
    {
        if (args.size() != sizeof...(Args)) {
            why = "expects " + std::to_string(sizeof...(Args)) + " arguments";
            return false;
        }
        return publish_(args, why, std::index_sequence_for<Args...>{});
    }

private:
    template <std::size_t... I>
    bool publish_(const JxJsonArray& args, JxString& why, std::index_sequence<I...>)
    {
        std::tuple<Args...> values;
        const bool read = (argumentFrom(args[I], std::get<I>(values)) && ...);
        if (!read) {
            why = "argument of the wrong kind";
            return false;
        }
        if (!std::apply([this](const Args&... a) { return signal_.publish(a...); }, values)) {
            why = "too large";
            return false;
        }
        return true;
    }

    ipc::Signal<Args...> signal_;
};

struct Options {
    JxString objectPath = kAgentObjectPath;
    std::set<std::string> omitted;
    std::set<std::string> retyped;
    JxString password = "secret";
    std::string stateFile;
    int generatedVpns = -1;
};

// The agent: its remote object, its signals, its served methods and what it knows.
class FakeAgent {
public:
    FakeAgent(const Options& options, const JxString& configRoot)
        : options_(options), object_(kAgentDomain, nameSpaceOf(options.objectPath), nameOf(options.objectPath),
                                     configRoot),
          address_{kAgentDomain, object_.objectPath()}
    {
        addSignal<JxString>("logLine");
        addSignal<int, int, int>("stats");
        addSignal<bool, JxString>("tunState");
        addSignal<int, JxString>("wsState");
        addSignal<JxString, bool>("clientConfigState");
        addSignal<JxString, JxString, JxString>("assignedNetworkState");
        addSignal<JxString>("authState");
        addSignal<JxString>("vpnCatalogState");
        addSignal<JxString>("vpnEndpointsState");
        serveAll_(std::make_index_sequence<agent::Methods::size>{});
        auth_["status"] = JxJsonValue("logged_out");
        catalog_["status"] = JxJsonValue("idle");
    }

    // The first values: the state file's, then the generated catalog.
    bool loadState(JxString& why)
    {
        if (!options_.stateFile.empty()) {
            std::ifstream in(options_.stateFile);
            std::stringstream text;
            text << in.rdbuf();
            JxString error;
            const JxJsonDocument doc = JxJsonDocument::fromJson(JxString(text.str()), error);
            if (!in || !doc.isObject()) {
                why = JxString("cannot read the state file ") + JxString(options_.stateFile);
                if (!error.empty())
                    why += ": " + error;
                return false;
            }
            const JxJsonObject state = doc.object();
            for (const auto& [id, list] : state.value("devices").asObject())
                devices_[JxString(std::string(id.view()))] = list.toArray();
            for (const char* name : {"logLine", "stats", "tunState", "wsState", "clientConfigState",
                                     "assignedNetworkState", "authState", "vpnCatalogState", "vpnEndpointsState"}) {
                const JxJsonValue& args = state.value(name);
                if (args.isArray())
                    publish(name, args.asArray());
            }
        }
        if (options_.generatedVpns >= 0)
            publish("vpnCatalogState", JxJsonArray{JxJsonValue(generatedCatalog(options_.generatedVpns))});
        return true;
    }

    // Publishes and says so; the model follows what went out.
    void publish(const JxString& name, const JxJsonArray& args)
    {
        const auto it = signals_.find(name);
        if (it == signals_.end()) {
            say("error no signal " + name);
            return;
        }
        JxString why;
        if (!it->second->publish(args, why)) {
            say((why == "too large" ? "publish-failed " : "error publish " + why + " ") + name);
            return;
        }
        remember_(name, args);
        say("published " + name);
    }

    void command(const std::string& line)
    {
        std::istringstream in(line);
        std::string word;
        in >> word;
        std::string rest;
        std::getline(in >> std::ws, rest);
        if (word == "publish") {
            const std::size_t blank = rest.find(' ');
            const JxString name = rest.substr(0, blank);
            JxString error;
            const JxJsonDocument doc =
                JxJsonDocument::fromJson(JxString(blank == std::string::npos ? "" : rest.substr(blank + 1)), error);
            if (!doc.root().isArray()) {
                say("error publish needs a JSON array");
                return;
            }
            publish(name, doc.root().asArray());
        } else if (word == "mode") {
            std::istringstream args(rest);
            std::string mode;
            args >> mode;
            if (mode != "ok" && mode != "error" && mode != "silent") {
                say("error unknown mode " + mode);
                return;
            }
            mode_ = mode;
            std::getline(args >> std::ws, modeError_);
            if (modeError_.empty())
                modeError_ = "agent error";
            say("mode " + mode);
        } else if (word == "reaction") {
            std::istringstream args(rest);
            std::string method, onOff;
            args >> method >> onOff;
            if (onOff != "on" && onOff != "off") {
                say("error reaction needs on or off");
                return;
            }
            if (onOff == "off")
                reactionsOff_.insert(method);
            else
                reactionsOff_.erase(method);
            say("reaction " + method + " " + onOff);
        } else if (word == "echo-socket") {
            std::string error;
            if (test::startRpcSocketEcho(rest, error))
                say("echo-socket " + rest);
            else
                say("error " + error);
        } else if (word == "die") {
            ::_exit(3);
        } else {
            say("error unknown command " + line);
        }
    }

    static JxJsonObject generatedCatalog(int count)
    {
        JxJsonArray hotspots;
        for (int i = 1; i <= count; ++i) {
            JxJsonObject vpn;
            const std::string n = std::to_string(i);
            vpn["id"] = JxJsonValue("node-" + n);
            vpn["name"] = JxJsonValue("VPN-" + n);
            vpn["subnet"] = JxJsonValue("10.60." + n + ".0/24");
            vpn["ownerLabel"] = JxJsonValue("owner." + n);
            vpn["owner"] = JxJsonValue("owner-" + n);
            hotspots.push_back(JxJsonValue(std::move(vpn)));
        }
        JxJsonObject catalog;
        catalog["status"] = JxJsonValue("ready");
        catalog["error"] = JxJsonValue("");
        catalog["activeHotspotId"] = JxJsonValue("");
        catalog["hotspots"] = JxJsonValue(std::move(hotspots));
        return catalog;
    }

private:
    static JxString nameSpaceOf(const JxString& path)
    {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? JxString() : JxString(path.substr(0, slash));
    }
    static JxString nameOf(const JxString& path)
    {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : JxString(path.substr(slash + 1));
    }

    template <class... Args>
    void addSignal(const char* name)
    {
        signals_[name] = std::make_unique<TypedSignal<Args...>>(&address_, name);
    }

    template <std::size_t... I>
    void serveAll_(std::index_sequence<I...>)
    {
        (serveMethod_<typename agent::Methods::At<I>>(), ...);
    }

    template <class M>
    void serveMethod_()
    {
        const std::string name(M::name());
        if (options_.omitted.count(name) != 0)
            return;
        if (options_.retyped.count(name) != 0) {
            // Another argument list under the same name: an agent of another build.
            serveAs_<int>(name);
            return;
        }
        serveAsMethod_(name, static_cast<typename M::Endpoint*>(nullptr));
    }
    template <class... Args>
    void serveAsMethod_(const std::string& name, JxRpcEndpoint<Args...>*)
    {
        serveAs_<Args...>(name);
    }

    template <class... Args>
    void serveAs_(const std::string& method)
    {
        auto queue = std::make_shared<d::RpcRequestQueue<100, Args...>>(&address_, d::rpcRequestQueueName(method));
        subscriptions_.push_back(d::connectRpcRequests(
            *queue,
            [this, method](d::RpcDeadline deadline, std::uint64_t id, std::uint32_t pid, JxString who, Args... args) {
                JxJsonArray list;
                (list.push_back(argumentJson_(method, list.size(), args)), ...);
                const std::string shown = method + " " + std::string(who) + " " + std::string(compact(JxJsonValue(list)));
                if (deadline.passed()) { // its caller has given up: neither run nor answered
                    say("expired " + shown);
                    return;
                }
                say("call " + shown);
                if (mode_ == "silent")
                    return;
                if (mode_ == "error") {
                    answer_(method, id, pid, false, modeError_);
                    return;
                }
                if (reactionsOff_.count(method) == 0)
                    react_(method, list, args...);
                answer_(method, id, pid, true, "");
            },
            true));
        queues_.push_back(queue);
    }

    JxJsonValue argumentJson_(const std::string& method, std::size_t index, const JxString& text) const
    {
        if (method == "loginUser" && index == 2) { // never the password itself
            JxJsonObject shown;
            shown["length"] = JxJsonValue(static_cast<int>(text.size()));
            shown["matches"] = JxJsonValue(text == options_.password);
            return JxJsonValue(std::move(shown));
        }
        return JxJsonValue(text);
    }
    static JxJsonValue argumentJson_(const std::string&, std::size_t, bool value) { return JxJsonValue(value); }
    static JxJsonValue argumentJson_(const std::string&, std::size_t, int value) { return JxJsonValue(value); }

    void answer_(const std::string& method, std::uint64_t id, std::uint32_t pid, bool ok, const JxString& error)
    {
        const JxString name = d::rpcReplyQueueName(method, pid);
        auto& reply = replies_[name];
        if (!reply)
            reply = std::make_unique<d::RpcReplyQueue<100>>(&address_, name);
        (void)reply->push(id, ok, error, ok);
    }

    template <class... Args>
    void react_(const std::string& method, const JxJsonArray&, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 3 && (std::is_same_v<Args, JxString> && ...)) {
            if (method == "loginUser")
                login_(args...);
        } else if constexpr (sizeof...(Args) == 1 && (std::is_same_v<Args, JxString> && ...)) {
            if (method == "setInspectedHotspot")
                publishDevices_(args...);
        } else if constexpr (sizeof...(Args) == 3) {
            if (method == "setEndpointVpnState")
                toggle_(args...);
        } else if constexpr (sizeof...(Args) == 0) {
            if (method == "logoutUser") {
                JxJsonObject auth = auth_;
                auth["status"] = JxJsonValue("logged_out");
                auth["error"] = JxJsonValue("");
                publishJson_("authState", auth);
            }
        }
    }

    void login_(const JxString& baseUrl, const JxString& email, const JxString& password)
    {
        JxJsonObject auth;
        auth["status"] = JxJsonValue("authenticating");
        auth["baseUrl"] = JxJsonValue(baseUrl);
        auth["email"] = JxJsonValue(email);
        auth["error"] = JxJsonValue("");
        publishJson_("authState", auth);
        if (password == options_.password) {
            auth["status"] = JxJsonValue("ready");
            auth["displayName"] = JxJsonValue(email.substr(0, email.find('@')));
            auth["workspaceId"] = JxJsonValue("workspace-1");
            auth["role"] = JxJsonValue("operator");
            auth["activeHotspotId"] = catalog_.value("activeHotspotId");
        } else {
            auth["status"] = JxJsonValue("logged_out");
            auth["error"] = JxJsonValue("Invalid credentials");
        }
        publishJson_("authState", auth);
    }

    void publishDevices_(const JxString& vpnId)
    {
        JxJsonObject users;
        users["status"] = JxJsonValue("ready");
        users["error"] = JxJsonValue("");
        users["hotspotId"] = JxJsonValue(vpnId);
        users["activeHotspotId"] = catalog_.value("activeHotspotId");
        users["devices"] = JxJsonValue(devices_[vpnId]);
        publishJson_("vpnEndpointsState", users);
    }

    void toggle_(const JxString& vpnId, const JxString& clientId, bool enabled)
    {
        if (!localClientId_.empty() && clientId == localClientId_) {
            const JxString active = enabled ? vpnId : JxString();
            JxJsonObject catalog = catalog_;
            catalog["activeHotspotId"] = JxJsonValue(active);
            publishJson_("vpnCatalogState", catalog);
            // The catalog's empty id means "unchanged" to the console; the session is
            // where the agent says the local client uses no VPN, as it does on or off.
            JxJsonObject auth = auth_;
            auth["activeHotspotId"] = JxJsonValue(active);
            publishJson_("authState", auth);
            return;
        }
        for (JxJsonValue& device : devices_[vpnId]) {
            if (!device.isObject())
                continue;
            JxJsonObject row = device.toObject();
            if (jsonObjectText(row, "id") == clientId || jsonObjectText(row, "clientId") == clientId) {
                row["vpnEnabled"] = JxJsonValue(enabled);
                device = JxJsonValue(std::move(row));
            }
        }
        publishDevices_(vpnId);
    }

    void publishJson_(const char* signal, const JxJsonObject& payload)
    {
        publish(signal, JxJsonArray{JxJsonValue(compact(JxJsonValue(payload)))});
    }

    // What the reactions build on: the last session, catalog, users and local client id.
    void remember_(const JxString& name, const JxJsonArray& args)
    {
        auto asObject = [](const JxJsonValue& v) {
            return v.isObject() ? v.toObject() : JxJsonDocument::fromJson(v.toString()).root().toObject();
        };
        if (name == "authState")
            auth_ = asObject(args[0]);
        else if (name == "vpnCatalogState")
            catalog_ = asObject(args[0]);
        else if (name == "clientConfigState")
            localClientId_ = args[0].toString().trimmed();
        else if (name == "vpnEndpointsState") {
            const JxJsonObject users = asObject(args[0]);
            JxString id = jsonObjectText(users, "hotspotId");
            if (id.empty())
                id = jsonObjectText(users, "nodeId");
            if (!id.empty() && users.value("devices").isArray())
                devices_[id] = users.value("devices").toArray();
        }
    }

    Options options_;
    JxRemoteObject object_;
    ipc::ObjectAddress address_; // the queues and signals point at it
    std::map<JxString, std::unique_ptr<PublishedSignal>> signals_;
    std::vector<std::shared_ptr<void>> queues_;
    std::vector<ipc::QueueSubscription> subscriptions_;
    std::map<JxString, std::unique_ptr<d::RpcReplyQueue<100>>> replies_;
    std::string mode_ = "ok";
    std::string modeError_;
    std::set<std::string> reactionsOff_;
    JxJsonObject auth_;
    JxJsonObject catalog_;
    std::map<JxString, JxJsonArray> devices_;
    JxString localClientId_;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--object")
            options.objectPath = value;
        else if (arg == "--omit")
            options.omitted.insert(value);
        else if (arg == "--retype")
            options.retyped.insert(value);
        else if (arg == "--password")
            options.password = value;
        else if (arg == "--state")
            options.stateFile = value;
        else if (arg == "--vpns")
            options.generatedVpns = std::atoi(value.c_str());
        else
            return false;
    }
    return true;
}

// Posts until the loop takes the task: a saturated pool refuses posts, and a refused
// command would be lost without a word.
void postSurely(JxCoreApplication& app, const std::function<void()>& task)
{
    while (!jx::JxCoreApplicationTestAccess::postOnLane(app, task, 2, true))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Reads stdin on a thread of its own and posts the complete lines of each read, in
// order, as one task; at EOF it stops reading and the agent serves on.
void serveInput(JxCoreApplication& app, FakeAgent& agent)
{
    std::thread([&app, &agent] {
        std::string buffer;
        char chunk[65536];
        for (long n; (n = os::readSome(0, chunk, sizeof chunk)) > 0;) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            const std::size_t end = buffer.rfind('\n');
            if (end == std::string::npos)
                continue;
            auto lines = std::make_shared<std::vector<std::string>>();
            for (std::size_t from = 0, nl; from <= end && (nl = buffer.find('\n', from)) != std::string::npos;
                 from = nl + 1)
                lines->push_back(buffer.substr(from, nl - from));
            buffer.erase(0, end + 1);
            postSurely(app, [&agent, lines] {
                for (const std::string& line : *lines)
                    agent.command(line);
            });
        }
    }).detach();
}

int run(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        say("error usage: tarnel_fake_agent [--object <ns/name>] [--omit <method>] [--retype <method>] "
            "[--password <text>] [--state <file>] [--vpns <n>]");
        return 2;
    }
    // The agent object's configuration layers go to a folder of its own, never the
    // working folder; removed at the end ("die" leaves it, in the caller's TMPDIR).
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tarnel-fake-agent-" + std::to_string(::getpid()));
    int result = 2;
    {
        JxCoreApplication app;
        try {
            FakeAgent agent(options, JxString(root.string()));
            JxString why;
            if (agent.loadState(why)) {
                serveInput(app, agent);
                say("ready " + std::to_string(os::currentProcessId()));
                result = app.exec();
            } else {
                say("error " + why);
            }
        } catch (const std::exception& e) {
            say(std::string("error ") + e.what());
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    // The input thread may still be blocked reading: end without waiting for it.
    std::fflush(stdout);
    std::_Exit(result);
}

} // namespace
} // namespace jx

int main(int argc, char** argv) { return jx::run(argc, argv); }
