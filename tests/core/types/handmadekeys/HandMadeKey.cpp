// HandMadeKey.cpp: code of another library that makes a passkey by hand. Compiled once
// per JX_HAND_MADE_KEY case by the negative compile tests (tests/CMakeLists.txt): case 0
// makes no key and must compile, every other case must fail on the key's private
// constructor. A case that compiles means a hook is open to everyone.
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/widgets/JxToolTip.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/io/JxProcess.h"
#include "core/io/JxTcpSocket.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxString.h"

#include <utility>

namespace handmade {

[[maybe_unused]] void callHooks(jx::JxCoreApplication& app, jx::JxWidget& widget, jx::MouseEvent& event,
                                jx::JxTcpSocket& socket, jx::os::Socket accepted, jx::JxCompleter& completer,
                                jx::KeyEvent& key, jx::JxListView& list, jx::JxProcess& process)
{
#if JX_HAND_MADE_KEY == 1
    // The wait hooks: only the nested loop, the RPC call's wait and the application make
    // their key.
    app.endWait_(jx::detail::WaitKey{}, app.beginWait_(jx::detail::WaitKey{}));
    app.fiberPool().suspendCurrent_(jx::detail::WaitKey{}, 1);
#elif JX_HAND_MADE_KEY == 2
    // The input-routing hooks: only the widget's own routing and the window classes.
    (void)widget.dispatchMouseEvent_(jx::detail::WidgetRouteKey{}, &event);
    jx::JxToolTip::instance().trackMouse_(jx::detail::WidgetRouteKey{}, &widget, &widget, 0, 0);
#elif JX_HAND_MADE_KEY == 3
    // A JxBadge: only the server hands an accepted socket over.
    (void)socket.adoptAccepted_({}, std::move(accepted), false);
#elif JX_HAND_MADE_KEY == 4
    // The completer's keys: only its own binding and the code editor hand them over.
    (void)completer.handleKey_(jx::detail::CompleterKey{}, &key);
    jx::JxCompleter::onTextEdited_(jx::detail::CompleterKey{}, &completer, &widget, jx::JxString("a"));
#elif JX_HAND_MADE_KEY == 5
    // The list's viewport: only the view and the console's card geometry.
    (void)list.viewportRect_(jx::detail::ListViewportKey{}, list.rect());
#elif JX_HAND_MADE_KEY == 6
    // The window restore: only the console's switch to its main window.
    widget.restoreWindow_(jx::detail::WindowRestoreKey{});
#elif JX_HAND_MADE_KEY == 7
    // A stop in a given mode: only the device and the launcher's units and reaper.
    process.shutdown_(jx::detail::ProcessStopKey{}, 1, false);
#elif JX_HAND_MADE_KEY == 8
    // Dropping a sender's connections: only the object and the launcher's log stream.
    socket.disconnectOutgoing_(jx::detail::DisconnectOutgoingKey{});
#elif JX_HAND_MADE_KEY == 9
    // The post that tells a refusal: only the application and the IPC posters.
    (void)app.postEventOnLaneImpl_(jx::detail::PostKey{}, [] {}, 2, true);
#elif JX_HAND_MADE_KEY == 10
    // The IPC names' digits: only the registry tables.
    (void)jx::JxString::formatUnsigned_(jx::detail::DigitsKey{}, 7, 10);
#else
    // The same objects without a key: what the other cases add is the key alone.
    (void)app;
    (void)widget;
    (void)event;
    (void)socket;
    (void)accepted;
    (void)completer;
    (void)key;
    (void)list;
    (void)process;
#endif
}

} // namespace handmade
