// Forward.h: the public classes of the GUI painting library.
#pragma once

namespace jx {
// Only names are introduced here: a header that holds pointers or references to these types needs
// nothing more, while creating one, reading a member or deriving requires the full definition.
// Keep struct or class matching that definition.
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
class Event;
class PaintEvent;
class ResizeEvent;
class MoveEvent;
class KeyEvent;
class MouseEvent;
class WheelEvent;
class CloseEvent;
class JxWidgetInterface;
class JxWidget;
class JxShortcut;
class JxToolTip;
class JxStyleSheet;
class JxStyle;
class JxLayoutItem;
class JxWidgetItem;
class JxSpacerItem;
class JxAbstractLayout;
class JxBoxLayout;
class JxHorizontalLayout;
class JxVerticalLayout;
class JxGridLayout;
} // namespace jx
