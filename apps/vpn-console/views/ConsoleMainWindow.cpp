// The main window: the frame's bars, then the "VPNs", "Filtering" and "Monitor" pages.
#include "vpn-console/views/ConsoleScreens.h"

#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxGridLayout.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxStatusBar.h"
#include "core/gui/windows/JxTabWidget.h"
#include "vpn-console/views/ConsoleIcon.h"
#include "vpn-console/views/ConsoleStyles.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/ConsoleWidgets.h"
#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"
#include "vpn-console/views/VpnEndpointItemDelegate.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnEndpointListView.h"
#include "vpn-console/views/VpnHotspotItemDelegate.h"
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnHotspotListView.h"

#include <initializer_list>

namespace jx {

namespace {

// The same colour as accent-color in kTabWidgetStyle; the two must change together.
constexpr JxColor kAccent{220, 154, 84};

// A list of cards in the list style, painted by its delegate, over a new model that the
// handles own (the view does not).
template <class View, class Delegate, class Model>
View* makeCardList(JxWidget* parent, Model*& model)
{
    // The view is the delegate's parent, so the delegate goes with it. The model is written
    // through the reference into the caller's handle, which also lets the compiler deduce Model;
    // callers name only the view and the delegate.
    auto* list = new View(parent);
    list->setItemDelegate(new Delegate(list));
    model = new Model;
    list->setModel(model);
    list->setStyleSheet(kListStyle);
    return list;
}

JxComboBox* makeComboBox(std::initializer_list<const char*> items, JxWidget* parent)
{
    // Items are added in the order of the list, so inserting one in the middle shifts the index of
    // those after it: in the protocol box "TCP" is 1 and "UDP" is 2.
    auto* box = new JxComboBox(parent);
    for (const char* item : items)
        box->addItem(item);
    box->setStyleSheet(kComboBoxStyle);
    return box;
}

JxLineEdit* makeLineEdit(const char* placeholder, JxWidget* parent)
{
    auto* edit = new JxLineEdit(JxString(placeholder), parent);
    edit->setStyleSheet(kLineEditStyle);
    return edit;
}

JxSpinBox* makePortSpinBox(int value, JxWidget* parent)
{
    auto* box = new JxSpinBox(parent);
    // The range is set before the value, because a spin box keeps its value inside its range and
    // 65535 could be cut to a smaller default maximum. 0 to 65535 is the span of a 16-bit port
    // number.
    box->setRange(0, 65535);
    box->setValue(value);
    styleConsoleSpinBox(box);
    return box;
}

JxCheckBox* makeCheckBox(const char* text, JxWidget* parent)
{
    auto* box = new JxCheckBox(parent);
    box->setText(text);
    box->setStyleSheet(kCheckBoxStyle);
    return box;
}

void buildFrameBars(JxMainWindow& window, ConsoleViewHandles& handles)
{
    // Each bar is handled on its own, so a window that lacks one still gets the other.
    if (JxMenuBar* bar = window.menuBar()) {
        setStyleIfChanged(bar, kMenuBarStyle);
        bar->setMinimumSize(0, 24);
        handles.sessionMenu = bar->addMenu("Session");
        // The window's own help menu is only hidden, which leaves "Session" as the menu the
        // console adds.
        if (JxMenu* help = window.helpMenu())
            help->hide();
    }
    if (JxStatusBar* bar = window.statusBar()) {
        setStyleIfChanged(bar, kStatusBarStyle);
        bar->showMessage("Native console ready");
        auto* light = new JxStatusLight(bar);
        // The diameter is set before the light joins the bar, so the layout done on adding already
        // uses the final size.
        light->setDiameter(14);
        light->setState(JxStatusLight::kOff);
        bar->addPermanentWidget(light); // lays the bar out again
        handles.statusLight = light;
    }
}

JxWidget* buildVpnsPage(ConsoleViewHandles& handles)
{
    // The page is made without a parent; addTab in buildMainWindow hands it to the tab widget. The
    // widgets inside get a parent as they are created, so they follow the page.
    auto* page = new JxWidget;
    JxVerticalLayout* pageLayout = makeVerticalBox(page, kPageStyle, 0, 6);

    auto* panel = new JxWidget(page);
    JxVerticalLayout* panelLayout = makeVerticalBox(panel, kPageStyle, 0, 0);
    // The handle points at the panel inside the page, so hiding it leaves the tab and its page in
    // place.
    handles.dashboardPanel = panel;
    auto* row = new JxWidget(panel);
    JxHorizontalLayout* rowLayout = makeHorizontalBox(row, kPageStyle, 0, 8);

    // The left card lists the VPNs and the right card the users of the selected one. Both have the
    // same build: fixed labels on top, then a list with stretch 1 that takes the remaining height.
    auto* catalog = new JxWidget(row);
    JxVerticalLayout* catalogLayout = makeVerticalBox(catalog, kCardStyle, 10, 6);
    catalogLayout->addWidget(makeSectionLabel("VPN CATALOG", catalog));
    catalogLayout->addWidget(makeBoldLabel("Visible VPNs", 17, catalog));
    handles.vpnCatalogStatusLabel = makeStyledLabel("No VPN catalog loaded", captionLabelStyle(), 0, catalog);
    catalogLayout->addWidget(handles.vpnCatalogStatusLabel);
    // This call also sets vpnListModel, through the reference parameter.
    handles.vpnListView = makeCardList<VpnHotspotListView, VpnHotspotItemDelegate>(catalog, handles.vpnListModel);
    catalogLayout->addWidget(handles.vpnListView, 1);

    auto* users = new JxWidget(row);
    JxVerticalLayout* usersLayout = makeVerticalBox(users, kCardStyle, 10, 6);
    usersLayout->addWidget(makeSectionLabel("VPN USERS", users));
    handles.selectedVpnTitleLabel = makeStyledLabel("Select a VPN", makeBoldLabelStyle(17, 241, 245, 246), 26, users);
    usersLayout->addWidget(handles.selectedVpnTitleLabel);
    // Empty until a VPN is selected; the title above and the status below carry the prompts
    // meanwhile.
    handles.selectedVpnDetailLabel = makeStyledLabel(JxString(), captionLabelStyle(), 18, users);
    usersLayout->addWidget(handles.selectedVpnDetailLabel);
    handles.vpnUsersStatusLabel = makeStyledLabel("Select a VPN to inspect its users", captionLabelStyle(), 18, users);
    usersLayout->addWidget(handles.vpnUsersStatusLabel);
    handles.vpnUserListView =
        makeCardList<VpnEndpointListView, VpnEndpointItemDelegate>(users, handles.vpnUserListModel);
    usersLayout->addWidget(handles.vpnUserListView, 1);

    // The catalog asks for 320 and the users take the rest. At the minimum window width of 720,
    // the two outer margins of 6 and the gap of 8 leave the users at most 380.
    rowLayout->addWidget(catalog, 0, 320);
    rowLayout->addWidget(users, 1);
    panelLayout->addWidget(row, 1);
    pageLayout->addWidget(panel, 1);
    return page;
}

JxWidget* buildFilteringPage(ConsoleViewHandles& handles)
{
    auto* page = new JxWidget;
    JxVerticalLayout* pageLayout = makeVerticalBox(page, kPageStyle, 0, 6);

    auto* header = new JxWidget(page);
    JxHorizontalLayout* headerLayout = makeHorizontalBox(header, kCardStyle, 10, 8);
    auto* texts = new JxWidget(header);
    // The inner box is transparent so that the card's colour shows behind the three texts.
    JxVerticalLayout* textsLayout = makeVerticalBox(texts, kTransparentStyle, 0, 2);
    textsLayout->addWidget(makeSectionLabel("LOCAL FILTERING", texts));
    textsLayout->addWidget(makeBoldLabel("Traffic policy", 18, texts));
    textsLayout->addWidget(makeCaptionLabel("These rules only affect the local TarnelVpnAgent.", texts));
    headerLayout->addWidget(texts, 1);
    handles.filteringActiveCheckBox = makeCheckBox("Filtering active", header);
    headerLayout->addWidget(handles.filteringActiveCheckBox, 0, 180);

    auto* form = new JxWidget(page);
    JxVerticalLayout* formLayout = makeVerticalBox(form, kCardStyle, 10, 8);
    // The controls are created before the grid because the table of cells below copies their
    // pointers out of the handles.
    handles.protocolComboBox = makeComboBox({"All", "TCP", "UDP", "ICMP"}, form);
    handles.forwardModeComboBox = makeComboBox({"Bridge", "Log only"}, form);
    handles.sourceIpEdit = makeLineEdit("Any source IP", form);
    handles.destinationIpEdit = makeLineEdit("Any destination IP", form);
    // The two boxes start at the ends of the range, so the initial pair spans every port.
    handles.portMinimumSpinBox = makePortSpinBox(0, form);
    handles.portMaximumSpinBox = makePortSpinBox(65535, form);
    handles.routeAllTrafficCheckBox = makeCheckBox("Route all traffic through TUN", form);
    handles.rangeModeComboBox = makeComboBox({"Allow All", "Allow Only listed", "Block Only listed"}, form);
    handles.allowedRangesEdit = makeLineEdit("10.0.0.0/8, 192.168.0.0/16", form);
    handles.blockedRangesEdit = makeLineEdit("172.16.0.0/12", form);

    auto* grid = new JxWidget(form);
    setStyleIfChanged(grid, kTransparentStyle);
    auto* gridLayout = new JxGridLayout(grid);
    gridLayout->setContentsMargins(0);
    gridLayout->setHorizontalSpacing(10);
    gridLayout->setVerticalSpacing(8);
    // Equal stretch keeps both columns the same width whatever their controls would ask for.
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 1);
    grid->setLayout(gridLayout);
    // The table is the form's layout: the first index is the grid row, the second the column. A
    // new row needs the 5 raised both here and in the loop below.
    const struct {
        const char* caption;
        JxWidget* control;
    } cells[5][2] = {
        {{"Protocol", handles.protocolComboBox}, {"Forward mode", handles.forwardModeComboBox}},
        {{"Source IP", handles.sourceIpEdit}, {"Destination IP", handles.destinationIpEdit}},
        {{"Port minimum", handles.portMinimumSpinBox}, {"Port maximum", handles.portMaximumSpinBox}},
        {{"Routing mode", handles.routeAllTrafficCheckBox}, {"Range mode", handles.rangeModeComboBox}},
        {{"Allowed ranges", handles.allowedRangesEdit}, {"Blocked ranges", handles.blockedRangesEdit}},
    };
    // For example cells[2][1] puts "Port maximum" with its spin box in row 2, column 1.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 2; ++c)
            gridLayout->addWidget(makeLabeledField(cells[r][c].caption, cells[r][c].control, grid), r, c);

    formLayout->addWidget(grid, 1);
    // The order of these calls sets the order on the page. The header keeps its own height and the
    // form takes the rest.
    pageLayout->addWidget(header, 0);
    pageLayout->addWidget(form, 1);
    return page;
}

JxWidget* buildMonitorPage(ConsoleViewHandles& handles)
{
    auto* page = new JxWidget;
    JxVerticalLayout* pageLayout = makeVerticalBox(page, kPageStyle, 0, 4);

    auto* toolbar = new JxWidget(page);
    JxHorizontalLayout* toolbarLayout = makeHorizontalBox(toolbar, kCardStyle, 8, 6);
    toolbar->setMinimumSize(0, 40);
    // The starting text already has every field of the status line, with counters at 0.
    handles.monitorStatusLabel = makeStyledLabel("No local VPN  |  TUN down  |  RX 0  |  TX 0  |  DROP 0",
                                                 makeCaptionLabelStyle(12, 214, 224, 227), 22, toolbar);
    toolbarLayout->addWidget(handles.monitorStatusLabel, 1);
    // The status label stretches and this box does not, so the button stays at the right edge.
    auto* buttons = new JxWidget(toolbar);
    JxHorizontalLayout* buttonsLayout = makeHorizontalBox(buttons, kTransparentStyle, 0, 6);
    toolbarLayout->addWidget(buttons, 0);
    auto* clear = new JxPushButton("Clear Log", buttons);
    clear->setStyleSheet(kButtonStyle);
    clear->setMinimumSize(0, 30);
    buttonsLayout->addWidget(clear, 0, 82);
    handles.clearLogButton = clear;

    auto* logCard = new JxWidget(page);
    JxVerticalLayout* logLayout = makeVerticalBox(logCard, kCardStyle, 8, 2);
    auto* log = new JxCodeEditor(logCard);
    // Read-only stops typing in the log; the text is still replaceable from code through
    // monitorLogView.
    log->setReadOnly(true);
    log->setLineNumbersVisible(true);
    // Without wrapping or folding one log line stays one editor line, so the line numbers count
    // log lines.
    log->setLineWrap(false);
    log->setFoldingEnabled(false);
    // The editor takes its colours from a theme object, where the other widgets here use a style
    // text.
    log->setTheme(makeMonitorEditorTheme());
    // The document owns the highlighter; the editor only points at it.
    log->setHighlighter(new TarnelVpnLogSyntaxHighlighter(log->document()));
    handles.monitorLogView = log;
    logLayout->addWidget(log, 1);

    pageLayout->addWidget(toolbar, 0);
    pageLayout->addWidget(logCard, 1);
    return page;
}

} // namespace

void buildMainWindow(JxMainWindow& window, ConsoleViewHandles& handles)
{
    setStyleIfChanged(&window, kWindowStyle);
    // Below this the filtering form and the users' cards are cut; the window manager
    // gets it as the window's minimum when the window shows.
    window.setMinimumSize(kConsoleMinimumWidth, kConsoleMinimumHeight);
    window.setWindowIcon(createConsoleWindowIcon());
    // Runs before the central widget is checked, so the bars exist even when no page can be built.
    buildFrameBars(window, handles);

    JxWidget* central = window.centralWidget();
    if (central == nullptr)
        return; // deleted by the caller: there is nowhere to put the pages
    // Set only after the null check; with no central widget this handle and those of the pages
    // keep the values they had.
    handles.centralWidget = central;
    JxVerticalLayout* centralLayout = makeVerticalBox(central, kPageStyle, 6, 6);

    auto* tabs = new JxTabWidget(central);
    // The setters below repeat values of this sheet (accent colour, full-bleed bar, tabs not
    // filling the space), so a change to one needs the same change in the other.
    tabs->setStyleSheet(kTabWidgetStyle);
    tabs->setTabStyle(JxTabWidget::kUnderline); // also turns the full-bleed bar on
    tabs->setAccentColor(kAccent);
    tabs->setTabsFillSpace(false);
    tabs->setUsesScrollButtons(false); // and scroll offset 0
    centralLayout->addWidget(tabs, 1);
    handles.tabWidget = tabs;

    // The order of these calls gives the tab indexes: "VPNs" 0, "Filtering" 1, "Monitor" 2. Each
    // page is complete, with its handles set, before its tab is added.
    tabs->addTab(buildVpnsPage(handles), "VPNs");
    tabs->addTab(buildFilteringPage(handles), "Filtering");
    tabs->addTab(buildMonitorPage(handles), "Monitor");
}

} // namespace jx
