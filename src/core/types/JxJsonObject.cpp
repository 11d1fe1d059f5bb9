/*
 * Keeps the members of a JSON object in one vector, strictly ascending by key bytes and with no
 * key twice. Access by key goes through a binary search whose result is both the lookup answer and
 * the place to insert, so single changes keep the order without sorting. The parser's bulk path
 * instead takes members in text order and sorts them once. Both paths must agree on the same byte
 * order, or searches would miss members that are present. The readers at the end turn a missing
 * member into an empty or default result.
 */
#include "core/types/JxJsonObject.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace jx {

namespace {

const JxJsonValue& nullValue() noexcept
{
    // Built on the first call and shared by all later ones, which lets value() return a reference
    // even when no member exists.
    static const JxJsonValue null{};
    return null;
}

// Compares a stored member with a bare key, so a search builds no temporary JxJsonKey.
struct KeyLess {
    bool operator()(const JxJsonObject::value_type& member, std::string_view key) const noexcept
    {
        return std::string_view(member.first) < key;
    }
};

// Byte-wise order; keys of an object mostly differ in their first byte, which is
// compared without a call.
inline bool keyLess(const JxJsonKey& a, const JxJsonKey& b) noexcept
{
    const std::string_view x = a.view();
    const std::string_view y = b.view();
    // Plain char may be signed: without the casts a byte such as 0xC3 could sort before 'a',
    // against the string_view order that lower_bound searches by.
    if (!x.empty() && !y.empty() && x[0] != y[0])
        return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
    return x < y;
}

// The order of the members by key, as indexes; stable, so that of equal keys the later
// member comes after the earlier one.
void sortedOrder(const JxJsonObject::value_type* members, std::uint32_t* order, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    auto less = [members](std::uint32_t a, std::uint32_t b) { return keyLess(members[a].first, members[b].first); };
    if (n <= 24) {
        // Insertion sort: objects are small, and the writer's output is already sorted.
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint32_t moving = order[i];
            std::size_t j = i;
            // The strict comparison stops at an equal key, which makes this stable: keys b, a, a
            // give the order 1, 2, 0. Sorted input costs one comparison a member.
            for (; j > 0 && less(moving, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = moving;
        }
        return;
    }
    std::stable_sort(order, order + n, less);
}

} // namespace

JxJsonObject::JxJsonObject(std::initializer_list<value_type> members)
{
    for (const value_type& member : members)
        (void)insert_or_assign(member.first, member.second);
}

JxJsonObject::iterator JxJsonObject::lower_bound(std::string_view key) noexcept
{
    // Members usually arrive in order: an append is checked first.
    if (members_.empty() || std::string_view(members_.back().first) < key)
        return members_.end();
    return std::lower_bound(members_.begin(), members_.end(), key, KeyLess());
}

JxJsonObject::const_iterator JxJsonObject::lower_bound(std::string_view key) const noexcept
{
    // The cast only reuses the search; the non-const overload modifies nothing.
    return const_cast<JxJsonObject*>(this)->lower_bound(key);
}

JxJsonObject::iterator JxJsonObject::find(std::string_view key) noexcept
{
    auto it = lower_bound(key);
    // The search yields the first key not below the wanted one, so equality is still to be
    // checked: with members a and c, looking for b lands on c.
    return it != members_.end() && std::string_view(it->first) == key ? it : members_.end();
}

JxJsonObject::const_iterator JxJsonObject::find(std::string_view key) const noexcept
{
    return const_cast<JxJsonObject*>(this)->find(key);
}

JxJsonValue& JxJsonObject::member_(std::string_view key)
{
    auto it = lower_bound(key);
    // A missing key goes in exactly where the search ended, which keeps the order. The iterator is
    // reassigned because the insertion may reallocate the vector.
    if (it == members_.end() || std::string_view(it->first) != key)
        it = members_.emplace(it, std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    return it->second;
}

const JxJsonValue& JxJsonObject::value(std::string_view key) const noexcept
{
    auto it = find(key);
    return it == end() ? nullValue() : it->second;
}

std::pair<JxJsonObject::iterator, bool> JxJsonObject::emplace(JxString key, JxJsonValue value)
{
    auto it = lower_bound(key);
    if (it != members_.end() && it->first == key)
        return {it, false};
    return {members_.emplace(it, JxJsonKey(key), std::move(value)), true};
}

std::pair<JxJsonObject::iterator, bool> JxJsonObject::insert_or_assign(JxString key, JxJsonValue value)
{
    auto it = lower_bound(key);
    if (it != members_.end() && it->first == key) {
        // Only the value changes; no member moves, so other iterators stay valid.
        it->second = std::move(value);
        return {it, false};
    }
    return {members_.emplace(it, JxJsonKey(key), std::move(value)), true};
}

JxJsonObject::iterator JxJsonObject::insert(const JxString& key, const JxJsonValue& value)
{
    return insert_or_assign(key, value).first;
}

JxJsonObject::size_type JxJsonObject::erase(std::string_view key)
{
    auto it = find(key);
    if (it == members_.end())
        return 0;
    members_.erase(it);
    return 1;
}

std::vector<JxString> JxJsonObject::keys() const
{
    std::vector<JxString> out;
    out.reserve(size());
    for (const auto& member : members_)
        out.emplace_back(member.first.view());
    return out;
}

void JxJsonObjectBuilder::adopt(JxJsonObject& object, JxJsonObject::value_type* first, JxJsonObject::value_type* last)
{
    const auto n = static_cast<std::size_t>(last - first);
    auto& members = object.members_;
    members.reserve(n);
    bool sorted = true;
    // Strictly ascending is required, so equal neighbours also count as unsorted and reach the
    // loop below that drops repeats. Zero or one member passes as sorted.
    for (std::size_t i = 1; i < n && sorted; ++i)
        sorted = keyLess(first[i - 1].first, first[i].first);
    if (sorted) {
        members.assign(std::make_move_iterator(first), std::make_move_iterator(last));
        return;
    }
    // Sort indexes, not members, so that each member moves once.
    std::uint32_t small[64];
    std::unique_ptr<std::uint32_t[]> large;
    std::uint32_t* order = small;
    if (n > std::size(small)) {
        large = std::make_unique<std::uint32_t[]>(n);
        order = large.get();
    }
    sortedOrder(first, order, n);
    // For b=1, a=2, b=3 the order is 1, 0, 2: a=2 is kept, b=1 is skipped because b=3 follows, and
    // b=3 is kept.
    for (std::size_t i = 0; i < n; ++i) {
        // A repeated key: the later member (next in the stable order) wins.
        if (i + 1 < n && first[order[i]].first == first[order[i + 1]].first)
            continue;
        members.push_back(std::move(first[order[i]]));
    }
}

// Hides the vector's own at() to fix the exception text; it is not virtual, so a call through Base
// gets the vector's version.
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
    auto it = object.find(key);
    // A null member is as absent: its "null" text would reach labels as a word.
    if (it == object.end() || it->second.isNull())
        return JxString();
    return it->second.toString().trimmed();
}

JxJsonArray jsonObjectArray(const JxJsonObject& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return JxJsonArray();
    return it->second.toArray();
}

bool jsonObjectBool(const JxJsonObject& object, const char* key, bool defaultValue)
{
    auto it = object.find(key);
    if (it == object.end())
        return defaultValue;
    // The default is passed on, so that a member of an unsuitable kind gives the same answer as a
    // missing one.
    return it->second.toBool(defaultValue);
}

} // namespace jx
