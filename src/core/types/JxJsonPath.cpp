#include "core/types/JxJsonPath.h"

#include <algorithm>

namespace jx::detail {

namespace {

// The nesting of value's objects and arrays (0 for a scalar); any count above limit
// stands for "deeper".
int valueDepth(const JxJsonValue& value, int limit)
{
    if (!value.isObject() && !value.isArray())
        return 0;
    if (limit <= 0)
        return 1;
    int inner = 0;
    if (value.isObject()) {
        for (const auto& member : value.asObject())
            if ((inner = std::max(inner, valueDepth(member.second, limit - 1))) >= limit)
                break;
    } else {
        for (const JxJsonValue& element : value.asArray())
            if ((inner = std::max(inner, valueDepth(element, limit - 1))) >= limit)
                break;
    }
    return 1 + inner;
}

} // namespace

void insertJsonPath(const JxString& path, const JxJsonValue& value, JxJsonObject& root)
{
    JxString normal(path);
    for (char& c : normal)
        if (c == '\\')
            c = '/';
    const std::vector<JxString> pieces = normal.split('/');
    JxJsonObject* current = &root;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const JxString& piece = pieces[i];
        if (piece.empty())
            continue;
        if (i + 1 == pieces.size()) {
            (*current)[piece] = value;
            return;
        }
        JxJsonValue& next = (*current)[piece];
        if (!next.isObject() || !next.objectHandle())
            next = JxJsonValue(JxJsonObject());
        current = next.objectHandle().get(); // navigates into the shared object in place
    }
}

void flattenJson(const JxString& prefix, const JxJsonValue& value, std::map<JxString, JxJsonValue>& flat)
{
    if (!value.isObject()) {
        flat[prefix] = value;
        return;
    }
    for (const auto& [key, member] : value.asObject())
        flattenJson(prefix.empty() ? key : prefix + "/" + key, member, flat);
}

int jsonPathDepth(const JxString& path, const JxJsonValue& value, int limit)
{
    int pieces = 0;
    bool separatorLast = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const bool separator = path[i] == '/' || path[i] == '\\';
        if (!separator && (i == 0 || separatorLast))
            ++pieces;
        separatorLast = separator;
    }
    if (pieces == 0)
        return 0;
    // A path ending in a separator makes an object of every piece and stores nothing.
    if (separatorLast)
        return 1 + pieces;
    // The root and the objects on the way are pieces levels; the value adds its own.
    return pieces > limit ? pieces : pieces + valueDepth(value, limit - pieces);
}

} // namespace jx::detail
