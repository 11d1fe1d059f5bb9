/*
 * Builds the sign-in dialog through the console's own builder, then lays a loading overlay over it
 * for the picture of the connecting state. The overlay's address ends up in the view record,
 * through which later code switches it on and off.
 */
#include "vpn-console-snapshot/SnapshotSignInView.h"

#include "vpn-console/views/ConsoleScreens.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"

namespace jx {

void buildSnapshotSignInView(JxDialog& dialog, ConsoleViewHandles& handles)
{
    buildSignInDialog(dialog, handles);
    handles.connectingDialog = nullptr; // the renderer has no connecting dialog
    // Without content there is nothing to cover, so connectingOverlay is left as the builder set
    // it.
    if (dialog.contentWidget() == nullptr)
        return;
    auto* overlay = new JxLoadingOverlay(&dialog);
    overlay->setAutoFillParent(true);
    overlay->setBlockInput(true);
    overlay->setShowBackdrop(true);
    overlay->setShowPanel(true);
    // An alpha of 0.72 lets 28 percent of the dialog show through the backdrop.
    overlay->setOverlayColor("rgba(6, 12, 18, 0.72)");
    overlay->setPanelColor("rgba(14, 28, 38, 0.95)");
    overlay->setPanelBorderColor("rgba(52, 81, 92, 0.60)");
    overlay->setPanelShadowColor("rgba(0, 0, 0, 0.30)");
    overlay->setSpinnerStyle("minimal-ring");
    overlay->setSpinnerSize(42);
    overlay->setSpinnerThickness(4);
    overlay->setAnimationInterval(26);
    overlay->setSpinnerColor("rgb(220, 154, 84)");
    // The ring's own colour at 15 percent, so the trail reads as a faint continuation of it.
    overlay->setSpinnerTrailColor("rgba(220, 154, 84, 0.15)");
    overlay->setSpinnerGlowColor("rgba(220, 154, 84, 0.20)");
    overlay->setTextColor("rgb(210, 220, 224)");
    overlay->setText("Connecting...");
    overlay->setBoxWidth(220);
    overlay->setBoxMinHeight(140);
    overlay->setBoxRadius(16);
    handles.connectingOverlay = overlay;
}

} // namespace jx
