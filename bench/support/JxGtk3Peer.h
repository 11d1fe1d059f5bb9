// JxGtk3Peer.h: runs the GTK 3 text-view peer program on the benchmarks' private Xvfb over a
// text written to a temporary file, and reads back what it measured.
//   const jx::bench::Gtk3Result r = jx::bench::runGtk3Peer("wrap", text);
//   if (!r.ok) state.SkipWithError("no GTK 3 peer");
// Header-only; the peer's path comes from JX_GTK3_TEXT_PEER.
#pragma once
#include "core/gui/common/JxXvfb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace jx::bench {

struct Gtk3Result {
    bool ok = false;
    double totalMs = 0;   // until the peer's loop was idle again (per resize for "resize")
    double longestMs = 0; // its longest single loop turn: the longest freeze
    // "highlight" only: the typed key until idle, and the peak resident memory above the
    // start.
    double keyMs = 0;
    double peakRssMb = 0;
};

inline Gtk3Result runGtk3Peer(const std::string& op, const std::string& text, int count = 0)
{
    Gtk3Result result;
#ifdef JX_GTK3_TEXT_PEER
    if (!jx::test::startXvfb())
        return result;
    char path[] = "/tmp/jx-gtk3-peer-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return result;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string command = std::string("FONTCONFIG_FILE=") + JX_GUI_BENCH_FONTS_CONF + " " + JX_GTK3_TEXT_PEER +
                          " " + op + " " + path;
    if (count > 0)
        command += " " + std::to_string(count);
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[512] = {};
        result.ok = std::fgets(line, sizeof line, out) != nullptr &&
                    std::sscanf(line, "total_ms=%lf longest_ms=%lf", &result.totalMs, &result.longestMs) == 2;
        if (const char* key = std::strstr(line, "key_ms="))
            std::sscanf(key, "key_ms=%lf peak_rss_mb=%lf", &result.keyMs, &result.peakRssMb);
        result.ok = ::pclose(out) == 0 && result.ok;
    }
    ::unlink(path);
#else
    (void)op, (void)text, (void)count;
#endif
    return result;
}

} // namespace jx::bench
