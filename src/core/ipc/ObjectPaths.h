// ObjectPaths.h: object paths of an IPC domain in normal form, their split and the name
// patterns of proxy discovery.
//   jx::ipc::detail::matchObjectName("vpn/agent", "vpn/*");      // true
//   auto [ns, name, ok] = jx::ipc::detail::splitObjectPath("vadazo/vpn/agent");
// Any thread; pure functions.
#pragma once
#include "core/types/JxString.h"

#include <utility>

namespace jx::ipc::detail {

// Trimmed, backslashes turned into '/', runs of '/' collapsed, outer '/' removed.
JxString normalizeObjectPath(const JxString& path);

// Both brought to normal form. Empty and "*" match all; "a/*" names below a; "*/b" names
// whose last segment is b; anything else only the equal name ('*' is then a character).
bool matchObjectName(const JxString& name, const JxString& pattern);

// (text before the last '/', text after it); without a '/', ("", whole path).
std::pair<JxString, JxString> splitLastSegment(const JxString& path);

struct ObjectPathSplit {
    JxString nameSpace;
    JxString name;
    bool found = false; // both parts present
};
// At the first '/' of the normal form.
ObjectPathSplit splitObjectPath(const JxString& path);

} // namespace jx::ipc::detail
