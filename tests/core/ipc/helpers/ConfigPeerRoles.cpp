/*
 * Turns a process into one peer of a configuration test, driven by text lines and answering with
 * text lines. runConfigRole checks the argument count and hands over to configObject, which enters
 * the given folder, builds the remote object, connects its signals to printed lines and then runs
 * the event loop. Commands read from input act on that same object, so what a test sees is a mix
 * of direct replies and signal lines. Startup failures end with an error line and status 2.
 */
#include "ConfigPeerRoles.h"

#include "PeerLines.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/os/Process.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonDocument.h"

#include <deque>
#include <filesystem>

namespace jx::test::peer {
namespace {

using jx::JxJsonObject;
using jx::JxString;

std::string text(const JxJsonObject& config) { return jx::JxJsonDocument(config).toJson(); }

// Writes the user layer again and again, a counter and a pad of padBytes in it, until the
// process is killed; says "saving" once the first write has landed. Sharing goes off
// first: the pad may be more than the channel carries.
void saveForever(JxRemoteObject& object, std::size_t padBytes)
{
    object.setRemoteConfigEnabled(false);
    (void)object.setConfigValue("save/pad", jx::JxJsonValue(JxString(std::string(padBytes, 'p'))), false);
    // Ends only when a save fails; until then the command that started it does not return. A
    // failure on the first pass means "saving" is never said.
    for (long long n = 0;; ++n) {
        (void)object.setConfigValue("save/count", jx::JxJsonValue(n), false);
        if (!object.saveUserConfig(1)) {
            say("error save failed");
            return;
        }
        if (n == 0) {
            say("saving");
        }
    }
}

int configObject(char** argv)
{
    std::error_code ec;
    // An existing folder is no error here. The next call overwrites ec, so the check below reports
    // only whether the folder could be entered. This comes before the object is built, so relative
    // paths used from then on resolve inside it.
    std::filesystem::create_directories(argv[5], ec);
    std::filesystem::current_path(argv[5], ec);
    if (ec) {
        say("error cannot enter " + std::string(argv[5]));
        return 2;
    }
    JxCoreApplication app;
    JxRemoteObject object(argv[2], argv[3], argv[4]);
    // Static so that the capture-free lambdas below can read it. Nothing sets it back to false.
    static bool quiet = false; // after "quiet": no line per change
    JxObject::connect(&object, &JxRemoteObject::configLoaded,
                      [](const JxJsonObject& c) { say("configLoaded " + text(c)); });
    JxObject::connect(&object, &JxRemoteObject::configChanged, [](const JxJsonObject& c) {
        if (!quiet) {
            say("configChanged " + text(c));
        }
    });
    JxObject::connect(&object, &JxRemoteObject::remoteConfigReceived, [](std::uint64_t s, const JxJsonObject& c) {
        if (!quiet) {
            say("remoteConfigReceived " + std::to_string(s) + " " + text(c));
        }
    });
    // Not silenced by "quiet", unlike the two handlers above.
    JxObject::connect(&object, &JxRemoteObject::remoteConfigValueReceived, [](std::uint64_t s, const JxString& p) {
        say("remoteConfigValueReceived " + std::to_string(s) + " " + std::string(p));
    });
    std::deque<bool> members; // stable addresses for the bound values
    // A command that matches no branch gets no reply at all.
    serveInput(app, [&app, &object, &members](const std::string& line) {
        // Only the first two spaces split the line, so arg keeps its own: "set a/b two words"
        // gives cmd "set", path "a/b" and arg "two words". Missing parts become empty strings.
        const std::size_t sp = line.find(' ');
        const std::string cmd = line.substr(0, sp);
        const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        const std::size_t sp2 = rest.find(' ');
        const std::string path = rest.substr(0, sp2);
        const std::string arg = sp2 == std::string::npos ? std::string() : rest.substr(sp2 + 1);
        if (cmd == "set") {
            JxString error;
            // Text that does not parse as JSON is stored as a plain string: {"a":1} becomes an
            // object, hello becomes the string "hello".
            jx::JxJsonDocument doc = jx::JxJsonDocument::fromJson(arg, error);
            const jx::JxJsonValue value = error.empty() ? doc.root() : jx::JxJsonValue(JxString(arg));
            // "set <path>", and " refused" after it when the set was refused.
            say("set " + path + (object.setConfigValue(path, value, true) ? "" : " refused"));
        } else if (cmd == "burst") {
            // Each set a task of its own, so receipts come in between.
            const int count = std::stoi(arg.substr(0, arg.find(' ')));
            // "burst k 3 true" sets k0, k1 and k2 to true. With no value after the count, npos + 1
            // wraps to 0 and the count text itself is the value. A count of 0 posts nothing, so
            // "burst done" is not said.
            const std::string value = arg.substr(arg.find(' ') + 1);
            for (int i = 0; i < count; ++i) {
                // key and value are held by copy because the strings of this input line are gone
                // when the task runs.
                app.post([&object, key = path + std::to_string(i), value, last = i + 1 == count] {
                    (void)object.setConfigValue(key, jx::JxJsonDocument::fromJson(value).root(), true);
                    if (last) {
                        say("burst done");
                    }
                });
            }
        } else if (cmd == "save") {
            say(std::string("saved ") + (object.saveUserConfig(1) ? "true" : "false"));
        } else if (cmd == "quiet") {
            quiet = true;
            say("quiet");
        } else if (cmd == "save-factory") {
            say(std::string("factory ") + (object.saveAsFactory() ? "true" : "false"));
        } else if (cmd == "reset-factory") {
            say(std::string("factory ") + (object.resetFactory() ? "true" : "false"));
        } else if (cmd == "bind") {
            members.push_back(false);
            object.bindConfigValue(path, members.back(), false, [path](const bool& v) {
                say("hook " + path + " " + (v ? "true" : "false"));
            });
            say("bound " + path);
        } else if (cmd == "send") {
            // Publishes arg as raw text on the path's own channel under this object's sender id,
            // going round setConfigValue and its JSON parsing. Path "a/b" uses the channel name
            // "__cfg__|a/b".
            jx::ipc::ObjectAddress address{object.domain(), object.objectPath()};
            jx::ipc::Signal<std::uint64_t, JxString> channel(&address, JxString("__cfg__|" + path));
            say(std::string("sent ") + (channel.publish(object.senderId(), arg) ? "true" : "false"));
        } else if (cmd == "sender") {
            say("sender " + std::to_string(object.senderId()));
        } else if (cmd == "reload") {
            (void)object.reloadConfig(); // says configLoaded
        } else if (cmd == "config") {
            say("config " + text(object.mergedConfig()));
        } else if (cmd == "save-forever") {
            // The pad size is the second word, so it lands in path; "0" stands in when it is
            // absent, since stoul throws on empty text.
            saveForever(object, static_cast<std::size_t>(std::stoul(path.empty() ? "0" : path)));
        }
    });
    say("ready " + std::to_string(jx::os::currentProcessId()));
    // Receipts wait for the loop, so this is what the files held.
    say("loaded " + text(object.mergedConfig()));
    // The loop's result is not passed on: once startup has succeeded, a normal end gives status 0.
    app.exec();
    return 0;
}

} // namespace

bool isConfigRole(const std::string& role) { return role == "config-object"; }

// configObject reads argv[2] to argv[5] unchecked, so this count check must come first. argv[5] is
// the folder, hence at least 6; further arguments are ignored.
int runConfigRole(int argc, char** argv)
{
    if (argc < 6) {
        say("error usage: jx_ipc_peer config-object <domain> <ns> <name> <folder>");
        return 2;
    }
    return configObject(argv);
}

} // namespace jx::test::peer
