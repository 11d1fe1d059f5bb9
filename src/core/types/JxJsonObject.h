// JxJsonObject.h: JSON members in byte-wise ascending key order, and JxJsonArray.
//   JxJsonObject o; o["name"] = JxJsonValue("x");
//   const JxJsonValue& missing = o.value("nope"); // null, nothing inserted
// A container belongs to one thread at a time. Copies are deep.
#pragma once
#include "core/types/JxJsonValue.h"

#include <map>
#include <string_view>
#include <vector>

namespace jx {

class JxJsonObject : public std::map<JxString, JxJsonValue, std::less<>> {
public:
    using Base = std::map<JxString, JxJsonValue, std::less<>>;
    using Base::Base;

    // The member under the key, inserted as null when missing. A null C string is the
    // empty key.
    JxJsonValue& operator[](const JxString& key) { return Base::operator[](key); }
    JxJsonValue& operator[](JxString&& key) { return Base::operator[](std::move(key)); }
    JxJsonValue& operator[](const char* key);

    // The member, or a shared null value that must only be read; nothing is inserted.
    const JxJsonValue& value(std::string_view key) const noexcept;
    const JxJsonValue& value(const char* key) const noexcept;
    bool contains(std::string_view key) const noexcept { return find(key) != end(); }
    bool contains(const char* key) const noexcept;

    // Sets the member to a copy of the value, replacing an earlier one.
    iterator insert(const JxString& key, const JxJsonValue& value);
    void remove(const char* key);
    std::vector<JxString> keys() const;
};

class JxJsonArray : public std::vector<JxJsonValue> {
public:
    using Base = std::vector<JxJsonValue>;
    using Base::Base;

    void append(const JxJsonValue& value) { push_back(value); }
    void append(JxJsonValue&& value) { push_back(std::move(value)); }
    // Throws std::out_of_range "Index out of bounds" when index >= size.
    JxJsonValue& at(size_type index);
    const JxJsonValue& at(size_type index) const;
};

// Member readers of the console's state handlers and list models.
// The member's toString, trimmed; empty for a missing key.
JxString jsonObjectText(const JxJsonObject& object, const char* key);
// A copy of the member's array; empty unless the member is an array.
JxJsonArray jsonObjectArray(const JxJsonObject& object, const char* key);
// The member as a bool (numbers: not zero); the default for a missing key or other kinds.
bool jsonObjectBool(const JxJsonObject& object, const char* key, bool defaultValue);

} // namespace jx
