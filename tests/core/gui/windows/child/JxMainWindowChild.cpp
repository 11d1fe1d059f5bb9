// A program with one main window on the display of DISPLAY: prints "window <id>" once it
// is shown, runs the loop, then prints "exec <code>". The window test closes it from
// outside with WM_DELETE_WINDOW.
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/windows/JxMainWindow.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main()
{
    setenv("JX_PLATFORM", "x11", 1);
    try {
        jx::JxGuiApplication app;
        int code = -1;
        {
            jx::JxMainWindow window(u"Child", 320, 200);
            window.show();
            std::printf("window %lu\n", reinterpret_cast<unsigned long>(window.nativeWindow().window));
            std::fflush(stdout);
            code = app.exec();
            std::printf("exec %d\n", code);
            std::fflush(stdout);
        }
        return code;
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 2;
    }
}
