// JxJsonObject.h: JSON members in byte-wise ascending key order, and JxJsonArray.
//   JxJsonObject o; o["name"] = JxJsonValue("x");
//   const JxJsonValue& missing = o.value("nope"); // null, nothing inserted
// A container belongs to one thread at a time. Copies are deep.
// An object keeps its members in one sorted vector (binary search for lookups): an
// insertion or erasure moves the members behind it, so it invalidates iterators and
// references to members, as for a vector; look the member up again afterwards.
#pragma once
#include "core/types/JxJsonArena.h"
#include "core/types/JxJsonKey.h"
#include "core/types/JxJsonValue.h"

#include <string_view>
#include <utility>
#include <vector>

namespace jx {

class JxJsonObject {
public:
    using key_type = JxJsonKey;
    using mapped_type = JxJsonValue;
    // 32 bytes a member: a key of up to 15 bytes and a value of up to 14 allocate nothing.
    using value_type = std::pair<JxJsonKey, JxJsonValue>;
    using Members = std::vector<value_type, JxJsonAllocator<value_type>>;
    using iterator = Members::iterator;
    using const_iterator = Members::const_iterator;
    using reverse_iterator = Members::reverse_iterator;
    using const_reverse_iterator = Members::const_reverse_iterator;
    using size_type = Members::size_type;

    JxJsonObject() noexcept = default;
    // Empty, with its members in the given memory (the parser's arena).
    explicit JxJsonObject(const JxJsonAllocator<value_type>& memory) noexcept : members_(memory) {}
    // Members in any order; for a repeated key the last one wins.
    JxJsonObject(std::initializer_list<value_type> members);

    iterator begin() noexcept { return members_.begin(); }
    iterator end() noexcept { return members_.end(); }
    const_iterator begin() const noexcept { return members_.begin(); }
    const_iterator end() const noexcept { return members_.end(); }
    const_iterator cbegin() const noexcept { return members_.cbegin(); }
    const_iterator cend() const noexcept { return members_.cend(); }
    reverse_iterator rbegin() noexcept { return members_.rbegin(); }
    reverse_iterator rend() noexcept { return members_.rend(); }
    const_reverse_iterator rbegin() const noexcept { return members_.rbegin(); }
    const_reverse_iterator rend() const noexcept { return members_.rend(); }
    size_type size() const noexcept { return members_.size(); }
    bool empty() const noexcept { return members_.empty(); }
    void clear() noexcept { members_.clear(); }
    void reserve(size_type n) { members_.reserve(n); }

    // The member, or end(). A null C string is the empty key.
    iterator find(std::string_view key) noexcept;
    const_iterator find(std::string_view key) const noexcept;
    iterator find(const char* key) noexcept { return find(keyOf_(key)); }
    const_iterator find(const char* key) const noexcept { return find(keyOf_(key)); }
    // The first member whose key is not below key.
    iterator lower_bound(std::string_view key) noexcept;
    const_iterator lower_bound(std::string_view key) const noexcept;
    size_type count(std::string_view key) const noexcept { return contains(key) ? 1 : 0; }

    // The member under the key, inserted as null when missing. A null C string is the
    // empty key.
    JxJsonValue& operator[](const JxString& key) { return member_(key); }
    JxJsonValue& operator[](const char* key) { return member_(keyOf_(key)); }

    // The member, or a shared null value that must only be read; nothing is inserted.
    const JxJsonValue& value(std::string_view key) const noexcept;
    const JxJsonValue& value(const char* key) const noexcept { return value(keyOf_(key)); }
    bool contains(std::string_view key) const noexcept { return find(key) != end(); }
    bool contains(const char* key) const noexcept { return contains(keyOf_(key)); }

    // Sets the member to a copy of the value, replacing an earlier one.
    iterator insert(const JxString& key, const JxJsonValue& value);
    // Inserts the member unless the key is present; true when inserted.
    std::pair<iterator, bool> emplace(JxString key, JxJsonValue value);
    // Sets the member, replacing an earlier one; true when it is new.
    std::pair<iterator, bool> insert_or_assign(JxString key, JxJsonValue value);
    iterator erase(const_iterator position) { return members_.erase(position); }
    size_type erase(std::string_view key);
    void remove(const char* key) { (void)erase(keyOf_(key)); }
    std::vector<JxString> keys() const;

    // Member-wise, in key order (values by JxJsonValue::operator==).
    bool operator==(const JxJsonObject& other) const { return members_ == other.members_; }

private:
    friend class JxJsonValue;
    friend class JxJsonObjectBuilder;
    static std::string_view keyOf_(const char* key) noexcept { return key ? std::string_view(key) : std::string_view(); }
    JxJsonValue& member_(std::string_view key);

    Members members_;
};

class JxJsonArray : public std::vector<JxJsonValue, JxJsonAllocator<JxJsonValue>> {
public:
    using Base = std::vector<JxJsonValue, JxJsonAllocator<JxJsonValue>>;
    using Base::Base;

    void append(const JxJsonValue& value) { push_back(value); }
    void append(JxJsonValue&& value) { push_back(std::move(value)); }
    // Throws std::out_of_range "Index out of bounds" when index >= size.
    JxJsonValue& at(size_type index);
    const JxJsonValue& at(size_type index) const;
};

// The parser's way to fill an object in place: members in text order, sorted once.
class JxJsonObjectBuilder {
public:
    // Moves the members into object (which must be empty), sorted by key; of members
    // with the same key the last one wins.
    static void adopt(JxJsonObject& object, JxJsonObject::value_type* first, JxJsonObject::value_type* last);
};

// Member readers of the console's state handlers and list models.
// The member's toString, trimmed; empty for a missing key or a null member.
JxString jsonObjectText(const JxJsonObject& object, const char* key);
// A copy of the member's array; empty unless the member is an array.
JxJsonArray jsonObjectArray(const JxJsonObject& object, const char* key);
// The member as a bool (numbers: not zero); the default for a missing key or other kinds.
bool jsonObjectBool(const JxJsonObject& object, const char* key, bool defaultValue);

} // namespace jx
