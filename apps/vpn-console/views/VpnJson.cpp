#include "vpn-console/views/VpnJson.h"

#include "core/types/JxJsonDocument.h"

namespace jx {

JxJsonObject parseJsonObject(const JxString& text)
{
    JxJsonDocument document = JxJsonDocument::fromJson(text);
    // The document's own object() logs for other roots; a payload of another kind is
    // ordinary here, not worth a line.
    if (!document.root().isObject())
        return JxJsonObject();
    return document.root().toObject();
}

} // namespace jx
