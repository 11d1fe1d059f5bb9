// JxLoadingOverlayTestAccess.h: the loading overlay's resolved colours and layout for
// the tests that check what the style and the properties resolve to before any paint.
//   EXPECT_EQ(JxLoadingOverlayTestAccess::backdropColor(overlay), (JxLoadingOverlayColor{0, 0, 0, 0.0f}));
// GUI thread only.
#pragma once
#include "core/gui/windows/JxLoadingOverlay.h"

namespace jx {

struct JxLoadingOverlayTestAccess {
    static JxLoadingOverlayColor backdropColor(JxLoadingOverlay* o) { return o->backdropColor_(); }
    static JxLoadingOverlayColor panelColor(JxLoadingOverlay* o) { return o->panelColor_(); }
    static JxLoadingOverlayColor panelBorderColor(JxLoadingOverlay* o) { return o->panelBorderColor_(); }
    static JxLoadingOverlayColor panelShadowColor(JxLoadingOverlay* o) { return o->panelShadowColor_(); }
    static JxLoadingOverlayColor spinnerColor(JxLoadingOverlay* o) { return o->spinnerColor_(); }
    static JxLoadingOverlayColor spinnerTrailColor(JxLoadingOverlay* o) { return o->spinnerTrailColor_(); }
    static JxLoadingOverlayColor spinnerGlowColor(JxLoadingOverlay* o) { return o->spinnerGlowColor_(); }
    static JxLoadingOverlayColor textColor(JxLoadingOverlay* o) { return o->textColor_(); }
    static JxLoadingOverlayLayout computeLayout(JxLoadingOverlay* o) { return o->computeLayout_(); }
};

} // namespace jx
