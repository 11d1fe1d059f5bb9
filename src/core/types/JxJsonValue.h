// JxJsonValue.h: one JSON value (null, bool, 64-bit integer, double, text, object, array).
//   JxJsonValue v(42);               // integer
//   JxString text = v.toJsonText();  // "42"
// A value belongs to one thread at a time. Copies are deep: objects and arrays are copied,
// except where a shared handle is asked for explicitly (JxJsonValue(shared_ptr), objectHandle).
#pragma once
#include "core/types/JxString.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace jx {

class JxAny;
class JxJsonArray;
class JxJsonObject;

class JxJsonValue {
public:
    enum Type : std::int32_t { Null = 0, Bool = 1, Integer = 2, Double = 3, String = 4, Object = 5, Array = 6 };

    JxJsonValue() noexcept : integer_(0) {}
    JxJsonValue(bool value) noexcept : type_(Bool), integer_(value ? 1 : 0) {}
    JxJsonValue(int value) noexcept : type_(Integer), integer_(value) {}
    JxJsonValue(long long value) noexcept : type_(Integer), integer_(value) {}
    JxJsonValue(double value) noexcept : type_(Double), double_(value) {}
    JxJsonValue(const char* text); // null gives the empty string
    JxJsonValue(const JxString& text) : type_(String), string_(text) {}
    JxJsonValue(JxString&& text) noexcept : type_(String), string_(std::move(text)) {}
    JxJsonValue(const JxJsonObject& object);
    JxJsonValue(JxJsonObject&& object);
    JxJsonValue(const JxJsonArray& array);
    JxJsonValue(JxJsonArray&& array);
    // Shares the container: nothing is copied, and both holders see each other's changes.
    explicit JxJsonValue(std::shared_ptr<JxJsonObject> object) noexcept;
    explicit JxJsonValue(std::shared_ptr<JxJsonArray> array) noexcept;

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
        if (type_ >= String)
            destroyPayload_();
    }

    Type type() const noexcept { return type_; }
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
    // The text held by a string value (empty for other kinds), without a copy.
    const JxString& stringRef() const noexcept { return type_ == String ? string_ : emptyString_(); }

    // The JSON text of a scalar; placeholders for containers.
    JxString toJsonText() const;

    // The shared container (no copy); empty unless the kind matches.
    std::shared_ptr<JxJsonObject> objectHandle() const noexcept { return type_ == Object ? object_ : nullptr; }
    std::shared_ptr<JxJsonArray> arrayHandle() const noexcept { return type_ == Array ? array_ : nullptr; }

    // A value from a variant. Throws std::runtime_error when a registered conversion to
    // JxJsonValue yields nothing.
    static JxJsonValue fromAny(const JxAny& any);

    // Structural equality (3 equals 3.0, objects by members, NaN equals nothing).
    bool equals(const JxJsonValue& other) const;
    // Textual equality: the compact texts are the same.
    bool operator==(const JxJsonValue& other) const;

private:
    friend class JxJsonDocument;
    // The kind and one payload: the scalars, the text and the two container handles
    // share storage, so a value is 40 bytes and a scalar or short text allocates
    // nothing. Only the member of the kind is alive.
    bool holdsContainer_() const noexcept { return (type_ == Object && object_) || (type_ == Array && array_); }
    void becomeObject_(); // kind object with a new empty object
    void moveFrom_(JxJsonValue& other) noexcept; // into a value without payload
    void moveAssign_(JxJsonValue& other) noexcept;
    void destroyPayload_() noexcept;
    void copyScalar_(const JxJsonValue& other); // other is not a container
    void copyContainers_(const JxJsonValue& source);
    void releaseContainers_() noexcept;
    static bool equalsShallow_(const JxJsonValue& a, const JxJsonValue& b) noexcept;
    static const JxString& emptyString_() noexcept;

    Type type_ = Null;
    union {
        long long integer_; // also a bool, as 0 or 1
        double double_;
        JxString string_;
        std::shared_ptr<JxJsonObject> object_;
        std::shared_ptr<JxJsonArray> array_;
    };
};

// Details

inline void JxJsonValue::moveAssign_(JxJsonValue& other) noexcept
{
    if (type_ >= String) {
        // Keep our payload alive until the move is done: other may live inside it.
        JxJsonValue old(std::move(*this));
        moveFrom_(other);
    } else {
        moveFrom_(other);
    }
}

// Forced inline: the parser and every container move values in their inner loops.
[[gnu::always_inline]] inline void JxJsonValue::moveFrom_(JxJsonValue& other) noexcept
{
    type_ = other.type_;
    switch (type_) {
    case String:
        new (&string_) JxString(std::move(other.string_));
        other.string_.~JxString();
        break;
    case Object:
        new (&object_) std::shared_ptr<JxJsonObject>(std::move(other.object_));
        other.object_.~shared_ptr();
        break;
    case Array:
        new (&array_) std::shared_ptr<JxJsonArray>(std::move(other.array_));
        other.array_.~shared_ptr();
        break;
    default: std::memcpy(&integer_, &other.integer_, sizeof integer_); break;
    }
    other.type_ = Null;
    other.integer_ = 0;
}

} // namespace jx
