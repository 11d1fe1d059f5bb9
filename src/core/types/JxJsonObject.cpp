#include "core/types/JxJsonObject.h"

#include <stdexcept>

namespace jx {

namespace {

const JxJsonValue& nullValue() noexcept
{
    static const JxJsonValue null{};
    return null;
}

std::string_view keyOf(const char* key) noexcept
{
    return key ? std::string_view(key) : std::string_view();
}

} // namespace

JxJsonValue& JxJsonObject::operator[](const char* key)
{
    const std::string_view k = keyOf(key);
    auto it = lower_bound(k);
    if (it == end() || std::string_view(it->first) != k)
        it = emplace_hint(it, JxString(k.data(), k.size()), JxJsonValue());
    return it->second;
}

const JxJsonValue& JxJsonObject::value(std::string_view key) const noexcept
{
    auto it = find(key);
    return it == end() ? nullValue() : it->second;
}

const JxJsonValue& JxJsonObject::value(const char* key) const noexcept
{
    return value(keyOf(key));
}

bool JxJsonObject::contains(const char* key) const noexcept
{
    return contains(keyOf(key));
}

JxJsonObject::iterator JxJsonObject::insert(const JxString& key, const JxJsonValue& value)
{
    return insert_or_assign(key, value).first;
}

void JxJsonObject::remove(const char* key)
{
    auto it = find(keyOf(key));
    if (it != end())
        erase(it);
}

std::vector<JxString> JxJsonObject::keys() const
{
    std::vector<JxString> out;
    out.reserve(size());
    for (const auto& member : *this)
        out.push_back(member.first);
    return out;
}

JxJsonValue& JxJsonArray::at(size_type index)
{
    if (index >= size())
        throw std::out_of_range("Index out of bounds");
    return (*this)[index];
}

const JxJsonValue& JxJsonArray::at(size_type index) const
{
    if (index >= size())
        throw std::out_of_range("Index out of bounds");
    return (*this)[index];
}

JxString jsonObjectText(const JxJsonObject& object, const char* key)
{
    auto it = object.find(key ? std::string_view(key) : std::string_view());
    if (it == object.end())
        return JxString();
    return it->second.toString().trimmed();
}

JxJsonArray jsonObjectArray(const JxJsonObject& object, const char* key)
{
    auto it = object.find(key ? std::string_view(key) : std::string_view());
    if (it == object.end())
        return JxJsonArray();
    return it->second.toArray();
}

bool jsonObjectBool(const JxJsonObject& object, const char* key, bool defaultValue)
{
    auto it = object.find(key ? std::string_view(key) : std::string_view());
    if (it == object.end())
        return defaultValue;
    return it->second.toBool(defaultValue);
}

} // namespace jx
