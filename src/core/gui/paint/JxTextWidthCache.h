// JxTextWidthCache.h: the widths of texts in one font, remembered between calls, for a
// control that measures the same prefixes on every paint (a line edit being typed into
// measures its scrolled-out part again after each character).
//   detail::TextWidthCache widths;  int w = widths.width(font, "hello");
// GUI thread only; one per control, no sharing.
#pragma once
#include "core/gui/paint/JxFont.h"

#include <cstdint>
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
    // once; past kHitLayoutBytes the prefix table answers, measuring the block clicked.
    int offsetAt(const JxFont& font, std::string_view text, int x);
    // The width of text's first bytes (a character boundary), as width() gives that
    // prefix but for shaping across the cut, from the text's block widths kept while the
    // text stays the same: a long text scrolled to its caret is laid out once, not once
    // per prefix.
    int prefixWidth(const JxFont& font, std::string_view text, std::size_t bytes);
    // The first character boundary whose prefix is at least x wide; the text's length
    // when the whole text is narrower.
    std::size_t prefixEndAt(const JxFont& font, std::string_view text, long long x);
    void clear() noexcept { widths_.clear(); }
    // The owner's text, asked about in place (this string itself, not a copy) and changed
    // between questions only as noteEdit and noteReplaced tell: the table is kept for it
    // without a copy of its bytes. Other texts are still compared with a kept copy.
    void trackText(const std::string* text) noexcept;
    // The tracked text had bytes [at, at + removed) replaced by `inserted` bytes; the
    // next question about it measures the words around such changes only.
    void noteEdit(std::size_t at, std::size_t removed, std::size_t inserted) noexcept;
    // The tracked text was replaced as a whole: it is measured afresh.
    void noteReplaced() noexcept;
    // The texts laid out for measuring so far (a count for tests).
    std::size_t layoutsMade() const noexcept { return layoutsMade_; }
    // The bytes the prefix table measured so far: a change measures the words around it,
    // not the whole text again (a count for tests).
    std::size_t textBytesMeasured() const noexcept { return bytesMeasured_; }
    // The bytes the prefix table holds besides the text or its copy: a block's sum per
    // kPrefixBlock bytes and the widths of each byte of a few blocks (a count for tests).
    std::size_t tableBytes() const noexcept;

    // While one lives the texts asked about are not changed in place: a text at the
    // address and length of the one last asked about is that text, not compared again (a
    // paint asks about one long shown text many times).
    class Unchanged {
    public:
        explicit Unchanged(TextWidthCache& cache) noexcept : cache_(cache) { ++cache_.unchangedDepth_; }
        ~Unchanged()
        {
            if (--cache_.unchangedDepth_ == 0)
                cache_.knownText_ = nullptr;
        }
        Unchanged(const Unchanged&) = delete;
        Unchanged& operator=(const Unchanged&) = delete;

    private:
        TextWidthCache& cache_;
    };

    static constexpr std::size_t kEntries = 64;
    // Past this a click finds its offset from the prefix table, not a layout of the text.
    static constexpr std::size_t kHitLayoutBytes = 64u << 10;

private:
    void useFont_(const JxFont& font);
    // The kept layout holding text; false when the text needs the general path
    // (malformed bytes, a NUL, or a width beyond Pango's int range).
    bool prepareHitLayout_(std::string_view text);
    void dropHitLayout_() noexcept;
    // The prefix table of text; false when it needs the general path (as above).
    bool preparePrefixes_(std::string_view text);
    // Measures again only the words around where text differs from the last text (of
    // oldSize bytes, the same as text in its first head and last tail bytes) and splices
    // them in; false when the change has no such bounded neighbourhood.
    bool updatePrefixes_(std::string_view text, std::size_t oldSize, std::size_t head, std::size_t tail);
    // text becomes the one the table is for: copied unless it is the tracked text.
    void adopt_(std::string_view text);
    std::size_t blockEnd_(std::size_t block) const noexcept;
    std::size_t blockAt_(std::size_t bytes) const noexcept;
    // Blocks [first, last) of the old text, which ended at oldEnd, now [start of first,
    // newEnd) of current_, cut again (measured at once unless the text is long).
    bool recutBlocks_(std::size_t first, std::size_t last, std::size_t oldEnd, std::size_t newEnd);
    void rebaseFrom_(std::size_t block) noexcept;
    // The exact units of each byte of block (measured now when not kept); null when Pango
    // refuses it.
    const std::vector<long long>* blockDetail_(std::size_t block);
    void keepDetail_(std::size_t block, const int* widths, std::size_t count);
    // Blocks [first, last) measured now, a few layouts of whole blocks.
    bool measureBlocks_(std::size_t first, std::size_t last);
    // The units before bytes; measures the block holding bytes when needed.
    bool prefixUnits_(std::size_t bytes, long long& units);
    JxFont font_;
    _PangoContext* hitContext_ = nullptr;
    _PangoLayout* hitLayout_ = nullptr;
    std::string hitText_;
    bool hitReady_ = false;
    bool haveFont_ = false;
    std::unordered_map<std::string, int> widths_;
    // The text is cut into blocks of about kPrefixBlock bytes at places shaping does not
    // reach across; each keeps its units (an estimate per byte until measured, in a long
    // text) and only a few blocks keep the units of each byte, measured again on demand:
    // the table is a few bytes per block, not several per byte of the text.
    static constexpr std::size_t kPrefixBlock = 8u << 10;
    static constexpr std::size_t kDetailBlocks = 4;
    static constexpr std::size_t kMeasureBytes = 512u << 10;
    struct PrefixBlock {
        std::size_t start;
        long long units;
        bool measured;
    };
    struct BlockDetail {
        std::size_t block = SIZE_MAX;
        std::size_t used = 0;
        std::vector<long long> before; // units before each byte of the block, and its end
    };
    // The text the table is for: the tracked text itself, or prefixText_, a copy of
    // another. Read only while a question about that text is answered.
    std::string_view current_;
    std::size_t prefixSize_ = 0;
    std::string prefixText_;
    const std::string* tracked_ = nullptr;
    bool prefixTracked_ = false;
    // Edits of the tracked text since its table was made: the first editHead_ and the
    // last editTail_ bytes are as they were; it holds editSize_ bytes now.
    bool edited_ = false;
    std::size_t editHead_ = 0;
    std::size_t editTail_ = 0;
    std::size_t editSize_ = 0;
    std::vector<PrefixBlock> blocks_;
    std::vector<long long> prefixBases_; // units before each block, and the total
    BlockDetail details_[kDetailBlocks];
    std::size_t detailClock_ = 0;
    bool prefixReady_ = false;
    int unchangedDepth_ = 0;
    const char* knownText_ = nullptr; // current_'s address while an Unchanged lives
    std::size_t layoutsMade_ = 0;
    std::size_t bytesMeasured_ = 0;
    // Past kLazyBytes a block starts as an estimate (the first block's units per byte) and
    // is measured where asked: a pasted 20 MB line is not laid out whole to show its end.
    static constexpr std::size_t kLazyBytes = 4u << 20;
    bool lazy_ = false;
    double unitsPerByte_ = 0;
};

} // namespace jx::detail
