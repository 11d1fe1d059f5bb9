// JxStyleRuleBuilder.h: builds one rule's declaration set the way the rule applies its
// declarations in order: the later value of a name wins, and "background" and the
// border shorthands expand into the properties they stand for.
//   detail::JxStyleRuleBuilder b(text);
//   b.applyDeclaration("border", "1px solid red");
//   JxStyleDeclarationSet set = b.finish();   // border-color, border-style, border-width
// GUI thread only. Names come lower-cased and trimmed, values trimmed, neither empty;
// both must be views into the builder's text (or literals).
#pragma once
#include "core/gui/style/JxStyleSheet.h"
#include "core/gui/style/JxStyleText.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace jx::detail {

class JxStyleRuleBuilder {
public:
    explicit JxStyleRuleBuilder(JxStyleSheetText& text) noexcept : text_(&text) {}

    // Applies one declaration by its name, expanding the shorthands.
    void applyDeclaration(std::string_view name, std::string_view value);
    // The set of what was applied; the builder starts over, keeping its space.
    JxStyleDeclarationSet finish();

private:
    struct Entry {
        // The name's first eight bytes, big-endian and zero-padded: most names differ
        // there, so sorting seldom compares the names themselves.
        std::uint64_t prefix;
        std::string_view name;
        std::string_view value;
        std::uint32_t order;
    };
    struct BorderParts {
        std::string_view width;
        std::string_view style;
        std::string_view color;
    };

    // Appends; sorting and the later-wins rule wait for finish.
    void put_(std::string_view name, std::string_view value);
    void applyBorderShorthand_(std::string_view value);
    void applyBorderSideShorthand_(std::string_view name, std::string_view value);
    // What a "border" value gives, over the parts it starts from.
    BorderParts readBorder_(std::string_view value, BorderParts parts);

    JxStyleSheetText* text_;
    std::vector<Entry> entries_;
    // The rule's general border values so far, read by the side shorthands.
    BorderParts general_;
};

} // namespace jx::detail
