// Parse and write throughput of the JSON engine, side by side with RapidJSON's DOM and
// nlohmann::json on the same documents in one run. RapidJSON parses twice: with its
// default flags (fast, but numbers may be off in the last bit) and with full precision
// (correctly rounded, as we and nlohmann are). BM_JsonRatios times them in turn inside
// each iteration (thread CPU time), so that a busy machine slows all of them alike, and
// reports the median ratios and each one's peak heap while parsing.
// JX_JSON_BENCH_LARGE=1 adds the peak heap and peak resident memory of parsing a 100 MB
// document, so that one run gives every number:
//   JX_JSON_BENCH_LARGE=1 jx_types_bench --benchmark_filter='JsonRatios|JsonPeak'
#include "core/types/JxJsonDocument.h"

#include "core/types/HeapMeter.h"
#include "core/types/RssMeter.h"

#include <benchmark/benchmark.h>

#ifdef JX_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif
#ifdef JX_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

using jx::JxJsonDocument;
using jx::JxString;

// A VPN catalog of about 1 MB: VPNs with their endpoints, as the agent publishes it.
std::string catalogDocument()
{
    // A fixed seed gives the same text on every run of a build, so results can be compared between
    // runs.
    std::mt19937 rng(7);
    std::string out = "{\"catalog\": {\"revision\": 4711, \"generatedAt\": \"2026-12-15T04:00:00Z\", \"vpns\": [";
    // The size is tested only between VPNs, so the last one is always complete and the text ends a
    // little past 1,000,000 bytes.
    for (int v = 0; out.size() < 1000000; ++v) {
        if (v)
            out += ',';
        // The doubled backslash leaves a six-character unicode escape in the JSON text, so every
        // name makes the parser decode an escape instead of only copying bytes.
        out += "{\"id\": \"vpn-" + std::to_string(v) + "\", \"name\": \"Region " + std::to_string(v % 97)
            + " \\u00e9\", \"country\": \"C" + std::to_string(v % 50) + "\", \"premium\": "
            + (v % 3 ? "false" : "true") + ", \"endpoints\": [";
        for (int e = 0; e < 8; ++e) {
            if (e)
                out += ',';
            // std::to_string prints a double with six decimals, so a draw of 1234 becomes
            // 0.123400. These fractions exercise the number parsing in which the RapidJSON modes
            // differ.
            out += "{\"host\": \"ep" + std::to_string(e) + ".region" + std::to_string(v) + ".example.net\", \"port\": "
                + std::to_string(443 + e) + ", \"load\": " + std::to_string((rng() % 10000) / 10000.0)
                + ", \"latencyMs\": " + std::to_string(rng() % 300) + ", \"online\": " + (rng() % 5 ? "true" : "false")
                + ", \"protocols\": [\"wireguard\", \"openvpn\"], \"state\": \"idle\"}";
        }
        out += "]}";
    }
    out += "]}}";
    return out;
}

// One small agent-state document; the benchmark parses a batch of them.
std::vector<std::string> agentStates()
{
    std::vector<std::string> docs;
    // The fields vary with i: for i = 3 the state is "connected", bytesIn is 3000017 and rate is
    // 0.750000.
    for (int i = 0; i < 1000; ++i)
        docs.push_back("{\"type\": \"tunnelState\", \"state\": \"" + std::string(i % 2 ? "connected" : "connecting")
                       + "\", \"bytesIn\": " + std::to_string(1000000LL * i + 17) + ", \"bytesOut\": "
                       + std::to_string(700000LL * i + 3) + ", \"since\": 1765771200, \"tunnel\": {\"ip\": \"10.8.0."
                       + std::to_string(i % 250) + "\", \"mtu\": 1420, \"rate\": " + std::to_string(i * 0.25)
                       + "}, \"log\": [\"line one\", \"line two\"]}");
    return docs;
}

// 60 levels of an object holding an array (120 containers deep), 200 times over.
std::string deepDocument()
{
    std::string one;
    // Each level opens an object and an array, and the next level becomes the array's second
    // element. Two levels would read {"level": [0, {"level": [1, null]}]}, which is why the
    // closing loop must run exactly as often as this one.
    for (int i = 0; i < 60; ++i)
        one += "{\"level\": [" + std::to_string(i) + ", ";
    one += "null";
    for (int i = 0; i < 60; ++i)
        one += "]}";
    std::string out = "[";
    for (int i = 0; i < 200; ++i)
        out += (i ? "," : "") + one;
    return out + "]";
}

// One object of 20,000 members and an array of 100,000 numbers.
std::string wideDocument()
{
    std::string out = "{\"members\": {";
    // The index makes every key distinct, so no member replaces another and the object really
    // holds 20,000.
    for (int i = 0; i < 20000; ++i)
        out += (i ? ", \"key" : "\"key") + std::to_string(i) + "\": " + std::to_string(i);
    out += "}, \"numbers\": [";
    for (int i = 0; i < 100000; ++i)
        out += (i ? "," : "") + std::to_string(i * 7 - 350000);
    return out + "]}";
}

// Returns one of the four document sets, with which from 0 to 3 and no range check. The
// function-local static builds all four on the first call and keeps them until the process ends,
// so callers may hold the reference. The order here must match the names arrays in setLabel and
// BM_JsonRatios, or results appear under the wrong label.
const std::vector<std::string>& documents(int which)
{
    static const std::vector<std::vector<std::string>> all = {
        {catalogDocument()}, agentStates(), {deepDocument()}, {wideDocument()}};
    return all[static_cast<size_t>(which)];
}

int64_t bytesOf(const std::vector<std::string>& docs)
{
    int64_t n = 0;
    for (const auto& d : docs)
        n += static_cast<int64_t>(d.size());
    return n;
}

void setLabel(benchmark::State& state, int which)
{
    static const char* names[] = {"catalog", "agentStates", "deep", "wide"};
    state.SetLabel(names[which]);
    // Throughput is counted in bytes of the source text, for the write benchmarks too, whatever
    // the length of the text they produce. Iterations are complete only after the timing loop, so
    // this is called last.
    state.SetBytesProcessed(state.iterations() * bytesOf(documents(which)));
}

// Times parsing each set from text to a finished document. The texts are converted to JxString
// before the loop, so that conversion is not part of the result, while destroying each document
// is.
void BM_JxJson_Parse(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    std::vector<JxString> texts;
    for (const auto& d : documents(which))
        texts.emplace_back(d);
    for (auto _ : state) {
        for (const JxString& text : texts) {
            JxJsonDocument doc;
            JxString error;
            const bool ok = doc.loadFromJson(text, error);
            // Makes the result count as used, so the compiler cannot drop the parse as dead work.
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(doc);
        }
    }
    setLabel(state, which);
}

void BM_JxJson_Write(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    // Parsed once ahead of the loop, so only toJson and the release of its text are timed.
    std::vector<JxJsonDocument> docs;
    for (const auto& d : documents(which))
        docs.push_back(JxJsonDocument::fromJson(JxString(d)));
    for (auto _ : state) {
        for (const JxJsonDocument& doc : docs) {
            JxString text = doc.toJson(JxJsonDocument::Compact);
            benchmark::DoNotOptimize(text);
        }
    }
    setLabel(state, which);
}

// DenseRange includes both ends, so this runs once for each index that documents accepts.
BENCHMARK(BM_JxJson_Parse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JxJson_Write)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

#ifdef JX_HAVE_NLOHMANN
void BM_Nlohmann_Parse(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (const std::string& text : documents(which)) {
            // Called this way, parse reports malformed text by throwing, so there is no flag to
            // look at.
            nlohmann::json doc = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(doc);
        }
    }
    setLabel(state, which);
}

void BM_Nlohmann_Write(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    std::vector<nlohmann::json> docs;
    for (const auto& d : documents(which))
        docs.push_back(nlohmann::json::parse(d));
    for (auto _ : state) {
        for (const nlohmann::json& doc : docs) {
            // Without arguments dump writes one line with no indentation, the counterpart of
            // Compact in BM_JxJson_Write.
            std::string text = doc.dump();
            benchmark::DoNotOptimize(text);
        }
    }
    setLabel(state, which);
}

BENCHMARK(BM_Nlohmann_Parse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nlohmann_Write)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#endif

#ifdef JX_HAVE_RAPIDJSON
void BM_RapidJson_Parse(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (const std::string& text : documents(which)) {
            rapidjson::Document doc;
            // This overload does not parse in place: the source text stays unchanged and can be
            // parsed again in the next iteration.
            doc.Parse(text.c_str(), text.size());
            benchmark::DoNotOptimize(doc.HasParseError());
        }
    }
    setLabel(state, which);
}

void BM_RapidJson_Write(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    // rapidjson::Document cannot be copied. Holding each through a pointer also keeps it at a
    // fixed address while the vector grows.
    std::vector<std::unique_ptr<rapidjson::Document>> docs;
    for (const auto& d : documents(which)) {
        docs.push_back(std::make_unique<rapidjson::Document>());
        docs.back()->Parse(d.c_str(), d.size());
    }
    for (auto _ : state) {
        for (const auto& doc : docs) {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            doc->Accept(writer);
            // Copies the buffer into a string so that this writer, like the other two, ends with a
            // string object that owns its text. The copy is part of the measured time.
            std::string text(buffer.GetString(), buffer.GetSize());
            benchmark::DoNotOptimize(text);
        }
    }
    setLabel(state, which);
}

void BM_RapidJsonFullPrecision_Parse(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (const std::string& text : documents(which)) {
            rapidjson::Document doc;
            // The flag is a template argument, so this is a separate instantiation of the parser
            // and the only difference from BM_RapidJson_Parse.
            doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
            benchmark::DoNotOptimize(doc.HasParseError());
        }
    }
    setLabel(state, which);
}

BENCHMARK(BM_RapidJson_Parse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJsonFullPrecision_Parse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJson_Write)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#endif

#if defined(JX_HAVE_NLOHMANN) && defined(JX_HAVE_RAPIDJSON)
// Takes the values by copy because it sorts them, which leaves the caller's order alone. There
// must be at least one value, as an empty vector has no middle element. An even count averages the
// two middle ones: 1, 2, 4, 8 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The thread's CPU time: on a shared machine, time spent preempted is not ours.
double cpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts only CPU time of the calling thread, so work that run handed to another thread would not
// show up.
double secondsOf(const std::function<void()>& run)
{
    const double start = cpuSeconds();
    run();
    return cpuSeconds() - start;
}

// The documents are already destroyed when run returns, but the meter keeps the high mark, so
// reading it afterwards still gives the peak. Only what run allocates is measured; texts built
// earlier are not.
double peakMegabytes(const std::function<void()>& run)
{
    jx::bench::HeapMeter meter;
    run();
    return static_cast<double>(meter.peakBytes()) / (1024.0 * 1024.0);
}

double peakResidentMegabytes(const std::function<void()>& run)
{
    // Construction trims the heap and resets the kernel's peak mark, so it has to come directly
    // before run. Where the reset fails the result is 0.
    jx::bench::RssMeter meter;
    run();
    return static_cast<double>(meter.peakBytes()) / (1024.0 * 1024.0);
}

// One callable per library, each covering a whole document set. A member may be empty, and calling
// an empty std::function throws.
struct Peers {
    std::function<void()> jx, rapid, rapidFull, nlohmann;
};

// The callables capture docs and texts by reference, so both must outlive the returned Peers and
// must not be temporaries.
Peers parsers(const std::vector<std::string>& docs, const std::vector<JxString>& texts)
{
    // Aggregate initialization goes by position, so the lambdas must stay in the field order jx,
    // rapid, rapidFull, nlohmann. Swapping two would still compile and would credit one library
    // with another's time.
    return {[&texts] {
                for (const JxString& text : texts) {
                    JxJsonDocument doc;
                    JxString error;
                    benchmark::DoNotOptimize(doc.loadFromJson(text, error));
                }
            },
            [&docs] {
                for (const std::string& text : docs) {
                    rapidjson::Document doc;
                    doc.Parse(text.c_str(), text.size());
                    benchmark::DoNotOptimize(doc.HasParseError());
                }
            },
            [&docs] {
                for (const std::string& text : docs) {
                    rapidjson::Document doc;
                    doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
                    benchmark::DoNotOptimize(doc.HasParseError());
                }
            },
            [&docs] {
                for (const std::string& text : docs) {
                    nlohmann::json doc = nlohmann::json::parse(text);
                    benchmark::DoNotOptimize(doc);
                }
            }};
}

// Each iteration parses and writes the document with all three; the counters are the
// medians over the iterations of our time divided by the peer's ("parse/rapid" below
// 2 meets the goal), and the peak heap of one parse in MiB.
void BM_JsonRatios(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const std::vector<std::string>& docs = documents(which);
    // Converted up front, so that neither the timings nor the heap peaks include making the
    // JxString copies.
    std::vector<JxString> texts(docs.begin(), docs.end());
    const Peers parse = parsers(docs, texts);
    std::vector<JxJsonDocument> jxDocs;
    std::vector<std::unique_ptr<rapidjson::Document>> rapidDocs;
    std::vector<nlohmann::json> nlohmannDocs;
    for (const auto& d : docs) {
        jxDocs.push_back(JxJsonDocument::fromJson(JxString(d)));
        rapidDocs.push_back(std::make_unique<rapidjson::Document>());
        rapidDocs.back()->Parse(d.c_str(), d.size());
        nlohmannDocs.push_back(nlohmann::json::parse(d));
    }
    // The third entry, rapidFull, is left empty because the precision flag concerns parsing alone.
    // write.rapidFull must therefore not be called. The lambdas refer to the local vectors above,
    // which stay unchanged from here on.
    const Peers write = {[&jxDocs] {
                             for (const JxJsonDocument& doc : jxDocs)
                                 benchmark::DoNotOptimize(doc.toJson(JxJsonDocument::Compact));
                         },
                         [&rapidDocs] {
                             for (const auto& doc : rapidDocs) {
                                 rapidjson::StringBuffer buffer;
                                 rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                                 doc->Accept(writer);
                                 benchmark::DoNotOptimize(std::string(buffer.GetString(), buffer.GetSize()));
                             }
                         },
                         {},
                         [&nlohmannDocs] {
                             for (const nlohmann::json& doc : nlohmannDocs)
                                 benchmark::DoNotOptimize(doc.dump());
                         }};
    std::vector<double> parseRapid, parseRapidFull, parseNlohmann, writeRapid, writeNlohmann;
    for (auto _ : state) {
        // One measurement of our parser is the numerator of all three parse ratios in this
        // iteration. If it takes 6 ms and a peer 4 ms, the ratio is 1.5, and values below 1 mean
        // we were faster.
        const double jx = secondsOf(parse.jx);
        parseRapid.push_back(jx / secondsOf(parse.rapid));
        parseRapidFull.push_back(jx / secondsOf(parse.rapidFull));
        parseNlohmann.push_back(jx / secondsOf(parse.nlohmann));
        const double jxWrite = secondsOf(write.jx);
        writeRapid.push_back(jxWrite / secondsOf(write.rapid));
        writeNlohmann.push_back(jxWrite / secondsOf(write.nlohmann));
    }
    // The median keeps a single disturbed iteration from shifting the reported ratio, as a mean
    // would.
    state.counters["parse/rapid"] = median(parseRapid);
    state.counters["parse/rapidFull"] = median(parseRapidFull);
    state.counters["parse/nlohmann"] = median(parseNlohmann);
    state.counters["write/rapid"] = median(writeRapid);
    state.counters["write/nlohmann"] = median(writeNlohmann);
    // Heap peaks are taken after the loop, in one extra parse per library, so that the allocator's
    // bookkeeping does not slow the timed runs. The calls follow each other because only one
    // HeapMeter may be alive.
    state.counters["heapMiB"] = peakMegabytes(parse.jx);
    state.counters["heapMiB.rapid"] = peakMegabytes(parse.rapid);
    state.counters["heapMiB.nlohmann"] = peakMegabytes(parse.nlohmann);
    state.counters["heap/rapid"] = state.counters["heapMiB"] / state.counters["heapMiB.rapid"];
    static const char* names[] = {"catalog", "agentStates", "deep", "wide"};
    state.SetLabel(names[which]);
}

// The fixed count gives each median 15 samples, an odd number, so it is the eighth smallest ratio
// and not an average of two.
BENCHMARK(BM_JsonRatios)->DenseRange(0, 3)->Iterations(15)->Unit(benchmark::kMillisecond);

// The peak heap and peak resident memory (above the text itself) of parsing about
// 100 MB: the catalog a hundred times in one array.
void BM_JsonPeakHeapLarge(benchmark::State& state)
{
    const std::string one = catalogDocument();
    std::string large = "[";
    // The comma goes before every copy but the first, which keeps the array valid JSON.
    for (int i = 0; i < 100; ++i)
        large += (i ? "," : "") + one;
    large += "]";
    const std::vector<std::string> docs{std::move(large)};
    std::vector<JxString> texts(docs.begin(), docs.end());
    const Peers parse = parsers(docs, texts);
    for (auto _ : state) {
        // Heap and resident memory come from separate parses, so the single iteration runs six
        // parses of the large text.
        state.counters["heapMiB"] = peakMegabytes(parse.jx);
        state.counters["heapMiB.rapid"] = peakMegabytes(parse.rapid);
        state.counters["heapMiB.nlohmann"] = peakMegabytes(parse.nlohmann);
        // Each RssMeter trims the heap first. Without that, pages kept from the previous parser
        // could be reused and hide the growth caused by this one.
        state.counters["rssMiB"] = peakResidentMegabytes(parse.jx);
        state.counters["rssMiB.rapid"] = peakResidentMegabytes(parse.rapid);
        state.counters["rssMiB.nlohmann"] = peakResidentMegabytes(parse.nlohmann);
    }
    // Above 1 means our parser needed more memory than RapidJSON: 300 MiB against 200 gives 1.5.
    state.counters["heap/rapid"] = state.counters["heapMiB"] / state.counters["heapMiB.rapid"];
    state.counters["rss/rapid"] = state.counters["rssMiB"] / state.counters["rssMiB.rapid"];
    state.counters["textMiB"] = static_cast<double>(docs[0].size()) / (1024.0 * 1024.0);
}

// The initializer runs before main, early enough for the benchmark to be found by the filter. If
// the variable is not set, && stops before the registration. Only its presence is tested, so the
// value 0 enables the benchmark too.
[[maybe_unused]] const bool largeRegistered = std::getenv("JX_JSON_BENCH_LARGE") != nullptr
    && benchmark::RegisterBenchmark("BM_JsonPeakHeapLarge", BM_JsonPeakHeapLarge)
           ->Iterations(1)
           ->Unit(benchmark::kMillisecond);
#endif

} // namespace
