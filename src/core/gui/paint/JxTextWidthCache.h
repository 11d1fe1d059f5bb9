// JxTextWidthCache.h: the widths of texts in one font, remembered between calls, for a
// control that measures the same prefixes on every paint (a line edit being typed into
// measures its scrolled-out part again after each character).
//   detail::TextWidthCache widths;  int w = widths.width(font, "hello");
// GUI thread only; one per control, no sharing.
#pragma once
#include "core/gui/paint/JxFont.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct _PangoContext;
struct _PangoLayout;

namespace jx::detail {

class TextWidthCache {
public:
    TextWidthCache() = default;
    ~TextWidthCache();
    TextWidthCache(const TextWidthCache&) = delete;
    TextWidthCache& operator=(const TextWidthCache&) = delete;

    // The width drawText gives the text in font (JxFont::textWidth's); another font than
    // last time forgets every entry. At most kEntries texts are kept.
    int width(const JxFont& font, std::string_view text);
    // The character boundary nearest to x in text (measureTextExtent's rule), in font.
    // The last text's layout is kept, so clicks and drags on the same text lay it out
    // once.
    int offsetAt(const JxFont& font, std::string_view text, int x);
    // The width of text's first bytes (a character boundary), as width() gives that
    // prefix but for shaping across the cut, from one measurement of the whole text kept
    // while the text stays the same: a long text scrolled to its caret is laid out once,
    // not once per prefix.
    int prefixWidth(const JxFont& font, std::string_view text, std::size_t bytes);
    // The first character boundary whose prefix is at least x wide; the text's length
    // when the whole text is narrower.
    std::size_t prefixEndAt(const JxFont& font, std::string_view text, long long x);
    void clear() noexcept { widths_.clear(); }
    // The texts laid out for measuring so far (a count for tests).
    std::size_t layoutsMade() const noexcept { return layoutsMade_; }
    // The bytes the prefix table measured so far: a change measures the words around it,
    // not the whole text again (a count for tests).
    std::size_t textBytesMeasured() const noexcept { return bytesMeasured_; }

    static constexpr std::size_t kEntries = 64;

private:
    void useFont_(const JxFont& font);
    // The kept layout holding text; false when the text needs the general path
    // (malformed bytes, a NUL, or a width beyond Pango's int range).
    bool prepareHitLayout_(std::string_view text);
    void dropHitLayout_() noexcept;
    // The prefix table of text; false when it needs the general path (as above).
    bool preparePrefixes_(std::string_view text);
    // Measures again only the words around where text differs from prefixText_ and
    // splices them in; false when the change has no such bounded neighbourhood.
    bool updatePrefixes_(std::string_view text);
    void rebaseFrom_(std::size_t block) noexcept;
    long long prefixUnits_(std::size_t bytes) const noexcept;
    // A long text is measured where it is asked about: the window of bytes just before
    // `bytes`, when not measured yet; false when Pango refuses it.
    bool measureAround_(std::size_t bytes);
    // The measured ranges after an edit replaced [from, oldTo) by [from, newTo), itself
    // measured.
    void shiftMeasured_(std::size_t from, std::size_t oldTo, std::size_t newTo);

    JxFont font_;
    _PangoContext* hitContext_ = nullptr;
    _PangoLayout* hitLayout_ = nullptr;
    std::string hitText_;
    bool hitReady_ = false;
    bool haveFont_ = false;
    std::unordered_map<std::string, int> widths_;
    // The units of each byte of prefixText_ (a character's at its first byte, 0 at the
    // others) and the units before each block: a prefix is its block's base plus at most a
    // block of widths, and an edit moves the widths after it and sums the bases again.
    static constexpr std::size_t kPrefixBlock = 256;
    std::string prefixText_;
    std::vector<int> prefixWidths_;
    std::vector<long long> prefixBases_;
    bool prefixReady_ = false;
    std::size_t layoutsMade_ = 0;
    std::size_t bytesMeasured_ = 0;
    // Past kLazyBytes the widths start as an estimate per character (the first window's
    // average) and are measured a window at a time where asked: a pasted 20 MB line is
    // not laid out whole to show its end. measured_ holds the measured byte ranges,
    // ordered and apart.
    static constexpr std::size_t kLazyBytes = 4u << 20;
    static constexpr std::size_t kLazyWindow = 16u << 10;
    bool lazy_ = false;
    std::vector<std::pair<std::size_t, std::size_t>> measured_;
};

} // namespace jx::detail
