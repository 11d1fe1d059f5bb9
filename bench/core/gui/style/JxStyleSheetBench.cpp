// Style-sheet parsing side by side with a raw scan of the same bytes (memchr for the
// braces, semicolons and colons), at 1 KB, 100 KB, 1 MB and 10 MB of distinct selectors
// (the goal: per byte flat within 3x over the sizes);
// and resolveBoxStyle on a console-sized sheet (200 rules) and on one ten times larger;
// and a console-like sheet (a few type selectors with states) repeated to 1 KB, 64 KB, 1 MB and 10 MB beside
// one memchr pass over the same bytes (the goals: per byte flat within 3x over the sizes,
// within 25x of the one pass at 64 KB and 1 MB), and resolving against 250 rules (under 10 us).
// The hostile shapes the tests bound by work are timed here beside the same raw scan of
// their bytes: a 16,000-deep nested gradient read as a colour, and a 2,000-selector list
// given two blocks of 2,000 declarations.
#include "core/gui/style/JxResolvedStyle.h"
#include "core/gui/style/JxStyleSheet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
BENCHMARK(BM_JxStyleSheet_Parse)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20);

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
BENCHMARK(BM_RawScan_Memchr)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20);

// The console's looks, one after the other as its screens set them: a few type selectors,
// each named by many blocks, with their states.
const char* const kConsoleLike =
    "\nJxMainWindow {\n    background-color: rgb(8, 18, 24);\n}\n"
    "\nJxWidget {\n    background-color: rgb(16, 31, 40);\n    border-color: rgb(47, 72, 82);\n"
    "    border-width: 1px;\n    border-radius: 12px;\n}\n"
    "\nJxLabel {\n    background-color: rgba(0,0,0,0);\n    border-width: 0px;\n    color: rgb(220, 154, 84);\n"
    "    font-size: 12px;\n    font-weight: 600;\n}\n"
    "\nJxLineEdit {\n    background-color: rgb(12, 24, 31);\n    border-color: rgb(52, 81, 92);\n"
    "    border-width: 1px;\n    border-radius: 8px;\n    color: rgb(229, 235, 237);\n    padding: 6px 10px;\n}\n"
    "JxLineEdit:disabled {\n    color: rgb(143, 160, 167);\n}\n"
    "\nJxPushButton {\n    background-color: rgb(220, 154, 84);\n    border-color: rgb(194, 134, 70);\n"
    "    border-width: 1px;\n    border-radius: 10px;\n    color: rgb(8, 18, 24);\n    font-weight: 600;\n}\n"
    "JxPushButton:hover {\n    background-color: rgb(232, 170, 102);\n}\n"
    "JxPushButton:pressed {\n    background-color: rgb(194, 134, 70);\n}\n"
    "JxPushButton:disabled {\n    background-color: rgb(60, 74, 80);\n    color: rgb(143, 160, 167);\n}\n"
    "\nJxCheckBox {\n    color: rgb(221, 229, 231);\n    font-size: 12px;\n}\n";

// The console-like sheet over and over, whole copies only, to about `bytes` (one copy
// at least).
std::string repeatedSheet(std::size_t bytes)
{
    const std::string unit = kConsoleLike;
    std::string text = unit;
    while (text.size() + unit.size() <= bytes)
        text += unit;
    return text;
}

// About `rules` rules of the console-like sheet repeated.
std::string repeatedRules(int rules)
{
    JxStyleSheet one;
    one.parse(JxString(kConsoleLike));
    const int perCopy = std::max<int>(1, int(one.rules().size()));
    std::string text;
    for (int i = 0; i < rules; i += perCopy)
        text += kConsoleLike;
    return text;
}

void BM_JxStyleSheet_ParseRepeated(benchmark::State& state)
{
    const JxString text(repeatedSheet(std::size_t(state.range(0))));
    JxStyleSheet sheet;
    for (auto _ : state) {
        sheet.parse(text);
        benchmark::DoNotOptimize(sheet.rules().data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["ns_per_byte"] = benchmark::Counter(double(text.size()) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rules"] = double(sheet.rules().size());
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_JxStyleSheet_ParseRepeated)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(10 << 20);

// The yardstick: ONE memchr pass over the bytes (the rule ends), the least any reader of
// the text pays.
void BM_RawScan_MemchrRepeated(benchmark::State& state)
{
    const std::string text = repeatedSheet(std::size_t(state.range(0)));
    for (auto _ : state) {
        const std::size_t n = countByte(text.data(), text.size(), '}');
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["ns_per_byte"] = benchmark::Counter(double(text.size()) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RawScan_MemchrRepeated)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(10 << 20);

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

// A push button hovered, against 250 rules of the console-like sheet: most of them name
// its types.
void BM_ResolveBoxStyle_Repeated(benchmark::State& state)
{
    JxStyleSheet sheet;
    sheet.parse(JxString(repeatedRules(int(state.range(0)))));
    const std::vector<JxString> chain{"JxPushButton", "JxWidget", "JxObject"};
    const JxFont font;
    for (auto _ : state) {
        JxResolvedStyle s = detail::resolveBoxStyle(sheet, chain, "", kStyleHover, font);
        benchmark::DoNotOptimize(s.background);
    }
    state.counters["rules"] = double(sheet.rules().size());
}
BENCHMARK(BM_ResolveBoxStyle_Repeated)->Arg(250);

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
