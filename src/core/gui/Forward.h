// Forward.h: the public classes of the GUI painting library.
#pragma once

namespace jx {
struct JxColor;
struct JxRect;
struct JxPoint;
struct JxSize;
struct JxImage;
struct JxPlatformPaintEvent;
class JxFont;
class JxPainter;
class JxPlatformPainter;
class JxOffsetPainter;
class JxPlatformImage;
class JxVirtualGraphicsEngine;
class JxCairoEngine;
class JxCairoPainter;
class JxCairoPlatformImage;
} // namespace jx
