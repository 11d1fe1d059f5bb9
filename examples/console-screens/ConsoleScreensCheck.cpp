// Checks the console screens demo's three pictures at fixed points: the menu bar, page
// and card fills, the lock buttons' fills (never their glyphs), the window under the
// status bar (which paints no background of its own), the sign-in header, form card and
// accent bar, the connecting dialog's amber ring.
//   console_screens_check out/
#include "../support/JxPngProbes.h"

#include <cstdio>
#include <string>

namespace {

constexpr jx::demo::Probe kMainWindow[] = {
    {"menu bar", 12, 12, 0x0C181F},
    {"page", 4, 40, 0x0A161E},
    {"catalog card", 20, 100, 0x101F28},
    {"selected VPN card", 100, 200, 0x213944},
    {"plain VPN card", 40, 250, 0x101F28},
    {"active lock button", 276, 200, 0x2E784E},
    {"inactive lock button", 276, 260, 0x7C3939},
    {"status bar fill", 600, 806, 0xF3F6F7},
};
constexpr jx::demo::Probe kSignIn[] = {
    {"header bar", 25, 30, 0x0C1820},
    {"body", 30, 100, 0x0A161E},
    {"form card", 60, 160, 0x14252E},
    {"accent bar behind Sign In", 60, 453, 0xDC9A54},
};
// Outside the dialog's rounded corner the picture's own background shows; the ring's
// head stands at the top while the spinner has not moved.
constexpr jx::demo::Probe kConnecting[] = {
    {"corner", 4, 4, 0xF1F5F9},
    {"ring head, amber", 168, 71, 0xDC9A54},
};

template <std::size_t N>
int check(const std::string& folder, const char* name, const jx::demo::Probe (&probes)[N])
{
    std::string path = folder + "/" + name;
    char program[] = "console_screens_check";
    char* argv[] = {program, path.data(), nullptr};
    std::printf("%s:\n", name);
    return jx::demo::checkProbes(2, argv, name, probes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int failed = check(folder, "main-window.png", kMainWindow);
    failed |= check(folder, "sign-in.png", kSignIn);
    failed |= check(folder, "connecting.png", kConnecting);
    return failed;
}
