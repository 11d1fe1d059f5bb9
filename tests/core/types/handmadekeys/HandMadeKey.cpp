// HandMadeKey.cpp: code of another library that makes a passkey by hand. Compiled once
// per JX_HAND_MADE_KEY case by the negative compile tests (tests/CMakeLists.txt): case 0
// makes no key and must compile, every other case must fail on the key's private
// constructor. A case that compiles means a hook is open to everyone.
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/widgets/JxToolTip.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/io/JxTcpSocket.h"
#include "core/runtime/JxCoreApplication.h"

#include <utility>

namespace handmade {

[[maybe_unused]] void callHooks(jx::JxCoreApplication& app, jx::JxWidget& widget, jx::MouseEvent& event,
                                jx::JxTcpSocket& socket, jx::os::Socket accepted, jx::JxCompleter& completer,
                                jx::KeyEvent& key)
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
#else
    // The same objects without a key: what the other cases add is the key alone.
    (void)app;
    (void)widget;
    (void)event;
    (void)socket;
    (void)accepted;
    (void)completer;
    (void)key;
#endif
}

} // namespace handmade
