// The types and conversions every program's JxAny knows, registered once per process.
#include "core/types/JxAny.h"

#include "core/types/JxJsonDocument.h"
#include "core/types/JxWidgetEnums.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace jx {

namespace {

// printf's %.<precision>g in the classic locale.
JxString generalText(double value, int precision)
{
    // Room for the 15 digits asked for at most here, with sign, point and exponent. The error code
    // is not looked at, so a much larger precision needs a larger buffer.
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    return JxString(std::string(buffer, r.ptr));
}

template <class T>
JxJsonValue integerJson(T value)
{
    // Narrower types and signed ones fit long long, so the test is compiled for 64-bit unsigned
    // types alone. Where unsigned long has 32 bits it takes the plain path.
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(long long)) {
        // 18446744073709551615 would turn into -1 as a long long; as a double it becomes
        // 18446744073709551616.
        if (value > static_cast<T>(std::numeric_limits<long long>::max()))
            return JxJsonValue(static_cast<double>(value));
    }
    return JxJsonValue(static_cast<long long>(value));
}

// The value of a variant holding one of the integer types Ts: every integer type is a
// number. An unsigned value beyond the 64-bit signed range becomes the nearest double,
// as a reader takes its digits.
template <class... Ts>
bool integerValue(const JxAny& any, std::string_view name, JxJsonValue& out)
{
    // The fold stops at the first type whose name matches, after the comma expression has stored
    // the number. With no match it gives false and leaves out untouched.
    return ((name == detail::typeName<Ts>() ? (out = integerJson(any.get<Ts>()), true) : false) || ...);
}

} // namespace

// Runs inside the initialiser of the static in ensureBuiltinTypes_, so nothing here may construct
// a JxAny: its constructor would enter that same initialiser again. Storing the lambdas is fine,
// as they make their JxAny when called later.
bool JxAny::registerBuiltinTypes_()
{
    registerType<JxString>();
    registerType<JxJsonValue>();
    registerType<JxJsonObject>();
    registerType<JxJsonArray>();
    registerType<JxJsonDocument>();
    registerType<std::vector<std::string>>();
    registerType<JxFlagSet<DrawTextFormat>>();
    registerType<JxFlagSet<WindowFlag>>();
    registerType<JxFlagSet<EntryType>>();
    registerType<CursorType>();
    registerType<FocusPolicyEnum>();
    registerType<EchoModeEnum>();

    // Each call adds four rules: the enum to and from JxString, and to and from std::string.
    registerEnumConversions<CursorType>(cursorTypeToString, cursorTypeFromString);
    registerEnumConversions<FocusPolicyEnum>(focusPolicyToString, focusPolicyFromString);
    registerEnumConversions<EchoModeEnum>(echoModeToString, echoModeFromString);

    // Serves a pointer stored through setValue, which keeps the pointer and not the characters;
    // the text must still exist when the rule runs. A JxAny constructed from a literal holds a
    // std::string instead.
    registerConversion<const char*, JxString>([](const char* const& text) { return JxString(text); });
    registerConversion<std::string, JxString>([](const std::string& text) { return JxString(text); });
    registerConversion<JxString, std::string>([](const JxString& text) { return std::string(text); });
    registerConversion<JxString, const char*>([](const JxString& text) {
        // Valid until the next such conversion on this thread.
        thread_local std::string buffer;
        buffer.assign(text);
        // The resulting JxAny stores this bare pointer, so the characters have to outlive the
        // call.
        return buffer.c_str();
    });
    registerConversion<JxString, std::vector<unsigned char>>(
        [](const JxString& text) { return std::vector<unsigned char>(text.begin(), text.end()); });
    registerConversion<JxString, int>([](const JxString& text) { return text.toInt(); });
    registerConversion<int, JxString>([](const int& value) { return JxString::number(value, 10); });
    registerConversion<JxString, long long>([](const JxString& text) { return text.toLongLong(); });
    registerConversion<long long, JxString>([](const long long& value) { return JxString::number(value, 10); });
    registerConversion<int, long long>([](const int& value) { return static_cast<long long>(value); });
    // Out-of-range values become 0 instead of being cut to their low bits: 4294967297 gives 0, not
    // 1. Unlike toInt, the rule has no flag to tell that from a real 0.
    registerConversion<long long, int>([](const long long& value) {
        return value >= -2147483648LL && value <= 2147483647LL ? static_cast<int>(value) : 0;
    });
    registerConversion<JxString, float>([](const JxString& text) { return text.toFloat(); });
    // Ten digits of the widened value are enough to tell any two floats apart, but show its
    // rounding: 0.1f becomes "0.1000000015".
    registerConversion<float, JxString>([](const float& value) { return generalText(value, 10); });
    // Read at double precision: a float reading would lose digits of every double.
    registerConversion<JxString, double>([](const JxString& text) { return text.toDouble(); });
    // Fifteen digits hide binary rounding, so 0.1 + 0.2 gives "0.3"; reading that text back may
    // therefore yield a neighbouring double.
    registerConversion<double, JxString>([](const double& value) { return generalText(value, 15); });
    // Accepts the word the reverse rule writes. "1" and "on" give false here, although
    // JxAny::toBool reads both as true.
    registerConversion<JxString, bool>([](const JxString& text) { return text == "true"; });
    registerConversion<bool, JxString>([](const bool& value) { return JxString(value ? "true" : "false"); });
    registerConversion<JxString, std::vector<std::string>>([](const JxString& text) {
        std::vector<std::string> out;
        for (const JxString& piece : text.split(','))
            out.push_back(piece.trimmed());
        return out;
    });
    // Items are joined without quoting, so a comma inside one acts as a separator when read back:
    // {"a,b", "c"} becomes "a,b,c", which splits into three.
    registerConversion<std::vector<std::string>, JxString>([](const std::vector<std::string>& list) {
        JxString out;
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            out += list[i];
        }
        return out;
    });
    // The value carries no result; it lets the caller run this as a static's initialiser.
    return true;
}

// The order matters: types with a JSON form of their own come before the text rules. int, bool and
// double also have a rule to JxString, so asking that first would turn 42 into the text "42".
JxJsonValue JxJsonValue::fromAny(const JxAny& any)
{
    const std::string_view name = any.typeName();
    if (name.empty())
        return JxJsonValue();
    if (name == detail::typeName<bool>())
        return JxJsonValue(any.toBool());
    // Character types count as integers here, so a char 'A' becomes 65 where ASCII is used.
    if (JxJsonValue number; integerValue<int, unsigned int, long long, unsigned long long, long, unsigned long, short,
                                          unsigned short, signed char, unsigned char, char>(any, name, number))
        return number;
    if (name == detail::typeName<double>() || name == detail::typeName<float>())
        return JxJsonValue(any.toDouble());
    if (name == detail::typeName<JxString>())
        return JxJsonValue(any.get<JxString>());
    if (name == detail::typeName<std::string>())
        return JxJsonValue(JxString(any.get<std::string>()));
    if (name == detail::typeName<JxJsonObject>())
        return JxJsonValue(any.get<JxJsonObject>());
    if (name == detail::typeName<JxJsonArray>())
        return JxJsonValue(any.get<JxJsonArray>());
    // Also takes a held JxJsonValue, since canConvert accepts the type itself and convertTo then
    // returns a copy.
    if (any.canConvert<JxJsonValue>())
        return any.convertTo<JxJsonValue>().get<JxJsonValue>();
    // The built-in enums end up here as their text, and a list of strings becomes one comma-joined
    // string, not an array.
    if (any.canConvert<JxString>())
        return JxJsonValue(any.convertTo<JxString>().get<JxString>());
    if (any.canConvert<std::string>())
        return JxJsonValue(JxString(any.convertTo<std::string>().get<std::string>()));
    return JxJsonValue();
}

} // namespace jx
