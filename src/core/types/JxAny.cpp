/*
 * Keeps a value of a type-erased kind alive, copies and moves it, and reads it as another type.
 * The operations table tells how to treat the storage and is null while nothing is held; the type
 * name decides how the value may be read, so both are set and dropped together. The scalar readers
 * compare the held name with the types they know and turn to a registered rule last. Rules and
 * by-name factories sit in process-wide maps that have no lock.
 */
#include "core/types/JxAny.h"

#include "core/types/JxTypesLog.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace jx {

namespace {

constexpr const char* kAnyLog = "jx.core.types.jxany";

bool isType(const std::string& name, std::string_view wanted) noexcept
{
    return std::string_view(name) == wanted;
}

// Types are matched by name, so an empty JxAny, whose name is empty, matches none of the types
// asked for here.
template <class T>
bool holds(const std::string& name) noexcept
{
    return std::string_view(name) == detail::typeName<T>();
}

// White space and case do not count: " Yes " becomes "yes" and reads as true, while "2" or an
// empty text reads as false.
bool readsAsTrue(const std::string& text)
{
    const JxString t = JxString(text).trimmed().toLower();
    return t == "true" || t == "1" || t == "yes" || t == "on";
}

} // namespace

JxAny::JxAny()
{
    ensureBuiltinTypes_();
}

JxAny::JxAny(const char* text)
{
    ensureBuiltinTypes_();
    setValue(std::string(text));
}

// Needs no registration call: a chain of copies starts at a JxAny made by a constructor that ran
// it. The member initialisers have already set ops_ to null, so the clear() in copyFrom_ finds
// nothing to destroy.
JxAny::JxAny(const JxAny& other)
{
    copyFrom_(other);
}

JxAny::JxAny(JxAny&& other) noexcept
{
    moveFrom_(other);
}

JxAny& JxAny::operator=(const JxAny& other)
{
    if (this != &other) {
        // The copy is made before the old value goes, so if copying throws, this object still
        // holds what it held.
        JxAny copy(other); // other may be reachable from the value we are about to drop
        clear();
        moveFrom_(copy);
    }
    return *this;
}

JxAny& JxAny::operator=(JxAny&& other) noexcept
{
    if (this != &other) {
        clear();
        moveFrom_(other);
    }
    return *this;
}

JxAny::~JxAny()
{
    clear();
}

// Leaves the object reusable: with ops_ null, a second clear() or the destructor destroys nothing.
void JxAny::clear() noexcept
{
    if (ops_)
        ops_->destroy(*this);
    ops_ = nullptr;
    setWord_(nullptr);
    typeName_.clear();
}

void JxAny::copyFrom_(const JxAny& other)
{
    clear();
    if (!other.ops_)
        return;
    // ops_ is set after the copy succeeds. If the copy throws, ops_ is still null and nobody
    // destroys a value that was never built.
    other.ops_->copy(*this, other);
    ops_ = other.ops_;
    try {
        // Assigning the name may allocate and throw. The new value is then dropped again, so a
        // value never stays behind without its name.
        typeName_ = other.typeName_;
    } catch (...) {
        clear();
        throw;
    }
}

// The target must be empty, since its storage is overwritten without destroying anything; the
// assignment operators call clear() first for that reason.
void JxAny::moveFrom_(JxAny& other) noexcept
{
    if (!other.ops_)
        return;
    other.ops_->move(*this, other);
    ops_ = other.ops_;
    typeName_ = std::move(other.typeName_);
    // The table's move has already ended the source's value or handed its pointer over. Without
    // this reset the destructor of other would act on it a second time.
    other.ops_ = nullptr;
    other.setWord_(nullptr);
    other.typeName_.clear();
}

void* JxAny::data() const noexcept
{
    return ops_ ? ops_->data(*this) : nullptr;
}

void JxAny::throwMismatch_()
{
    throw std::runtime_error("Type mismatch in JxAny::get");
}

void JxAny::throwNullStorage_()
{
    throw std::runtime_error("Null storage in JxAny::get");
}

bool JxAny::toBool() const
{
    if (holds<bool>(typeName_))
        return get<bool>();
    if (holds<int>(typeName_))
        return get<int>() != 0;
    if (holds<long long>(typeName_))
        return get<long long>() != 0;
    if (holds<unsigned int>(typeName_))
        return get<unsigned int>() != 0;
    // Values within epsilon of zero count as zero: 1e-17 reads as false, 0.001 as true. NaN fails
    // the comparison and reads as false too.
    if (holds<double>(typeName_))
        return std::fabs(get<double>()) > std::numeric_limits<double>::epsilon();
    if (holds<float>(typeName_))
        return std::fabs(get<float>()) > std::numeric_limits<float>::epsilon();
    if (holds<JxString>(typeName_))
        return readsAsTrue(get<JxString>());
    if (holds<std::string>(typeName_))
        return readsAsTrue(get<std::string>());
    // Reached by types without a branch above. The rule lookup comes first, so a type with no rule
    // gives false and convert() logs nothing.
    if (!isEmpty() && canConvert<bool>())
        return convertTo<bool>().get<bool>();
    return false;
}

int JxAny::toInt(bool* ok) const
{
    // Reports success if the caller asked for it and replaces any value marked bad by 0.
    auto result = [ok](int value, bool good) {
        if (ok)
            *ok = good;
        return good ? value : 0;
    };
    if (holds<int>(typeName_))
        return result(get<int>(), true);
    if (holds<long long>(typeName_)) {
        const long long v = get<long long>();
        // The narrowed value is dropped when the range test fails: 4294967297 narrows to 1, yet
        // the caller gets 0 with ok false.
        return result(static_cast<int>(v), v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max());
    }
    if (holds<unsigned int>(typeName_)) {
        const unsigned int v = get<unsigned int>();
        return result(static_cast<int>(v), v <= 2147483647u);
    }
    if (holds<bool>(typeName_))
        return result(get<bool>() ? 1 : 0, true);
    if (holds<float>(typeName_) || holds<double>(typeName_)) {
        const double v = holds<float>(typeName_) ? static_cast<double>(get<float>()) : get<double>();
        // Tested before the cast, because casting NaN or an out-of-range double to int is
        // undefined. The fraction is cut off: 2.9 gives 2 and -2.9 gives -2, both with ok true.
        const bool inRange = std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0;
        return result(inRange ? static_cast<int>(v) : 0, inRange);
    }
    if (holds<JxString>(typeName_))
        return get<JxString>().toInt(ok);
    if (holds<std::string>(typeName_))
        return JxString(get<std::string>()).toInt(ok);
    // For other types ok says that a rule exists; a rule returns a plain int and cannot report a
    // failed reading through it.
    if (!isEmpty() && canConvert<int>()) {
        if (ok)
            *ok = true;
        return convertTo<int>().get<int>();
    }
    return result(0, false);
}

double JxAny::toDouble() const
{
    if (isEmpty())
        return 0.0;
    if (holds<double>(typeName_))
        return get<double>();
    if (holds<float>(typeName_))
        return get<float>();
    if (holds<int>(typeName_))
        return get<int>();
    if (holds<long long>(typeName_))
        return static_cast<double>(get<long long>());
    if (holds<unsigned int>(typeName_))
        return get<unsigned int>();
    if (holds<bool>(typeName_))
        return get<bool>() ? 1.0 : 0.0;
    if (holds<JxString>(typeName_)) {
        bool ok = false;
        const double v = get<JxString>().toDouble(&ok);
        // A text that does not parse goes on to the registered JxString to double rule below.
        if (ok)
            return v;
    } else if (holds<std::string>(typeName_)) {
        // The leading number of the text after white space; the rest is ignored.
        const std::string& text = get<std::string>();
        size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
            ++i;
        // std::from_chars refuses a leading plus, so it is skipped: "  +3.5kg" starts at the 3 and
        // gives 3.5. In "+-5" the plus stays, which makes the parse fail instead of giving -5.
        if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-')
            ++i;
        double v = 0;
        auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
        // Text without a number, or with one beyond double's range such as "1e999", falls through;
        // with no rule from std::string to double the result is 0.0.
        if (r.ec == std::errc())
            return v;
    }
    if (canConvert<double>())
        return convertTo<double>().get<double>();
    return 0.0;
}

JxString JxAny::toString() const
{
    if (holds<JxString>(typeName_))
        return get<JxString>();
    if (!isEmpty() && canConvert<JxString>())
        return convertTo<JxString>().get<JxString>();
    return JxString();
}

bool JxAny::canConvert(const std::string& typeName) const
{
    if (typeName == typeName_)
        return true;
    // addConversion_ fills this list together with the converter table, so a target found here
    // also has an entry for convert() to call.
    const auto& targets = conversionTargets_();
    auto it = targets.find(typeName_);
    if (it == targets.end())
        return false;
    for (const std::string& target : it->second)
        if (target == typeName)
            return true;
    return false;
}

JxAny JxAny::convert(const std::string& typeName) const
{
    // Asking for the held type needs no rule and returns a copy.
    if (typeName == typeName_)
        return *this;
    const auto& table = converterTable_();
    auto from = table.find(typeName_);
    if (from != table.end()) {
        auto to = from->second.find(typeName);
        if (to != from->second.end())
            return to->second(*this);
    }
    // Asked first so that the message is not put together when nobody will read it.
    if (detail::typesErrorEnabled(kAnyLog))
        detail::logTypesError(kAnyLog, "JxAny::convert",
                              "No conversion rule registered from " + typeName_ + " to " + typeName);
    return JxAny();
}

JxAny JxAny::fromVoidPtr(void* value, const JxString& typeName)
{
    ensureBuiltinTypes_();
    if (!value || typeName.empty()) {
        if (detail::typesErrorEnabled(kAnyLog))
            detail::logTypesError(kAnyLog, "JxAny::fromVoidPtr",
                                  "Error: Null pointer or empty type name provided to fromVoidPtr.");
        return JxAny();
    }
    JxAny any;
    // The address must point to a live object of exactly the named type; just the name can be
    // checked. These names are tested before the registry, so a factory registered for one of them
    // is not used here.
    if (isType(typeName, detail::typeName<bool>()))
        any.setValue(*static_cast<const bool*>(value));
    else if (isType(typeName, detail::typeName<int>()))
        any.setValue(*static_cast<const int*>(value));
    else if (isType(typeName, detail::typeName<long long>()))
        any.setValue(*static_cast<const long long*>(value));
    else if (isType(typeName, detail::typeName<float>()))
        any.setValue(*static_cast<const float*>(value));
    else if (isType(typeName, detail::typeName<double>()))
        any.setValue(*static_cast<const double*>(value));
    else if (isType(typeName, detail::typeName<unsigned int>()))
        any.setValue(*static_cast<const unsigned int*>(value));
    else if (isType(typeName, detail::typeName<std::string>()))
        any.setValue(*static_cast<const std::string*>(value));
    else if (isType(typeName, detail::typeName<std::vector<unsigned char>>()))
        any.setValue(*static_cast<const std::vector<unsigned char>*>(value));
    else {
        const auto& registry = fromVoidPtrRegistry_();
        // std::less<> lets the map compare its keys with a string_view, so no key string is built.
        auto it = registry.find(std::string_view(typeName));
        if (it != registry.end())
            return it->second(value);
        if (detail::typesErrorEnabled(kAnyLog)) {
            detail::logTypesError(kAnyLog, "JxAny::fromVoidPtr",
                                  "Error: Type '" + typeName + "' not found in dynamic type map.");
            detail::logTypesError(kAnyLog, "JxAny::fromVoidPtr", "Available types in the map:");
            for (const auto& entry : registry)
                detail::logTypesError(kAnyLog, "JxAny::fromVoidPtr", "  - " + entry.first);
        }
    }
    return any;
}

// A static inside the function is built on first use, so registration also works from another
// source file's static initialisers. The two maps below follow the same pattern.
std::map<std::string, std::vector<std::string>, std::less<>>& JxAny::conversionTargets_()
{
    static std::map<std::string, std::vector<std::string>, std::less<>> targets;
    return targets;
}

std::map<std::string, std::map<std::string, JxAny::Converter, std::less<>>, std::less<>>& JxAny::converterTable_()
{
    static std::map<std::string, std::map<std::string, Converter, std::less<>>, std::less<>> table;
    return table;
}

std::map<std::string, JxAny::Factory, std::less<>>& JxAny::fromVoidPtrRegistry_()
{
    static std::map<std::string, Factory, std::less<>> registry;
    return registry;
}

void JxAny::addConversion_(std::string from, std::string to, Converter converter)
{
    // Must precede the next statement, which moves both strings away. Registering a pair again
    // replaces its converter and lists the target twice, which does not change what canConvert
    // answers.
    conversionTargets_()[from].push_back(to);
    converterTable_()[std::move(from)][std::move(to)] = std::move(converter);
}

void JxAny::ensureBuiltinTypes_()
{
    // The language runs this initialiser once, and other threads arriving meanwhile wait for it to
    // finish.
    static const bool registered = registerBuiltinTypes_();
    (void)registered;
}

} // namespace jx
