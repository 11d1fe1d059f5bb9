// The monitor log highlighter over 5000 sample lines, beside a plain std::string_view
// scan with the same stamp and word tests writing the same ranges.
#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"

#include "core/gui/text/JxTextBlock.h"
#include "core/gui/text/JxTextDocument.h"

#include "apps/vpn-console/MonitorLogSamples.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace jx;

// Both benchmarks work on this many lines, and the highlighter benchmark also takes its last block
// index from it.
constexpr int kLines = 5000;

std::vector<std::string> sampleLines()
{
    return jx::bench::monitorLogSampleLines<std::string>(kLines);
}

void BM_LogHighlighter_Jx(benchmark::State& state)
{
    JxTextDocument document;
    document.setPlainText(JxString(jx::bench::joinedLines(sampleLines())));
    // The highlighter is built once, outside the timed loop, so each iteration times a rehighlight
    // of a document that is already filled.
    auto* highlighter = new TarnelVpnLogSyntaxHighlighter(&document);
    highlighter->setDocument(&document);
    for (auto _ : state) {
        highlighter->rehighlight();
        // Reading a result from the last block gives the optimizer a value it must keep.
        benchmark::DoNotOptimize(document.block(kLines - 1).formatRangeCount());
    }
    // Items are lines, not passes, so the two benchmarks' rates compare directly.
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LogHighlighter_Jx)->Unit(benchmark::kMicrosecond);

// ASCII letters and digits only. An underscore or a byte of a multi-byte UTF-8 character ends a
// word, so "ERROR" still matches in "ERROR_1".
constexpr bool isWordByte(unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Appends a range for each case-sensitive occurrence of the keyword that stands as a whole word.
// For "connected" in "Disconnected" the find hits at 3, but the byte before it is 's', so nothing
// is added. The keyword must not be empty, because the search moves on by its length.
void scanWord(std::string_view text, std::string_view keyword, const JxTextCharFormat& format,
              std::vector<JxTextFormatRange>& out)
{
    const std::size_t n = keyword.size();
    for (std::size_t q = text.find(keyword); q != std::string_view::npos; q = text.find(keyword, q + n)) {
        // The position tests come first so that neither neighbour is read outside the text when
        // the keyword starts or ends the line.
        if ((q == 0 || !isWordByte(static_cast<unsigned char>(text[q - 1]))) &&
            (q + n >= text.size() || !isWordByte(static_cast<unsigned char>(text[q + n]))))
            out.push_back({static_cast<int>(q), static_cast<int>(n), format});
    }
}

void BM_LogHighlighter_PlainScan(benchmark::State& state)
{
    const std::vector<std::string> lines = sampleLines();
    // One list per line, kept across iterations: clearing a vector keeps its capacity, so later
    // passes reuse the memory.
    std::vector<std::vector<JxTextFormatRange>> ranges(lines.size());
    TarnelVpnLogSyntaxHighlighter formats;
    // The formats are held by reference. Ranges come out grouped by word in this order, not by
    // position in the line.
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
            // At least 8 bytes, so both colon positions exist and the range 0 to 8 fits in the
            // line. Only the colons are tested, not the digits.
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
