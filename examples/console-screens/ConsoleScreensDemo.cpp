// The console screens demo: the main window, the sign-in dialog and the connecting
// dialog built off-screen as the console builds them, the lists and the log filled from
// a payload file, each screen written to a PNG of its own.
//   console_screens sample-payload.json out/
//     -> out/main-window.png (1260 x 820), out/sign-in.png (440 x 530),
//        out/connecting.png (340 x 300)
// The payload is one JSON object: "catalog" and "users" as the agent publishes its VPN
// catalog and a VPN's users, "selectedHotspotId", "email" and "knownEmails" for the
// sign-in form, and "log" lines for the monitor page. Missing keys leave a screen at its
// starting state. Prints where each picture went; 1 on an error, 2 on usage.
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxTabWidget.h"
#include "vpn-console/views/ConsoleScreens.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnJson.h"

#include <cairo.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace jx;

namespace {

std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

JxJsonObject objectMember(const JxJsonObject& object, const char* key)
{
    const auto it = object.find(JxString(key));
    return it == object.end() ? JxJsonObject() : it->second.toObject();
}

std::vector<JxString> textElements(const JxJsonArray& array)
{
    std::vector<JxString> out;
    for (const JxJsonValue& v : array)
        if (v.isString())
            out.push_back(v.toString());
    return out;
}

void fill(const JxJsonObject& payload, ConsoleViewHandles& h)
{
    const JxJsonObject catalog = objectMember(payload, "catalog");
    const JxJsonObject users = objectMember(payload, "users");
    const JxString selected = jsonObjectText(payload, "selectedHotspotId");
    JxJsonArray hotspots = jsonObjectArray(catalog, "hotspots");
    if (hotspots.empty())
        hotspots = jsonObjectArray(catalog, "nodes");
    h.vpnListModel->setHotspots(hotspots, selected, jsonObjectText(catalog, "activeHotspotId"));
    h.vpnUserListModel->setEndpoints(jsonObjectArray(users, "devices"));
    if (!hotspots.empty())
        h.vpnCatalogStatusLabel->setText("VPN catalog ready");
    for (const VpnHotspotRow& row : h.vpnListModel->rows()) {
        if (row.selected) {
            h.selectedVpnTitleLabel->setText(row.title);
            h.selectedVpnDetailLabel->setText(row.detail);
            h.vpnUsersStatusLabel->setText("VPN users ready");
        }
    }
    const std::vector<JxString> log = textElements(jsonObjectArray(payload, "log"));
    JxString text;
    for (const JxString& line : log) {
        text += line;
        text += "\n";
    }
    h.monitorLogView->setPlainText(text);
    if (!log.empty()) {
        h.monitorStatusLabel->setText("hotspot-01  |  TUN up  |  RX 18.4 MB  |  TX 2.1 MB  |  DROP 0");
        h.statusLight->setState(JxStatusLight::kGreen);
    }
    h.emailEdit->setText(jsonObjectText(payload, "email"));
    h.emailCompleter->setStringList(textElements(jsonObjectArray(payload, "knownEmails")));
}

bool writePng(JxWidget* root, JxPlatformIntegration* integration, const std::filesystem::path& path)
{
    const int w = root->width(), h = root->height();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.nativeContext = cr;
    event.clientSize = {w, h};
    event.dirtyRect = {0, 0, w, h};
    renderWidgetPaintEvent(root, integration, event, {}, w, h, true, false, root);
    cairo_surface_flush(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "console_screens: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    std::printf("Wrote %s (%d x %d)\n", path.c_str(), w, h);
    return true;
}

int run(const char* payloadPath, const std::filesystem::path& folder)
{
    const JxJsonObject payload = parseJsonObject(JxString(readFile(payloadPath)));
    std::filesystem::create_directories(folder);

    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    ConsoleViewHandles h;
    auto window = std::make_unique<JxMainWindow>(u"TARNEL VPN Console", 1260, 820);
    buildMainWindow(*window, h);
    // The models belong to the builder's caller: they go after the window.
    const std::unique_ptr<VpnHotspotListModel> vpnModel(h.vpnListModel);
    const std::unique_ptr<VpnEndpointListModel> userModel(h.vpnUserListModel);
    JxDialog signIn;
    buildSignInDialog(signIn, h);
    JxDialog connecting;
    buildConnectingDialog(connecting, h);
    fill(payload, h);
    // As presented: a dialog paints itself only while shown; the spinner runs while the
    // connecting dialog is up.
    signIn.setVisible(true);
    connecting.setVisible(true);
    h.connectingOverlay->setActive(true);

    JxPlatformIntegration* integration = app.platformIntegration();
    bool ok = writePng(window.get(), integration, folder / "main-window.png");
    ok = writePng(&signIn, integration, folder / "sign-in.png") && ok;
    ok = writePng(&connecting, integration, folder / "connecting.png") && ok;
    h.connectingOverlay->setActive(false);
    window.reset();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <payload.json> <folder>\n", argv[0]);
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
}
