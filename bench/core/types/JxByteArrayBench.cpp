// JxByteArray against std::string, the byte buffer it stands beside.
#include "core/types/JxByteArray.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_JxByteArray_Append(benchmark::State& state)
{
    // Built before the loop, so filling the chunk is not timed.
    const std::string chunk(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        // A fresh array each time, so regrowth and release are timed along with the copying.
        jx::JxByteArray array;
        for (int i = 0; i < 64; ++i)
            array.append(chunk.data(), chunk.size());
        benchmark::DoNotOptimize(array.constData());
    }
    // With 8-byte chunks one iteration counts as 512 bytes.
    state.SetBytesProcessed(state.iterations() * 64 * state.range(0));
}
BENCHMARK(BM_JxByteArray_Append)->Range(8, 4096);

void BM_StdString_Append(benchmark::State& state)
{
    const std::string chunk(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < 64; ++i)
            text.append(chunk.data(), chunk.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * 64 * state.range(0));
}
BENCHMARK(BM_StdString_Append)->Range(8, 4096);

void BM_JxByteArray_RemoveFront(benchmark::State& state)
{
    const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        // The loop below empties the array, so each iteration builds a new one, and that is timed
        // too.
        jx::JxByteArray array(body);
        while (!array.isEmpty())
            array.remove(0, 512);
        benchmark::DoNotOptimize(array.constData());
    }
}
BENCHMARK(BM_JxByteArray_RemoveFront)->Range(4096, 1 << 16);

// Erasing at the front moves the remaining bytes down each time, so the work grows with the square
// of the size: 4096 bytes take 8 erases, which move 3584 + 3072 + ... + 0 = 14336 bytes.
void BM_StdString_EraseFront(benchmark::State& state)
{
    const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        std::string text(body);
        while (!text.empty())
            text.erase(0, 512);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_StdString_EraseFront)->Range(4096, 1 << 16);

} // namespace
