// JxTextWrap.h: the plain text edit's line wrapping with real Pango widths. A visual line
// holds as many characters as fit, its first always, each prefix measured on its own as
// measureTextWidth measures it; a line that does not end its logical line then goes back
// to just after its last blank or tab (not its first byte). Visual lines are found from
// one shaping of a stretch of text and confirmed by measuring the prefixes next to the
// break (searching on from there when the guess was off), so each costs a couple of
// short layouts instead of one per character; plain text needs none where the stretch's
// widths lie far enough from the width on both sides of the word that ends the row. The
// breaks equal the character-by-character rule's as long as a longer prefix never
// measures narrower than a shorter.
//   detail::TextWrapper wrapper(font, 600);
//   std::vector<std::uint64_t> lengths;
//   if (!wrapper.wrap(line, lengths)) { ... measure character by character ... }
// GUI thread only. Private to the GUI library.
#pragma once
#include "core/gui/paint/JxFont.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct _PangoAttrList;
struct _PangoGlyphString;

namespace jx::detail {

class TextWrapper {
public:
    // width is the wrap width in pixels (at least 1).
    TextWrapper(JxFont font, int width);
    ~TextWrapper();
    TextWrapper(const TextWrapper&) = delete;
    TextWrapper& operator=(const TextWrapper&) = delete;

    // Appends the byte lengths of the visual lines of one non-empty logical line (no line
    // feed in it). False, with nothing appended, for a line Pango would not measure byte
    // for byte (malformed UTF-8, a NUL, CR or another paragraph or line separator): the
    // caller measures those one character at a time.
    [[nodiscard]] bool wrap(std::string_view line, std::vector<std::uint64_t>& lengths);

private:
    struct Cluster {
        std::size_t index = 0; // byte offset in the line
        long long right = 0;   // right edge in Pango units, from the stretch's start
        long long left = 0;
    };

    // The number of bytes from `from` that the rule puts on one visual line.
    std::size_t visualLine_(std::string_view line, std::size_t from);
    // A first guess at the break after `from`, read from the stretch's cluster positions.
    std::size_t guess_(std::string_view line, std::size_t from);
    // The visual line's bytes read from the stretch alone, when its widths leave no doubt
    // where the row ends given the guess that `fit` bytes fit; 0 when unsure.
    std::size_t fromStretch_(std::string_view line, std::size_t from, std::size_t fit);
    void layOutStretch_(std::string_view line, std::size_t from, std::size_t bytes);
    // Whether the first n bytes of text fit the width, as measured alone.
    bool fits_(std::string_view text, std::size_t n);

    JxFont font_;
    int width_ = 1;
    std::size_t stretchLimit_ = 4096;
    _PangoAttrList* attributes_ = nullptr;
    _PangoGlyphString* glyphs_ = nullptr;
    std::size_t stretchBegin_ = 0;
    std::size_t stretchEnd_ = 0;
    std::vector<Cluster> clusters_;
};

} // namespace jx::detail
