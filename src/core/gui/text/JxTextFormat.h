// JxTextFormat.h: the value records that travel with document text: the character
// format with its "set" flags, the block format, a fragment and a format range.
//   JxTextCharFormat keyword;
//   keyword.setFontWeight(700);
//   keyword.setForeground({0, 0, 255});
//   highlighterRanges.push_back({0, 5, keyword});
// Plain values; any thread, one at a time.
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace jx {

// A set of optional character properties: each has a value and a flag that a setter
// sets; only assigning a whole format clears flags.
class JxTextCharFormat {
public:
    static constexpr int kNoUnderline = 0;
    static constexpr int kSingleUnderline = 1;
    static constexpr int kWaveUnderline = 2;

    const JxString& fontFamily() const noexcept { return fontFamily_; }
    int fontPointSize() const noexcept { return fontPointSize_; }
    int fontWeight() const noexcept { return fontWeight_; }
    bool fontItalic() const noexcept { return fontItalic_; }
    int underlineStyle() const noexcept { return underlineStyle_; }
    const JxColor& underlineColor() const noexcept { return underlineColor_; }
    bool fontStrikeOut() const noexcept { return fontStrikeOut_; }
    const JxColor& foreground() const noexcept { return foreground_; }
    const JxColor& background() const noexcept { return background_; }

    bool hasFontFamily() const noexcept { return set_[kFamily]; }
    bool hasFontPointSize() const noexcept { return set_[kPointSize]; }
    bool hasFontWeight() const noexcept { return set_[kWeight]; }
    bool hasFontItalic() const noexcept { return set_[kItalic]; }
    bool hasUnderlineStyle() const noexcept { return set_[kUnderlineStyle]; }
    bool hasUnderlineColor() const noexcept { return set_[kUnderlineColor]; }
    bool hasFontStrikeOut() const noexcept { return set_[kStrikeOut]; }
    bool hasForeground() const noexcept { return set_[kForeground]; }
    bool hasBackground() const noexcept { return set_[kBackground]; }

    void setFontFamily(const JxString& family) { fontFamily_ = family, set_[kFamily] = true; }
    void setFontPointSize(int size) noexcept { fontPointSize_ = size, set_[kPointSize] = true; }
    void setFontWeight(int weight) noexcept { fontWeight_ = weight, set_[kWeight] = true; }
    void setFontItalic(bool italic) noexcept { fontItalic_ = italic, set_[kItalic] = true; }
    void setUnderlineStyle(int style) noexcept { underlineStyle_ = style, set_[kUnderlineStyle] = true; }
    void setUnderlineColor(const JxColor& c) noexcept { underlineColor_ = c, set_[kUnderlineColor] = true; }
    void setFontStrikeOut(bool on) noexcept { fontStrikeOut_ = on, set_[kStrikeOut] = true; }
    void setForeground(const JxColor& c) noexcept { foreground_ = c, set_[kForeground] = true; }
    void setBackground(const JxColor& c) noexcept { background_ = c, set_[kBackground] = true; }

    // Flags and values in property order; a colour's components count only behind a set
    // flag, the family's text always.
    // Inline: a highlighter's every range is compared with the format before it.
    friend bool operator==(const JxTextCharFormat& a, const JxTextCharFormat& b) noexcept
    {
        using F = JxTextCharFormat;
        const auto& s = a.set_;
        const auto& t = b.set_;
        const auto same = [](const JxColor& x, const JxColor& y) { return x.r == y.r && x.g == y.g && x.b == y.b; };
        // The flags as one word and a byte: a loop or std::equal over them costs more
        // than the rest of the comparison.
        static_assert(kPropertyCount == 9 && sizeof(bool) == 1);
        std::uint64_t sw = 0, tw = 0;
        std::memcpy(&sw, s.data(), 8);
        std::memcpy(&tw, t.data(), 8);
        if (sw != tw || s[8] != t[8])
            return false;
        return a.fontPointSize_ == b.fontPointSize_ && a.fontWeight_ == b.fontWeight_ &&
               a.fontItalic_ == b.fontItalic_ && a.underlineStyle_ == b.underlineStyle_ &&
               a.fontStrikeOut_ == b.fontStrikeOut_ &&
               (!s[F::kUnderlineColor] || same(a.underlineColor_, b.underlineColor_)) &&
               (!s[F::kForeground] || same(a.foreground_, b.foreground_)) &&
               (!s[F::kBackground] || same(a.background_, b.background_)) &&
               a.fontFamily_.size() == b.fontFamily_.size() && (a.fontFamily_.empty() || a.fontFamily_ == b.fontFamily_);
    }

    // Copies every property that is set in other, with its flag.
    void merge(const JxTextCharFormat& other);
    // A copy of base with the set properties applied (a point size clears the pixel
    // size; underline is the single-line style). The copy never has base's native handle.
    JxFont font(const JxFont& base) const;
    // underlineColor when set, else foreground when set, else fallback.
    JxColor underlineColorOr(const JxColor& fallback) const noexcept;

private:
    enum Property { kFamily, kPointSize, kWeight, kItalic, kUnderlineStyle, kUnderlineColor,
                    kStrikeOut, kForeground, kBackground, kPropertyCount };

    JxString fontFamily_;
    int fontPointSize_ = 0;
    int fontWeight_ = 400;
    bool fontItalic_ = false;
    int underlineStyle_ = kNoUnderline;
    JxColor underlineColor_{0, 0, 0};
    bool fontStrikeOut_ = false;
    JxColor foreground_{0, 0, 0};
    JxColor background_{255, 255, 255};
    std::array<bool, kPropertyCount> set_{};
};

// The block-level format: stored and copied with its block, read by no operation of the
// document.
struct JxTextBlockFormat {
    std::array<std::int32_t, 9> values{};
    JxColor background{255, 255, 255};
    std::array<bool, 3> flags{};
    friend bool operator==(const JxTextBlockFormat&, const JxTextBlockFormat&) = default;
};

struct JxTextFragment {
    JxString text;
    JxTextCharFormat format;
};

// A format laid over [start, start + length) of one block's text.
struct JxTextFormatRange {
    std::int32_t start = 0;
    std::int32_t length = 0;
    JxTextCharFormat format;

    bool contains(std::int32_t offset) const noexcept
    {
        return start <= offset && static_cast<std::int64_t>(offset) < static_cast<std::int64_t>(start) + (length > 0 ? length : 0);
    }
};

} // namespace jx
