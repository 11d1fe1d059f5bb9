// The overlay's values, read afresh at every use: its own keys looked up base class first
// in the sheets the program set, then the property, then the clamps; and the layout of
// panel, spinner and caption.
#include "core/gui/windows/JxLoadingOverlay.h"

#include "core/gui/style/JxStyleValues.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

namespace jx {
namespace {

// Only ASCII letters are folded, so the bytes of multi-byte UTF-8 characters pass through
// unchanged and the result does not depend on a locale. " Ring " gives "ring".
JxString lowerTrimmed(const JxString& text)
{
    JxString out = text.trimmed();
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool has(const JxString& text, const char* word) { return text.find(word) != JxString::npos; }

} // namespace

const std::vector<JxString>& JxLoadingOverlay::lookupChain_()
{
    // The cache is keyed on the dynamic type. A call made while a base constructor runs sees the
    // base type and caches its chain; the first call on the finished object sees another type and
    // rebuilds it. The returned reference is to the member, so a rebuild changes what an earlier
    // caller holds.
    if (lookupChainType_ != &typeid(*this)) {
        // classHierarchy lists the root class first: base classes are tried first, so a
        // value under JxWidget wins over the same key under the overlay's own class,
        // unlike the generic most-derived lookup. Each name is followed by its alias.
        std::vector<JxString> chain = classHierarchy();
        // A name the hierarchy already holds keeps its place. Missing ones go to the front, and
        // since JxWidget is inserted last it lands ahead of JxLoadingOverlay, which keeps the
        // base-first order.
        for (const char* name : {"JxLoadingOverlay", "JxWidget"}) {
            if (std::find(chain.begin(), chain.end(), JxString(name)) == chain.end()) {
                chain.insert(chain.begin(), JxString(name));
            }
        }
        lookupChainNames_ = detail::expandStyleClassChain(chain);
        lookupChainType_ = &typeid(*this);
    }
    return lookupChainNames_;
}

const JxStyleSheet* JxLoadingOverlay::lookupSheet_()
{
    if (!builtInSheet_) {
        return &effectiveStyleSheet();
    }
    // The built-in sheet names every key with the properties' defaults: merged last, it
    // would hide every property the program sets. The parent's sheet is the overlay's
    // effective one without it.
    JxWidget* parent = parentWidget();
    // Null for an overlay without a parent: styleProperty_ then finds nothing and the properties
    // decide every value.
    return parent == nullptr ? nullptr : &parent->effectiveStyleSheet();
}

JxString JxLoadingOverlay::styleProperty_(const JxString& key)
{
    // The sheet is fetched anew on each call and only the class names are cached, so a changed
    // sheet takes effect at the next read.
    const JxStyleSheet* sheet = key.empty() ? nullptr : lookupSheet_();
    if (sheet == nullptr) {
        return {};
    }
    const auto& selectors = sheet->selectorMap();
    if (selectors.empty()) {
        return {};
    }
    for (const JxString& cls : lookupChain_()) {
        const auto entry = selectors.find(cls);
        if (entry == selectors.end()) {
            continue;
        }
        const auto it = entry->second.find(key);
        // An empty value counts as not set, and the search goes on to the next class instead of
        // stopping here.
        if (it != entry->second.end() && !it->second.empty()) {
            return JxString(it->second);
        }
    }
    return {};
}

// The order of keys outranks the order of classes, because each key is tried through the whole
// chain before the next one. A box-radius under JxLoadingOverlay therefore wins over a
// border-radius under JxWidget, although JxWidget is searched first for any single key.
JxString JxLoadingOverlay::styleValue_(const char* first, const char* second, const char* third)
{
    for (const char* key : {first, second, third}) {
        if (key == nullptr) {
            continue;
        }
        JxString value = styleProperty_(JxString(key));
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

// The sheet's text wins over the property, and the clamp applies to both: a spinnerSize_ of 10
// with no sheet value gives 18, and a sheet value of 500 gives 320.
int JxLoadingOverlay::resolveNumber_(const char* key, const char* second, const char* third, int property, int low,
                                     int high, int replacement)
{
    const JxString text = styleValue_(key, second, third);
    const int value = text.empty() ? property : detail::parseStyleLength(text, property);
    // A property of 0 stands for "not chosen" and yields the replacement, which skips the clamp:
    // spinnerSize_ 0 with no sheet value gives 68, not the lower limit 18. With a property of 48,
    // a sheet value of 0 is clamped to 18 instead. boxRadius passes 0 as its replacement, so a
    // radius of 0 stays 0.
    if (value == 0 && property == 0 && replacement != 0) {
        return replacement;
    }
    return std::clamp(value, low, high);
}

int JxLoadingOverlay::spinnerSize()
{
    return resolveNumber_("spinner-size", nullptr, nullptr, spinnerSize_, 18, 320, 68);
}
int JxLoadingOverlay::spinnerThickness()
{
    return resolveNumber_("spinner-thickness", nullptr, nullptr, spinnerThickness_, 2, 24, 6);
}
int JxLoadingOverlay::spinnerSegmentCount()
{
    return resolveNumber_("spinner-segment-count", nullptr, nullptr, segmentCount_, 6, 32, 12);
}
int JxLoadingOverlay::spinnerSegmentLength()
{
    return resolveNumber_("spinner-segment-length", nullptr, nullptr, segmentLength_, 6, 96, 18);
}
int JxLoadingOverlay::spinnerSweepDegrees()
{
    return resolveNumber_("spinner-sweep", "spinner-sweep-degrees", nullptr, spinnerSweepDegrees_, 40, 330, 220);
}
int JxLoadingOverlay::boxPadding() { return resolveNumber_("box-padding", nullptr, nullptr, boxPadding_, 8, 80, 26); }
int JxLoadingOverlay::boxSpacing() { return resolveNumber_("box-spacing", nullptr, nullptr, boxSpacing_, 4, 48, 16); }
int JxLoadingOverlay::boxMinHeight()
{
    return resolveNumber_("box-min-height", nullptr, nullptr, boxMinHeight_, 72, 640, 154);
}
int JxLoadingOverlay::boxRadius()
{
    return resolveNumber_("box-radius", "panel-radius", "border-radius", boxRadius_, 0, 80, 0);
}

int JxLoadingOverlay::boxWidth(int size, int padding)
{
    const JxString text = styleValue_("box-width");
    int value = text.empty() ? boxWidth_ : detail::parseStyleLength(text, boxWidth_);
    // Sizes and paddings are clamped, so these sums stay far inside int.
    const int least = size + 2 * padding;
    // With no width from either source the box gets 18 more than its least width: size 68 and
    // padding 26 give 120, hence 138.
    if (value == 0 && boxWidth_ == 0) {
        value = least + 18;
    }
    // The box is never narrower than the spinner with its padding, and a negative width ends there
    // too. The two bounds cannot cross for clamped inputs: the largest, 320 and 80, make 480,
    // below the cap of 640.
    return value < least ? least : std::min(value, 640);
}

JxString JxLoadingOverlay::resolvedSpinnerStyle()
{
    JxString text = styleValue_("spinner-style", "spinner-variant");
    const JxString style = lowerTrimmed(text.empty() ? spinnerStyle_ : text);
    if (style.empty()) {
        return JxString("segments");
    }
    // This test has to come before the next one: "minimal-ring" also contains "ring" and would
    // otherwise end as the plain ring. Any text with one of these words in it matches, not just an
    // exact name.
    if (has(style, "minimal") || has(style, "sob") || has(style, "subtle")) {
        return JxString("minimal-ring");
    }
    if (has(style, "ring") || has(style, "arc") || has(style, "trail")) {
        return JxString("ring");
    }
    return JxString("segments");
}

JxLoadingOverlayColor JxLoadingOverlay::resolveColor_(const JxString& text, const JxLoadingOverlayColor& fallback)
{
    if (text.empty()) {
        return fallback;
    }
    // Colour texts from the properties are parsed by the effective sheet as well, not only those
    // found in a sheet.
    const JxStyleSheet& sheet = effectiveStyleSheet();
    try {
        float alpha = 1.0f;
        const JxColor c = sheet.parseColor(text, &alpha);
        // This must precede the clamp, since std::clamp hands a NaN back unchanged. Infinities
        // also become fully opaque here.
        if (!std::isfinite(alpha)) {
            alpha = 1.0f;
        }
        return {std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255),
                std::clamp(alpha, 0.0f, 1.0f)};
    } catch (const std::exception&) {
        return fallback; // an unreadable colour gives the built-in one
    }
}

JxLoadingOverlayColor JxLoadingOverlay::colorOf_(const JxString& property, const JxLoadingOverlayColor& fallback,
                                                 const char* first, const char* second)
{
    const JxString text = styleValue_(first, second);
    // The property is used only when the sheet has no text at all. A sheet text that cannot be
    // read gives the built-in fallback, not the property.
    return resolveColor_(text.empty() ? property : text, fallback);
}

JxLoadingOverlayColor JxLoadingOverlay::backdropColor_()
{
    // The key is the general background-color, and base classes are searched first, so a rule
    // written for JxWidget can colour the backdrop as well.
    return colorOf_(overlayColorText_, {7, 11, 19, 0.42f}, "background-color", "overlay-color");
}
JxLoadingOverlayColor JxLoadingOverlay::panelColor_()
{
    return colorOf_(panelColorText_, {15, 23, 42, 0.92f}, "panel-background-color");
}
JxLoadingOverlayColor JxLoadingOverlay::panelBorderColor_()
{
    return colorOf_(panelBorderColorText_, {148, 163, 184, 0.28f}, "panel-border-color", "border-color");
}
JxLoadingOverlayColor JxLoadingOverlay::panelShadowColor_()
{
    return colorOf_(panelShadowColorText_, {2, 6, 23, 0.40f}, "panel-shadow-color", "shadow-color");
}
JxLoadingOverlayColor JxLoadingOverlay::spinnerColor_()
{
    return colorOf_(spinnerColorText_, {125, 211, 252, 1.0f}, "spinner-color", "accent-color");
}
JxLoadingOverlayColor JxLoadingOverlay::spinnerTrailColor_()
{
    return colorOf_(spinnerTrailColorText_, {148, 163, 184, 0.18f}, "spinner-trail-color");
}
JxLoadingOverlayColor JxLoadingOverlay::spinnerGlowColor_()
{
    return colorOf_(spinnerGlowColorText_, {56, 189, 248, 0.34f}, "spinner-glow-color");
}
JxLoadingOverlayColor JxLoadingOverlay::textColor_()
{
    return colorOf_(textColorText_, {241, 245, 249, 1.0f}, "color");
}

int JxLoadingOverlay::alphaByte_(float alpha) noexcept
{
    if (!(alpha > 0.0f)) {
        return 0; // also NaN
    }
    // Rounded to the nearest step: the backdrop's default alpha 0.42 gives 107.1, hence 107, and
    // anything above 1 gives 255.
    return static_cast<int>(std::lround(std::min(alpha, 1.0f) * 255.0f));
}

JxColor JxLoadingOverlay::premultipliedColor_(const JxLoadingOverlayColor& color) noexcept
{
    // A NaN alpha fails the comparison and becomes 0, so the result is black instead of an
    // undefined conversion. For {7, 11, 19} at 0.42 the channels come out as 3, 5 and 8.
    const float a = color.alpha > 0.0f ? std::min(color.alpha, 1.0f) : 0.0f;
    auto scale = [a](int v) { return std::clamp(static_cast<int>(std::lround(v * a)), 0, 255); };
    return {scale(color.red), scale(color.green), scale(color.blue)};
}

// Places the box in the middle of the overlay, then the spinner and caption as one stacked block
// inside it. Example: an 800 x 600 overlay with a caption, spinner 68, padding 26, spacing 16, box
// width 138 and minimum height 154 gives content 122, a box at (331, 213) of 138 x 174, the
// spinner at (366, 239) and the text at (357, 323), 86 wide.
JxLoadingOverlayLayout JxLoadingOverlay::computeLayout_()
{
    JxLoadingOverlayLayout out;
    const int w = width(), h = height();
    const int s = spinnerSize(), p = boxPadding(), g = boxSpacing();
    const int bw = boxWidth(s, p), mh = boxMinHeight();
    const JxString caption = text_.trimmed();
    const bool hasText = !caption.empty();
    // A caption always takes a row of 38, the same height given to out.text below, so the two
    // figures must change together. A caption of blanks alone reserves nothing.
    const int content = hasText ? s + g + 38 : s;

    if (showPanel_) {
        const int candidate = std::max(mh, content + 2 * p);
        // The overlay's own size may be anything in int: the halves in 64 bits.
        out.box = {static_cast<int>(std::max<long long>(0, (static_cast<long long>(w) - bw) / 2)),
                   static_cast<int>(std::max<long long>(0, (static_cast<long long>(h) - candidate) / 2)),
                   std::min(w, bw), std::min(h, candidate)};
    } else {
        out.box = {0, 0, w, h};
    }
    // Without a panel the content is centred in the whole overlay, and the minimum height and box
    // width play no part.
    const JxRect area = showPanel_ ? out.box : JxRect{0, 0, w, h};
    const long long ax = area.x, ay = area.y, aw = area.width, ah = area.height;
    const long long sx = ax + std::max<long long>(0, (aw - s) / 2);
    // The padding is the least offset from the top. In an area too low for the content the block
    // keeps its size and runs past the bottom edge instead of moving up.
    const long long sy = ay + std::max<long long>(p, (ah - content) / 2);
    out.spinner = {static_cast<int>(sx), static_cast<int>(sy), s, s};
    if (hasText) {
        // An area narrower than both paddings gives a text width of 0, never a negative one.
        const long long tw = std::max<long long>(0, aw - 2LL * p);
        const long long tx = ax + std::max<long long>(p, (aw - tw) / 2);
        const long long ty = sy + s + g;
        out.text = {static_cast<int>(tx), static_cast<int>(std::min<long long>(ty, 2147483647LL)),
                    static_cast<int>(tw), 38};
        out.hasText = true;
    }
    return out;
}

} // namespace jx
