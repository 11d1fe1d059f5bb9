// JxProxyObjectBrowser.h: follows the remote objects of one domain that implement a
// proxy's interface, keeps one JxProxyObjectInstance (holding a ready proxy) per object
// of a live process, and announces arrivals and departures.
//   jx::JxProxyObjectBrowser<AgentProxy> browser("vadazo", "*", "console");
//   jx::JxObject::connect(&browser, &jx::JxProxyObjectBrowser<AgentProxy>::remoteAppeared,
//                         [](jx::JxPointer<jx::JxProxyObjectInstance<AgentProxy>> p) { ... });
// Proxy provides Proxy(domain, objectPath, callerName), findRemotePid() and a static
// listMatchingObjects(domain, matchTypeIds).
// Build and destroy on one thread. Scans run there (the constructor's), on the thread whose
// loop drains the registry notice, or on the caller of refresh; the signals are emitted
// from the scanning thread, so only receivers served at once (direct, or automatic on
// that thread) see a departing instance still alive: queued receivers find the guarded
// pointer null.
#pragma once
#include "core/ipc/IpcNames.h"
#include "core/ipc/ObjectPaths.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/Signal.h"
#include "core/log/JxLog.h"
#include "core/object/JxObject.h"
#include "core/object/JxPointer.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <vector>

namespace jx {

template <class Proxy>
class JxProxyObjectInstance : public JxObject {
    JX_OBJECT(JxProxyObjectInstance, JxObject)

public:
    // Throws what building the proxy throws.
    JxProxyObjectInstance(const JxString& domain, const JxString& objectPath, const JxString& clientName,
                          JxObject* parent = nullptr)
        : JxObject(parent), proxy(domain, objectPath, clientName)
    {
        setObjectName(objectPath);
    }
    ~JxProxyObjectInstance() override = default;

    std::uint32_t findRemotePid() { return proxy.findRemotePid(); }

    Proxy proxy;
};

template <class Proxy>
class JxProxyObjectBrowser : public JxObject {
    JX_OBJECT(JxProxyObjectBrowser, JxObject)

public:
    using Instance = JxProxyObjectInstance<Proxy>;

    // Watches the domain's registry notice (nothing for an empty domain), then scans.
    // Throws what building or connecting the notice signal throws.
    JxProxyObjectBrowser(const JxString& domain, const JxString& namePattern, const JxString& clientName,
                         JxObject* parent = nullptr)
        : JxObject(parent), domain_(domain), namePattern_(namePattern), clientName_(clientName)
    {
        watchRegistry_();
        refresh();
    }
    // Stops watching and deletes the instances without announcing them.
    ~JxProxyObjectBrowser() override
    {
        unwatchRegistry_();
        clearInstances_();
    }

    // Scans now; a scan already running makes this return at once. Never throws: a
    // candidate that fails is logged and skipped, and the next scan tries it again.
    void refresh();

    void remoteAppeared(JxPointer<Instance> instance)
    {
        emitSignal_("remoteAppeared", &JxProxyObjectBrowser::remoteAppeared, instance);
    }
    void remoteDisappeared(JxPointer<Instance> instance)
    {
        emitSignal_("remoteDisappeared", &JxProxyObjectBrowser::remoteDisappeared, instance);
    }

    const JxString& domain() const noexcept { return domain_; }
    // Object path within the domain -> instance, ascending.
    const std::map<JxString, Instance*>& instances() const noexcept { return instances_; }
    bool watching() const noexcept { return registryWatch_.registered(); }

    bool matchTypeIds = true;
    bool requireLiveProcess = true;

private:
    void watchRegistry_();
    void clearInstances_();
    void unwatchRegistry_();
    // Clears a flag however the scope ends.
    struct FlagReset {
        std::atomic<bool>& flag;
        ~FlagReset() { flag.store(false, std::memory_order_release); }
    };
    static bool processGone_(std::uint32_t pid) { return pid == 0 || ipc::detail::processLiveness(pid) == 1; }
    void scan_();

    JxString domain_;
    JxString namePattern_;
    JxString clientName_;
    bool autoRefresh_ = true;
    ipc::Signal<std::uint64_t>::Subscription registryWatch_;
    std::atomic<bool> refreshing_{false};
    std::map<JxString, Instance*> instances_;
};

template <class Proxy>
void JxProxyObjectBrowser<Proxy>::watchRegistry_()
{
    registryWatch_.disconnect();
    if (!autoRefresh_ || domain_.empty()) {
        return;
    }
    // The handler holds only the guard: a notice after the browser is gone does nothing.
    auto guard = detail::JxPointerControl::acquire(this);
    const ipc::ObjectAddress address{domain_, ipc::detail::reservedObjectName()};
    ipc::Signal<std::uint64_t> notice(&address, ipc::detail::registryChangedSignalName());
    // The decoder calls us only for a payload of 8 to 4096 bytes; the value is not used.
    registryWatch_ = notice.connect(
        [guard](std::uint64_t) {
            if (JxObject* o = guard ? guard->object.load(std::memory_order_acquire) : nullptr) {
                static_cast<JxProxyObjectBrowser*>(o)->refresh();
            }
        },
        false, 0);
}

template <class Proxy>
void JxProxyObjectBrowser<Proxy>::unwatchRegistry_()
{
    if (autoRefresh_) {
        autoRefresh_ = false;
        registryWatch_.disconnect();
    }
}

template <class Proxy>
void JxProxyObjectBrowser<Proxy>::clearInstances_()
{
    std::map<JxString, Instance*> old;
    old.swap(instances_);
    for (auto& [name, instance] : old) {
        delete instance;
    }
}

template <class Proxy>
void JxProxyObjectBrowser<Proxy>::refresh()
{
    if (refreshing_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    FlagReset reset{refreshing_};
    try {
        scan_();
    } catch (const std::exception& e) {
        JX_LOG_WARNING("jx.core.ipc.discovery") << "proxy discovery scan failed: " << e.what();
    } catch (...) {
        JX_LOG_WARNING("jx.core.ipc.discovery") << "proxy discovery scan failed";
    }
}

template <class Proxy>
void JxProxyObjectBrowser<Proxy>::scan_()
{
    if (domain_.empty()) {
        clearInstances_();
        return;
    }
    const std::vector<JxString> candidates = Proxy::listMatchingObjects(domain_, matchTypeIds);
    std::map<JxString, bool> seen;
    for (const JxString& candidate : candidates) {
        const ipc::detail::ObjectPathSplit split = ipc::detail::splitObjectPath(candidate);
        if (!split.found || split.nameSpace != domain_) {
            continue;
        }
        const JxString name = ipc::detail::normalizeObjectPath(split.name);
        if (name.empty() || !ipc::detail::matchObjectName(name, namePattern_)) {
            continue;
        }
        const auto it = instances_.find(name);
        if (it == instances_.end()) {
            std::unique_ptr<Instance> instance;
            try {
                instance = std::make_unique<Instance>(domain_, name, clientName_, this);
                if (requireLiveProcess && processGone_(instance->findRemotePid())) {
                    continue; // never announced; the unique_ptr deletes it
                }
            } catch (const std::exception& e) {
                // Left for the next scan; the partly built instance is gone already.
                JX_LOG_WARNING("jx.core.ipc.discovery")
                    << "cannot follow " << domain_ << "/" << name << ": " << e.what();
                continue;
            }
            Instance* raw = instance.release();
            instances_[name] = raw;
            seen[name] = true;
            remoteAppeared(JxPointer<Instance>(raw));
            continue;
        }
        if (requireLiveProcess && it->second != nullptr && processGone_(it->second->findRemotePid())) {
            seen[name] = false;
            continue;
        }
        seen[name] = true;
    }
    std::vector<JxString> keys;
    keys.reserve(instances_.size());
    for (const auto& entry : instances_) {
        keys.push_back(entry.first);
    }
    for (const JxString& key : keys) {
        if (const auto s = seen.find(key); s != seen.end() && s->second) {
            continue;
        }
        const auto it = instances_.find(key);
        if (it == instances_.end()) {
            continue; // a receiver's refresh cannot run now, but stay safe
        }
        Instance* instance = it->second;
        instances_.erase(it);
        if (instance != nullptr) {
            remoteDisappeared(JxPointer<Instance>(instance));
            delete instance;
        }
    }
}

} // namespace jx
