#include "core/gui/paint/JxCairoEngine.h"

#include "core/gui/paint/JxPangoText.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <stdexcept>
#include <string>

namespace jx {

JxCairoEngine& JxCairoEngine::instance()
{
    static JxCairoEngine engine;
    return engine;
}

JxCairoEngine::~JxCairoEngine()
{
    // At exit the shared text context may already be gone (statics die in reverse order
    // of their creation); it frees itself, so only the flag is left to clear.
    initialized_ = false;
}

void JxCairoEngine::initialize()
{
    if (initialized_)
        return;
    if (!FcInit())
        throw std::runtime_error("Failed to initialize fontconfig");
    // A run-time library older than the headers may lack what the build relies on.
    const int builtCairo = CAIRO_VERSION_ENCODE(CAIRO_VERSION_MAJOR, CAIRO_VERSION_MINOR, 0);
    if (cairo_version() < builtCairo || cairo_version() / 10000 != CAIRO_VERSION_MAJOR)
        throw std::runtime_error(std::string("Cairo ") + cairo_version_string()
                                 + " does not match the build's " + CAIRO_VERSION_STRING);
    if (const char* mismatch = pango_version_check(PANGO_VERSION_MAJOR, PANGO_VERSION_MINOR, 0))
        throw std::runtime_error(std::string("Pango ") + pango_version_string()
                                 + " does not match the build's " + PANGO_VERSION_STRING + ": " + mismatch);
    initialized_ = true;
}

void JxCairoEngine::shutdown()
{
    if (!initialized_)
        return;
    detail::releaseTextContext();
    initialized_ = false;
}

} // namespace jx
