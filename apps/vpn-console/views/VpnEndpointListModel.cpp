#include "vpn-console/views/VpnEndpointListModel.h"

#include "core/types/JxJsonObject.h"

namespace jx {
namespace {

// Appends a part of the detail line, with the separator after an earlier part.
void appendDetail(JxString& detail, const JxString& part)
{
    if (part.empty())
        return;
    if (!detail.empty())
        detail += "  |  ";
    detail += part;
}

} // namespace

VpnEndpointListModel::VpnEndpointListModel(JxObject* parent) : VpnFlatListModel(parent) {}

VpnEndpointListModel::~VpnEndpointListModel() = default;

JxAny VpnEndpointListModel::rowData_(const VpnEndpointRow& row, int role) const
{
    switch (role) {
    case kVpnEnabledRole: return JxAny(row.vpnEnabled);
    case kControlOnlineRole: return JxAny(row.controlOnline);
    default: return JxAny();
    }
}

void VpnEndpointListModel::setEndpoints(const JxJsonArray& devices)
{
    rows_.clear();
    rows_.reserve(devices.size());
    for (const JxJsonValue& device : devices) {
        if (!device.isObject())
            continue;
        const JxJsonObject o = device.toObject();
        VpnEndpointRow row;
        row.id = jsonObjectText(o, "id");
        if (row.id.empty())
            row.id = jsonObjectText(o, "clientId");
        const JxString machine = jsonObjectText(o, "machineName");
        const JxString user = jsonObjectText(o, "username");
        row.title = !machine.empty() ? machine
                    : !user.empty()  ? user
                    : !row.id.empty() ? row.id
                                      : JxString("Unknown device");

        appendDetail(row.detail, jsonObjectText(o, "platform"));
        JxString ip = jsonObjectText(o, "currentIp");
        if (ip.empty())
            ip = jsonObjectText(o, "reservedIp");
        appendDetail(row.detail, ip);
        // A user already shown as the title is not repeated.
        if (!machine.empty())
            appendDetail(row.detail, user);

        // Only a real bool or a non-zero number is on: a quoted "true" is not.
        row.vpnEnabled = jsonObjectBool(o, "vpnEnabled", false);
        row.controlOnline = jsonObjectBool(o, "controlOnline", false);
        rows_.push_back(std::move(row));
    }
    modelReset();
}

} // namespace jx
