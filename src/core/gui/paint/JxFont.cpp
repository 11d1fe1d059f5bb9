/*
 * Keeps a font's attributes and measures text through two Pango descriptions built on demand. One
 * is sized for the screen DPI and gives the line height; the other has the drawing size and gives
 * text widths and hit offsets. Attribute changes only mark both stale, and each is freed and
 * rebuilt when next requested. The free functions near the end measure partial text, size tooltips
 * and map a pixel position to a byte offset, with estimates for callers that have no window.
 */
#include "core/gui/paint/JxFont.h"

#include "core/gui/paint/JxPangoText.h"
#include "core/types/JxUtf.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <string_view>

namespace jx {
namespace {

std::atomic<int> g_screenDpi{96};

// Windows' MulDiv: a * b / c rounded half away from zero, in 64 bits.
int mulDiv(int a, int b, int c) noexcept
{
    const long long p = static_cast<long long>(a) * b;
    // Division truncates toward zero, so half the divisor is added with the product's sign; this
    // needs a positive c. 9 points at 96 DPI: (864 + 36) / 72 = 12.
    const long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(std::clamp<long long>(q, INT_MIN, INT_MAX));
}

} // namespace

namespace detail {

int screenDpi() noexcept
{
    // Relaxed order is enough: the DPI is a single number and no other data is published with it.
    return g_screenDpi.load(std::memory_order_relaxed);
}

void setScreenDpi(int dpi) noexcept
{
    g_screenDpi.store(dpi > 0 ? dpi : 96, std::memory_order_relaxed);
}

} // namespace detail

JxFont::JxFont() : family_(u"Segoe UI") {}

JxFont::JxFont(std::u16string family, int pointSize, int weight, bool italic, bool underline)
    : family_(std::move(family)), pointSize_(pointSize), weight_(weight), italic_(italic),
      underline_(underline)
{
}

// The handles keep their in-class defaults, null and stale. Copying the pointers would make two
// fonts free the same description.
JxFont::JxFont(const JxFont& other)
    : family_(other.family_), pointSize_(other.pointSize_), pixelSize_(other.pixelSize_),
      weight_(other.weight_), italic_(other.italic_), underline_(other.underline_)
{
}

JxFont& JxFont::operator=(const JxFont& other)
{
    if (this != &other) {
        family_ = other.family_;
        pointSize_ = other.pointSize_;
        pixelSize_ = other.pixelSize_;
        weight_ = other.weight_;
        italic_ = other.italic_;
        underline_ = other.underline_;
        stale_ = drawingStale_ = true; // keeps its own handles, rebuilt on next use
    }
    return *this;
}

JxFont::~JxFont()
{
    releaseHandle();
}

bool operator==(const JxFont& a, const JxFont& b) noexcept
{
    return a.family_ == b.family_ && a.pointSize_ == b.pointSize_ && a.pixelSize_ == b.pixelSize_
        && a.weight_ == b.weight_ && a.italic_ == b.italic_ && a.underline_ == b.underline_;
}

void JxFont::setFamily(const std::u16string& family)
{
    if (family_ != family) {
        family_ = family;
        stale_ = drawingStale_ = true;
    }
}

void JxFont::setPointSize(int pointSize)
{
    // A pixel size overrides the point size, so an unchanged point size still counts as a change
    // while a pixel size is set.
    if (pointSize_ != pointSize || pixelSize_ != 0) {
        pointSize_ = pointSize;
        pixelSize_ = 0;
        stale_ = drawingStale_ = true;
    }
}

void JxFont::setPixelSize(int pixelSize)
{
    // Zero or less clears the pixel size but keeps the current point size, even one derived from
    // an earlier pixel size. For 12 pixels the points are (864 + 48) / 96 = 9.
    const int px = std::max(0, pixelSize);
    // In 64 bits: px x 72 passes INT_MAX long before px does.
    const int pt = pixelSize > 0
        ? static_cast<int>(std::max<long long>(1, (static_cast<long long>(pixelSize) * 72 + 48) / 96))
        : pointSize_;
    if (px != pixelSize_ || pt != pointSize_) {
        pixelSize_ = px;
        pointSize_ = pt;
        stale_ = drawingStale_ = true;
    }
}

void JxFont::setWeight(int weight)
{
    if (weight_ != weight) {
        weight_ = weight;
        stale_ = drawingStale_ = true;
    }
}

void JxFont::setItalic(bool italic)
{
    if (italic_ != italic) {
        italic_ = italic;
        stale_ = drawingStale_ = true;
    }
}

void JxFont::setUnderline(bool underline)
{
    if (underline_ != underline) {
        underline_ = underline;
        stale_ = drawingStale_ = true;
    }
}

void JxFont::updateFontHandle(void* device)
{
    (void)device;
    const int dpi = detail::screenDpi();
    // setScreenDpi notifies no font, so the DPI the handle was built for is compared on each call.
    if (!stale_ && handle_ && handleDpi_ == dpi)
        return;
    if (handle_)
        pango_font_description_free(handle_);
    // The pixel size wins and ignores the DPI. Otherwise 9 points at 120 DPI give (1080 + 36) / 72
    // = 15 pixels.
    const int height = pixelSize_ > 0 ? pixelSize_ : mulDiv(pointSize_ > 0 ? pointSize_ : 9, dpi, 72);
    handle_ = detail::newFontDescription(*this, height);
    handleDpi_ = dpi;
    stale_ = false;
}

// The next rebuild frees the returned description, so a caller must not keep the pointer across an
// attribute or DPI change.
_PangoFontDescription* JxFont::handle(void* device)
{
    updateFontHandle(device);
    return handle_;
}

void JxFont::releaseHandle() noexcept
{
    if (handle_)
        pango_font_description_free(handle_);
    if (drawingHandle_)
        pango_font_description_free(drawingHandle_);
    // Nulling the pointers and marking both stale lets this run repeatedly and lets the font
    // rebuild afterwards.
    handle_ = nullptr;
    drawingHandle_ = nullptr;
    handleDpi_ = 0;
    stale_ = drawingStale_ = true;
}

_PangoFontDescription* JxFont::drawingHandle()
{
    // No DPI check here, unlike updateFontHandle: the drawing size does not depend on it.
    if (drawingStale_ || !drawingHandle_) {
        if (drawingHandle_)
            pango_font_description_free(drawingHandle_);
        drawingHandle_ = detail::newFontDescription(*this, detail::drawingPixelSize(*this));
        drawingStale_ = false;
    }
    return drawingHandle_;
}

int JxFont::lineHeight()
{
    // Uses the DPI-sized handle, so the line height follows the screen DPI while textWidth does
    // not.
    PangoFontMetrics* metrics = pango_context_get_metrics(detail::textContext(), handle(), nullptr);
    // GDI's text height: ascent and descent each rounded up, as its whole-pixel cells are.
    const int height = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics))
        + PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    return std::max(1, height);
}

int JxFont::textWidth(const JxString& text)
{
    const detail::PlainText plain(text);
    return detail::layoutTextWidth(drawingHandle(), plain.view(), underline_);
}

int JxFont::approxPixelSize() const noexcept
{
    if (pixelSize_ >= 1)
        return pixelSize_;
    // Adding 0.5 before truncating rounds to nearest: 10 points give 13.33 + 0.5, so 13. The cap
    // is applied in double, before the cast could overflow.
    return static_cast<int>(std::min(std::max(1, pointSize_) * 96.0 / 72.0 + 0.5, static_cast<double>(INT_MAX)));
}

int JxFont::approxTextWidth(const JxString& text) const
{
    // 12 pixels give 7 per byte, so a 5-byte text is estimated at 35. Bytes are counted, not
    // characters, so a two-byte letter counts twice.
    const long long perByte = std::max(4, static_cast<int>(approxPixelSize() * 0.6));
    return static_cast<int>(std::min<long long>(perByte * static_cast<long long>(text.size()), INT_MAX));
}

// Measuring in a window ---------------------------------------------------------------

namespace {

bool isContinuationByte(unsigned char byte) noexcept
{
    return byte >= 0x80 && byte <= 0xBF;
}

} // namespace

namespace detail {

int measureTextWidth(void* window, const JxString& text, JxFont font, int byteCount, int fallback)
{
    const int length = static_cast<int>(text.size());
    const int count = std::clamp(byteCount, 0, length);
    // Takes a proportional share: 5 of 10 bytes with a fallback of 70 give 35. The empty text is
    // handled first to avoid 0 / 0.
    if (!window)
        return length == 0 ? 0 : static_cast<int>(static_cast<double>(count) / length * fallback);
    int n = count;
    // A continuation byte at n means the cut falls inside a character, so n moves back to its lead
    // byte. With a 1-byte letter followed by a 2-byte one, a count of 2 becomes 1. At n == length
    // there is no next byte to test.
    for (int steps = 0; n < length && n > 0 && steps < count && isContinuationByte(text[n]); ++steps)
        --n;
    if (n == 0)
        return 0;
    const PlainText plain(std::string_view(text.data(), static_cast<std::size_t>(n)));
    return layoutTextWidth(font.drawingHandle(), plain.view(), font.underline());
}

JxSize toolTipPopupSize(void* window, const JxString& text)
{
    const JxFont font(u"Segoe UI", 9, 400);
    return toolTipPopupSize(text, [window, &font](const JxString& line) {
        const int bytes = static_cast<int>(line.size());
        // The whole line is measured, so without a window a non-empty line's width is exactly this
        // fallback.
        const int fallback = static_cast<int>(std::clamp<long long>(7LL * bytes, 1, INT_MAX));
        return measureTextWidth(window, line, font, bytes, fallback);
    });
}

JxSize toolTipPopupSize(const JxString& text, const std::function<int(const JxString& line)>& measure)
{
    const std::vector<JxString> lines = text.split('\n');
    int widest = 0;
    long long rows = 0;
    for (const JxString& line : lines) {
        const int fallback = static_cast<int>(std::clamp<long long>(7LL * static_cast<long long>(line.size()), 1, INT_MAX));
        int w = measure(line);
        if (w < 0)
            w = fallback;
        widest = std::max(widest, w);
        // Rounds up to whole rows of 520 pixels: 1100 gives 1619 / 520 = 3. An empty line still
        // takes one row.
        rows += std::max<long long>(1, (static_cast<long long>(w) + 519) / 520);
    }
    if (lines.empty())
        rows = 1;
    const int width = std::max(40, std::min(widest, 520) + 20);
    const long long height = std::max<long long>(24, std::max<long long>(1, rows) * 18 + 12);
    return JxSize{width, static_cast<int>(std::min<long long>(height, INT_MAX))};
}

} // namespace detail

int measureTextExtent(void* window, const JxString& text, const JxFont& font, int x, int fallback)
{
    const int length = static_cast<int>(text.size());
    if (length == 0)
        return 0;
    if (!window) {
        // At least 1, so a fallback smaller than the length cannot cause a division by zero.
        // Fallback 70 over 10 bytes gives 7, and x = 25 maps to offset 3.
        const int perByte = std::max(1, fallback / length);
        return std::clamp(x / perByte, 0, length);
    }
    // drawingHandle may rebuild its cache and so is not const. The copy starts without handles, so
    // each call builds a description and frees it on return.
    JxFont copy = font;
    return detail::layoutTextOffsetAt(copy.drawingHandle(), text, copy.underline(), x);
}

} // namespace jx
