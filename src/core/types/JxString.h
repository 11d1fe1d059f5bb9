// JxString.h: the framework's text value, a std::string of UTF-8 bytes with the
// operations the framework needs (int positions, trimming, splitting, placeholders,
// ASCII case folding, UTF-16 conversion, number formatting and parsing).
//   JxString name = JxString("worker %1").arg(JxString::number(3));   // "worker 3"
//   int port = JxString(" 8080 ").toInt(&ok);                         // 8080, ok true
// Any thread: a JxString is a plain value. Sizes and positions count bytes. Character
// classes and case mapping are ASCII only; bytes of 0x80 and above are never touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jx {

// How text comparisons treat ASCII letters. Any value other than Sensitive folds case.
enum class JxCaseSensitivity : int { Insensitive = 0, Sensitive = 1 };

struct JxStringTestAccess;
namespace ipc::detail {
class TableMapping;
template <std::uint32_t Capacity>
class RegistryTable;
template <std::uint32_t Capacity>
class SubscribersRegistryTable;
} // namespace ipc::detail

namespace detail {
// The key of JxString::formatUnsigned_ (the digits number gives an unsigned value): the
// IPC registry tables, whose names and messages are built from it, and the tests make
// one; everyone else calls number.
class DigitsKey {
    friend class jx::ipc::detail::TableMapping;
    template <std::uint32_t Capacity>
    friend class jx::ipc::detail::RegistryTable;
    template <std::uint32_t Capacity>
    friend class jx::ipc::detail::SubscribersRegistryTable;
    friend struct jx::JxStringTestAccess;
    DigitsKey() = default;
};
} // namespace detail

class JxString : public std::string {
public:
    JxString() = default;
    // A null text gives the empty text; length -1 reads up to the NUL; any other length
    // copies exactly that many bytes (NUL bytes included).
    JxString(const char* text, int length = -1);
    JxString(const std::string& text) : std::string(text) {}
    JxString(std::string&& text) noexcept : std::string(std::move(text)) {}
    explicit JxString(std::string_view text) : std::string(text) {}
    JxString(std::size_t count, char ch) : std::string(count, ch) {}
    template <class It>
    JxString(It first, It last) : std::string(first, last) {}

    using std::string::append;
    using std::string::replace;

    // Appends in place; a null pointer appends nothing.
    JxString& append(const char* text);

    // Substrings: out-of-range positions clamp or give the empty text, never throw.
    JxString mid(int pos, int len = -1) const;
    JxString left(int n) const;
    // -1 when from >= size or ch does not occur at or after from.
    int indexOf(char ch, std::size_t from = 0) const;

    // False for a null needle; an empty needle is always found.
    bool contains(const char* needle,
                  JxCaseSensitivity cs = JxCaseSensitivity::Sensitive) const;
    // Uses the needle's bytes up to its first NUL.
    bool contains(const JxString& needle,
                  JxCaseSensitivity cs = JxCaseSensitivity::Sensitive) const;
    bool contains(char ch) const { return find(ch) != npos; }
    // An empty prefix or suffix matches; a longer one never does.
    bool startsWith(std::string_view prefix,
                    JxCaseSensitivity cs = JxCaseSensitivity::Sensitive) const;
    bool endsWith(std::string_view suffix,
                  JxCaseSensitivity cs = JxCaseSensitivity::Sensitive) const;

    // Copy without leading/trailing blank, tab, line feed and carriage return.
    JxString trimmed() const;
    // In place: strips all six C white-space bytes (also vertical tab and form feed).
    JxString& trim();
    JxString toLower() const;
    // Replaces every occurrence left to right, never rescanning inserted text; an empty
    // `before` changes nothing.
    JxString& replace(const JxString& before, const JxString& after);
    // Removes the last n bytes: n <= 0 keeps the text, n >= size empties it.
    JxString& removeLast(int n);

    // Empty pieces between separators and before a leading one stay; a trailing
    // separator adds none; the empty text gives no piece.
    std::vector<JxString> split(char separator) const;
    // A null or empty separator gives the empty list. A NUL byte ends a piece.
    std::vector<JxString> split(const char* separator) const;
    // Replaces the leftmost "%<digits>" token, and every other copy of it, by value.
    JxString arg(const JxString& value) const;

    // UTF-16 forms (char16_t here: wchar_t is 32 bits on this platform). Conversions are
    // lenient: malformed input becomes U+FFFD.
    // Throws std::runtime_error "Failed to convert string to wstring" when a non-empty
    // text converts to nothing.
    std::u16string toStdWString() const;
    // The whole input, embedded NULs included; empty input gives the empty text.
    static JxString fromStdWString(const std::u16string& text);
    // Up to the terminating NUL; null gives the empty text.
    static JxString fromWideCString(const char16_t* text);
    // The string's text up to its first NUL.
    static JxString fromWideCString(const std::u16string& text);

    // Number to text. Bases outside 2..36 mean 10; digits are lower case, no prefix.
    static JxString number(int value, int base = 10);
    static JxString number(unsigned value, int base = 10);
    static JxString number(long value, int base = 10);
    static JxString number(unsigned long value, int base = 10);
    static JxString number(long long value, int base = 10);
    static JxString number(unsigned long long value, int base = 10);
    // format 'f' fixed, 'e' scientific, anything else general; 'E' and 'G' write upper
    // case. A negative precision means 6. Never depends on the C locale.
    static JxString number(double value, char format = 'g', int precision = 6);

    // Text to number. Never throw: a text that is not wholly a number gives 0, sets
    // *ok (when given) to false and logs an error under "jx.core.types.jxstring".
    // Accepted: surrounding blanks, '_' digit separators, a sign, "0x" hexadecimal,
    // "0b" binary, leading-0 octal, decimal.
    int toInt(bool* ok = nullptr) const;
    // The quiet form: with ok given, a failure is not logged.
    long long toLongLong(bool* ok = nullptr) const;
    // Decimal and hexadecimal floating forms, "inf", "nan", and the integer forms.
    // toFloat gives infinity for values beyond float's range, without failure.
    float toFloat(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;

    // AES-256-ECB of the text under a key text, in base64 (JxCrypto). Never throw: a
    // failure is logged under "jx.core.types.jxstring" and gives the empty text.
    JxString encryptAES(const JxString& key) const;
    JxString decryptAES(const JxString& key) const;

    // Digits of value in base (outside 2..36 means 10), most significant first.
    static JxString formatUnsigned_(detail::DigitsKey, unsigned long long value, int base);

private:
    // The integer grammar on an already trimmed, separator-free text; out is written
    // only on success.
    static bool parseInteger_(std::string_view text, long long* out);
    static bool parseTrimmedInteger_(std::string_view text, long long* out);
    bool parseFloatingPoint_(double* out) const;
    static std::string stripDigitSeparators_(std::string_view text);
    static void logFailure_(const char* function, const char* message, const std::string& text);
};

JxString operator+(const JxString& left, const JxString& right);
JxString operator+(JxString&& left, const JxString& right);
// A null pointer appends nothing.
JxString operator+(const JxString& left, const char* right);
JxString operator+(JxString&& left, const char* right);
JxString operator+(const char* left, const JxString& right);
JxString operator+(const JxString& left, char right);

} // namespace jx

namespace jx::detail {

// The parts in order with separator between neighbours; an empty list gives "".
JxString joinStrings(const std::vector<JxString>& parts, const JxString& separator);
// UTF-16 of the text up to its first NUL byte, so the result holds no NUL.
std::u16string toWideStringWithoutNuls(const JxString& text);
// size bytes at text, either UTF-8 or UTF-16: a non-NUL first byte followed by a NUL
// byte is read as UTF-16 up to a NUL unit, anything else as UTF-8 up to a NUL byte; no
// byte past size is read (a lone last byte of UTF-16 is dropped). Null gives "".
std::u16string toWideStringFromEither(const char* text, std::size_t size);
// The class name of a demangled type name; null gives "". Demangled names carry no
// "class " keyword, and templates contain blanks, so the name is kept whole.
JxString classNameFromTypeName(const char* typeName);
// A style-sheet type name with a leading 'Q' turned into "Jx" ("QLabel" -> "JxLabel");
// any other name unchanged.
JxString styleTypeFromAlias(const JxString& name);

} // namespace jx::detail

template <>
struct std::hash<jx::JxString> {
    std::size_t operator()(const jx::JxString& s) const noexcept
    {
        return std::hash<std::string_view>{}(s);
    }
};
