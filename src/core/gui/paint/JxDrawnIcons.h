// JxDrawnIcons.h: the icons the GUI draws instead of shipping images: the message-box
// glyph icons through any painter, and 32 x 32 window icons (format-1 images, sent as
// _NET_WM_ICON) for a glyph, the envelope default and the information, warning and error
// kinds.
//   JxRect square = jx::iconSquare(100, 60);                 // {20, 0, 60, 60}
//   jx::paintIcon(jx::kIconWarning, &painter, square, square.width);
//   auto icon = jx::createGlyphIcon(u"?", 59, 130, 246);     // owned by the caller
// GUI thread only (text goes through the one font map).
#pragma once
#include "core/gui/paint/JxGuiTypes.h"

#include <memory>
#include <string>

namespace jx {

class JxPainter;

namespace detail {
// The drawn pieces' colours, shared with the drag label.
inline constexpr JxColor kDrawnBlue{59, 130, 246};
inline constexpr JxColor kDrawnRed{239, 68, 68};
inline constexpr JxColor kDrawnWhite{255, 255, 255};
} // namespace detail

inline constexpr int kIconInformation = 1;
inline constexpr int kIconWarning = 2;
inline constexpr int kIconError = 3;
inline constexpr int kIconQuestion = 4;

// The largest square centred in a widget of width x height.
[[nodiscard]] JxRect iconSquare(int width, int height) noexcept;
// max(8, side x percent / 100): the glyph's point size.
[[nodiscard]] int iconGlyphPointSize(int side, int percent) noexcept;

// A filled circle in the kind's colour and a white bold glyph centred in it.
void paintInformationIcon(JxPainter* painter, const JxRect& square, int side);
void paintWarningIcon(JxPainter* painter, const JxRect& square, int side);
void paintErrorIcon(JxPainter* painter, const JxRect& square, int side);
void paintQuestionIcon(JxPainter* painter, const JxRect& square, int side);
// Kinds 1 to 4 as above; any other kind paints nothing.
void paintIcon(int kind, JxPainter* painter, const JxRect& square, int side);

// 32 x 32: a disc of (r, g, b) with the text in white, 18 px bold. Null when Cairo fails.
[[nodiscard]] std::unique_ptr<JxImage> createGlyphIcon(const std::u16string& text, int r, int g, int b);
// 32 x 32: a white envelope outlined in blue with its flap.
[[nodiscard]] std::unique_ptr<JxImage> createDefaultIcon();
// 32 x 32 drawings of kinds 1 to 3 (the system information, warning and error icons);
// null for any other kind.
[[nodiscard]] std::unique_ptr<JxImage> createSystemIcon(int kind);

} // namespace jx
