// JxWidgetShot.h: one widget's paintEvent on an RGB24 image surface of its size, filled
// with a grey level first, for pixel and reference-picture checks.
//   const jx::test::WidgetShot shot(*menu);       // on white
//   EXPECT_EQ(shot.at(10, 10), 0xFFFFFFu);
#pragma once
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxWidget.h"

#include "core/gui/common/JxReferenceImage.h"

#include <cairo.h>

#include <cstdint>

namespace jx::test {

class WidgetShot {
public:
    // grey: 1 paints on white, 0 on black.
    explicit WidgetShot(JxWidget& w, double grey = 1.0)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w.width(), w.height())), cr_(cairo_create(surface_))
    {
        cairo_set_source_rgb(cr_, grey, grey, grey);
        cairo_paint(cr_);
        JxCairoPainter painter;
        JxPlatformPaintEvent native;
        native.nativeContext = cr_;
        native.clientSize = {w.width(), w.height()};
        native.dirtyRect = w.rect();
        painter.begin(native);
        PaintEvent event(&painter, w.rect());
        JxWidgetTestAccess::paintEvent(w, &event);
        painter.present();
        cairo_surface_flush(surface_);
    }
    ~WidgetShot()
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    WidgetShot(const WidgetShot&) = delete;
    WidgetShot& operator=(const WidgetShot&) = delete;

    cairo_surface_t* surface() const { return surface_; }
    std::uint32_t at(int x, int y) const { return pixelOf(surface_, x, y); }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

} // namespace jx::test
