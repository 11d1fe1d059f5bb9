// The text model side by side with its floor: JxTextStore against std::string (20k
// one-byte inserts into 256 KB, typed in sequence and at random places; removals across
// pieces) and lineOfPosition against std::upper_bound over a line-start vector; the
// HTML subset import of 1 KB, 100 KB and 1 MB against a raw memchr scan for '<' and '>'
// (goals: per byte at 1 MB within 1.5x of 1 KB, within 30x of the scan); re-highlighting
// 5000 blocks with an 11-keyword highlighter against the same search over a
// std::vector<std::string>. Goals: inserts within 1.5x, lookups within 2x, highlighting
// within 3x.
#include "core/gui/text/JxRichTextImport.h"
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/text/JxTextStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace jx;

// Pairs each measured operation with a baseline doing the same work on standard containers or raw
// bytes, so the ratio of two results reads as the cost of the richer type. Helpers build the
// inputs from fixed seeds or repeating tables, which gives both halves of a pair the same data and
// repeats it from run to run. Inputs are prepared before the timed loop or with the clock paused,
// except that the insert pair reloads its text inside the timing. A seed, size or formula changed
// in one half alone makes that pair incomparable.
constexpr std::size_t kTextSize = 256 * 1024;
constexpr int kInserts = 20000;

// Appends lines of 20 to 79 random lowercase letters plus a newline until the size is reached,
// then cuts to exactly that size, so the last line may be short and lack its newline.
std::string sampleText(std::size_t size)
{
    std::string text;
    // The loop can overshoot by 79 bytes at most: from size - 1 it may still add 79 letters and a
    // newline. The 80 spare bytes therefore spare it any reallocation.
    text.reserve(size + 80);
    std::mt19937 rng(7);
    while (text.size() < size) {
        const std::size_t line = 20 + rng() % 60;
        for (std::size_t i = 0; i < line; ++i)
            text += static_cast<char>('a' + rng() % 26);
        text += '\n';
    }
    text.resize(size);
    return text;
}

const std::string& text256k()
{
    // Generated once, on first use, and then shared by the benchmarks; callers that edit the text
    // work on their own copy.
    static const std::string text = sampleText(kTextSize);
    return text;
}

std::vector<std::uint64_t> positions(bool sequential, std::size_t size)
{
    std::vector<std::uint64_t> out;
    std::mt19937 rng(11);
    std::uint64_t at = size / 2;
    for (int i = 0; i < kInserts; ++i) {
        // Insert i meets a text already grown by i bytes, so the random modulus grows too and each
        // position stays inside the text. The sequential run starts at size / 2 (131072 for 256
        // KB) and moves one byte on per insert, like typing.
        out.push_back(sequential ? at++ : rng() % (size + static_cast<std::size_t>(i)));
    }
    return out;
}

void BM_InsertStore(benchmark::State& state)
{
    const auto where = positions(state.range(0) == 0, kTextSize);
    const JxString base(text256k());
    for (auto _ : state) {
        JxTextStore store;
        // Each iteration needs the unedited text again, and loading it is timed; the string side
        // likewise copies its text inside the timing.
        store.setText(base);
        for (std::uint64_t p : where)
            store.insert(p, "x");
        benchmark::DoNotOptimize(store.length());
    }
    state.SetLabel(state.range(0) == 0 ? "sequential" : "random");
}
BENCHMARK(BM_InsertStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InsertString(benchmark::State& state)
{
    const auto where = positions(state.range(0) == 0, kTextSize);
    for (auto _ : state) {
        std::string text = text256k();
        // std::string::insert throws for a position past the end, hence the bound. The positions
        // already keep within the growing text, so the bound leaves them as they are.
        for (std::uint64_t p : where)
            text.insert(std::min<std::size_t>(p, text.size()), 1, 'x');
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(state.range(0) == 0 ? "sequential" : "random");
}
BENCHMARK(BM_InsertString)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 2000 scattered inserts cut the text into about 4000 pieces; each of the 1000 removals
// then spans several of them.
void BM_RemoveAcrossPiecesStore(benchmark::State& state)
{
    // Seeded once outside the loop, so successive iterations cut at different places; the string
    // version uses the same seed and order of draws.
    std::mt19937 rng(5);
    for (auto _ : state) {
        state.PauseTiming();
        JxTextStore store;
        store.setText(text256k());
        for (int i = 0; i < 2000; ++i)
            store.insert(rng() % store.length(), "ab\n");
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
            store.remove(rng() % store.length(), 200);
        benchmark::DoNotOptimize(store.length());
    }
}
BENCHMARK(BM_RemoveAcrossPiecesStore)->Unit(benchmark::kMillisecond);

void BM_RemoveAcrossPiecesString(benchmark::State& state)
{
    std::mt19937 rng(5);
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = text256k();
        for (int i = 0; i < 2000; ++i)
            text.insert(rng() % text.size(), "ab\n");
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            // The modulus can't reach zero: 262144 + 2000 * 3 = 268144 bytes at the start, less at
            // most 1000 * 200, leaves at least 68144.
            const std::size_t at = rng() % text.size();
            // Within 200 bytes of the end, erase removes just what is left.
            text.erase(at, 200);
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_RemoveAcrossPiecesString)->Unit(benchmark::kMillisecond);

std::vector<std::uint64_t> probes()
{
    std::vector<std::uint64_t> out(4096);
    std::mt19937 rng(3);
    for (auto& p : out)
        p = rng() % kTextSize;
    return out;
}

void BM_LineOfPositionStore(benchmark::State& state)
{
    JxTextStore store;
    store.setText(text256k());
    const auto where = probes();
    for (auto _ : state) {
        // An int is wide enough: with at least 21 bytes a line, 256 KB holds under 12500 lines,
        // and 4096 probes then sum to about 51 million at most.
        int sum = 0;
        for (std::uint64_t p : where)
            sum += store.lineOfPosition(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(where.size()));
}
BENCHMARK(BM_LineOfPositionStore);

void BM_LineOfPositionUpperBound(benchmark::State& state)
{
    std::vector<std::uint64_t> starts{0};
    const std::string& text = text256k();
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    const auto where = probes();
    for (auto _ : state) {
        int sum = 0;
        for (std::uint64_t p : where)
            sum += static_cast<int>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin() - 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(where.size()));
}
BENCHMARK(BM_LineOfPositionUpperBound);

std::string markup(std::size_t size)
{
    static const char* const kParts[] = {
        "<p>Some <b>bold</b> text with <a href='https://example.org/x'>a link</a> &amp; more</p>\n",
        "<span style='color: #1f2937; font-weight: 700'>coloured</span> words &lt;here&gt;<br>\n",
        "<ul><li>one<li>two <i>italic</i></ul><h2>Heading</h2>\n",
        "<table border=1><tr><th>a</th><td bgcolor=#eeeeee>b<br>c</td></tr></table>\n",
        "<div align=center><font color=red size=4>big</font> <code>x = 1;</code></div>\n",
    };
    std::string out;
    for (std::size_t i = 0; out.size() < size; ++i)
        out += kParts[i % 5];
    // The cut to the exact size may fall inside a tag or an entity, so the markup can end
    // unfinished.
    out.resize(size);
    return out;
}

void BM_ImportHtml(benchmark::State& state)
{
    const std::string html = markup(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        JxRichText rich = richtext::importHtmlSubset(html);
        benchmark::DoNotOptimize(rich.spans.data());
    }
    // Reported as bytes per second, which makes the three sizes comparable with each other and
    // with the scan.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportHtml)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

void BM_ScanAngleBrackets(benchmark::State& state)
{
    const std::string html = markup(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t tags = 0;
        const char* p = html.data();
        const char* end = p + html.size();
        while (p < end) {
            const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (!lt)
                break;
            // The search for '>' starts at the '<' just found, so text between tags is passed over
            // once. "<b>x</b>" takes two turns, resuming at offsets 3 and 8, and counts 2; a '<'
            // that is never closed ends the scan.
            const char* gt = static_cast<const char*>(std::memchr(lt, '>', static_cast<std::size_t>(end - lt)));
            if (!gt)
                break;
            ++tags;
            p = gt + 1;
        }
        benchmark::DoNotOptimize(tags);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanAngleBrackets)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

bool isWordByte(char c)
{
    // ASCII only and independent of the locale: bytes of a multi-byte UTF-8 character count as
    // word boundaries.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whole-word keyword search, the same for both sides.
template <class F>
void forEachKeyword(std::string_view text, F&& found)
{
    static constexpr std::string_view kKeywords[] = {"int", "return", "if", "else", "for", "while",
                                                     "const", "auto", "class", "struct", "void"};
    // Matches come grouped by keyword, not from left to right: in "    for (int i" the "int" at 9
    // is reported before the "for" at 4. Callers must not rely on ascending offsets.
    for (std::string_view word : kKeywords) {
        for (std::size_t at = text.find(word); at != text.npos; at = text.find(word, at + word.size())) {
            // Both neighbours are checked, and the underscore is a word byte, so "class_name" and
            // "void_call" in the sample lines give no match. The ends of the text count as
            // boundaries.
            const bool starts = at == 0 || !isWordByte(text[at - 1]);
            const std::size_t end = at + word.size();
            if (starts && (end == text.size() || !isWordByte(text[end])))
                found(static_cast<int>(at), static_cast<int>(word.size()));
        }
    }
}

class KeywordHighlighter : public JxSyntaxHighlighter {
public:
    KeywordHighlighter() { keyword_.setFontWeight(700); }
    void highlightBlock(const JxString& text) override
    {
        // Offsets are relative to the block's text, as forEachKeyword sees one block at a time.
        // The format is built once in the constructor, so a match costs no format setup.
        forEachKeyword(text, [this](int start, int length) { setFormat(start, length, keyword_); });
    }

private:
    JxTextCharFormat keyword_;
};

std::string codeLines(int count)
{
    static const char* const kLines[] = {
        "int main(int argc, char** argv)", "{", "    for (int i = 0; i < argc; ++i) {",
        "        if (argv[i] == nullptr) return 1; else continue;", "    }",
        "    const auto value = compute(struct_value, class_name);", "    while (value) { void_call(); }",
        "    return 0;", "}", ""};
    std::string out;
    // The last line gets no newline, so count lines hold count - 1 newlines and split back into
    // exactly count lines. With 5000 the last one is the empty tenth entry of the table, and the
    // text ends in "}\n".
    for (int i = 0; i < count; ++i)
        out += std::string(kLines[i % 10]) + (i + 1 < count ? "\n" : "");
    return out;
}

void BM_HighlightDocument(benchmark::State& state)
{
    // rehighlight calls the highlighter directly: no signal, so no application needed.
    JxTextDocument doc;
    doc.setPlainText(codeLines(5000));
    auto* highlighter = new KeywordHighlighter;
    highlighter->setDocument(&doc);
    for (auto _ : state) {
        highlighter->rehighlight();
        benchmark::DoNotOptimize(doc.block(0).formatRangeCount());
    }
}
BENCHMARK(BM_HighlightDocument)->Unit(benchmark::kMicrosecond);

void BM_HighlightStringVector(benchmark::State& state)
{
    struct Range {
        int start;
        int length;
        JxTextCharFormat format;
    };
    std::vector<std::string> lines;
    const std::string text = codeLines(5000);
    // Splits on newlines and keeps empty lines, including the one after a final newline, so the
    // sample gives 5000 entries to match the document's text.
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        lines.push_back(text.substr(from, nl == text.npos ? text.npos : nl - from));
        if (nl == text.npos)
            break;
        from = nl + 1;
    }
    JxTextCharFormat keyword;
    keyword.setFontWeight(700);
    // Sized before the timing, one slot per line, so the loop assigns by index and never grows the
    // outer vector.
    std::vector<std::vector<Range>> ranges(lines.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A new vector for each line, so the allocations for its matches are part of the
            // measured floor, as is the copy into the slot below.
            std::vector<Range> found;
            forEachKeyword(lines[i], [&](int start, int length) { found.push_back({start, length, keyword}); });
            ranges[i] = found;
        }
        benchmark::DoNotOptimize(ranges.data());
    }
}
BENCHMARK(BM_HighlightStringVector)->Unit(benchmark::kMicrosecond);

} // namespace
