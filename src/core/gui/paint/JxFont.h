// JxFont.h: the GUI's font value: family, size, weight and style, with a cached native
// font (a Pango font description) and the text measurements widgets size themselves by.
//   JxFont font;                       // "Segoe UI", 9 pt, weight 400
//   int w = font.textWidth("Save");    // pixels
// GUI thread only; a JxFont is not shared between threads.
#pragma once
#include "core/gui/paint/Forward.h"
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <functional>
#include <string>

struct _PangoFontDescription;

namespace jx {

class JxFont {
public:
    // The framework's usual default: "Segoe UI", 9 points, pixel size 0, weight 400.
    JxFont();
    JxFont(std::u16string family, int pointSize, int weight = 400, bool italic = false,
           bool underline = false);
    // Copies take the attributes only, never the source's native handle.
    JxFont(const JxFont& other);
    JxFont& operator=(const JxFont& other);
    ~JxFont();

    // Attributes; equality compares these six.
    const std::u16string& family() const noexcept { return family_; }
    int pointSize() const noexcept { return pointSize_; }
    int pixelSize() const noexcept { return pixelSize_; }
    int weight() const noexcept { return weight_; }
    bool italic() const noexcept { return italic_; }
    bool underline() const noexcept { return underline_; }
    friend bool operator==(const JxFont& a, const JxFont& b) noexcept;

    // Each setter stores only a different value and then marks the handle stale.
    void setFamily(const std::u16string& family);
    // Stores the point size and clears a pixel size.
    void setPointSize(int pointSize);
    // max(0, px); a positive px also sets the point size to max(1, (px * 72 + 48) / 96).
    void setPixelSize(int pixelSize);
    void setWeight(int weight);
    void setItalic(bool italic);
    void setUnderline(bool underline);
    // For code that writes an attribute another way.
    void markStale() noexcept { stale_ = drawingStale_ = true; }

    // (Re)builds the cached description when stale or made for another DPI. The device
    // argument is unused on Linux: the DPI is the screen's (jx::detail::screenDpi()).
    void updateFontHandle(void* device = nullptr);
    // The cached description, owned by this value: absolute size = the pixel size, else
    // MulDiv(point size, DPI, 72) with 9 points for a point size <= 0.
    _PangoFontDescription* handle(void* device = nullptr);
    void releaseHandle() noexcept;
    int handleDpi() const noexcept { return handleDpi_; }

    // The description drawText lays text out in (and every width is measured in): absolute
    // size = the drawing size, the pixel size or max(1, pt) x 4/3 whatever the DPI. Owned
    // by this value, rebuilt after an attribute change.
    _PangoFontDescription* drawingHandle();

    // Ascent + descent of the font, in pixels.
    int lineHeight();
    // Width of the whole UTF-8 text as drawText lays it out (at the drawing size, not the
    // handle's); 0 for an empty text; INT_MAX at most.
    int textWidth(const JxString& text);
    // The estimate: max(4, approx pixel size x 0.6) per UTF-8 byte.
    int approxTextWidth(const JxString& text) const;
    // The pixel size when >= 1, else round(max(1, point size) x 96 / 72).
    int approxPixelSize() const noexcept;

private:
    std::u16string family_;
    int pointSize_ = 9;
    int pixelSize_ = 0;
    int weight_ = 400;
    bool italic_ = false;
    bool underline_ = false;
    _PangoFontDescription* handle_ = nullptr;
    _PangoFontDescription* drawingHandle_ = nullptr;
    int handleDpi_ = 0;
    bool stale_ = true;
    bool drawingStale_ = true;
};

namespace detail {

// The screen's logical DPI: 96 until the window system reports its own.
int screenDpi() noexcept;
// Sets the logical DPI (the window layer reads it from the X resources); 0 or less
// restores 96.
void setScreenDpi(int dpi) noexcept;

// Width of the first byteCount bytes of text, cut back to a character boundary, in the
// window's font context, at the drawing size. Without a window: byteCount / text length x fallback, where the
// fallback stands for the width of the whole text (0 for an empty text).
int measureTextWidth(void* window, const JxString& text, JxFont font, int byteCount, int fallback);

// The tooltip popup's size for its text: lines at '\n', rows wrapped at 520 pixels.
JxSize toolTipPopupSize(void* window, const JxString& text);
// The same with the line widths from measure (a negative answer falls back to 7 pixels
// per byte).
JxSize toolTipPopupSize(const JxString& text, const std::function<int(const JxString& line)>& measure);

} // namespace detail

// The byte offset of the character boundary nearest to x: the first character (grapheme)
// whose middle lies at or right of x, else the text length, read from one layout of the
// whole text at the drawing size, so combining marks, joined scripts and emoji sequences
// measure as drawText shows them and no offset falls inside a grapheme. Without a window
// the estimate is x / max(1, fallback / text length), clamped to [0, length]. Never
// throws on text.
int measureTextExtent(void* window, const JxString& text, const JxFont& font, int x, int fallback);

} // namespace jx
