// JxJsonValue.h: one JSON value (null, bool, 64-bit integer, double, text, object, array).
//   JxJsonValue v(42);               // integer
//   JxString text = v.toJsonText();  // "42"
// A value belongs to one thread at a time. Copies are deep: objects and arrays are copied,
// except where a shared handle is asked for explicitly (JxJsonValue(shared_ptr), objectHandle).
// A long text, which never changes once made, is shared by the copies (counted, so a copy
// may go to another thread): a copy of a large document costs its structure, not its texts.
// A value is 16 bytes; texts of up to 14 bytes allocate nothing.
#pragma once
#include "core/types/JxJsonKey.h"
#include "core/types/JxString.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace jx {

class JxAny;
class JxJsonArray;
class JxJsonObject;

namespace detail {
struct JsonNode;  // a counted object or array (JxJsonNode.h)
struct JsonBytes; // bytes a parse took over (JxJsonBytes.h)
// A long text inside bytes a parse took over, counted like a text block (JxJsonBytes.h).
struct JsonTextView {
    std::string_view text;
    std::atomic<std::size_t> holders;
    JsonBytes* bytes;
};
} // namespace detail

class JxJsonValue {
public:
    enum Type : std::int32_t { Null = 0, Bool = 1, Integer = 2, Double = 3, String = 4, Object = 5, Array = 6 };

    JxJsonValue() noexcept : integer_(0) {}
    JxJsonValue(bool value) noexcept : integer_(value ? 1 : 0), type_(Bool) {}
    JxJsonValue(int value) noexcept : integer_(value), type_(Integer) {}
    JxJsonValue(long long value) noexcept : integer_(value), type_(Integer) {}
    JxJsonValue(double value) noexcept : double_(value), type_(Double) {}
    JxJsonValue(const char* text); // null gives the empty string
    JxJsonValue(const JxString& text) : integer_(0) { setString_(text); }
    JxJsonValue(const JxJsonObject& object);
    JxJsonValue(JxJsonObject&& object);
    JxJsonValue(const JxJsonArray& array);
    JxJsonValue(JxJsonArray&& array);
    // Shares the container: nothing is copied, and both holders see each other's changes.
    explicit JxJsonValue(std::shared_ptr<JxJsonObject> object);
    explicit JxJsonValue(std::shared_ptr<JxJsonArray> array);

    JxJsonValue(const JxJsonValue& other);
    JxJsonValue(JxJsonValue&& other) noexcept { moveFrom_(other); }
    JxJsonValue& operator=(const JxJsonValue& other);
    JxJsonValue& operator=(JxJsonValue&& other) noexcept
    {
        if (this != &other)
            moveAssign_(other);
        return *this;
    }
    ~JxJsonValue()
    {
        if (type_ >= String && !isShortString_())
            destroyPayload_();
    }

    Type type() const noexcept { return static_cast<Type>(type_); }
    bool isNull() const noexcept { return type_ == Null; }
    bool isBool() const noexcept { return type_ == Bool; }
    bool isString() const noexcept { return type_ == String; }
    bool isDouble() const noexcept { return type_ == Double; }
    bool isObject() const noexcept { return type_ == Object; }
    bool isArray() const noexcept { return type_ == Array; }
    bool isNumber() const noexcept { return type_ == Integer || type_ == Double; }
    // True for an integer and for a double without fractional part (infinities included).
    bool isInteger() const noexcept;

    // Readings never fail; a kind without meaning for the reading gives the default or 0.
    bool toBool(bool defaultValue = false) const noexcept;
    int toInt() const noexcept;
    long long toLongLong() const noexcept;
    double toDouble(double defaultValue = 0.0, int decimals = 0) const noexcept;
    JxString toString(const JxString& defaultValue = JxString()) const;
    JxJsonObject toObject() const; // a copy; empty unless an object
    JxJsonArray toArray() const;   // a copy; empty unless an array
    // Read-only views without a copy; an empty container unless the kind matches.
    const JxJsonObject& asObject() const noexcept;
    const JxJsonArray& asArray() const noexcept;
    // The text held by a string value (empty for other kinds), without a copy; valid
    // until the value changes or goes.
    std::string_view stringRef() const noexcept
    {
        if (type_ != String)
            return {};
        if (isShortString_())
            return {reinterpret_cast<const char*>(this), shortSize_};
        if (shortSize_ == viewForm_)
            return view_->text;
        return detail::jsonTextOf(text_);
    }

    // The JSON text of a scalar; placeholders for containers.
    JxString toJsonText() const;

    // The shared container (no copy); empty unless the kind matches. Throws std::bad_alloc.
    std::shared_ptr<JxJsonObject> objectHandle() const;
    std::shared_ptr<JxJsonArray> arrayHandle() const;

    // A value from a variant: every integer type gives an integer (an unsigned one beyond
    // the signed 64-bit range the nearest double), float and double a double. Throws
    // std::runtime_error when a registered conversion to JxJsonValue yields nothing.
    static JxJsonValue fromAny(const JxAny& any);

    // Structural equality (3 equals 3.0, objects by members, NaN equals nothing).
    bool equals(const JxJsonValue& other) const;
    // Textual equality: the compact texts are the same.
    bool operator==(const JxJsonValue& other) const;

private:
    friend class JxJsonDocument;
    friend class JxJsonObject;
    // 16 bytes: one word (a scalar, a long text or a container node) and the kind. A text
    // of up to shortCapacity_ bytes is kept inline, over the word and the bytes after it;
    // a longer one lives in a heap block of its own, or is a view into the bytes a parse
    // took over (JxJsonDocument::loadFromJsonBytes). Objects and arrays are counted nodes
    // (JxJsonNode.h): in a parsed document's arena, or on the heap.
    static constexpr std::uint8_t shortCapacity_ = 14;
    static constexpr std::uint8_t longForm_ = 0xFF;
    static constexpr std::uint8_t viewForm_ = 0xFE;
    bool isShortString_() const noexcept { return type_ == String && shortSize_ <= shortCapacity_; }
    bool holdsContainer_() const noexcept { return (type_ == Object || type_ == Array) && node_; }
    void setString_(std::string_view text); // into a value without payload
    // Into a value without payload: text, which lies inside bytes, as a view holding them.
    void setTextView_(detail::JsonBytes* bytes, std::string_view text);
    void setNode_(Type type, detail::JsonNode* node) noexcept
    {
        node_ = node;
        type_ = static_cast<std::uint8_t>(type);
    }
    JxJsonObject& objectRef_() const noexcept; // holdsContainer_() and an object
    JxJsonArray& arrayRef_() const noexcept;   // holdsContainer_() and an array
    void becomeObject_(); // kind object with a new empty object
    void moveFrom_(JxJsonValue& other) noexcept; // into a value without payload
    void moveAssign_(JxJsonValue& other) noexcept;
    void destroyPayload_() noexcept;
    void copyScalar_(const JxJsonValue& other); // other is not a container
    void copyContainers_(const JxJsonValue& source);
    void releaseContainers_() noexcept;
    static bool equalsShallow_(const JxJsonValue& a, const JxJsonValue& b) noexcept;

    union {
        long long integer_; // also a bool, as 0 or 1
        double double_;
        char* text_; // a long text (detail::newSharedJsonText)
        detail::JsonTextView* view_;
        detail::JsonNode* node_; // null for an object or array kind with an empty handle
    };
    char shortTail_[6] = {};
    std::uint8_t shortSize_ = 0; // of a short text, or longForm_ or viewForm_
    std::uint8_t type_ = Null;
};

// Details

inline void JxJsonValue::moveAssign_(JxJsonValue& other) noexcept
{
    if (type_ >= String && !isShortString_()) {
        // Keep our payload alive until the move is done: other may live inside it.
        JxJsonValue old(std::move(*this));
        moveFrom_(other);
    } else {
        moveFrom_(other);
    }
}

// Forced inline: the parser and every container move values in their inner loops. The
// payload has no address of its own to fix, so a move copies the bytes.
[[gnu::always_inline]] inline void JxJsonValue::moveFrom_(JxJsonValue& other) noexcept
{
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(JxJsonValue));
    other.integer_ = 0;
    other.shortSize_ = 0;
    other.type_ = Null;
}

} // namespace jx
