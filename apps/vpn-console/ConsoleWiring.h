// ConsoleWiring.h: the console's one set of connections from its widgets to its handlers.
//   ConsoleState state(startHidden);   ConsoleViewHandles views;   (builders run)
//   wireConsoleWidgets(state, views);  // once, before the loop runs
// GUI thread only. The handlers hold references to state and views: keep both until the
// loop has run for the last time (the widgets may outlive them, idle).
#pragma once
#include <functional>

namespace jx {

struct ConsoleState;
struct ConsoleViewHandles;

// Installs, in this order: the two stored functions of the state (refreshVpnList,
// fillVpnSelector), the handlers of the two list views, then the connections of the
// sign-in form ("Custom base URL", the e-mail completer when there is one, the e-mail
// field's focus and text, "Sign In"), of the "Filtering" page ("Filtering active" and
// the ten controls) and of "Clear Log". A member the builders left null is skipped.
void wireConsoleWidgets(ConsoleState& state, ConsoleViewHandles& views);

// Calls first when firstFlag holds, else second when secondFlag holds, else third; an
// empty function chosen does nothing.
void invokeOneOfThree(bool firstFlag, bool secondFlag, const std::function<void()>& first,
                      const std::function<void()>& second, const std::function<void()>& third);

// The tray's "Show" (and a double click on the icon): the screen the session calls for,
// shown even when it is the current one; currentScreen is left alone.
void showScreenForSession(ConsoleState& state, ConsoleViewHandles& views);

} // namespace jx
