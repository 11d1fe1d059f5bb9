// AppLiveness.h: a token that tells whether a JxCoreApplication still exists, so that
// what outlives it (a queue subscription's watch) never reaches through a freed pointer.
//   auto token = jx::ipc::detail::appToken(app);
//   jx::ipc::detail::AppUse use(*token);
//   if (use.app() != nullptr) use.app()->ioDispatcher().unwatch(id);
// Any thread. The application's destruction clears app, after its dispatcher has ended
// every watch, and then waits for the uses still running. A use holds no lock while it
// runs: unwatch waits for a waiter callback, which itself posts through a use.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>

namespace jx {
class JxCoreApplication;
}

namespace jx::ipc::detail {

struct AppToken {
    std::mutex mutex;
    std::condition_variable idle;
    JxCoreApplication* app = nullptr;
    int uses = 0;
};

// Keeps the token's application from finishing its destruction while it lives.
class AppUse {
public:
    explicit AppUse(AppToken& token);
    ~AppUse();
    AppUse(const AppUse&) = delete;
    AppUse& operator=(const AppUse&) = delete;

    // Null once the application is gone.
    JxCoreApplication* app() const { return app_; }

private:
    AppToken& token_;
    JxCoreApplication* app_ = nullptr;
};

// The one token of that application (made on first use); null for null.
std::shared_ptr<AppToken> appToken(JxCoreApplication* app);

} // namespace jx::ipc::detail
