// JxCairoEngine.h: the process-wide drawing engine: fontconfig, Cairo and Pango.
//   JxCairoEngine::instance().initialize();   // throws std::runtime_error on failure
// Started and stopped on the GUI thread; instance() is safe from any thread.
#pragma once
#include "core/gui/paint/JxPlatformImage.h"

namespace jx {

// No reference count: a repeated initialize is a no-op and one shutdown ends it.
class JxCairoEngine final : public JxVirtualGraphicsEngine {
public:
    static JxCairoEngine& instance();

    // Starts fontconfig and checks that the run-time Cairo and Pango are at least the
    // versions the program was built with; the exception names what failed.
    void initialize() override;
    // Drops the shared text context; never throws.
    void shutdown() override;
    void trimCaches() override {}
    bool isInitialized() const noexcept { return initialized_; }

    ~JxCairoEngine() override;

private:
    JxCairoEngine() = default;
    bool initialized_ = false;
};

} // namespace jx
