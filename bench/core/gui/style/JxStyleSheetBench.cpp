// Style-sheet parsing side by side with a raw scan of the same bytes (memchr for the
// braces, semicolons and colons, the floor any parser pays), at 1 KB, 100 KB and 1 MB of
// distinct selectors (the goal: per byte at 1 MB within 1.5x of 1 KB);
// and resolveBoxStyle on a console-sized sheet (200 rules) and on one ten times larger.
// The hostile shapes the tests bound by work are timed here beside the same raw scan of
// their bytes: a 16,000-deep nested gradient read as a colour, and a 2,000-selector list
// given two blocks of 2,000 declarations.
#include "core/gui/style/JxResolvedStyle.h"
#include "core/gui/style/JxStyleSheet.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace jx;

const char* const kTypes[] = {"JxPushButton", "JxLabel", "JxFrame", "JxWidget", "QPushButton",
                              "JxListView", "JxCheckBox", "*"};
const char* const kStates[] = {"", ":hover", ":pressed", ":disabled", ":checked", ":hover:pressed"};

// One console-like rule; i picks its selector and values. Every selector text is distinct,
// as the console's object names are: a reused text would only meet a warm map entry.
std::string rule(int i)
{
    std::string r = kTypes[i % 8];
    r += "#item" + std::to_string(i);
    r += kStates[i % 6];
    if (i % 5 == 0)
        r += ", JxFrame#panel" + std::to_string(i);
    r += " {\n    background-color: rgb(" + std::to_string(i % 256) + ", 120, 215);\n"
         "    border: 1px solid #adadad;\n    border-radius: " + std::to_string(i % 9) + "px;\n"
         "    color: rgba(18, 18, 18, 0.9);\n    padding: 6px 12px;\n"
         "    font-family: 'Segoe UI', Arial;\n    color-hover: white;\n}\n";
    if (i % 4 == 0)
        r += "/* group " + std::to_string(i) + " */\n";
    return r;
}

std::string sheetOfBytes(std::size_t bytes)
{
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += rule(i);
    return text;
}

std::string sheetOfRules(int rules)
{
    std::string text;
    for (int i = 0; i < rules; ++i)
        text += rule(i);
    return text;
}

std::size_t countByte(const char* p, std::size_t n, char c)
{
    std::size_t count = 0;
    const char* end = p + n;
    while (const void* hit = std::memchr(p, c, std::size_t(end - p))) {
        ++count;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}

void BM_JxStyleSheet_Parse(benchmark::State& state)
{
    const JxString text(sheetOfBytes(std::size_t(state.range(0))));
    JxStyleSheet sheet;
    for (auto _ : state) {
        sheet.parse(text);
        benchmark::DoNotOptimize(sheet.rules().data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["rules"] = double(sheet.rules().size());
}
BENCHMARK(BM_JxStyleSheet_Parse)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

void BM_RawScan_Memchr(benchmark::State& state)
{
    const std::string text = sheetOfBytes(std::size_t(state.range(0)));
    for (auto _ : state) {
        std::size_t n = 0;
        for (char c : {'{', '}', ';', ':'})
            n += countByte(text.data(), text.size(), c);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_RawScan_Memchr)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

void BM_ResolveBoxStyle(benchmark::State& state)
{
    JxStyleSheet sheet;
    sheet.parse(JxString(sheetOfRules(int(state.range(0)))));
    const std::vector<JxString> chain{"JxPushButton", "JxWidget", "JxObject"};
    const JxFont font;
    for (auto _ : state) {
        JxResolvedStyle s = detail::resolveBoxStyle(sheet, chain, "item3", kStyleHover, font);
        benchmark::DoNotOptimize(s.background);
    }
    state.counters["rules"] = double(sheet.rules().size());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(sheet.rules().size()));
}
BENCHMARK(BM_ResolveBoxStyle)->Arg(200)->Arg(2000);

std::string nameList(const char* prefix, int count, const char* separator, const char* suffix = "")
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += separator;
        out += prefix + std::to_string(i) + suffix;
    }
    return out;
}

std::string hostileText(int which)
{
    if (which == 0) {
        std::string s;
        for (int i = 0; i < 16000; ++i)
            s += "linear-gradient(";
        s += "rgb(1,2,3)";
        for (int i = 0; i < 16000; ++i)
            s += ", white)";
        return s;
    }
    const std::string selectors = nameList("a", 2000, ",");
    return selectors + "{" + nameList("p", 2000, ";", ":1") + "}" + selectors + "{" +
           nameList("q", 2000, ";", ":1") + "}";
}

// Arg 0: the nested gradient through parseColor (refused); 1: the selector list twice.
void BM_JxStyleSheet_Hostile(benchmark::State& state)
{
    const JxString text(hostileText(int(state.range(0))));
    JxStyleSheet sheet;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            try {
                benchmark::DoNotOptimize(sheet.parseColor(text));
            } catch (const std::invalid_argument&) {
            }
        } else {
            sheet.parse(text);
            benchmark::DoNotOptimize(sheet.rules().data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_JxStyleSheet_Hostile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawScan_MemchrHostile(benchmark::State& state)
{
    const std::string text = hostileText(int(state.range(0)));
    for (auto _ : state) {
        std::size_t n = 0;
        for (char c : {'(', ')', ',', ':'})
            n += countByte(text.data(), text.size(), c);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_RawScan_MemchrHostile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
