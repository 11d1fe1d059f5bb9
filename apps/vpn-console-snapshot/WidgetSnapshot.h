// WidgetSnapshot.h: a widget tree painted off-screen, through the framework's own painter
// and paint event, and written as a PNG file.
//   if (!jx::renderWidgetToPng(dialog, folder + "console_vpn_login.png")) fail();
// GUI thread only, with the JxGuiApplication made. A picture that cannot be encoded or
// written is named on stderr with the reason; the caller reports the run.
#pragma once
#include "core/types/JxString.h"

namespace jx {

class JxWidgetInterface;

// The widget's own width and height (a widget that is no JxWidget: its frame geometry's)
// on the process's OffscreenSurface, cleared to white first. False, and no file written,
// for a null widget, a side that is not positive, no surface, no application or platform
// integration, no painter or no PNG; otherwise whether writePictureFile succeeded, which
// leaves the previous picture whole on failure.
[[nodiscard]] bool renderWidgetToPng(JxWidgetInterface* widget, const JxString& path);

} // namespace jx
