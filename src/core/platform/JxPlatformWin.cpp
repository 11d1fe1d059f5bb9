/*
 * Turns paths, file times and text from Windows conventions into the forms used on Linux, and back
 * where needed. The path helpers work on the text alone, except that a relative path needs the
 * current folder. Separators have to be unified first, because folding splits at '/' and treats
 * '\' as an ordinary byte. The text helpers go through JxString to reach UTF-16 and share one byte
 * writer.
 */
#include "core/platform/JxPlatformWin.h"
#include "core/os/FileSystem.h"
#include "core/types/JxAscii.h"

#include "core/types/JxString.h"

#include <vector>

namespace jx::detail {

std::string portablePath(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    // The longer prefix is tested first; the shorter one matches the same text and would leave
    // "UNC/" behind.
    if (out.rfind("//?/UNC/", 0) == 0)
        out.erase(0, 8);
    else if (out.rfind("//?/", 0) == 0)
        out.erase(0, 4);
    return out;
}

std::string absolutePortablePath(std::string_view path)
{
    if (path.empty())
        return std::string();
    std::string full;
    if (path.front() != '/') {
        full = os::currentFolder();
        full += '/';
    }
    full.append(path);
    // The parts are views into full, so full must not change from here on.
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        // A ".." at the root has nothing to remove and is dropped: "/../a/./b/../c" gives "/a/c".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out.append(part);
    }
    return out.empty() ? std::string("/") : out;
}

bool wildcardMatch(std::string_view pattern, std::string_view name)
{
    // Greedy match with one backtrack point: linear for any pattern, no recursion.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the latest '*' takes one more byte and matching restarts behind it.
            // For "*ab" against "aab", 'b' fails at index 1, the star takes the first 'a', and
            // "ab" then matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may be stars alone, each matching
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::uint64_t fileTimeToUnixSeconds(std::uint64_t fileTime)
{
    // The division drops part seconds: 116444736019999999 gives 1.
    return (fileTime - 116444736000000000ULL) / 10000000ULL;
}

std::uint64_t unixSecondsToFileTime(std::uint64_t seconds)
{
    return seconds * 10000000ULL + 116444736000000000ULL;
}

namespace {

std::string littleEndianBytes(const std::u16string& units)
{
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // Shifting fixes the byte order whatever the host's is: U+20AC becomes AC 20.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    return bytes;
}

} // namespace

std::string utf16LeBytes(const std::string& utf8)
{
    if (utf8.empty())
        return std::string();
    return littleEndianBytes(JxString(utf8).toStdWString());
}

bool utf16LeBytes(const std::string& utf8, std::string& bytes)
{
    if (utf8.empty()) {
        bytes.clear();
        return true;
    }
    const std::u16string units = JxString(utf8).toStdWString();
    // The transcoder puts U+FFFD for each ill-formed part, so only valid UTF-8 comes
    // back unchanged.
    if (JxString::fromStdWString(units) != utf8)
        return false;
    bytes = littleEndianBytes(units);
    return true;
}

std::string fromUtf16LeBytes(const std::string& bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Without the unsigned casts a byte from 0x80 up could sign-extend and spoil the other
        // half of the unit.
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return JxString::fromStdWString(units);
}

} // namespace jx::detail
