#include "core/gui/text/JxTextFormat.h"

namespace jx {

bool operator==(const JxTextCharFormat& a, const JxTextCharFormat& b) noexcept
{
    using F = JxTextCharFormat;
    const auto& s = a.set_;
    const auto& t = b.set_;
    return s[F::kFamily] == t[F::kFamily] && a.fontFamily_ == b.fontFamily_ &&
           s[F::kPointSize] == t[F::kPointSize] && a.fontPointSize_ == b.fontPointSize_ &&
           s[F::kWeight] == t[F::kWeight] && a.fontWeight_ == b.fontWeight_ &&
           s[F::kItalic] == t[F::kItalic] && a.fontItalic_ == b.fontItalic_ &&
           s[F::kUnderlineStyle] == t[F::kUnderlineStyle] && a.underlineStyle_ == b.underlineStyle_ &&
           s[F::kUnderlineColor] == t[F::kUnderlineColor] &&
           (!s[F::kUnderlineColor] || a.underlineColor_ == b.underlineColor_) &&
           s[F::kStrikeOut] == t[F::kStrikeOut] && a.fontStrikeOut_ == b.fontStrikeOut_ &&
           s[F::kForeground] == t[F::kForeground] && (!s[F::kForeground] || a.foreground_ == b.foreground_) &&
           s[F::kBackground] == t[F::kBackground] && (!s[F::kBackground] || a.background_ == b.background_);
}

void JxTextCharFormat::merge(const JxTextCharFormat& other)
{
    if (other.hasFontFamily())
        setFontFamily(other.fontFamily_);
    if (other.hasFontPointSize())
        setFontPointSize(other.fontPointSize_);
    if (other.hasFontWeight())
        setFontWeight(other.fontWeight_);
    if (other.hasFontItalic())
        setFontItalic(other.fontItalic_);
    if (other.hasUnderlineStyle())
        setUnderlineStyle(other.underlineStyle_);
    if (other.hasUnderlineColor())
        setUnderlineColor(other.underlineColor_);
    if (other.hasFontStrikeOut())
        setFontStrikeOut(other.fontStrikeOut_);
    if (other.hasForeground())
        setForeground(other.foreground_);
    if (other.hasBackground())
        setBackground(other.background_);
}

JxFont JxTextCharFormat::font(const JxFont& base) const
{
    JxFont font(base); // a copy takes the attributes, never the handle
    if (hasFontFamily())
        font.setFamily(fontFamily_.toStdWString());
    if (hasFontPointSize())
        font.setPointSize(fontPointSize_);
    if (hasFontWeight())
        font.setWeight(fontWeight_);
    if (hasFontItalic())
        font.setItalic(fontItalic_);
    if (hasUnderlineStyle())
        font.setUnderline(underlineStyle_ == kSingleUnderline);
    font.markStale();
    return font;
}

JxColor JxTextCharFormat::underlineColorOr(const JxColor& fallback) const noexcept
{
    if (hasUnderlineColor())
        return underlineColor_;
    if (hasForeground())
        return foreground_;
    return fallback;
}

} // namespace jx
