/*
 * Implements the text operations of a string that inherits std::string and works directly on its
 * own bytes. Calls returning a new JxString leave the object unchanged, while append, trim,
 * replace and removeLast edit it and return *this so that calls can be chained. Case-insensitive
 * matching goes through the ASCII folding helpers at the top, and UTF-16 conversion through the
 * appenders from JxUtf. The functions in jx::detail build on these methods to join lists, decode
 * wide text and adjust type names.
 */
#include "core/types/JxString.h"

#include "core/types/JxAscii.h"
#include "core/types/JxUtf.h"

#include <cstring>
#include <stdexcept>

namespace jx {
namespace {

using detail::asciiLower;

bool equalsFolded(std::string_view a, std::string_view b)
{
    // Folding maps one byte to one byte, so texts of different length can't match, and the loop
    // may index b with a's positions.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool containsImpl(std::string_view hay, std::string_view needle, JxCaseSensitivity cs)
{
    if (needle.empty()) return true;
    if (cs == JxCaseSensitivity::Sensitive) return hay.find(needle) != std::string_view::npos;
    // A folded search makes lowered copies of both texts; the case-sensitive search above works on
    // the views without copying.
    return lowered(hay).find(lowered(needle)) != std::string::npos;
}

} // namespace

JxString::JxString(const char* text, int length)
{
    if (text == nullptr || length == 0) return;
    if (length < 0)
        assign(text);
    else
        assign(text, static_cast<std::size_t>(length));
}

JxString& JxString::append(const char* text)
{
    // The std::string:: qualifier is needed: a plain append(text) would pick this same overload
    // and recurse without end.
    if (text != nullptr) std::string::append(text);
    return *this;
}

JxString JxString::mid(int pos, int len) const
{
    // The sign is tested before the cast, because a negative pos would turn into a huge unsigned
    // value.
    if (pos < 0 || static_cast<std::size_t>(pos) >= size()) return {};
    const auto start = static_cast<std::size_t>(pos);
    // A length that is negative or reaches past the end means "the rest": "abcdef".mid(4, 5) has 4
    // + 5 > 6 and gives "ef".
    if (len < 0 || start + static_cast<std::size_t>(len) > size()) return JxString(substr(start));
    return JxString(substr(start, static_cast<std::size_t>(len)));
}

JxString JxString::left(int n) const
{
    if (n < 0) return {};
    return JxString(substr(0, static_cast<std::size_t>(n)));
}

int JxString::indexOf(char ch, std::size_t from) const
{
    if (from >= size()) return -1;
    const std::size_t at = find(ch, from);
    return at == npos ? -1 : static_cast<int>(at);
}

bool JxString::contains(const char* needle, JxCaseSensitivity cs) const
{
    if (needle == nullptr) return false;
    return containsImpl(*this, needle, cs);
}

bool JxString::contains(const JxString& needle, JxCaseSensitivity cs) const
{
    // c_str() cuts the needle at its first NUL, so a needle that begins with a NUL counts as empty
    // and is found in every text.
    return containsImpl(*this, needle.c_str(), cs);
}

bool JxString::startsWith(std::string_view prefix, JxCaseSensitivity cs) const
{
    // This check must come first: the view below takes prefix.size() bytes from the start and
    // would otherwise run past the text.
    if (prefix.size() > size()) return false;
    const std::string_view head(data(), prefix.size());
    return cs == JxCaseSensitivity::Sensitive ? head == prefix : equalsFolded(head, prefix);
}

bool JxString::endsWith(std::string_view suffix, JxCaseSensitivity cs) const
{
    if (suffix.size() > size()) return false;
    const std::string_view tail(data() + size() - suffix.size(), suffix.size());
    return cs == JxCaseSensitivity::Sensitive ? tail == suffix : equalsFolded(tail, suffix);
}

JxString JxString::trimmed() const
{
    return JxString(detail::trimBlanksView(*this));
}

JxString& JxString::trim()
{
    const std::string_view kept = detail::trimSpacesView(*this);
    if (kept.size() == size()) return *this;
    // kept points into this string's own buffer, so its offset is taken before anything is erased.
    // The tail goes first because cutting the front would shift the text and make b + kept.size()
    // wrong. For " ab  ", b is 1: erase(3) leaves " ab", then erase(0, 1) leaves "ab".
    const std::size_t b = static_cast<std::size_t>(kept.data() - data());
    erase(b + kept.size());
    erase(0, b);
    return *this;
}

JxString JxString::toLower() const
{
    JxString out(*this);
    for (char& c : out) c = asciiLower(c);
    return out;
}

JxString& JxString::replace(const JxString& before, const JxString& after)
{
    // An empty pattern is found at every position without moving from forward, so the loop below
    // would never end.
    if (before.empty()) return *this;
    // One pass into a new buffer: linear even when many occurrences change the length.
    std::size_t at = find(before);
    if (at == npos) return *this;
    // This string stays untouched until the final move, so before or after may be this very
    // object.
    std::string out;
    out.reserve(size());
    std::size_t from = 0;
    while (at != npos) {
        out.append(data() + from, at - from);
        out.append(after);
        from = at + before.size();
        at = find(before, from);
    }
    out.append(data() + from, size() - from);
    std::string::operator=(std::move(out));
    return *this;
}

JxString& JxString::removeLast(int n)
{
    if (n <= 0) return *this;
    if (static_cast<std::size_t>(n) >= size())
        clear();
    else
        erase(size() - static_cast<std::size_t>(n));
    return *this;
}

std::vector<JxString> JxString::split(char separator) const
{
    std::vector<JxString> parts;
    std::size_t pos = 0;
    // Stopping at pos == size() is what drops the piece after a trailing separator: "a,,b," gives
    // "a", "" and "b", then pos is 5 and the loop ends.
    while (pos < size()) {
        const std::size_t at = find(separator, pos);
        if (at == npos) {
            parts.emplace_back(std::string_view(data() + pos, size() - pos));
            break;
        }
        parts.emplace_back(std::string_view(data() + pos, at - pos));
        pos = at + 1;
    }
    return parts;
}

std::vector<JxString> JxString::split(const char* separator) const
{
    std::vector<JxString> parts;
    if (separator == nullptr || *separator == '\0') return parts;
    const std::size_t sepLen = std::strlen(separator);
    // Each piece is taken as a C string, so an embedded NUL ends it.
    auto piece = [this](std::size_t from, std::size_t len) {
        const std::string_view raw(data() + from, len);
        // Without a NUL, find returns npos and substr keeps the whole piece.
        return JxString(raw.substr(0, raw.find('\0')));
    };
    std::size_t pos = 0;
    while (pos < size()) {
        const std::size_t at = find(separator, pos, sepLen);
        if (at == npos) {
            parts.push_back(piece(pos, size() - pos));
            break;
        }
        parts.push_back(piece(pos, at - pos));
        pos = at + sepLen;
    }
    return parts;
}

JxString JxString::arg(const JxString& value) const
{
    JxString out(*this);
    // Written as i + 1 < size() because size() - 1 would wrap round on an empty text.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] != '%' || out[i + 1] < '0' || out[i + 1] > '9') continue;
        std::size_t end = i + 1;
        while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
        // The token is the leftmost one, whatever its number: "%2-%1-%2" with "a" becomes
        // "a-%1-a". It is copied out because the text it comes from is about to be replaced.
        const JxString token(out.substr(i, end - i));
        out.replace(token, value);
        break;
    }
    return out;
}

std::u16string JxString::toStdWString() const
{
    std::u16string out;
    // Returning here keeps an empty text from being taken for a failed conversion below.
    if (empty()) return out;
    detail::appendUtf8AsUtf16(out, *this);
    if (out.empty()) throw std::runtime_error("Failed to convert string to wstring");
    return out;
}

JxString JxString::fromStdWString(const std::u16string& text)
{
    JxString out;
    detail::appendUtf16AsUtf8(out, text);
    return out;
}

JxString JxString::fromWideCString(const char16_t* text)
{
    if (text == nullptr) return {};
    return fromStdWString(std::u16string(text));
}

JxString JxString::fromWideCString(const std::u16string& text)
{
    return fromWideCString(text.c_str());
}

JxString operator+(const JxString& left, const JxString& right)
{
    JxString out;
    out.reserve(left.size() + right.size());
    out.std::string::append(left).std::string::append(right);
    return out;
}

// Reuses the temporary's buffer, so a chain such as a + b + c keeps growing one string instead of
// copying the left side at each step.
JxString operator+(JxString&& left, const JxString& right)
{
    left.std::string::append(right);
    return std::move(left);
}

JxString operator+(const JxString& left, const char* right)
{
    JxString out(left);
    out.append(right);
    return out;
}

JxString operator+(JxString&& left, const char* right)
{
    left.append(right);
    return std::move(left);
}

JxString operator+(const char* left, const JxString& right)
{
    JxString out(left);
    out.std::string::append(right);
    return out;
}

JxString operator+(const JxString& left, char right)
{
    JxString out(left);
    out.push_back(right);
    return out;
}

} // namespace jx

namespace jx::detail {

JxString joinStrings(const std::vector<JxString>& parts, const JxString& separator)
{
    JxString out;
    // Needed before the size sum, where parts.size() - 1 would wrap round for an empty list. Three
    // parts of 2 bytes joined by ", " reserve 2 * 2 + 6 = 10 bytes.
    if (parts.empty()) return out;
    std::size_t total = separator.size() * (parts.size() - 1);
    for (const JxString& p : parts) total += p.size();
    out.reserve(total);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out.std::string::append(separator);
        out.std::string::append(parts[i]);
    }
    return out;
}

std::u16string toWideStringWithoutNuls(const JxString& text)
{
    return JxString(text.c_str()).toStdWString();
}

std::u16string toWideStringFromEither(const char* text, std::size_t size)
{
    if (text == nullptr || size == 0) return {};
    // The size test comes first so that text[1] is not read from a one-byte buffer. The bytes 'A',
    // NUL, 'B', NUL are taken as UTF-16 and give "AB"; 'A', 'B' goes through the UTF-8 branch.
    if (size < 2 || text[0] == '\0' || text[1] != '\0') {
        // The search is bounded by size, as the buffer need not hold a terminator; without a NUL
        // all size bytes are used.
        const void* nul = std::memchr(text, '\0', size);
        const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
        return JxString(std::string_view(text, n)).toStdWString();
    }
    // UTF-16 little-endian; read unit by unit since the pointer need not be aligned, and
    // only while a whole unit lies within the buffer.
    std::u16string out;
    // With size 5, units are read at 0 and 2; at 4 the test 6 <= 5 fails and the last byte is left
    // out.
    for (std::size_t i = 0; i + 2 <= size; i += 2) {
        char16_t unit;
        std::memcpy(&unit, text + i, sizeof unit);
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

JxString classNameFromTypeName(const char* typeName)
{
    if (typeName == nullptr) return {};
    return JxString(typeName);
}

JxString styleTypeFromAlias(const JxString& name)
{
    if (name.empty() || name[0] != 'Q') return name;
    // mid(1) of a lone "Q" is empty, so that name becomes "Jx".
    return "Jx" + name.mid(1);
}

} // namespace jx::detail
