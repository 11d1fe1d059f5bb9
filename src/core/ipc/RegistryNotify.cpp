#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryLocked.h"
#include "core/ipc/RegistryOps.h"
#include "core/ipc/Signal.h"
#include "core/os/NamedEvent.h"
#include "core/os/Time.h"
#include "core/runtime/JxLoopPoller.h"

#include <map>
#include <memory>
#include <mutex>

namespace jx::ipc::detail {
namespace {

// The registry-change channel of one domain; built in place, never moved, since the
// signal keeps a pointer to the address.
struct Notifier {
    explicit Notifier(const JxString& domain)
        : address{domain, reservedObjectName()}, signal(&address, registryChangedSignalName())
    {
    }
    ObjectAddress address;
    Signal<std::uint64_t> signal;
};

struct NotifierCache {
    std::mutex mutex;
    std::map<JxString, std::shared_ptr<Notifier>> byDomain;
};
NotifierCache& notifiers()
{
    static auto* cache = new NotifierCache;
    return *cache;
}

} // namespace

void dropNotifiers_()
{
    NotifierCache& cache = notifiers();
    std::map<JxString, std::shared_ptr<Notifier>> old;
    {
        std::lock_guard lock(cache.mutex);
        old.swap(cache.byDomain);
    }
}

void notifyProcess(std::uint32_t pid)
{
    try {
        os::NamedEvent event;
        // Open only: a process that watches no notify event is not affected, and one made
        // here for it would be left in the object folder.
        if (event.openExisting(notifyEventName(pid))) {
            event.set();
        }
    } catch (...) {
        logCaught(RegistryFailure::Exception, "waking a process (no domain: a wake is of the whole process)");
    }
}

void notifyRegistryChangedBestEffort_(const JxString& domain)
{
    if (domain.empty()) {
        return;
    }
    try {
        std::shared_ptr<Notifier> notifier;
        {
            NotifierCache& cache = notifiers();
            std::lock_guard lock(cache.mutex);
            auto it = cache.byDomain.find(domain);
            if (it != cache.byDomain.end()) {
                notifier = it->second;
            } else {
                notifier = std::make_shared<Notifier>(domain);
                cache.byDomain.emplace(domain, notifier);
            }
        }
        (void)notifier->signal.publish(os::tickMs());
    } catch (...) {
        logCaught(RegistryFailure::Notifier, TableUse{"announcing a registry change", domain});
    }
}

} // namespace jx::ipc::detail
