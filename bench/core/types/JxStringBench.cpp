// JxString's number conversions side by side with the standard ones they wrap.
#include "core/types/JxString.h"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using jx::JxString;

namespace {

// Every table below holds exactly this many entries, so i++ % kValues stays in range. As a power
// of two it makes the remainder a cheap mask, which adds little to the short conversions being
// timed.
constexpr std::size_t kValues = 1024;

const std::vector<int>& intValues()
{
    static const std::vector<int> values = [] {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> dist(-2000000000, 2000000000);
        std::vector<int> v(kValues);
        // Shifting by 0 to 27 bits spreads the lengths: 2000000000 keeps ten digits with no shift
        // and becomes 14 with the largest. Without it nearly all values would have nine or ten
        // digits.
        for (int& x : v) x = dist(rng) >> (rng() % 28);   // mixed digit counts
        return v;
    }();
    return values;
}

const std::vector<double>& doubleValues()
{
    static const std::vector<double> values = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> mant(-1000.0, 1000.0);
        std::uniform_int_distribution<int> exp(-8, 8);
        std::vector<double> v(kValues);
        // The power of ten, from -8 to 8, gives magnitudes up to about 1e11 and down to tiny
        // fractions, so both fixed and exponent notation occur.
        for (double& x : v) x = mant(rng) * std::pow(10.0, exp(rng));
        return v;
    }();
    return values;
}

template <class T>
std::vector<JxString> asTexts(const std::vector<T>& values)
{
    std::vector<JxString> out;
    for (T v : values) out.push_back(JxString::number(v));
    return out;
}

const std::vector<JxString>& intTexts()
{
    // Made from intValues, so the parsing benchmarks read back the same numbers that the
    // formatting ones write.
    static const std::vector<JxString> texts = asTexts(intValues());
    return texts;
}

const std::vector<JxString>& doubleTexts()
{
    static const std::vector<JxString> texts = [] {
        std::vector<JxString> out;
        // Seventeen significant digits are enough to restore any double exactly, so the parsers
        // get long texts that need careful rounding.
        for (double v : doubleValues()) out.push_back(JxString::number(v, 'g', 17));
        return out;
    }();
    return texts;
}

void BM_JxString_NumberInt(benchmark::State& state)
{
    const auto& values = intValues();
    std::size_t i = 0;
    for (auto _ : state) {
        JxString s = JxString::number(values[i++ % kValues]);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_JxString_NumberInt);

// The bare conversion into a stack buffer, with no string built: the lower bound for
// BM_JxString_NumberInt. Sixteen bytes are enough, as the longest int text, -2147483648, has 11
// characters.
void BM_Std_ToCharsInt(benchmark::State& state)
{
    const auto& values = intValues();
    std::size_t i = 0;
    for (auto _ : state) {
        std::array<char, 16> buf;
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), values[i++ % kValues]);
        benchmark::DoNotOptimize(buf.data());
        benchmark::DoNotOptimize(r.ptr);
    }
}
BENCHMARK(BM_Std_ToCharsInt);

// Adds the building of a std::string to the bare conversion, which makes it the fairer counterpart
// of JxString::number, since that returns a string object too.
void BM_Std_ToCharsIntToString(benchmark::State& state)
{
    const auto& values = intValues();
    std::size_t i = 0;
    for (auto _ : state) {
        std::array<char, 16> buf;
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), values[i++ % kValues]);
        std::string s(buf.data(), r.ptr);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_Std_ToCharsIntToString);

void BM_JxString_NumberDouble(benchmark::State& state)
{
    const auto& values = doubleValues();
    std::size_t i = 0;
    for (auto _ : state) {
        // The format and the precision of 6 match chars_format::general with 6 in
        // BM_Std_ToCharsDouble; change both together.
        JxString s = JxString::number(values[i++ % kValues], 'g', 6);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_JxString_NumberDouble);

void BM_Std_ToCharsDouble(benchmark::State& state)
{
    const auto& values = doubleValues();
    std::size_t i = 0;
    for (auto _ : state) {
        std::array<char, 64> buf;
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), values[i++ % kValues],
                               std::chars_format::general, 6);
        benchmark::DoNotOptimize(buf.data());
        benchmark::DoNotOptimize(r.ptr);
    }
}
BENCHMARK(BM_Std_ToCharsDouble);

void BM_JxString_ToInt(benchmark::State& state)
{
    const auto& texts = intTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        // Passing ok requests the success report, so its cost is included in the time.
        bool ok = false;
        int v = texts[i++ % kValues].toInt(&ok);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_JxString_ToInt);

void BM_Std_FromCharsInt(benchmark::State& state)
{
    const auto& texts = intTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        // Reads the characters in place by reference, so no copy of the text is timed.
        const JxString& t = texts[i++ % kValues];
        int v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(r.ptr);
    }
}
BENCHMARK(BM_Std_FromCharsInt);

void BM_JxString_ToDouble(benchmark::State& state)
{
    const auto& texts = doubleTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        bool ok = false;
        double v = texts[i++ % kValues].toDouble(&ok);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_JxString_ToDouble);

void BM_Std_FromCharsDouble(benchmark::State& state)
{
    // The same texts as in BM_JxString_ToDouble, so the difference between the two is the cost of
    // the wrapper.
    const auto& texts = doubleTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        const JxString& t = texts[i++ % kValues];
        double v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(r.ptr);
    }
}
BENCHMARK(BM_Std_FromCharsDouble);

void BM_JxString_Split(benchmark::State& state)
{
    JxString text;
    // Every field is followed by a comma, the last one included, so the text ends with a
    // separator. Eight fields make 56 bytes, from "field0," to "field7,".
    for (int i = 0; i < state.range(0); ++i) text += "field" + std::to_string(i) + ",";
    for (auto _ : state) {
        auto parts = text.split(',');
        benchmark::DoNotOptimize(parts.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JxString_Split)->Range(8, 512);

void BM_JxString_ToStdWString(benchmark::State& state)
{
    // Filled with a 10-byte piece of seven characters that mixes one-, two- and three-byte UTF-8
    // sequences, so the decoder cannot stay on an ASCII path. Only whole pieces are added: a range
    // of 16 gives 20 bytes.
    JxString text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += "caf\xC3\xA9 \xE2\x82\xAC ";
    for (auto _ : state) {
        auto wide = text.toStdWString();
        benchmark::DoNotOptimize(wide.data());
    }
    // Counts the UTF-8 bytes read, not the size of the wide string produced, and uses the real
    // length of the text instead of the range.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JxString_ToStdWString)->Range(16, 4096);

} // namespace
