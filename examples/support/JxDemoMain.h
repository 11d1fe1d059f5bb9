// JxDemoMain.h: the command line shared by the demos that paint into a PNG or open a
// window, and the probe check of such a PNG.
//   int main(int argc, char** argv) { return jx::demo::run(argc, argv, "form.png", writePng, openWindow); }
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace jx::demo {

// [out.png] paints into the file (defaultPng without one); --window opens the window,
// --quit-after-ms=N ends it after N ms. Errors are printed under the program's name.
template <class WritePng, class OpenWindow>
int run(int argc, char** argv, const char* defaultPng, WritePng writePng, OpenWindow openWindow)
{
    bool windowed = false;
    int quitAfterMs = 0;
    std::string path = defaultPng;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) {
            windowed = true;
        } else if (std::strncmp(argv[i], "--quit-after-ms=", 16) == 0) {
            quitAfterMs = std::atoi(argv[i] + 16);
        } else if (argv[i][0] != '-') {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: %s [%s] | --window [--quit-after-ms=N]\n", argv[0], defaultPng);
            return 2;
        }
    }
    try {
        return windowed ? openWindow(quitAfterMs) : writePng(path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
}

} // namespace jx::demo
