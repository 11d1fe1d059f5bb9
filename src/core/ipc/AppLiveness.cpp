/*
 * Keeps one shared token per application instance id and empties it when that application is
 * destroyed. appToken hands the tokens out through one process-wide listener, AppUse counts itself
 * in and out under the token's mutex, and runtimeDestroyed clears the pointer before it waits for
 * the count to reach zero. The map holds weak references only, so a token lives as long as its
 * holders do.
 */
#include "core/ipc/AppLiveness.h"

#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxRuntimeObserver.h"

#include <cstdint>
#include <map>

namespace jx::ipc::detail {
namespace {

class TokenListener : public JxRuntimeListener {
public:
    TokenListener() { JxCoreApplication::addRuntimeListener(this); }
    ~TokenListener() override { JxCoreApplication::removeRuntimeListener(this); }
    void runtimeAnnounced(JxCoreApplication*, const JxRuntimeInfo&) override {}
    void runtimeDestroyed(const JxRuntimeInfo& info) override
    {
        std::shared_ptr<AppToken> token;
        {
            std::lock_guard lock(mutex_);
            auto it = tokens_.find(info.instanceId);
            if (it == tokens_.end()) {
                return;
            }
            token = it->second.lock();
            tokens_.erase(it);
        }
        // Reached with mutex_ released, so a long use of one application does not block tokenFor
        // for another. With app already null, a use that starts during the wait is not counted,
        // and uses can only fall.
        if (token) {
            std::unique_lock lock(token->mutex);
            token->app = nullptr;
            token->idle.wait(lock, [&] { return token->uses == 0; });
        }
    }

    std::shared_ptr<AppToken> tokenFor(JxCoreApplication* app)
    {
        std::lock_guard lock(mutex_);
        // A dropped token does not tell the map, so dead entries are swept out here.
        for (auto it = tokens_.begin(); it != tokens_.end();) {
            it = it->second.expired() ? tokens_.erase(it) : std::next(it);
        }
        auto& weak = tokens_[app->instanceId()];
        std::shared_ptr<AppToken> token = weak.lock();
        if (!token) {
            token = std::make_shared<AppToken>();
            token->app = app;
            weak = token;
        }
        return token;
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, std::weak_ptr<AppToken>> tokens_;
};

} // namespace

AppUse::AppUse(AppToken& token) : token_(token)
{
    std::lock_guard lock(token_.mutex);
    app_ = token_.app;
    if (app_ != nullptr) {
        ++token_.uses;
    }
}

AppUse::~AppUse()
{
    if (app_ == nullptr) {
        return;
    }
    std::lock_guard lock(token_.mutex);
    if (--token_.uses == 0) {
        token_.idle.notify_all();
    }
}

std::shared_ptr<AppToken> appToken(JxCoreApplication* app)
{
    if (app == nullptr) {
        return nullptr;
    }
    static TokenListener listener;
    return listener.tokenFor(app);
}

} // namespace jx::ipc::detail
