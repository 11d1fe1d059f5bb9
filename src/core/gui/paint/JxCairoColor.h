// JxCairoColor.h: our opaque colours as Cairo sources. Private to the GUI library.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"

#include <cairo.h>

#include <algorithm>

namespace jx::detail {

inline void setSourceColor(cairo_t* cr, const JxColor& c) noexcept
{
    auto channel = [](int v) { return std::clamp(v, 0, 255) / 255.0; };
    cairo_set_source_rgb(cr, channel(c.r), channel(c.g), channel(c.b));
}

} // namespace jx::detail
