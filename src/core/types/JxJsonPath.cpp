#include "core/types/JxJsonPath.h"

namespace jx::detail {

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

} // namespace jx::detail
