/*
 * Walks slash paths through nested objects from the root, one piece at a time. The reading walk
 * stops at the first missing step, logs it and returns a shared null; the creating walk changes
 * the tree so that each step succeeds.
 */
#include "core/types/JxJsonDocument.h"

#include "core/types/JxJsonNode.h"
#include "core/types/JxTypesLog.h"

namespace jx {

namespace {

constexpr const char* kJsonDocumentLog = "jx.core.types.jxjsondocument";

// A static, so the reference that a failed lookup returns stays valid after the call.
const JxJsonValue& missingValue() noexcept
{
    static const JxJsonValue null{};
    return null;
}

// Works on a copy, so the caller's path keeps its backslashes: a\b/c is split as a/b/c.
std::vector<JxString> pathPieces(const JxString& path)
{
    JxString normal(path);
    for (char& c : normal)
        if (c == '\\')
            c = '/';
    return normal.split('/');
}

} // namespace

void JxJsonDocument::setObject(const JxJsonObject& object)
{
    root_ = JxJsonValue(object);
}

JxJsonObject JxJsonDocument::object() const
{
    if (!root_.isObject()) {
        if (detail::typesErrorEnabled(kJsonDocumentLog))
            detail::logTypesError(kJsonDocumentLog, "JxJsonDocument::object", "Root is not a JSON object.");
        return JxJsonObject();
    }
    return root_.asObject();
}

const JxJsonValue& JxJsonDocument::find(const JxString& path) const
{
    const JxJsonValue* current = &root_;
    for (const JxString& piece : pathPieces(path)) {
        if (!current->isObject()) {
            if (detail::typesErrorEnabled(kJsonDocumentLog))
                detail::logTypesError(kJsonDocumentLog, "JxJsonDocument::find",
                                      "Path not found: '" + piece + "' - Current value is not an object.");
            return missingValue();
        }
        const JxJsonObject& object = current->asObject();
        auto it = object.find(std::string_view(piece));
        if (it == object.end()) {
            if (detail::typesErrorEnabled(kJsonDocumentLog))
                detail::logTypesError(kJsonDocumentLog, "JxJsonDocument::find",
                                      "Path not found: '" + piece + "' - Key does not exist.");
            return missingValue();
        }
        current = &it->second;
    }
    return *current;
}

JxJsonValue& JxJsonDocument::findOrCreate(const JxString& path)
{
    JxJsonValue* current = &root_;
    for (const JxString& piece : pathPieces(path)) {
        // Only values stepped through are converted, and they lose what they held. With {"a":5},
        // the path a/b replaces 5 by an object; with {"a":{"b":7}} it returns the 7 unchanged.
        if (!current->holdsContainer_() || !current->isObject())
            current->becomeObject_();
        // Must come before the container can change: an untouched arena may be dropped whole
        // without running destructors, which would leak heap memory that values written later own.
        detail::touchNode(current->node_);
        JxJsonObject& object = current->objectRef_();
        auto it = object.find(std::string_view(piece));
        if (it == object.end()) {
            JxJsonValue created;
            created.becomeObject_();
            it = object.emplace(piece, std::move(created)).first;
        }
        current = &it->second;
    }
    return *current;
}

} // namespace jx
