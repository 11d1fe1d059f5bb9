/*
 * Ties the console's widgets to the free functions that act on them, through lambdas that hold
 * only references to the state and the views. An action by the user goes from a widget's signal
 * through a lambda to a handler, which gets the shared state record and the views. The filter
 * controls share a single handler, while the other signals each have their own. The last two
 * functions choose one of three screens from the session fields.
 */
#include "vpn-console/ConsoleWiring.h"

#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "vpn-console/CatalogHandlers.h"
#include "vpn-console/ConsoleFiltering.h"
#include "vpn-console/ConsoleMonitor.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/SessionHandlers.h"
#include "vpn-console/SessionText.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListView.h"
#include "vpn-console/views/VpnHotspotListView.h"

namespace jx {
namespace {

// A widget the builders did not make has nothing to connect.
template <class T, class S, class... P, class F>
void connectIf(T* sender, void (S::*signal)(P...), F&& callable)
{
    // S is deduced apart from T, so a signal declared in a base class fits a derived sender, as
    // JxWidget::FocusChanged does for the e-mail field.
    if (sender != nullptr)
        JxObject::connect(sender, signal, std::forward<F>(callable));
}

} // namespace

void wireConsoleWidgets(ConsoleState& state, ConsoleViewHandles& views)
{
    // Installed first because the program calls both while it fills the starting controls, without
    // testing them: calling an empty std::function throws std::bad_function_call.
    state.refreshVpnList = [&state, &views] { refreshVpnList(state, views); };
    state.fillVpnSelector = [&state, &views] { fillVpnSelector(state, views); };

    if (views.vpnListView != nullptr) {
        views.vpnListView->setSelectionHandler([&state, &views](const JxString& id) { onVpnSelected(state, views, id); });
        views.vpnListView->setToggleHandler(
            [&state, &views](const JxString& id, bool enable) { onVpnToggled(state, views, id, enable); });
    }
    if (views.vpnUserListView != nullptr) {
        views.vpnUserListView->setToggleHandler(
            [&state, &views](const JxString& clientId, bool enable) { onEndpointToggled(state, views, clientId, enable); });
    }

    // The new check state is dropped here, since refreshSessionUi takes only the state and the
    // views.
    connectIf(views.customBaseUrlCheckBox, &JxCheckBox::toggled, [&state, &views](bool) { refreshSessionUi(state, views); });
    connectIf(views.emailCompleter, &JxCompleter::activated,
              [&state, &views](const JxString& text) { onEmailCompleterActivated(state, views, text); });
    connectIf(views.emailEdit, &JxWidget::FocusChanged,
              [&state, &views](const bool& focused) { onEmailFocusChanged(state, views, focused); });
    connectIf(views.emailEdit, &JxLineEdit::TextChanged,
              [&state, &views](const JxString& text) { onEmailTextChanged(state, views, text); });
    connectIf(views.signInButton, &JxPushButton::clicked, [&state, &views] { onSignInClicked(state, views); });

    connectIf(views.filteringActiveCheckBox, &JxCheckBox::toggled,
              [&state, &views](bool checked) { onFilteringActiveToggled(state, views, checked); });
    // The ten controls: whatever changed, the whole policy goes.
    auto apply = [&state, &views] { applyFilterSettings(state, views); };
    // The adapters drop the signal's value and differ only in the argument type they accept. They
    // copy apply, a local that is gone by the time a signal comes; the references inside it lead
    // to the caller's state and views, not to this function's frame.
    auto applyInt = [apply](int) { apply(); };
    auto applyBool = [apply](bool) { apply(); };
    auto applyText = [apply](const JxString&) { apply(); };
    // Passed as an lvalue, applyInt is not moved from by std::forward, so the same adapter can
    // serve five connections.
    connectIf(views.protocolComboBox, &JxComboBox::currentIndexChanged, applyInt);
    connectIf(views.forwardModeComboBox, &JxComboBox::currentIndexChanged, applyInt);
    // A text field applies the policy at every TextChanged, so half-typed addresses reach
    // applyFilterSettings too.
    connectIf(views.sourceIpEdit, &JxLineEdit::TextChanged, applyText);
    connectIf(views.destinationIpEdit, &JxLineEdit::TextChanged, applyText);
    connectIf(views.portMinimumSpinBox, &JxSpinBox::valueChanged, applyInt);
    connectIf(views.portMaximumSpinBox, &JxSpinBox::valueChanged, applyInt);
    connectIf(views.routeAllTrafficCheckBox, &JxCheckBox::toggled, applyBool);
    connectIf(views.rangeModeComboBox, &JxComboBox::currentIndexChanged, applyInt);
    connectIf(views.allowedRangesEdit, &JxLineEdit::TextChanged, applyText);
    connectIf(views.blockedRangesEdit, &JxLineEdit::TextChanged, applyText);

    connectIf(views.clearLogButton, &JxPushButton::clicked, [&state, &views] { onClearLogClicked(state, views); });
}

void invokeOneOfThree(bool firstFlag, bool secondFlag, const std::function<void()>& first,
                      const std::function<void()>& second, const std::function<void()>& third)
{
    // The operands are lvalues of one type, so the reference binds to the chosen parameter without
    // copying it. With both flags true the first still wins; with false and true, the second runs.
    const std::function<void()>& chosen = firstFlag ? first : (secondFlag ? second : third);
    if (chosen)
        chosen();
}

void showScreenForSession(ConsoleState& state, ConsoleViewHandles& views)
{
    // Both conditions are worked out before the call, but only one lambda runs. An agent that is
    // connected without a session, once the start-up wait is over, fails both tests and so gets
    // the sign-in screen.
    invokeOneOfThree(
        sessionReady(state.agentConnected, state.authState),
        wantsConnectingScreen(state.agentConnected, state.authState, state.startupWaitOver),
        [&] { showMainScreen(state, views); }, [&] { showConnectingScreen(state, views); },
        [&] { showSignInScreen(state, views); });
}

} // namespace jx
