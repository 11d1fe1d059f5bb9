/*
 * Builds, copies, releases, converts and compares JSON values that carry scalars and short texts
 * in their own bytes and reach longer texts and containers through a counted pointer. The
 * constructors create a node and hand it over with setNode_; the last release of that node ends in
 * destroyNode, which picks the teardown by the node's form. A copy shares long texts but
 * duplicates nested containers, while objectHandle and arrayHandle give shared access to the same
 * container. Copying, deep destruction and equals run on work lists, so nesting depth does not
 * turn into call stack depth. The private setters release nothing, so they need a value without a
 * payload.
 */
#include "core/types/JxJsonValue.h"

#include "core/types/JxJsonArena.h"
#include "core/types/JxJsonBytes.h"
#include "core/types/JxJsonNode.h"
#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <vector>

namespace jx {

// The sizes the model's memory is planned by (64-bit targets).
static_assert(sizeof(void*) != 8 || sizeof(JxJsonValue) == 16);
static_assert(sizeof(void*) != 8 || sizeof(JxJsonKey) == 16);
// Key and value, 16 bytes each, must pack into a member without padding.
static_assert(sizeof(void*) != 8 || sizeof(JxJsonObject::value_type) == 32);

namespace {

// The shared fallback behind asObject(), which returns a reference and so needs an object that
// outlives the call. It is const and made once, at first use; C++ makes that initialisation safe
// across threads.
const JxJsonObject& emptyObject()
{
    static const JxJsonObject empty;
    return empty;
}

const JxJsonArray& emptyArray()
{
    static const JxJsonArray empty;
    return empty;
}

// Truncation toward zero; out of range and NaN give the lowest value, as the hardware's
// truncating conversion does, instead of undefined behaviour.
template <class Int>
Int truncateDouble(double value) noexcept
{
    // For a 32-bit int this is 2147483648.0. The lowest value is a power of two and so exact as a
    // double, whereas the highest long long would be rounded.
    constexpr double limit = -static_cast<double>(std::numeric_limits<Int>::min()); // 2^(bits-1)
    // Written as a negated range test so that NaN, which fails both comparisons, takes this
    // branch. For int, -2147483648.5 still passes and truncates to the minimum. For long long,
    // subtracting 1.0 is lost to rounding, so -2^63 itself lands here and gets the same result.
    if (!(value > -limit - 1.0 && value < limit))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

} // namespace

namespace detail {

// Allocates from the given memory and constructs in place. The node must be given back through the
// allocator it keeps, never with delete, which is why destroyNode tells the forms apart. The
// caller owns the first reference.
JsonNode* newObjectNode(const JxJsonAllocator<char>& memory)
{
    JxJsonAllocator<ObjectNode> nodes(memory);
    ObjectNode* node = nodes.allocate(1);
    return new (node) ObjectNode(memory);
}

JsonNode* newArrayNode(const JxJsonAllocator<char>& memory)
{
    JxJsonAllocator<ArrayNode> nodes(memory);
    ArrayNode* node = nodes.allocate(1);
    return new (node) ArrayNode(memory);
}

// Wraps a container that belongs to an outside shared_ptr. The node comes from plain new, matching
// the delete in destroyNode.
JsonNode* newSharedNode(std::shared_ptr<JxJsonObject> handle)
{
    return new SharedObjectNode(std::move(handle));
}

JsonNode* newSharedNode(std::shared_ptr<JxJsonArray> handle)
{
    return new SharedArrayNode(std::move(handle));
}

// The form selects both the real type for the cast and the way the memory goes back, so a new form
// needs its own case here.
void destroyNode(JsonNode* node) noexcept
{
    switch (node->form) {
    case JsonNode::OwnObject: {
        auto* own = static_cast<ObjectNode*>(node);
        JxJsonAllocator<ObjectNode> memory(own->memory); // keeps an arena alive meanwhile
        own->~ObjectNode();
        memory.deallocate(own, 1);
        break;
    }
    case JsonNode::OwnArray: {
        auto* own = static_cast<ArrayNode*>(node);
        // Copied out before the destructor runs, because own->memory is destroyed together with
        // the node.
        JxJsonAllocator<ArrayNode> memory(own->memory);
        own->~ArrayNode();
        memory.deallocate(own, 1);
        break;
    }
    // Deleting the wrapper drops only its handle; the container lives on while others hold it.
    case JsonNode::SharedObject: delete static_cast<SharedObjectNode*>(node); break;
    case JsonNode::SharedArray: delete static_cast<SharedArrayNode*>(node); break;
    }
}

namespace {

// The release of a node behind a shared handle that objectHandle gave out.
struct NodeRelease {
    // One counted reference to the node, given back when the last copy of the handle goes. The
    // pointer passed to the deleter is ignored, since it addresses the container inside the node
    // and not an allocation of its own.
    JsonNode* node;
    void operator()(const void*) const noexcept { releaseNode(node); }
};

// The node behind a handle that objectHandle gave out for that very container, or null.
template <class Container>
JsonNode* ownNodeOf(const std::shared_ptr<Container>& handle) noexcept
{
    // Yields null for a handle with another deleter, such as one from std::make_shared.
    const NodeRelease* release = std::get_deleter<NodeRelease>(handle);
    if (!release)
        return nullptr;
    // The deleter alone proves too little: an aliasing shared_ptr keeps it while pointing at
    // something else, for example a nested object. Only a handle whose address is this node's own
    // container may stand for the node.
    JsonNode* node = release->node;
    if constexpr (std::is_same_v<Container, JxJsonObject>)
        return node->form == JsonNode::OwnObject && &static_cast<ObjectNode*>(node)->object == handle.get() ? node
                                                                                                             : nullptr;
    else
        return node->form == JsonNode::OwnArray && &static_cast<ArrayNode*>(node)->array == handle.get() ? node
                                                                                                          : nullptr;
}

} // namespace

} // namespace detail

using detail::JsonNode;

// A null pointer gives an empty string, not a Null value.
JxJsonValue::JxJsonValue(const char* text) : integer_(0)
{
    setString_(text ? std::string_view(text) : std::string_view());
}

JxJsonValue::JxJsonValue(const JxJsonObject& object) : integer_(0)
{
    JsonNode* node = detail::newObjectNode(JxJsonAllocator<char>());
    try {
        // Copying the members can throw before the value owns the node, and a constructor that
        // throws gets no destructor call, so the node is released by hand.
        detail::objectOf(node) = object;
    } catch (...) {
        detail::releaseNode(node);
        throw;
    }
    setNode_(Object, node);
}

JxJsonValue::JxJsonValue(JxJsonObject&& object) : integer_(0)
{
    JsonNode* node = detail::newObjectNode(JxJsonAllocator<char>());
    detail::objectOf(node) = std::move(object); // takes the members' memory along
    setNode_(Object, node);
}

JxJsonValue::JxJsonValue(const JxJsonArray& array) : integer_(0)
{
    JsonNode* node = detail::newArrayNode(JxJsonAllocator<char>());
    try {
        detail::arrayOf(node) = array;
    } catch (...) {
        detail::releaseNode(node);
        throw;
    }
    setNode_(Array, node);
}

JxJsonValue::JxJsonValue(JxJsonArray&& array) : integer_(0)
{
    JsonNode* node = detail::newArrayNode(JxJsonAllocator<char>());
    detail::arrayOf(node) = std::move(array);
    setNode_(Array, node);
}

// An empty handle gives a value of kind Object without a node, which reads as an empty object.
JxJsonValue::JxJsonValue(std::shared_ptr<JxJsonObject> object) : integer_(0)
{
    JsonNode* node = nullptr;
    if (object) {
        // A handle from objectHandle leads back to its node, so value, handle and new value all
        // share one container. Wrapping it instead would add another layer on each round trip.
        node = detail::ownNodeOf(object);
        if (node)
            detail::retainNode(node);
        else
            node = detail::newSharedNode(std::move(object));
    }
    setNode_(Object, node);
}

JxJsonValue::JxJsonValue(std::shared_ptr<JxJsonArray> array) : integer_(0)
{
    JsonNode* node = nullptr;
    if (array) {
        node = detail::ownNodeOf(array);
        if (node)
            detail::retainNode(node);
        else
            node = detail::newSharedNode(std::move(array));
    }
    setNode_(Array, node);
}

// Gives shared access, not a copy: changes made through the handle show in this value. Two calls
// on an own node make two separate shared_ptr groups, each holding one node reference, so
// use_count() does not tell how many holders there are.
std::shared_ptr<JxJsonObject> JxJsonValue::objectHandle() const
{
    if (type_ != Object || !node_)
        return nullptr;
    if (node_->form == JsonNode::SharedObject)
        return static_cast<detail::SharedObjectNode*>(node_)->handle;
    detail::touchNode(node_);
    // The handle may outlive this value, so it needs a reference of its own.
    detail::retainNode(node_);
    // The deleter gives the reference back, also when the handle cannot be made.
    return std::shared_ptr<JxJsonObject>(&objectRef_(), detail::NodeRelease{node_});
}

std::shared_ptr<JxJsonArray> JxJsonValue::arrayHandle() const
{
    if (type_ != Array || !node_)
        return nullptr;
    if (node_->form == JsonNode::SharedArray)
        return static_cast<detail::SharedArrayNode*>(node_)->handle;
    detail::touchNode(node_);
    detail::retainNode(node_);
    return std::shared_ptr<JxJsonArray>(&arrayRef_(), detail::NodeRelease{node_});
}

// Hands out a mutable container even from a const value. The caller must have checked the kind and
// that node_ is set.
JxJsonObject& JxJsonValue::objectRef_() const noexcept
{
    return detail::objectOf(node_);
}

JxJsonArray& JxJsonValue::arrayRef_() const noexcept
{
    return detail::arrayOf(node_);
}

// Up to shortCapacity_ bytes are stored over the value itself, and shortSize_ is then the length;
// otherwise shortSize_ marks which pointer is in use. The kind is written last, so if making the
// shared block throws, the value keeps its previous kind.
void JxJsonValue::setString_(std::string_view text)
{
    if (text.size() <= shortCapacity_) {
        if (!text.empty()) // an empty view may have no address
            std::memcpy(reinterpret_cast<char*>(this), text.data(), text.size());
        shortSize_ = static_cast<std::uint8_t>(text.size());
    } else {
        text_ = detail::newSharedJsonText(text);
        shortSize_ = longForm_;
    }
    type_ = String;
}

void JxJsonValue::setTextView_(detail::JsonBytes* bytes, std::string_view text)
{
    view_ = detail::newJsonTextView(bytes, text);
    shortSize_ = viewForm_;
    type_ = String;
}

JxJsonValue::JxJsonValue(const JxJsonValue& other) : integer_(0)
{
    if (other.holdsContainer_())
        copyContainers_(other);
    else
        copyScalar_(other);
}

// Into a null value: anything but a set container (an object or array kind with an
// empty handle stays so).
void JxJsonValue::copyScalar_(const JxJsonValue& other)
{
    if (other.type_ == String && !other.isShortString_()) {
        // A text never changes in place: the copy holds the same block or view.
        if (other.shortSize_ == viewForm_)
            detail::shareJsonTextView(other.view_);
        else
            detail::shareJsonText(other.text_);
        // One assignment serves both forms and relies on text_ and view_ occupying the same
        // storage.
        text_ = other.text_;
        shortSize_ = other.shortSize_;
        type_ = String;
        return;
    }
    // A bitwise copy is enough because what remains owns nothing: null, bool, numbers, short
    // strings, and container kinds without a node.
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(JxJsonValue));
}

// The deep copy of nested containers into this null value, with its own work list
// instead of recursion: copies must not need call stack in proportion to the depth
// (fibers have 128 KiB).
void JxJsonValue::copyContainers_(const JxJsonValue& source)
{
    // Each entry pairs a still-null target with its source. For {"a":[1,{"b":2}]} the first round
    // makes the object and queues "a"; the second sizes the array to two, copies 1 at once and
    // queues the inner object; the third copies "b".
    std::vector<std::pair<JxJsonValue*, const JxJsonValue*>> work{{this, &source}};
    while (!work.empty()) {
        auto [target, from] = work.back();
        work.pop_back();
        if (from->type_ == Object) {
            const JxJsonObject& members = from->objectRef_();
            target->setNode_(Object, detail::newObjectNode(JxJsonAllocator<char>()));
            JxJsonObject& object = target->objectRef_();
            object.members_.reserve(members.size());
            for (const auto& [key, member] : members) {
                // Appends straight to members_ without a key lookup; the source is already in key
                // order, so the copy is too.
                auto& copy = object.members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                                          std::forward_as_tuple());
                if (member.holdsContainer_())
                    work.emplace_back(&copy.second, &member); // stable: reserved
                else
                    copy.second.copyScalar_(member);
            }
        } else {
            const JxJsonArray& elements = from->arrayRef_();
            target->setNode_(Array, detail::newArrayNode(JxJsonAllocator<char>()));
            JxJsonArray& array = target->arrayRef_();
            // Sized once, before any element address enters the work list; growing later would
            // leave those pointers dangling.
            array.resize(elements.size());
            for (size_t i = 0; i < elements.size(); ++i) {
                if (elements[i].holdsContainer_())
                    work.emplace_back(&array[i], &elements[i]);
                else
                    array[i].copyScalar_(elements[i]);
            }
        }
    }
}

// Makes statements such as v = v.asArray()[0] work, and if the copy throws, this value is
// unchanged.
JxJsonValue& JxJsonValue::operator=(const JxJsonValue& other)
{
    if (this != &other) {
        // Copy first: other may live inside one of our own containers.
        JxJsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

namespace {
// Nesting of container releases on this thread; past the bound, containers are taken
// apart iteratively (releaseContainers_). Shallow models keep the plain, fast path.
thread_local int destroyDepth = 0;
constexpr int recursiveDestroyDepth = 16;
} // namespace

// Expects a string to be in long or view form: in short form the bytes of text_ are the characters
// themselves. Every path ends with the kind set to Null, so a repeated call finds nothing to
// release.
void JxJsonValue::destroyPayload_() noexcept
{
    switch (type_) {
    case String:
        if (shortSize_ == viewForm_)
            detail::releaseJsonTextView(view_);
        else
            detail::releaseSharedJsonText(text_);
        break;
    case Object:
    case Array: {
        if (!node_)
            break;
        // The root of an untouched parsed document goes with its arena, unvisited.
        if (JxJsonArena* arena = detail::ownArena(node_); arena && arena->dropTree(node_))
            break;
        const JxJsonArena::Teardown teardown; // one atomic step for a parsed tree
        // Releasing a node destroys its members, which come back here one level deeper. With
        // arrays nested 1000 deep, the first 16 levels recurse; the 17th call sees destroyDepth at
        // 16 and empties its container of nested ones first, so the release below goes no deeper.
        if (destroyDepth >= recursiveDestroyDepth)
            releaseContainers_();
        ++destroyDepth;
        detail::releaseNode(node_);
        --destroyDepth;
        break;
    }
    default: break;
    }
    type_ = Null;
}

// Takes nested containers apart with a work list, so that destroying a deep model needs
// no call stack in proportion to its depth. Containers shared with another holder are
// left to that holder.
void JxJsonValue::releaseContainers_() noexcept
{
    std::vector<JxJsonValue> pending;
    // Moves out only nested containers; scalars and texts stay and go with their container, since
    // destroying them cannot recurse.
    auto detach = [&pending](JxJsonValue& value) {
        try {
            if (!value.holdsContainer_() || !detail::soleHolder(value.node_))
                return;
            if (value.type_ == Object)
                for (auto& member : value.objectRef_())
                    if (member.second.holdsContainer_())
                        pending.push_back(std::move(member.second));
            if (value.type_ == Array)
                for (JxJsonValue& element : value.arrayRef_())
                    if (element.holdsContainer_())
                        pending.push_back(std::move(element));
        } catch (...) {
            // Out of memory: what was not detached is destroyed the ordinary way.
        }
    };
    detach(*this);
    while (!pending.empty()) {
        // Taken out of the list before detach, which pushes to pending and may reallocate it. Its
        // children are gone by the end of the round, so its own destruction stays shallow.
        JxJsonValue value = std::move(pending.back());
        pending.pop_back();
        detach(value);
    }
}

// Judges the number, not the storage: 3.0 counts, 3.5 does not. Infinity counts too, since modf
// gives it a zero fraction, while NaN does not.
bool JxJsonValue::isInteger() const noexcept
{
    if (type_ == Integer)
        return true;
    if (type_ != Double)
        return false;
    double whole = 0;
    return std::modf(double_, &whole) == 0.0;
}

// Strings and containers give the default; the text "true" is not parsed. NaN differs from 0.0 and
// so gives true.
bool JxJsonValue::toBool(bool defaultValue) const noexcept
{
    switch (type()) {
    case Bool: return integer_ != 0;
    case Integer: return integer_ != 0;
    case Double: return double_ != 0.0;
    default: return defaultValue;
    }
}

int JxJsonValue::toInt() const noexcept
{
    switch (type_) {
    case Bool: return integer_ != 0 ? 1 : 0;
    // Keeps the low 32 bits, so 4294967297 gives 1, whereas the double 4294967297.0 is out of
    // range and gives the lowest int.
    case Integer: return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(integer_)));
    case Double: return truncateDouble<int>(double_);
    default: return 0;
    }
}

long long JxJsonValue::toLongLong() const noexcept
{
    switch (type_) {
    case Bool: return integer_ != 0 ? 1 : 0;
    case Integer: return integer_;
    case Double: return truncateDouble<long long>(double_);
    default: return 0;
    }
}

double JxJsonValue::toDouble(double defaultValue, int decimals) const noexcept
{
    switch (type_) {
    case Bool: return integer_ != 0 ? 1.0 : 0.0;
    case Integer: return static_cast<double>(integer_);
    case Double:
        if (decimals > 0) {
            // Rounds halves away from zero: 1.23456 with 2 decimals becomes 123.456, then 123,
            // then 1.23. Integers and bools ignore decimals.
            const double scale = std::pow(10.0, decimals);
            return std::round(double_ * scale) / scale;
        }
        return double_;
    default: return defaultValue;
    }
}

// The default serves only objects and arrays; Null gives the text "null". Doubles always get six
// decimals, so 1.5 reads "1.500000" here but 1.5 in toJsonText.
JxString JxJsonValue::toString(const JxString& defaultValue) const
{
    switch (type_) {
    case Null: return JxString("null");
    case Bool: return JxString(integer_ != 0 ? "true" : "false");
    case Integer: {
        JxString out;
        detail::appendJsonInteger(out, integer_);
        return out;
    }
    case Double: {
        // The largest double needs 309 digits; with sign, point and six decimals that is 317
        // characters.
        char buffer[400]; // fixed notation of the largest double fits
        auto result = std::to_chars(buffer, buffer + sizeof buffer, double_, std::chars_format::fixed, 6);
        return JxString(buffer, static_cast<size_t>(result.ptr - buffer));
    }
    case String: return JxString(stringRef());
    default: return defaultValue;
    }
}

JxJsonObject JxJsonValue::toObject() const
{
    return asObject();
}

JxJsonArray JxJsonValue::toArray() const
{
    return asArray();
}

// The reference points into the node, so it is good only while something holds that node;
// objectHandle is the way to keep it longer.
const JxJsonObject& JxJsonValue::asObject() const noexcept
{
    return type_ == Object && node_ ? objectRef_() : emptyObject();
}

const JxJsonArray& JxJsonValue::asArray() const noexcept
{
    return type_ == Array && node_ ? arrayRef_() : emptyArray();
}

// Containers give only a fixed placeholder, not JSON; JxJsonDocument::toJson writes their text.
JxString JxJsonValue::toJsonText() const
{
    JxString out;
    switch (type_) {
    case Bool: out = integer_ != 0 ? "true" : "false"; break;
    case Integer: detail::appendJsonInteger(out, integer_); break;
    case Double: detail::appendJsonNumber(out, double_); break; // exactly as the writer
    case String:
        // Room for the text and two quotes; escapes may still make it grow.
        out.reserve(stringRef().size() + 2);
        out += '"';
        detail::appendJsonEscaped(out, stringRef());
        out += '"';
        break;
    case Object: out = "JxJsonValue(Object)"; break;
    case Array: out = "JxJsonValue(Array)"; break;
    default: out = "null"; break;
    }
    return out;
}

// Compares containers by size alone; equals pairs up their contents afterwards.
bool JxJsonValue::equalsShallow_(const JxJsonValue& a, const JxJsonValue& b) noexcept
{
    if (a.isNumber() && b.isNumber()) {
        if (a.type_ == Integer && b.type_ == Integer)
            return a.integer_ == b.integer_;
        if (a.isInteger() && b.isInteger()) {
            if (a.type_ == Double && b.type_ == Double)
                return a.double_ == b.double_;
            // Exact: an integral double equals an integer only when it is that integer.
            const double d = a.type_ == Double ? a.double_ : b.double_;
            const long long i = a.type_ == Integer ? a.integer_ : b.integer_;
            // The range test comes first because converting an out-of-range double is undefined.
            // Comparing as integers keeps 9007199254740993 apart from 9007199254740992.0, which
            // would look equal if both were turned into doubles.
            return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<long long>(d) == i;
        }
        // Reached when at least one side has a fraction or is NaN; NaN equals nothing, not even
        // itself.
        return a.toDouble() == b.toDouble();
    }
    if (a.type_ != b.type_)
        return false;
    switch (a.type_) {
    case Null: return true;
    case Bool: return (a.integer_ != 0) == (b.integer_ != 0);
    case String: return a.stringRef() == b.stringRef();
    case Object: return a.asObject().size() == b.asObject().size();
    case Array: return a.asArray().size() == b.asArray().size();
    default: return false;
    }
}

bool JxJsonValue::equals(const JxJsonValue& other) const
{
    // Compared level by level with a work list, not recursion (see copyContainers_).
    std::vector<std::pair<const JxJsonValue*, const JxJsonValue*>> work{{this, &other}};
    while (!work.empty()) {
        auto [a, b] = work.back();
        work.pop_back();
        // Must come before the walk below: it guarantees equal kinds and sizes, so the second
        // container can be stepped through without its own end check.
        if (!equalsShallow_(*a, *b))
            return false;
        if (a->type_ == Object) {
            // Same size and both in key order: equal keys pair up index by index.
            const JxJsonObject& mine = a->asObject();
            const JxJsonObject& theirs = b->asObject();
            for (auto i = mine.begin(), j = theirs.begin(); i != mine.end(); ++i, ++j) {
                if (i->first != j->first)
                    return false;
                work.emplace_back(&i->second, &j->second);
            }
        } else if (a->type_ == Array) {
            const JxJsonArray& mine = a->asArray();
            const JxJsonArray& theirs = b->asArray();
            for (size_t i = 0; i < mine.size(); ++i)
                work.emplace_back(&mine[i], &theirs[i]);
        }
    }
    return true;
}

// Compares the written texts, so results can differ from equals: 0 and -0.0 are equal there but
// are written "0" and "-0.0", while NaN is written as null and so matches a Null value here. Both
// texts are built in full even when the values differ early.
bool JxJsonValue::operator==(const JxJsonValue& other) const
{
    JxString mine;
    JxString theirs;
    JxJsonDocument::toJson(*this, mine);
    JxJsonDocument::toJson(other, theirs);
    return mine == theirs;
}

void JxJsonValue::becomeObject_()
{
    // Built aside first, so a failed allocation leaves the current content in place; on success
    // that content is replaced by an empty object.
    JxJsonValue object;
    object.setNode_(Object, detail::newObjectNode(JxJsonAllocator<char>()));
    *this = std::move(object);
}

} // namespace jx
