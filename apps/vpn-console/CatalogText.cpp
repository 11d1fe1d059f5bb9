/*
 * Builds the page's texts from plain values and finds VPNs in the catalog array. Both look-ups
 * compare hotspotKey, so a VPN without an id is found by its name, and a stored selection matches
 * only if it holds that same key.
 */
#include "vpn-console/CatalogText.h"

namespace jx {

namespace {

// The separator depends on the line so far: without a subnet the detail line starts with "User
// lab", not with a separator.
void appendPart(JxString& line, const JxString& part)
{
    if (!line.empty())
        line += "  |  ";
    line += part;
}

} // namespace

JxString catalogStatusText(const JxString& state, const JxString& error)
{
    if (!error.empty())
        return error;
    if (state == "loading")
        return JxString("Loading VPN catalog...");
    if (state == "ready")
        return JxString("VPN catalog ready");
    return JxString("No VPN catalog loaded");
}

JxString usersStatusText(const JxString& selectedId, const JxString& state, const JxString& error)
{
    if (selectedId.empty())
        return JxString("Select a VPN to inspect its users");
    if (!error.empty())
        return error;
    if (state == "loading")
        return JxString("Loading VPN users...");
    if (state == "ready")
        return JxString("VPN users ready");
    return JxString("VPN user inventory not loaded");
}

JxString hotspotKey(const JxJsonObject& vpn)
{
    JxString key = jsonObjectText(vpn, "id");
    return key.empty() ? jsonObjectText(vpn, "name") : key;
}

JxString hotspotDisplayName(const JxJsonObject& vpn)
{
    JxString name = jsonObjectText(vpn, "name");
    // With the name empty the key can only be the id: an object with just the id "hs-7" shows as
    // "hs-7", one with neither gives an empty text.
    return name.empty() ? hotspotKey(vpn) : name;
}

JxJsonObject findHotspotById(const JxJsonArray& hotspots, const JxString& id)
{
    for (const JxJsonValue& item : hotspots) {
        if (!item.isObject())
            continue;
        JxJsonObject vpn = item.toObject();
        if (hotspotKey(vpn) == id)
            return vpn;
    }
    return JxJsonObject();
}

bool containsHotspot(const JxJsonArray& hotspots, const JxString& id)
{
    for (const JxJsonValue& item : hotspots) {
        // Unlike findHotspotById, this tells a missing VPN from a listed object that has no keys.
        if (item.isObject() && hotspotKey(item.toObject()) == id)
            return true;
    }
    return false;
}

JxString selectedVpnDetailText(const JxJsonObject& selected, const JxString& selectedId,
                               const JxString& activeHotspotId, int wsState)
{
    if (selected.size() == 0)
        return JxString();
    JxString line = jsonObjectText(selected, "subnet");
    JxString owner = jsonObjectText(selected, "ownerLabel");
    if (owner.empty())
        owner = jsonObjectText(selected, "owner");
    if (!owner.empty())
        appendPart(line, "User " + owner);
    // Without the first test, two empty ids would count as a match while no VPN is selected or
    // local.
    if (!selectedId.empty() && selectedId == activeHotspotId)
        appendPart(line, JxString(wsState == 1 ? "Local client connected" : "Local client selected"));
    return line;
}

} // namespace jx
