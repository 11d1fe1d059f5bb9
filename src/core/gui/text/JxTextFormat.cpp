/*
 * Layers optional character properties: one format over another, where the later one wins property
 * by property, or a format over a base font. Each step tests the property's flag first, because an
 * unset property still holds a default, such as weight 400, that must not replace a real value.
 */
#include "core/gui/text/JxTextFormat.h"

namespace jx {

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
    // Only the single style turns the font's underline on; the wave style, like no underline,
    // turns off one inherited from base.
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
