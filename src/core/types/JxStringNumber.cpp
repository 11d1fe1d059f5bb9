// Number formatting and parsing of JxString. Everything here is locale-free: digits go
// through std::to_chars / std::from_chars and the grammar around them is hand-written.
#include "core/types/JxString.h"

#include "core/types/JxAscii.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace jx {
namespace {

using detail::isAsciiHexDigit;

constexpr bool isSign(char c) { return c == '+' || c == '-'; }
constexpr int validBase(int base) { return (base < 2 || base > 36) ? 10 : base; }

template <class T>
JxString formatInteger(T value, int base)
{
    // 64 binary digits and a sign.
    std::array<char, 66> buf;
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, validBase(base));
    return JxString(buf.data(), r.ptr);
}

constexpr unsigned long long kMaxPositive = static_cast<unsigned long long>(LLONG_MAX);
constexpr unsigned long long kMaxNegative = kMaxPositive + 1;

// Applies the sign to a magnitude; false when the result leaves the 64-bit range.
bool signedFromMagnitude(unsigned long long magnitude, bool negative, long long* out)
{
    if (magnitude > (negative ? kMaxNegative : kMaxPositive)) return false;
    if (negative)
        *out = magnitude == kMaxNegative ? LLONG_MIN : -static_cast<long long>(magnitude);
    else
        *out = static_cast<long long>(magnitude);
    return true;
}

// The C reader reports a subnormal result as a range error, and such texts fail; from_chars
// returns them as values, so they are refused here.
bool isSubnormal(double v) { return v != 0 && std::fabs(v) < DBL_MIN; }

// The C library's floating syntax (sign, decimal or "0x" hexadecimal, inf, nan),
// required to take the whole text. Out-of-range values (overflow, underflow, subnormal)
// fail. The caller has trimmed the blanks; no other white space is skipped, so that
// both ends of a number accept the same set.
bool readFloating(std::string_view t, double* out)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && isSign(t[i])) negative = t[i++] == '-';
    // from_chars takes a '-' of its own; a second sign is never part of the number.
    if (i >= t.size() || isSign(t[i])) return false;
    const char* first = t.data() + i;
    const char* last = t.data() + t.size();
    double value = 0;
    std::from_chars_result r;
    if (last - first >= 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        // "0x" must be followed by hexadecimal digits (or a point and digits); from_chars
        // would otherwise read "inf" or a sign here.
        if (first == last || !(isAsciiHexDigit(*first) || *first == '.')) return false;
        r = std::from_chars(first, last, value, std::chars_format::hex);
    } else {
        r = std::from_chars(first, last, value, std::chars_format::general);
    }
    if (r.ec != std::errc{} || r.ptr != last || isSubnormal(value)) return false;
    *out = negative ? -value : value;
    return true;
}

// Bytes that steer the floating grammar, looked up in one pass over the text.
constexpr unsigned char kSeparatorMark = 1;
constexpr unsigned char kFloatingMark = 2;
constexpr std::array<unsigned char, 256> kFloatMarks = [] {
    std::array<unsigned char, 256> t{};
    t['_'] = kSeparatorMark;
    t['.'] = t['e'] = t['E'] = kFloatingMark;
    return t;
}();

// The common form "-123" (no blanks, separators or prefixes, at most 18 digits, so it
// cannot overflow) read in one pass; anything else goes through the full grammar.
bool readPlainDecimal(std::string_view t, long long* out)
{
    const std::size_t n = t.size();
    if (n == 0 || n > 19) return false;
    const std::size_t s = t[0] == '-' ? 1 : 0;
    const std::size_t digits = n - s;
    if (digits == 0 || digits > 18 || (t[s] == '0' && digits > 1)) return false;
    long long v = 0;
    for (std::size_t i = s; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(t[i]) - unsigned{'0'};
        if (d > 9) return false;
        v = v * 10 + static_cast<long long>(d);
    }
    *out = s ? -v : v;
    return true;
}

} // namespace

JxString JxString::formatUnsigned_(detail::DigitsKey, unsigned long long value, int base)
{
    return formatInteger(value, base);
}

JxString JxString::number(int value, int base) { return formatInteger(value, base); }
JxString JxString::number(unsigned value, int base) { return formatInteger(value, base); }
JxString JxString::number(long value, int base) { return formatInteger(value, base); }
JxString JxString::number(unsigned long value, int base) { return formatInteger(value, base); }
JxString JxString::number(long long value, int base) { return formatInteger(value, base); }
JxString JxString::number(unsigned long long value, int base)
{
    return formatInteger(value, base);
}

JxString JxString::number(double value, char format, int precision)
{
    if (precision < 0) precision = 6;
    const char lower = detail::asciiLower(format);
    const std::chars_format fmt = lower == 'f'   ? std::chars_format::fixed
                                  : lower == 'e' ? std::chars_format::scientific
                                                 : std::chars_format::general;
    std::array<char, 128> small;
    JxString out;
    auto r = std::to_chars(small.data(), small.data() + small.size(), value, fmt, precision);
    if (r.ec == std::errc{}) {
        out.assign(small.data(), r.ptr);
    } else {
        // Fixed notation of a large value, or a large precision: size the buffer for it.
        std::string big(static_cast<std::size_t>(precision) + 400, '\0');
        r = std::to_chars(big.data(), big.data() + big.size(), value, fmt, precision);
        big.resize(static_cast<std::size_t>(r.ptr - big.data()));
        out = std::move(big);
    }
    if (format == 'E' || format == 'G')
        for (char& c : out) c = detail::asciiUpper(c);
    return out;
}

std::string JxString::stripDigitSeparators_(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '_') out.push_back(c);
    return out;
}

bool JxString::parseInteger_(std::string_view t, long long* out)
{
    if (t.empty()) return false;
    const std::size_t s = isSign(t[0]) ? 1 : 0;
    if (s == t.size()) return false;
    const bool negative = s == 1 && t[0] == '-';

    if (t.size() >= s + 2 && t[s] == '0' && (t[s + 1] == 'b' || t[s + 1] == 'B')) {
        const std::string_view digits = t.substr(s + 2);
        if (digits.empty()) return false;
        const unsigned long long limit = negative ? kMaxNegative : kMaxPositive;
        unsigned long long v = 0;
        for (char c : digits) {
            if (c != '0' && c != '1') return false;
            if (v > (limit - static_cast<unsigned>(c - '0')) / 2) return false;
            v = v * 2 + static_cast<unsigned>(c - '0');
        }
        return signedFromMagnitude(v, negative, out);
    }

    // The C library's base-0 integer syntax: sign, then "0x" hexadecimal, leading-0
    // octal or decimal. The number must take the whole text; the caller has trimmed
    // the blanks, and a vertical tab or form feed is no more skipped in front than
    // behind.
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && isSign(t[i])) neg = t[i++] == '-';
    const char* first = t.data() + i;
    const char* last = t.data() + t.size();
    int base = 10;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')
        && isAsciiHexDigit(first[2])) {
        base = 16;
        first += 2;
    } else if (first != last && first[0] == '0') {
        base = 8;
    }
    unsigned long long magnitude = 0;
    const auto r = std::from_chars(first, last, magnitude, base);
    if (r.ec != std::errc{} || r.ptr != last) return false;
    return signedFromMagnitude(magnitude, neg, out);
}

bool JxString::parseFloatingPoint_(double* out) const
{
    std::string_view t = detail::trimBlanksView(*this);
    // Fast path: a number that starts with a non-zero digit, a point or "0." / "0e" and
    // that from_chars reads whole gets the same value from every step of the grammar
    // below (only a leading 0 of an integer changes the reading: octal, "0x", "-0").
    {
        const char* first = t.data();
        const char* last = first + t.size();
        bool negative = false;
        if (first != last && isSign(*first)) negative = *first++ == '-';
        const bool plainStart =
            first != last
            && ((*first >= '1' && *first <= '9') || *first == '.'
                || (*first == '0' && last - first > 1
                    && (first[1] == '.' || first[1] == 'e' || first[1] == 'E')));
        if (plainStart) {
            double value = 0;
            const auto r = std::from_chars(first, last, value);
            if (r.ec == std::errc{} && r.ptr == last && !isSubnormal(value)) {
                *out = negative ? -value : value;
                return true;
            }
        }
    }
    unsigned marks = 0;
    for (char c : t) marks |= kFloatMarks[static_cast<unsigned char>(c)];
    const bool separators = (marks & kSeparatorMark) != 0;
    const bool looksFloating = (marks & kFloatingMark) != 0;
    std::string stripped;
    if (separators) {
        stripped = stripDigitSeparators_(t);
        t = stripped;
    }
    if (t.empty()) return false;
    if (looksFloating && readFloating(t, out)) return true;
    long long integer = 0;
    if (parseInteger_(t, &integer)) {
        // "-0" (as number(-0.0) writes it) keeps its sign.
        *out = integer == 0 && t.front() == '-' ? -0.0 : static_cast<double>(integer);
        return true;
    }
    // The text was already tried as a floating value above when it looked like one.
    return !looksFloating && readFloating(t, out);
}

bool JxString::parseTrimmedInteger_(std::string_view text, long long* out)
{
    std::string_view t = detail::trimBlanksView(text);
    std::string stripped;
    if (t.find('_') != std::string_view::npos) {
        stripped = stripDigitSeparators_(t);
        t = stripped;
    }
    return parseInteger_(t, out);
}

int JxString::toInt(bool* ok) const
{
    long long v = 0;
    const bool parsed = readPlainDecimal(*this, &v) || parseTrimmedInteger_(*this, &v);
    if (!parsed || v < INT_MIN || v > INT_MAX) {
        if (ok != nullptr) *ok = false;
        logFailure_("JxString::toInt", "Invalid int conversion in JxString: ", *this);
        return 0;
    }
    if (ok != nullptr) *ok = true;
    return static_cast<int>(v);
}

long long JxString::toLongLong(bool* ok) const
{
    long long v = 0;
    if (!readPlainDecimal(*this, &v) && !parseTrimmedInteger_(*this, &v)) {
        if (ok != nullptr)
            *ok = false;
        else
            logFailure_("JxString::toLongLong", "Invalid long long conversion in JxString: ",
                        *this);
        return 0;
    }
    if (ok != nullptr) *ok = true;
    return v;
}

double JxString::toDouble(bool* ok) const
{
    double v = 0;
    if (!parseFloatingPoint_(&v)) {
        if (ok != nullptr) *ok = false;
        logFailure_("JxString::toDouble", "Invalid double conversion in JxString: ", *this);
        return 0;
    }
    if (ok != nullptr) *ok = true;
    return v;
}

float JxString::toFloat(bool* ok) const
{
    double v = 0;
    if (!parseFloatingPoint_(&v)) {
        if (ok != nullptr) *ok = false;
        logFailure_("JxString::toFloat", "Invalid float conversion in JxString: ", *this);
        return 0;
    }
    if (ok != nullptr) *ok = true;
    // Out-of-range double-to-float casts are undefined; round as IEEE does instead:
    // from FLT_MAX plus half an ulp on, the value is infinite.
    constexpr double kInfinityFrom = 0x1.ffffffp+127;
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX) {
        const float magnitude = std::fabs(v) >= kInfinityFrom ? HUGE_VALF : FLT_MAX;
        return v < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(v);
}

} // namespace jx
