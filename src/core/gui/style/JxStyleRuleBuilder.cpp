// JxStyleRuleBuilder.cpp: declaration sets, how a rule builds one (the shorthands
// included), and the sheet text that keeps the values computed on the way.
#include "core/gui/style/JxStyleRuleBuilder.h"

#include <algorithm>
#include <array>

namespace jx {

// A binary search, which needs the entries sorted by name in byte order with no name twice; finish
// and merged both build them that way.
JxStyleDeclarationSet::const_iterator JxStyleDeclarationSet::find(std::string_view name) const noexcept
{
    const auto it = std::lower_bound(begin(), end(), name,
                                     [](const JxStyleDeclaration& e, std::string_view n) { return e.first < n; });
    return it != end() && it->first == name ? it : end();
}

JxStyleDeclarationSet JxStyleDeclarationSet::merged(const JxStyleDeclarationSet& earlier,
                                                    const JxStyleDeclarationSet& later)
{
    // With one side empty there is nothing to merge, so the other set is returned without a build.
    if (earlier.empty())
        return later;
    if (later.empty())
        return earlier;
    const JxStyleDeclarations a = earlier.items();
    const JxStyleDeclarations b = later.items();
    // Walks both in name order, calling take(declaration) for each that stays.
    auto walk = [&a, &b](auto take) {
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            const int order = a[i].first.compare(b[j].first);
            if (order < 0) {
                take(a[i++]);
            } else {
                // On equal names the earlier declaration is skipped and the later one taken.
                // Merging {color, padding} with {color, width} gives the later color, then
                // padding, then width, still sorted for find.
                i += order == 0 ? 1 : 0;
                take(b[j++]);
            }
        }
        for (; i < a.size(); ++i)
            take(a[i]);
        for (; j < b.size(); ++j)
            take(b[j]);
    };
    // The same walk runs twice, first to count and then to write, so build knows the exact size
    // before anything is written. Both runs must take the same declarations.
    std::size_t count = 0;
    walk([&count](const JxStyleDeclaration&) { ++count; });
    return build(count, [&walk](JxStyleDeclaration* out) { walk([&out](const JxStyleDeclaration& d) { *out++ = d; }); });
}

namespace detail {
namespace {

constexpr std::array<std::string_view, 4> kBorderStyles{"solid", "none", "dashed", "dotted"};

struct BorderSide {
    std::string_view name;
    std::string_view width;
    std::string_view style;
    std::string_view color;
};
constexpr std::array<BorderSide, 4> kBorderSides{{
    {"border-top", "border-top-width", "border-top-style", "border-top-color"},
    {"border-right", "border-right-width", "border-right-style", "border-right-color"},
    {"border-bottom", "border-bottom-width", "border-bottom-style", "border-bottom-color"},
    {"border-left", "border-left-width", "border-left-style", "border-left-color"},
}};

// Packs the first eight bytes with the first one highest, so comparing two integers orders names
// as comparing their bytes would. "top" becomes 0x746F700000000000. The unsigned char cast keeps
// bytes above 127 from spreading their sign into the others.
std::uint64_t namePrefix(std::string_view name) noexcept
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return prefix;
}

// Whole names only: "border-top" matches, while "border-top-width" does not and is stored as an
// ordinary property.
const BorderSide* borderSideOf(std::string_view name) noexcept
{
    for (const BorderSide& side : kBorderSides)
        if (name == side.name)
            return &side;
    return nullptr;
}

} // namespace

// The returned view must stay good while more values are added, so the container may not move its
// strings: a short string keeps its characters inside the object, and moving it would leave the
// view dangling.
std::string_view JxStyleSheetText::keep(std::string value)
{
    computed.push_front(std::move(value));
    return computed.front();
}

std::string_view JxStyleSheetText::lowered(std::string_view s)
{
    using Capitals = JxStyleByteSet<'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'>;
    // Text without capitals is returned as it came, with no copy. The result may thus point into
    // the caller's text, which has to live as long as the declarations.
    if (Capitals::next(s.data(), s.data() + s.size()) == s.data() + s.size())
        return s;
    return keep(os::lowerAscii(s));
}

// Names are compared exactly, so they must arrive in lower case. Shorthands are taken apart here,
// and the stored set holds only the properties they expand to.
void JxStyleRuleBuilder::applyDeclaration(std::string_view name, std::string_view value)
{
    if (name == "background")
        put_("background-color", value);
    else if (name == "border")
        applyBorderShorthand_(value);
    else if (borderSideOf(name) != nullptr)
        applyBorderSideShorthand_(name, value);
    else
        put_(name, value);
}

JxStyleDeclarationSet JxStyleRuleBuilder::finish()
{
    // By name, then in the order applied. Prefixes order like the names where they differ
    // (a shorter name pads with zeros, as if it ended before any byte).
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int order = a.name.compare(b.name);
        // std::sort does not keep equal elements in place, so the order number decides between two
        // entries of one name. The prefix alone cannot separate "border-top-width" from
        // "border-top-color", which share "border-t".
        return order != 0 ? order < 0 : a.order < b.order;
    });
    // Of each run of one name, the last applied stays.
    auto last = [this](std::size_t i) {
        // An entry is the last of its run when the next one has another name. With color: red,
        // padding: 4, color: blue, the sorted run of color ends at blue, so red is dropped.
        return i + 1 == entries_.size() || entries_[i + 1].prefix != entries_[i].prefix ||
               entries_[i + 1].name != entries_[i].name;
    };
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        distinct += last(i) ? 1 : 0;
    JxStyleDeclarationSet set = JxStyleDeclarationSet::build(distinct, [this, &last](JxStyleDeclaration* out) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (last(i))
                *out++ = {entries_[i].name, entries_[i].value};
    });
    // Both resets matter for reuse: leftover general values would leak into the next rule's side
    // shorthands.
    entries_.clear();
    general_ = {};
    return set;
}

void JxStyleRuleBuilder::put_(std::string_view name, std::string_view value)
{
    // The order number is the entry's index, taken before the push. The name and value are views,
    // so their text must outlive the builder's use of them.
    entries_.push_back({namePrefix(name), name, value, static_cast<std::uint32_t>(entries_.size())});
    // Remembers the latest general border values for applyBorderSideShorthand_. Side properties do
    // not touch them.
    if (name == "border-width")
        general_.width = value;
    else if (name == "border-style")
        general_.style = value;
    else if (name == "border-color")
        general_.color = value;
}

// Sorts the value's tokens into width, style and colour, whatever their order. A part the value
// does not give keeps what the caller passed in parts.
JxStyleRuleBuilder::BorderParts JxStyleRuleBuilder::readBorder_(std::string_view value, BorderParts parts)
{
    const std::string_view trimmed = trimStyleBlanks(value);
    // These count only as the whole value. Width and style are both switched off, while a colour
    // already in parts stays.
    if (equalsLowerAscii(trimmed, "none") || trimmed == "0" || equalsLowerAscii(trimmed, "0px")) {
        parts.width = "0";
        parts.style = "none";
        return parts;
    }
    std::string_view style, width, firstColor;
    std::string joined; // only for a colour of several tokens
    int colorTokens = 0;
    forEachTopLevelPiece<JxStyleSpaces>(value, [&](std::string_view token) {
        if (token.empty())
            return;
        const auto keyword = std::find_if(kBorderStyles.begin(), kBorderStyles.end(),
                                          [token](std::string_view k) { return equalsLowerAscii(token, k); });
        if (style.empty() && keyword != kBorderStyles.end()) {
            // Takes the table's spelling, which is lower case and static, so nothing has to be
            // kept for it.
            style = *keyword;
        } else if (width.empty() && (os::isAsciiDigit(token[0]) || token[0] == '+' || token[0] == '-')) {
            width = text_->lowered(token);
        } else {
            // What is neither the first style nor the first width belongs to the colour. "1px
            // solid light blue" gives the width 1px, the style solid and the colour "light blue".
            // The first token is copied into joined only when a second one arrives, so a plain
            // colour costs no string.
            if (colorTokens == 1)
                joined.assign(firstColor);
            if (colorTokens == 0) {
                firstColor = token;
            } else {
                joined.push_back(' ');
                joined.append(token);
            }
            ++colorTokens;
        }
    });
    if (!width.empty())
        parts.width = width;
    if (!style.empty())
        parts.style = style;
    // A single token is a view into the source text, but joined dies on return, so its text is
    // moved into the sheet's kept values.
    if (colorTokens > 0)
        parts.color = trimStyleBlanks(colorTokens == 1 ? firstColor : text_->keep(std::move(joined)));
    return parts;
}

void JxStyleRuleBuilder::applyBorderShorthand_(std::string_view value)
{
    // Read over empty parts, so only what was written is stored: "border: 2px" after
    // "border-color: red" leaves the red in force.
    const BorderParts given = readBorder_(value, {});
    if (!given.width.empty())
        put_("border-width", given.width);
    if (!given.style.empty())
        put_("border-style", given.style);
    if (!given.color.empty())
        put_("border-color", given.color);
}

// The value is read over the rule's general border values, so a part it leaves out
// comes from them; only the side's own properties are written.
void JxStyleRuleBuilder::applyBorderSideShorthand_(std::string_view name, std::string_view value)
{
    // The dereference relies on applyDeclaration having checked that the name is one of the four
    // sides.
    const BorderSide& side = *borderSideOf(name);
    // After "border: 1px solid red", "border-top: 3px" writes 3px, solid and red for the top side.
    // General values applied later in the rule do not reach it.
    const BorderParts parts = readBorder_(value, general_);
    if (!parts.width.empty())
        put_(side.width, parts.width);
    if (!parts.style.empty())
        put_(side.style, parts.style);
    if (!parts.color.empty())
        put_(side.color, parts.color);
}

} // namespace detail
} // namespace jx
