// The monitor log highlighter over 5000 sample lines, beside a plain std::string_view
// scan with the same stamp and word tests writing the same ranges.
#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"

#include "core/gui/JxTextBlock.h"
#include "core/gui/JxTextDocument.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace jx;

constexpr int kLines = 5000;

std::vector<std::string> sampleLines()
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
    std::vector<std::string> lines;
    char buffer[160];
    for (int i = 0; i < kLines; ++i) {
        std::snprintf(buffer, sizeof buffer, shapes[i % 8], i % 60, i % 250);
        lines.emplace_back(buffer);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

void BM_LogHighlighter_Jx(benchmark::State& state)
{
    JxTextDocument document;
    document.setPlainText(JxString(joined(sampleLines())));
    auto* highlighter = new TarnelVpnLogSyntaxHighlighter(&document);
    highlighter->setDocument(&document);
    for (auto _ : state) {
        highlighter->rehighlight();
        benchmark::DoNotOptimize(document.block(kLines - 1).formatRanges().data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LogHighlighter_Jx)->Unit(benchmark::kMicrosecond);

constexpr bool isWordByte(unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void scanWord(std::string_view text, std::string_view keyword, const JxTextCharFormat& format,
              std::vector<JxTextFormatRange>& out)
{
    const std::size_t n = keyword.size();
    for (std::size_t q = text.find(keyword); q != std::string_view::npos; q = text.find(keyword, q + n)) {
        if ((q == 0 || !isWordByte(static_cast<unsigned char>(text[q - 1]))) &&
            (q + n >= text.size() || !isWordByte(static_cast<unsigned char>(text[q + n]))))
            out.push_back({static_cast<int>(q), static_cast<int>(n), format});
    }
}

void BM_LogHighlighter_PlainScan(benchmark::State& state)
{
    const std::vector<std::string> lines = sampleLines();
    std::vector<std::vector<JxTextFormatRange>> ranges(lines.size());
    TarnelVpnLogSyntaxHighlighter formats;
    const struct {
        std::string_view word;
        const JxTextCharFormat& format;
    } words[] = {
        {"VPN TX", formats.accentFormat()},   {"VPN RX", formats.infoFormat()},
        {"RTSP", formats.accentFormat()},     {"DISCOVERY", formats.infoFormat()},
        {"ERROR", formats.errorFormat()},     {"FAILED", formats.errorFormat()},
        {"Disconnected", formats.errorFormat()}, {"Connecting", formats.infoFormat()},
        {"Authenticated", formats.successFormat()}, {"connected", formats.successFormat()},
        {"ready", formats.successFormat()},
    };
    for (auto _ : state) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string_view text(lines[i]);
            std::vector<JxTextFormatRange>& out = ranges[i];
            out.clear();
            if (text.size() > 7 && text[2] == ':' && text[5] == ':')
                out.push_back({0, 8, formats.timestampFormat()});
            for (const auto& w : words)
                scanWord(text, w.word, w.format, out);
        }
        benchmark::DoNotOptimize(ranges.back().data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LogHighlighter_PlainScan)->Unit(benchmark::kMicrosecond);

} // namespace
