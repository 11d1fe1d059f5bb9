// JxGuiEventWait.h: the GUI loop's wait, for fixtures that pump by hand.
//   test::waitForGuiEvents(*app_, 5000);   // input, posted work or 5 ms, whichever first
// GUI thread only.
#pragma once
#include "core/gui/platform/JxGuiApplication.h"

namespace jx {

struct JxGuiApplicationTestAccess {
    static void waitForEvents(JxGuiApplication& app, int timeoutUs) { app.waitForEvents_(timeoutUs); }
};

namespace test {

// Blocks until window-system input, the wake counter or the timeout (< 0: none).
inline void waitForGuiEvents(JxGuiApplication& app, int timeoutUs)
{
    JxGuiApplicationTestAccess::waitForEvents(app, timeoutUs);
}

} // namespace test

} // namespace jx
