// AppLiveness.h: a token that tells whether a JxCoreApplication still exists, so that
// what outlives it (a queue subscription's watch) never reaches through a freed pointer.
//   auto token = jx::ipc::detail::appToken(app);
//   std::lock_guard lock(token->mutex); if (token->app) token->app->ioDispatcher().unwatch(id);
// Any thread. The application's destruction clears app under the token's mutex, after its
// dispatcher has ended every watch; holding the mutex keeps the application from going.
#pragma once
#include <memory>
#include <mutex>

namespace jx {
class JxCoreApplication;
}

namespace jx::ipc::detail {

struct AppToken {
    std::mutex mutex;
    JxCoreApplication* app = nullptr;
};

// The one token of that application (made on first use); null for null.
std::shared_ptr<AppToken> appToken(JxCoreApplication* app);

} // namespace jx::ipc::detail
