// Placeholder until the helper process lands: no guard is available.
#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"

namespace jx::launch {

std::unique_ptr<JxLaunchLifetimeGuard> JxLaunchLifetimeGuard::start() { return nullptr; }
JxLaunchLifetimeGuard::~JxLaunchLifetimeGuard() = default;
void JxLaunchLifetimeGuard::watchProcessGroup(int) {}
void JxLaunchLifetimeGuard::forgetProcessGroup(int) {}

} // namespace jx::launch
