// JxStyleValues.cpp: the colour reader and the value readers. Byte comparisons only,
// never the C locale.
#include "core/gui/style/JxStyleValues.h"

#include "core/gui/style/JxStyleSheet.h"
#include "core/gui/style/JxStyleText.h"
#include "core/log/JxLog.h"
#include "core/os/Ascii.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace jx {
namespace {

int clampComponent(int v) noexcept { return std::clamp(v, 0, 255); }

// Sorted by name, for a binary search; "green" is the same as "lime".
constexpr JxNamedColor kNamedColors[] = {
    {"black", {0, 0, 0}},         {"blue", {0, 0, 255}},       {"brown", {165, 42, 42}},
    {"cyan", {0, 255, 255}},      {"gold", {255, 215, 0}},     {"gray", {128, 128, 128}},
    {"green", {0, 255, 0}},       {"lime", {0, 255, 0}},       {"magenta", {255, 0, 255}},
    {"maroon", {128, 0, 0}},      {"navy", {0, 0, 128}},       {"olive", {128, 128, 0}},
    {"orange", {255, 165, 0}},    {"pink", {255, 192, 203}},   {"purple", {128, 0, 128}},
    {"red", {255, 0, 0}},         {"silver", {192, 192, 192}}, {"teal", {0, 128, 128}},
    {"white", {255, 255, 255}},   {"yellow", {255, 255, 0}},
};
static_assert(std::ranges::is_sorted(kNamedColors, {}, &JxNamedColor::name));

// The named colour, or 0, 0, 0 for a name the table does not hold.
JxColor namedColor(std::string_view name) noexcept
{
    const auto it = std::ranges::lower_bound(kNamedColors, name, {}, &JxNamedColor::name);
    return it != std::end(kNamedColors) && it->name == name ? it->color : JxColor{};
}

// The items of rgb()/rgba(), split at every ',': how many there are, the first four
// trimmed.
struct CommaItems {
    std::size_t count = 0;
    std::string_view first[4];
};

CommaItems commaItems(std::string_view inner) noexcept
{
    CommaItems items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = inner.find(',', start);
        if (items.count < std::size(items.first))
            items.first[items.count] = detail::trimStyleBlanks(inner.substr(start, comma - start));
        ++items.count;
        if (comma == std::string_view::npos)
            return items;
        start = comma + 1;
    }
}

// styleInt's reading without its exceptions.
enum class IntRead { kValue, kNoDigits, kOutOfRange };

IntRead readStyleInt(std::string_view text, int& out) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && detail::JxStyleSpaces::contains(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    long long value = 0;
    bool overflow = false;
    for (; i < text.size() && detail::JxStyleDigits::contains(text[i]); ++i) {
        if (!overflow)
            value = value * 10 + (text[i] - '0');
        overflow = overflow || value > 2147483648LL;
    }
    if (i == digits)
        return IntRead::kNoDigits;
    if (negative)
        value = -value;
    if (overflow || value > 2147483647LL || value < -2147483648LL)
        return IntRead::kOutOfRange;
    out = int(value);
    return IntRead::kValue;
}

// The bytes a length stops before: ASCII letters and '%'.
constexpr auto kLengthEnds = [] {
    std::array<bool, 256> ends{};
    for (int c = 0; c < 256; ++c)
        ends[std::size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%';
    return ends;
}();

// parseStyleLength of a view.
int styleLength(std::string_view text, int fallback) noexcept
{
    std::string_view s = detail::trimStyleBlanks(text);
    if (s.empty())
        return fallback;
    std::size_t cut = 0;
    while (cut < s.size() && !kLengthEnds[static_cast<unsigned char>(s[cut])])
        ++cut;
    int value = 0;
    return readStyleInt(s.substr(0, cut), value) == IntRead::kValue ? value : fallback;
}

// A float as std::stof reads it (one leading '+' allowed); NaN, out of range or no
// number at all count as unreadable.
bool readFloat(std::string_view text, float& out) noexcept
{
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    float v = 0.0f;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr == text.data() || std::isnan(v))
        return false;
    out = v;
    return true;
}

// The first gradient argument: up to the first ',' outside parentheses and quotes.
std::string_view firstGradientArgument(std::string_view inner)
{
    bool single = false, dbl = false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (single) {
            single = c != '\'';
        } else if (dbl) {
            dbl = c != '"';
        } else if (c == '\'') {
            single = true;
        } else if (c == '"') {
            dbl = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0)
                --depth;
        } else if (c == ',' && depth == 0) {
            return inner.substr(0, i);
        }
    }
    return inner;
}

constexpr std::string_view kGradientName = "linear-gradient";

// Where firstGradientArgument stops for an inner text that starts at any byte of one
// text and runs to its end: for every start at once, built in one pass from the back.
// From a start outside quotes at depth 0, a ',' ends the argument; a quote skips to its
// closing quote and a '(' to the ')' that brings the depth back, both leaving the scan
// outside quotes at depth 0 again; so each byte's answer is that of a later byte.
class GradientArguments {
public:
    // Texts the 32-bit positions hold.
    static constexpr std::size_t kMaxText = 0xFFFFFFFEu;

    explicit GradientArguments(std::string_view text) : at_(text.size() + 1)
    {
        std::uint32_t nextSingle = kNone, nextDouble = kNone;
        for (std::size_t i = text.size(); i-- > 0;) {
            const auto here = static_cast<std::uint32_t>(i);
            const Ends& next = at_[i + 1];
            Ends& ends = at_[i];
            switch (text[i]) {
            case '\'':
                ends = after(nextSingle);
                nextSingle = here;
                break;
            case '"':
                ends = after(nextDouble);
                nextDouble = here;
                break;
            case '(':
                ends = after(next.close);
                break;
            case ')':
                ends = {here, next.comma}; // a ')' at depth 0 leaves the depth at 0
                break;
            case ',':
                ends = {next.close, here};
                break;
            default:
                ends = next;
                break;
            }
        }
    }

    // Where the argument that starts at that byte ends: its ',', or the end of the text.
    std::size_t argumentEnd(std::size_t start) const noexcept
    {
        const std::uint32_t comma = at_[start].comma;
        return comma == kNone ? at_.size() - 1 : comma;
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // From a byte outside quotes at depth 0: the first ')' at depth 0 (what closes an
    // enclosing '('), and the first ',' at depth 0.
    struct Ends {
        std::uint32_t close = kNone;
        std::uint32_t comma = kNone;
    };
    // The scan after the byte at i, which returns it to depth 0 outside quotes.
    Ends after(std::uint32_t i) const noexcept { return i == kNone ? Ends{} : at_[i + 1]; }

    std::vector<Ends> at_;
};

JxColor readComponents(std::string_view inner, bool withAlpha, float* alpha)
{
    const CommaItems items = commaItems(inner);
    if (items.count < 3)
        throw std::invalid_argument(withAlpha ? "Invalid rgba" : "Invalid rgb");
    const JxColor c{clampComponent(detail::styleInt(items.first[0])),
                    clampComponent(detail::styleInt(items.first[1])),
                    clampComponent(detail::styleInt(items.first[2]))};
    if (withAlpha && items.count > 3 && alpha != nullptr) {
        float a = 1.0f;
        if (readFloat(items.first[3], a) && a > 1.0f)
            a /= 255.0f;
        *alpha = std::clamp(a, 0.0f, 1.0f);
    }
    return c;
}

// parseColor of a view.
JxColor styleColor(std::string_view text, float* alpha)
{
    if (alpha != nullptr)
        *alpha = 1.0f;
    const std::string_view s = detail::gradientColorText(detail::trimStyleBlanks(text));
    if (s.empty())
        return {};
    if (s == "transparent") {
        if (alpha != nullptr)
            *alpha = 0.0f;
        return {};
    }
    if (s[0] == '#') {
        if (s.size() != 7)
            throw std::invalid_argument("Invalid hex color");
        unsigned value = 0;
        std::from_chars(s.data() + 1, s.data() + 7, value, 16);
        return {int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
    }
    if (s.starts_with("rgba(") && s.ends_with(')'))
        return readComponents(s.substr(5, s.size() - 6), true, alpha);
    if (s.starts_with("rgb(") && s.ends_with(')'))
        return readComponents(s.substr(4, s.size() - 5), false, alpha);
    return namedColor(s);
}

} // namespace

JxColor JxStyleSheet::parseColor(const JxString& text, float* alpha)
{
    return styleColor(text, alpha);
}

std::span<const JxNamedColor> JxStyleSheet::namedColors() noexcept
{
    return kNamedColors;
}

namespace detail {

std::string_view gradientColorText(std::string_view text, std::size_t* scanned)
{
    // Level by level, as the level's first argument, without recursion. A level's text
    // starts after the first '(' of the one around it and ends before its last ')', so
    // the levels nest: each search below moves one way through the text (forward for
    // "linear-gradient" and '(', backward for ')') and starts where the last one ended,
    // and the arguments past the first level come from one table of the text. A nest
    // costs a few passes over its text at any depth; deeper than the cap it is still
    // refused, not read as some colour the text never named.
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t work = 0;
    // Where each search found its byte in the text; npos once there is none left.
    std::size_t gradientAt = text.find(kGradientName);
    work += gradientAt == npos ? text.size() : gradientAt + kGradientName.size();
    std::size_t openAt = 0, closeAt = 0;
    std::optional<GradientArguments> arguments;
    std::size_t argumentsBegin = 0;
    std::string_view s = text;
    for (int depth = 0;; ++depth) {
        const std::size_t begin = std::size_t(s.data() - text.data());
        const std::size_t end = begin + s.size();
        if (gradientAt != npos && gradientAt < begin) {
            gradientAt = text.find(kGradientName, begin);
            work += (gradientAt == npos ? text.size() : gradientAt + kGradientName.size()) - begin;
        }
        if (s.size() < kGradientName.size() || gradientAt == npos || gradientAt + kGradientName.size() > end)
            break;
        if (depth == kStyleMaxGradientDepth) {
            if (scanned != nullptr)
                *scanned += work;
            JX_LOG_WARNING("jx.core.gui") << "colour of " << s.size() << " bytes nests gradients deeper than "
                                          << kStyleMaxGradientDepth << ": refused";
            throw std::invalid_argument("Invalid gradient");
        }
        if (depth == 0 || (openAt != npos && openAt < begin)) {
            openAt = text.find('(', begin);
            work += (openAt == npos ? text.size() : openAt + 1) - begin;
        }
        if (depth == 0 || (closeAt != npos && closeAt >= end)) {
            closeAt = text.rfind(')', end - 1);
            work += end - (closeAt == npos ? 0 : closeAt);
        }
        if (openAt == npos || openAt >= end || closeAt == npos || closeAt < begin || closeAt <= openAt + 1)
            break;
        const std::size_t start = openAt + 1;
        std::size_t argumentEnd = 0;
        if (depth == 0 || s.size() > GradientArguments::kMaxText) {
            argumentEnd = start + firstGradientArgument(text.substr(start, closeAt - start)).size();
            work += argumentEnd - start;
        } else {
            // Every later level lies inside this one: one table of it serves them all.
            if (!arguments) {
                arguments.emplace(s);
                argumentsBegin = begin;
                work += s.size();
            }
            argumentEnd = std::min(closeAt, argumentsBegin + arguments->argumentEnd(start - argumentsBegin));
        }
        s = detail::trimStyleBlanks(text.substr(start, argumentEnd - start));
    }
    if (scanned != nullptr)
        *scanned += work;
    return s;
}

int styleInt(std::string_view text)
{
    int value = 0;
    switch (readStyleInt(text, value)) {
    case IntRead::kNoDigits:
        throw std::invalid_argument("stoi");
    case IntRead::kOutOfRange:
        throw std::out_of_range("stoi");
    case IntRead::kValue:
        break;
    }
    return value;
}

int parseStyleLength(const JxString& text, int fallback)
{
    return styleLength(text, fallback);
}

int parseFontWeight(const JxString& text, int fallback)
{
    const std::string_view s = detail::trimStyleBlanks(text);
    if (s.empty())
        return fallback;
    struct Keyword {
        std::string_view name;
        int weight;
    };
    static constexpr Keyword kKeywords[] = {
        {"normal", 400},    {"medium", 500},    {"semibold", 600}, {"demibold", 600}, {"bold", 700},
        {"extrabold", 800}, {"ultrabold", 800}, {"light", 300},    {"thin", 100}};
    // Keywords in any case; a length reads the same in any case.
    for (const Keyword& k : kKeywords)
        if (equalsLowerAscii(s, k.name))
            return k.weight;
    const int v = styleLength(s, fallback);
    if (v >= 900)
        return 900;
    if (v < 300)
        return fallback;
    return v / 100 * 100;
}

JxPadding parsePadding(const JxString& text, const JxPadding& defaults)
{
    // splitStyleTokens' tokens, of which only the first four count.
    std::string_view t[4];
    std::size_t count = 0;
    forEachTopLevelPiece<JxStyleSpaces>(text, [&t, &count](std::string_view token) {
        if (!token.empty() && count < std::size(t))
            t[count++] = token;
    });
    switch (count) {
    case 0:
        return defaults;
    case 1: {
        const int v = styleLength(t[0], defaults.top);
        return {v, v, v, v};
    }
    case 2: {
        const int v = styleLength(t[0], defaults.top);
        const int h = styleLength(t[1], defaults.right);
        return {v, h, v, h};
    }
    case 3: {
        const int h = styleLength(t[1], defaults.right);
        return {styleLength(t[0], defaults.top), h, styleLength(t[2], defaults.bottom), h};
    }
    default:
        return {styleLength(t[0], defaults.top), styleLength(t[1], defaults.right),
                styleLength(t[2], defaults.bottom), styleLength(t[3], defaults.left)};
    }
}

// Every sheet reads colours with the one named-colour table: the sheet adds nothing.
JxBoxShadow parseBoxShadow(const JxString& text)
{
    JxBoxShadow shadow;
    const std::string_view s = text;
    std::size_t colorAt = s.find("rgba(");
    if (colorAt == std::string_view::npos)
        colorAt = s.find("rgb(");
    if (colorAt == std::string_view::npos)
        colorAt = s.find('#');
    const std::string_view numbers = s.substr(0, colorAt);
    // How many numbers there are, the first four of them.
    int values[4] = {};
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < numbers.size()) {
        while (i < numbers.size() && JxStyleSpaces::contains(numbers[i]))
            ++i;
        const std::size_t start = i;
        i = std::size_t(JxStyleSpaces::next(numbers.data() + i, numbers.data() + numbers.size()) - numbers.data());
        if (i == start)
            break;
        std::string_view token = numbers.substr(start, i - start);
        token = token.substr(0, token.find("px"));
        int v = 0;
        if (readStyleInt(token, v) != IntRead::kValue)
            v = 0;
        if (count < std::size(values))
            values[count] = v;
        ++count;
    }
    if (count >= 2) {
        shadow.xOffset = values[0];
        shadow.yOffset = values[1];
        shadow.blur = values[2];
        shadow.spread = values[3];
        shadow.valid = true;
    }
    if (colorAt != std::string_view::npos) {
        try {
            shadow.color = styleColor(s.substr(colorAt), &shadow.alpha);
            shadow.valid = true;
        } catch (const std::logic_error&) {
            return JxBoxShadow{};
        }
    }
    return shadow;
}

JxString firstFontFamily(const JxString& text)
{
    std::string_view s = detail::trimStyleBlanks(text);
    s = detail::trimStyleBlanks(s.substr(0, s.find(',')));
    if (s.size() > 1 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return JxString(s);
}

JxColor clampColor(const JxColor& color) noexcept
{
    return {clampComponent(color.r), clampComponent(color.g), clampComponent(color.b)};
}

JxColor lightenColor(const JxColor& color, int amount) noexcept
{
    auto up = [amount](int c) { return int(std::min<long long>(255, (long long)c + amount)); };
    return {up(color.r), up(color.g), up(color.b)};
}

} // namespace detail
} // namespace jx
