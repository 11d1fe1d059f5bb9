// ConsoleIcon.h: the console's own icon, the same for its windows and its tray: a white
// "T" on the console's amber disc, 32 x 32.
//   window.setWindowIcon(createConsoleWindowIcon());   tray.setIcon(consoleTrayIcon());
// GUI thread only (the glyph goes through the one font map).
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/paint/JxIcon.h"

#include <memory>

namespace jx {

// A format-1 image (straight B, G, R, A); null when it cannot be drawn.
[[nodiscard]] std::unique_ptr<JxImage> createConsoleWindowIcon();
// The same picture as the tray takes it: one 32-pixel image of straight ARGB; empty
// (so the tray's default) when it cannot be drawn.
[[nodiscard]] JxIcon consoleTrayIcon();

} // namespace jx
