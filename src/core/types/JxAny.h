// JxAny.h: a value of any type together with its type name, and the conversions between
// the types the framework registers.
//   JxAny v(42);
//   JxString text = v.toString();              // "42" through the int -> JxString rule
//   int n = v.get<int>();                       // throws on another type
// A JxAny belongs to one thread at a time. The type and conversion registries are filled
// once per process (on the first JxAny) and only read afterwards; register further types
// or conversions before other threads use them.
#pragma once
#include "core/types/JxBadge.h"
#include "core/types/JxString.h"
#include "core/types/JxTypeName.h"

#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace jx {

class JxAny;
class JxObject;

namespace detail {

// What a JxAny does with the value it holds; one table per held type.
struct JxAnyOps {
    void (*destroy)(JxAny& any) noexcept;
    void (*copy)(JxAny& target, const JxAny& source);
    void (*move)(JxAny& target, JxAny& source) noexcept;
    void* (*data)(const JxAny& any) noexcept;
};

template <class T>
inline constexpr bool isInlineAnyType = std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int>
    || std::is_same_v<T, long long> || std::is_same_v<T, float> || std::is_same_v<T, double>
    || std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<unsigned char>>;

template <class T>
const JxAnyOps* anyOps() noexcept;

} // namespace detail

class JxAny {
public:
    JxAny();
    // An inline std::string copy of the text; text must not be null.
    JxAny(const char* text);
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, JxAny> && !std::is_array_v<T>>>
    JxAny(const T& value);

    JxAny(const JxAny& other);
    // Takes the value over; other is left empty.
    JxAny(JxAny&& other) noexcept;
    JxAny& operator=(const JxAny& other);
    JxAny& operator=(JxAny&& other) noexcept;
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, JxAny> && !std::is_array_v<T>>>
    JxAny& operator=(const T& value)
    {
        setValue(value);
        return *this;
    }
    ~JxAny();

    template <class T>
    void setValue(const T& value);
    void clear() noexcept;

    bool isEmpty() const noexcept { return typeName_.empty(); }
    // The held type's name (jx::detail::typeName); empty when empty.
    const std::string& typeName() const noexcept { return typeName_; }
    // Address of the held value; null when empty.
    void* data() const noexcept;

    // The held T. Throws std::runtime_error "Type mismatch in JxAny::get" for another type
    // (an empty JxAny included), "Null storage in JxAny::get" without storage.
    template <class T>
    T& get();
    template <class T>
    const T& get() const;

    bool toBool() const;
    int toInt(bool* ok = nullptr) const;
    double toDouble() const;
    JxString toString() const;

    // Direct conversions only; they never chain.
    bool canConvert(const std::string& typeName) const;
    template <class T>
    bool canConvert() const
    {
        return canConvert(std::string(detail::typeName<T>()));
    }
    // This value as the named type; an empty JxAny (logged) when no rule exists.
    // Exceptions of the rule itself pass.
    JxAny convert(const std::string& typeName) const;
    template <class T>
    JxAny convertTo() const
    {
        return convert(std::string(detail::typeName<T>()));
    }

    // A JxAny holding a copy of the value of the named type at the address; empty (and
    // logged) for a null address or an unregistered name.
    static JxAny fromVoidPtr(void* value, const JxString& typeName);
    static JxAny fromVoidPtr(const JxString& typeName, void* value) { return fromVoidPtr(value, typeName); }

    // Makes T constructible by name (fromVoidPtr).
    template <class T>
    static void registerType();
    template <class From, class To>
    static void registerConversion(std::function<To(const From&)> fn);
    template <class Enum>
    static void registerEnumConversions(std::function<JxString(const Enum&)> toText,
                                        std::function<Enum(const JxString&)> fromText);

    // For JxObject::property, which must see the built-in types before it reads a
    // property's value: runs their one-time registration.
    static void ensureBuiltinTypes_(JxBadge<JxObject>) { ensureBuiltinTypes_(); }

private:
    // Every constructor runs it first: the built-in types, registered once per process.
    static void ensureBuiltinTypes_();
    template <class T>
    friend const detail::JxAnyOps* detail::anyOps() noexcept;

    using Converter = std::function<JxAny(const JxAny&)>;
    using Factory = std::function<JxAny(void*)>;

    static bool registerBuiltinTypes_();
    static std::map<std::string, std::vector<std::string>, std::less<>>& conversionTargets_();
    static std::map<std::string, std::map<std::string, Converter, std::less<>>, std::less<>>& converterTable_();
    static std::map<std::string, Factory, std::less<>>& fromVoidPtrRegistry_();
    static void addConversion_(std::string from, std::string to, Converter converter);

    void copyFrom_(const JxAny& other);
    void moveFrom_(JxAny& other) noexcept;
    [[noreturn]] static void throwMismatch_();
    [[noreturn]] static void throwNullStorage_();

    void* word_() const noexcept { return *reinterpret_cast<void* const*>(storage_); }
    void setWord_(void* p) noexcept { *reinterpret_cast<void**>(storage_) = p; }

    alignas(std::string) unsigned char storage_[sizeof(std::string)] = {};
    std::string typeName_;
    const detail::JxAnyOps* ops_ = nullptr;
};

// Details

namespace detail {

template <class T>
const JxAnyOps* anyOps() noexcept
{
    if constexpr (isInlineAnyType<T>) {
        static constexpr JxAnyOps ops{
            [](JxAny& a) noexcept { std::launder(reinterpret_cast<T*>(a.storage_))->~T(); },
            [](JxAny& t, const JxAny& s) { ::new (static_cast<void*>(t.storage_)) T(*std::launder(reinterpret_cast<const T*>(s.storage_))); },
            [](JxAny& t, JxAny& s) noexcept {
                T* from = std::launder(reinterpret_cast<T*>(s.storage_));
                ::new (static_cast<void*>(t.storage_)) T(std::move(*from));
                from->~T();
            },
            [](const JxAny& a) noexcept -> void* { return const_cast<unsigned char*>(a.storage_); },
        };
        return &ops;
    } else {
        static constexpr JxAnyOps ops{
            [](JxAny& a) noexcept {
                delete static_cast<T*>(a.word_());
                a.setWord_(nullptr);
            },
            [](JxAny& t, const JxAny& s) { t.setWord_(new T(*static_cast<const T*>(s.word_()))); },
            [](JxAny& t, JxAny& s) noexcept {
                t.setWord_(s.word_());
                s.setWord_(nullptr);
            },
            [](const JxAny& a) noexcept -> void* { return a.word_(); },
        };
        return &ops;
    }
}

} // namespace detail

template <class T, class>
JxAny::JxAny(const T& value)
{
    ensureBuiltinTypes_();
    setValue(value);
}

template <class T>
void JxAny::setValue(const T& value)
{
    using U = std::remove_cv_t<T>;
    clear();
    if constexpr (std::is_same_v<U, char*>) {
        setValue(static_cast<const char*>(value));
        return;
    } else {
        if constexpr (detail::isInlineAnyType<U>)
            ::new (static_cast<void*>(storage_)) U(value);
        else
            setWord_(new U(value));
        ops_ = detail::anyOps<U>();
        try {
            typeName_ = detail::typeName<U>();
        } catch (...) {
            clear();
            throw;
        }
    }
}

template <class T>
T& JxAny::get()
{
    if (std::string_view(typeName_) != detail::typeName<T>())
        throwMismatch_();
    void* p = data();
    if (!p)
        throwNullStorage_();
    return *static_cast<T*>(p);
}

template <class T>
const T& JxAny::get() const
{
    return const_cast<JxAny*>(this)->get<T>();
}

template <class T>
void JxAny::registerType()
{
    fromVoidPtrRegistry_()[std::string(detail::typeName<T>())] = [](void* value) {
        JxAny any;
        any.setValue(*static_cast<const T*>(value));
        return any;
    };
}

template <class From, class To>
void JxAny::registerConversion(std::function<To(const From&)> fn)
{
    addConversion_(std::string(detail::typeName<From>()), std::string(detail::typeName<To>()),
                   [fn = std::move(fn)](const JxAny& source) {
                       JxAny result;
                       result.setValue<To>(fn(source.get<From>()));
                       return result;
                   });
}

template <class Enum>
void JxAny::registerEnumConversions(std::function<JxString(const Enum&)> toText,
                                    std::function<Enum(const JxString&)> fromText)
{
    registerConversion<Enum, JxString>(toText);
    registerConversion<JxString, Enum>(fromText);
    registerConversion<Enum, std::string>([toText](const Enum& e) { return std::string(toText(e)); });
    registerConversion<std::string, Enum>([fromText](const std::string& s) { return fromText(JxString(s)); });
}

} // namespace jx
