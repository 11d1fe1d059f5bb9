// JxJsonValue.h: one JSON value (null, bool, 64-bit integer, double, text, object, array).
//   JxJsonValue v(42);               // integer
//   JxString text = v.toJsonText();  // "42"
// A value belongs to one thread at a time. Copies are deep: objects and arrays are copied,
// except where a shared handle is asked for explicitly (JxJsonValue(shared_ptr), objectHandle).
#pragma once
#include "core/types/JxString.h"

#include <cstdint>
#include <memory>

namespace jx {

class JxAny;
class JxJsonArray;
class JxJsonObject;

class JxJsonValue {
public:
    enum Type : std::int32_t { Null = 0, Bool = 1, Integer = 2, Double = 3, String = 4, Object = 5, Array = 6 };

    JxJsonValue() noexcept = default;
    JxJsonValue(bool value) noexcept : type_(Bool), bool_(value) {}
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
    JxJsonValue(JxJsonValue&& other) noexcept;
    JxJsonValue& operator=(const JxJsonValue& other);
    JxJsonValue& operator=(JxJsonValue&& other) noexcept;
    ~JxJsonValue();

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
    const JxString& stringRef() const noexcept { return string_; }

    // The JSON text of a scalar; placeholders for containers.
    JxString toJsonText() const;

    std::shared_ptr<JxJsonObject> objectHandle() const noexcept { return object_; }
    std::shared_ptr<JxJsonArray> arrayHandle() const noexcept { return array_; }

    // A value from a variant. Throws std::runtime_error when a registered conversion to
    // JxJsonValue yields nothing.
    static JxJsonValue fromAny(const JxAny& any);

    // Structural equality (3 equals 3.0, objects by members, NaN equals nothing).
    bool equals(const JxJsonValue& other) const;
    // Textual equality: the compact texts are the same.
    bool operator==(const JxJsonValue& other) const;

private:
    friend class JxJsonDocument;
    void becomeObject_(); // kind object with a new empty object; other fields stay
    void copyScalars_(const JxJsonValue& other);
    void releaseContainers_() noexcept;
    void copyContainers_(const JxJsonValue& source);
    static bool equalsShallow_(const JxJsonValue& a, const JxJsonValue& b) noexcept;

    Type type_ = Null;
    bool bool_ = false;
    long long integer_ = 0;
    double double_ = 0.0;
    JxString string_;
    std::shared_ptr<JxJsonObject> object_;
    std::shared_ptr<JxJsonArray> array_;
};

} // namespace jx
