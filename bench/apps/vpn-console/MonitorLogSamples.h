// MonitorLogSamples.h: the monitor log lines the console's log benchmarks feed: eight
// shapes (traffic, discovery, errors, connects, policy) with changing stamps and numbers.
//   const auto lines = jx::bench::monitorLogSampleLines<JxString>(5000);
//   document.setPlainText(jx::bench::joinedLines(lines));
// Header-only; any thread.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace jx::bench {

// count lines; String is std::string or a type built from a const char*.
template <class String = std::string>
std::vector<String> monitorLogSampleLines(int count)
{
    const char* shapes[] = {
        "12:30:%02d VPN TX 1200 bytes to 10.0.0.%d",
        "12:31:%02d VPN RX 800 bytes from 10.0.0.%d",
        "12:32:%02d DISCOVERY probe %d answered, agent ready",
        "12:33:%02d ERROR: tunnel %d FAILED to open",
        "12:34:%02d Connecting to hotspot %d...",
        "12:35:%02d Authenticated as operator, session %d connected",
        "12:36:%02d Disconnected from hotspot %d (RTSP stream closed)",
        "12:37:%02d policy update %d stored without change",
    };
    std::vector<String> lines;
    char buffer[160];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, shapes[i % 8], i % 60, i % 250);
        lines.emplace_back(buffer);
    }
    return lines;
}

// The lines joined with '\n' (no newline after the last).
template <class String>
String joinedLines(const std::vector<String>& lines)
{
    String text;
    for (const String& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

} // namespace jx::bench
