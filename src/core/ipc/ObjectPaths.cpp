/*
 * Brings object paths to one normal form, which the splits and the matcher apply to their own
 * input first, so callers may pass raw paths and the later searches meet no outer or doubled '/'.
 */
#include "core/ipc/ObjectPaths.h"

#include <string_view>

namespace jx::ipc::detail {

JxString normalizeObjectPath(const JxString& path)
{
    const JxString trimmed = path.trimmed();
    JxString out;
    out.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == '\\') {
            c = '/';
        }
        // Skipping a '/' at the start or after another leaves at most one at the end, so the
        // single pop_back below is enough: "\vpn//agent/" becomes "vpn/agent".
        if (c == '/' && (out.empty() || out.back() == '/')) {
            continue;
        }
        out.push_back(c);
    }
    if (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

std::pair<JxString, JxString> splitLastSegment(const JxString& path)
{
    const JxString p = normalizeObjectPath(path);
    const std::size_t slash = p.rfind('/');
    if (slash == JxString::npos) {
        return {JxString(), p};
    }
    return {JxString(p.substr(0, slash)), JxString(p.substr(slash + 1))};
}

ObjectPathSplit splitObjectPath(const JxString& path)
{
    const JxString p = normalizeObjectPath(path);
    ObjectPathSplit split;
    const std::size_t slash = p.find('/');
    if (slash == JxString::npos || slash == 0) {
        return split;
    }
    split.nameSpace = p.substr(0, slash);
    // Later slashes stay in the name: "vadazo/vpn/agent" gives "vadazo" and "vpn/agent".
    split.name = p.substr(slash + 1);
    split.found = !split.nameSpace.empty() && !split.name.empty();
    return split;
}

bool matchObjectName(const JxString& rawName, const JxString& rawPattern)
{
    const JxString name = normalizeObjectPath(rawName);
    const JxString pattern = normalizeObjectPath(rawPattern);
    if (pattern.empty() || pattern == "*" || pattern == name) {
        return true;
    }
    const std::string_view p(pattern);
    const std::string_view n(name);
    if (p.ends_with("/*")) {
        const std::string_view prefix = p.substr(0, p.size() - 2);
        if (prefix.empty() || prefix == "*") {
            return true;
        }
        return n.size() > prefix.size() && n.starts_with(prefix) && n[prefix.size()] == '/';
    }
    if (p.starts_with("*/")) {
        const std::string_view suffix = p.substr(2);
        if (suffix.empty() || suffix == "*") {
            return true;
        }
        const std::size_t slash = n.rfind('/');
        return (slash == std::string_view::npos ? n : n.substr(slash + 1)) == suffix;
    }
    return false;
}

} // namespace jx::ipc::detail
