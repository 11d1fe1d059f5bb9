// The sign-in dialog (header, form card, accent sign-in bar) and the connecting dialog
// (an empty face under a ring spinner).
#include "vpn-console/views/ConsoleScreens.h"

#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "vpn-console/views/ConsoleSettings.h"
#include "vpn-console/views/ConsoleStyles.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/ConsoleWidgets.h"

namespace jx {

namespace {

// The button row goes first: with neither title nor buttons the dialog gives its content
// the whole face, laid out by the resize below.
void setUpDialog(JxDialog& dialog, int width, int height, const char* style)
{
    // The row is hidden, not deleted, and a dialog without one is accepted.
    if (JxWidget* row = dialog.buttonBar())
        row->hide();
    dialog.setWindowTitle("TARNEL VPN");
    dialog.setFrameless(true);
    dialog.resize(width, height);
    setStyleIfChanged(&dialog, style);
}

// The three form fields: each edit is made with its first placeholder, then styled.
void buildSignInFields(JxWidget* card, ConsoleViewHandles& handles)
{
    // The widgets are only created and stored here. buildSignInDialog places them in the card's
    // layout afterwards and reads them back through the handles, so creation order does not decide
    // their order on screen.
    auto* customUrl = new JxCheckBox(card);
    customUrl->setText("Custom base URL");
    customUrl->setStyleSheet(kCheckBoxStyle);
    handles.customBaseUrlCheckBox = customUrl;

    // The default address is both placeholder and text, and the field starts read-only, so the
    // form holds a usable server address before the user touches it.
    auto* baseUrl = new JxLineEdit(JxString(kDefaultServerBaseUrl), card);
    baseUrl->setStyleSheet(kLineEditStyle);
    baseUrl->setText(kDefaultServerBaseUrl);
    baseUrl->setReadOnly(true);
    handles.baseUrlEdit = baseUrl;

    auto* email = new JxLineEdit(JxString(), card);
    email->setStyleSheet(kLineEditStyle);
    email->setPlaceholder(kEmailPlaceholder);
    handles.emailEdit = email;

    auto* password = new JxLineEdit(JxString(), card);
    password->setStyleSheet(kLineEditStyle);
    password->setEchoMode(EchoModeEnum::PasswordEcho);
    password->setPlaceholder("Password");
    handles.passwordEdit = password;

    // The completer needs the e-mail edit made above. It starts without entries; rememberLogin is
    // one place that fills it, from the stored history.
    auto* completer = new JxCompleter(card);
    completer->setLineEdit(email);
    completer->setCaseSensitivity(0);
    completer->setMaxVisibleItems(6);
    JxListView* popup = completer->popup();
    popup->setStyleSheet(kCompleterPopupStyle);
    popup->setRowHeight(28);
    popup->setContentPadding(2);
    handles.emailCompleter = completer;
}

} // namespace

void buildSignInDialog(JxDialog& dialog, ConsoleViewHandles& handles)
{
    // Stored before the content check, so the handle is set even when the form cannot be built.
    handles.signInDialog = &dialog;
    setUpDialog(dialog, 440, 530, kSignInDialogStyle);
    JxWidget* content = dialog.contentWidget();
    if (content == nullptr)
        return;
    // Margin and spacing are 0 because the header, divider and body must touch. The first two ask
    // for 42 and 1, and only the body stretches, which leaves it 487 of the dialog's 530 when the
    // content fills the face.
    JxVerticalLayout* contentLayout = makeVerticalBox(content, kPageStyle, 0, 0);

    auto* header = new JxWidget(content);
    JxHorizontalLayout* headerLayout = makeHorizontalBox(header, kHeaderStyle, 18, 6);
    JxLabel* brand = makeSectionLabel("TARNEL VPN", header);
    // A minimum height of 14 keeps the text from being squeezed in the low bar; the 0 leaves the
    // width free.
    brand->setMinimumSize(0, 14);
    headerLayout->addWidget(brand);
    JxLabel* product = makeCaptionLabel("Console", header);
    product->setMinimumSize(0, 14);
    headerLayout->addWidget(product);
    // The stretch takes the spare width, so both labels stay together at the left.
    headerLayout->addStretch();
    contentLayout->addWidget(header, 0, 42);

    auto* divider = new JxWidget(content);
    setStyleIfChanged(divider, kDividerStyle);
    contentLayout->addWidget(divider, 0, 1);

    auto* body = new JxWidget(content);
    JxVerticalLayout* bodyLayout = makeVerticalBox(body, kPageStyle, 28, 0);
    contentLayout->addWidget(body, 1);
    bodyLayout->addWidget(makeBoldLabel("Sign in", 20, body), 0, 28);
    bodyLayout->addWidget(makeCaptionLabel("Connect to your TARNEL workspace to manage VPN networks.", body), 0, 20);

    // The card is the one stretching row of the body. The others ask for 28 + 20 + 12 + 40 + 28 =
    // 128, so a change of the dialog's height ends up in the card.
    auto* card = new JxWidget(body);
    JxVerticalLayout* cardLayout = makeVerticalBox(card, kFormCardStyle, 18, 10);
    handles.signInFormCard = card;
    bodyLayout->addWidget(card, 1);
    // Must run before the rows below, which take the edits and the check box from the handles.
    buildSignInFields(card, handles);
    cardLayout->addWidget(makeLabeledField("Base URL", handles.baseUrlEdit, card));
    cardLayout->addWidget(handles.customBaseUrlCheckBox);
    cardLayout->addWidget(makeLabeledField("Email", handles.emailEdit, card));
    cardLayout->addWidget(makeLabeledField("Password", handles.passwordEdit, card));

    // The accent bar stands apart from the card above it.
    auto* gap = new JxWidget(body);
    setStyleIfChanged(gap, kTransparentStyle);
    bodyLayout->addWidget(gap, 0, 12);

    // The bar supplies the button's visible colour and border. With no margin and a stretching
    // button, the clickable area covers the bar from end to end.
    auto* buttonBar = new JxWidget(body);
    JxHorizontalLayout* barLayout = makeHorizontalBox(buttonBar, kAccentBarStyle, 0, 0);
    auto* signIn = new JxPushButton("Sign In", buttonBar);
    // The class default, not its own text: the accent bar shows through the button.
    signIn->setDefaultStyleSheet(kSignInButtonStyle);
    barLayout->addWidget(signIn, 1);
    handles.signInButton = signIn;
    bodyLayout->addWidget(buttonBar, 0, 40);

    // Kept in the handles because this line under the button is a status text that can be replaced
    // later.
    handles.signInStatusLabel = makeStyledLabel("Sign in with your user account", captionLabelStyle(), 0, body);
    bodyLayout->addWidget(handles.signInStatusLabel, 0, 28);
}

void buildConnectingDialog(JxDialog& dialog, ConsoleViewHandles& handles)
{
    handles.connectingDialog = &dialog;
    setUpDialog(dialog, 340, 300, kConnectingDialogStyle);
    // Its face is the style's 24 px rounded box over a clear content: outside it, the
    // window would show its light clear colour (wedges on a dark screen).
    dialog.setWindowCornerRadius(24);
    // A missing content widget costs only the empty face; the overlay below hangs on the dialog
    // itself and is still built.
    if (JxWidget* content = dialog.contentWidget()) {
        JxVerticalLayout* layout = makeVerticalBox(content, kTransparentStyle, 0, 0);
        auto* face = new JxWidget(content);
        face->setStyleSheet(kTransparentStyle);
        layout->addWidget(face, 1);
    }

    // The dialog is the parent, so filling the parent covers the whole face and not just the
    // content area.
    auto* overlay = new JxLoadingOverlay(&dialog);
    overlay->setAutoFillParent(true);
    overlay->setBlockInput(true);
    // With backdrop and panel off and a fully clear overlay colour, the dialog's own rounded face
    // stays visible behind the ring. Input is blocked all the same.
    overlay->setShowBackdrop(false);
    overlay->setShowPanel(false);
    overlay->setOverlayColor("rgba(0, 0, 0, 0)");
    overlay->setSpinnerStyle("ring");
    overlay->setSpinnerSize(112);
    overlay->setSpinnerThickness(8);
    overlay->setSegmentCount(18);
    // Of 360 degrees 260 are swept, which leaves a gap of 100, so the turning can be seen.
    overlay->setSpinnerSweepDegrees(260);
    overlay->setAnimationInterval(18);
    // Ring, trail and glow share 220, 154, 84 and differ only in opacity (full, 0.16, 0.24);
    // change the three together.
    overlay->setSpinnerColor("rgb(220, 154, 84)");
    overlay->setSpinnerTrailColor("rgba(220, 154, 84, 0.16)");
    overlay->setSpinnerGlowColor("rgba(220, 154, 84, 0.24)");
    overlay->setTextColor("rgb(226, 232, 235)");
    overlay->setText("Connecting...");
    overlay->setBoxPadding(28);
    overlay->setBoxSpacing(20);
    handles.connectingOverlay = overlay;
}

} // namespace jx
