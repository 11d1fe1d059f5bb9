/*
 * Paints one widget into the shared off-screen surface and saves the pixels as a PNG. Size,
 * surface and painter are settled first, so an early failure leaves before anything is painted.
 * The widget then receives an ordinary paint event, and its pixels are encoded and written only
 * after painting has ended and cairo has flushed.
 */
#include "vpn-console-snapshot/WidgetSnapshot.h"

#include "vpn-console-snapshot/OffscreenSurface.h"
#include "vpn-console-snapshot/PictureFile.h"
#include "vpn-console-snapshot/PngWriter.h"

#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxWidget.h"

#include <cairo.h>

#include <cstdio>
#include <memory>
#include <string>

namespace jx {

bool renderWidgetToPng(JxWidgetInterface* widget, const JxString& path)
{
    if (widget == nullptr)
        return false;
    JxSize size;
    if (auto* w = dynamic_cast<JxWidget*>(widget))
        size = {w->width(), w->height()};
    else
        size = {widget->frameGeometry().width, widget->frameGeometry().height};
    if (size.width <= 0 || size.height <= 0)
        return false;
    OffscreenSurface& surface = OffscreenSurface::instance();
    if (!surface.ensureSize(size.width, size.height))
        return false;
    JxGuiApplication* application = JxGuiApplication::instance();
    JxPlatformIntegration* integration = application != nullptr ? application->platformIntegration() : nullptr;
    if (integration == nullptr)
        return false;
    std::unique_ptr<JxPlatformPainter> painter = integration->createPainter();
    if (!painter)
        return false;

    const JxRect area{0, 0, size.width, size.height};
    JxPlatformPaintEvent request;
    request.dirtyRect = area;
    request.clientSize = size;
    // The painter draws straight into the surface's context, which is why the pixels can be read
    // from surface.bits() afterwards.
    request.nativeContext = surface.context(); // an image surface: painted directly
    {
        // Ended on every way out, also when a paint handler throws.
        struct End {
            // Declared after the unique_ptr and so destroyed before it: present() still finds the
            // painter alive.
            JxPlatformPainter* painter;
            ~End() { painter->present(); }
        } end{painter.get()};
        painter->begin(request);
        painter->clear({255, 255, 255});
        PaintEvent paint(painter.get(), area);
        (void)detail::sendEvent(widget, &paint); // nothing for a widget no longer alive
        painter->finish();
        painter->flushGdi();
    }
    // Cairo may hold back drawing; its surface must be flushed before the pixel memory is read
    // directly.
    cairo_surface_flush(cairo_get_target(surface.context()));

    const JxByteArray png = encodePng(surface.bits(), size.width, size.height, surface.stride());
    if (png.isEmpty()) {
        std::fprintf(stderr, "TarnelSnapshotRenderer: cannot encode %s\n", path.c_str());
        return false;
    }
    std::string error;
    // The size is passed explicitly because PNG data contains zero bytes: a view made from the
    // pointer alone would end after the eight signature bytes.
    if (!writePictureFile(path, std::string_view(png.constData(), png.size()), &error)) {
        std::fprintf(stderr, "TarnelSnapshotRenderer: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace jx
