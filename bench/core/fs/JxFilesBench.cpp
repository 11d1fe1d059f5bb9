// The glob against the regular expression a wildcard used to become, and whole-file
// reading against std::ifstream.
#include "core/fs/JxFileQueries.h"
#include "core/platform/JxPlatformWin.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

// Built on the first call and shared by both matchers. Indexes divisible by 3 get ".log", 86 of
// the 256, so a correct "*.json" match counts 170 hits.
const std::vector<std::string>& names()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 256; ++i)
            out.push_back("entry_" + std::to_string(i) + (i % 3 ? ".json" : ".log"));
        return out;
    }();
    return list;
}

void BM_JxWildcard_Match(benchmark::State& state)
{
    for (auto _ : state) {
        int hits = 0;
        for (const std::string& n : names())
            hits += jx::detail::wildcardMatch("*.json", n);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_JxWildcard_Match);

void BM_StdRegex_Match(benchmark::State& state)
{
    // Compiling the expression is part of each timed iteration, so the figure covers construction
    // plus 256 matches.
    for (auto _ : state) {
        // As the expression was built per listing.
        const std::regex re("^.*\\.json$", std::regex::ECMAScript | std::regex::icase);
        int hits = 0;
        for (const std::string& n : names())
            hits += std::regex_match(n, re);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_StdRegex_Match);

// Creates or truncates a file of `size` equal bytes in the working directory, with the size in its
// name. Both readers use the same names, so they must not run at the same time in one directory.
// The caller removes the file.
std::string benchFile(std::size_t size)
{
    const std::string path = "jx_files_bench_" + std::to_string(size) + ".bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string bytes(size, 'b');
    if (fd >= 0) {
        (void)!::write(fd, bytes.data(), bytes.size());
        ::close(fd);
    }
    return path;
}

void BM_JxReadWholeFile(benchmark::State& state)
{
    const std::string path = benchFile(static_cast<std::size_t>(state.range(0)));
    // Declared outside the loop so that its buffer can be reused between reads, while the ifstream
    // version starts with a new string each time.
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(jx::detail::readWholeFile(path, out));
        benchmark::DoNotOptimize(out.data());
    }
    ::unlink(path.c_str());
    // Bytes per iteration equal the file size, which lets the report give throughput that compares
    // across sizes.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// File sizes run from 1 KiB to 1 MiB.
BENCHMARK(BM_JxReadWholeFile)->Range(1 << 10, 1 << 20);

void BM_StdIfstream_ReadAll(benchmark::State& state)
{
    const std::string path = benchFile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. The string is filled one character at a time from the stream's
        // buffer.
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(out.data());
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdIfstream_ReadAll)->Range(1 << 10, 1 << 20);

} // namespace
