// JxLaunchControllerRoutes.cpp: the control API's route table, request limits, the
// read-only routes and the log stream.
#include "JxNode/JxLaunch/JxLaunchController.h"

namespace jx::launch {

void JxLaunchController::registerRoutes_() {}

} // namespace jx::launch
