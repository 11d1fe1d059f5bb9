// The renderer's PNG writer on a main-window picture (1260 x 820, random pixels) beside
// libpng writing the same pixels uncompressed (level 0, no filter, the blue-green-red-pad
// source turned into RGB by libpng itself), and its CRC-32 over 3 MB beside zlib's.
#include "vpn-console-snapshot/PngWriter.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Times two pairs of equal jobs, encoding a picture as PNG and summing a run of bytes, so that the
// rates inside a pair compare directly. The benchmarks share one pixel buffer, built on first use
// and only read afterwards. Both sides of a pair count processed bytes by the same formula.
constexpr int kWidth = 1260;
constexpr int kHeight = 820;
constexpr int kStride = kWidth * 4;

const std::vector<std::uint8_t>& picture()
{
    static const std::vector<std::uint8_t> pixels = [] {
        // The fixed seed gives the same pixels on every run, so separate runs compare.
        std::mt19937 random(1260);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kStride) * kHeight);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        return bytes;
    }();
    return pixels;
}

void BM_EncodePng_Jx(benchmark::State& state)
{
    const auto& pixels = picture();
    for (auto _ : state) {
        jx::JxByteArray png = jx::encodePng(pixels.data(), kWidth, kHeight, kStride);
        benchmark::DoNotOptimize(png.constData());
        benchmark::ClobberMemory();
    }
    // Counts three colour bytes a pixel, 3,099,600 an iteration, not the four that are read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_EncodePng_Jx)->Unit(benchmark::kMillisecond);

void appendToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Needed because libpng, given null here, falls back to a flush that treats the io pointer as a
// FILE.
void flushNothing(png_structp) {}

void BM_EncodePng_Libpng(benchmark::State& state)
{
    const auto& pixels = picture();
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y)
        rows[y] = const_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * kStride);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        // clear() keeps the capacity, so the reserve allocates only in the first iteration. A row
        // takes 3781 bytes, one of them its filter byte.
        out.clear();
        out.reserve(static_cast<std::size_t>(kWidth * 3 + 1) * kHeight + 4096);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports a failure by jumping back here, so this stands before the calls that
        // write.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            break;
        }
        png_set_write_fn(png, &out, appendToVector, flushNothing);
        png_set_compression_level(png, 0);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Both conversions follow the header: the file has three channels while the rows hold
        // four, and the filler setting drops each fourth byte.
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_EncodePng_Libpng)->Unit(benchmark::kMillisecond);

// Must stay within the picture: 3,145,728 of its 4,132,800 bytes.
constexpr std::size_t kCrcBytes = 3u << 20;

void BM_Crc32_Jx(benchmark::State& state)
{
    const auto& bytes = picture(); // 4 MB, of which 3 are summed
    for (auto _ : state) {
        // The caller starts the register at all ones and inverts the result; zlib's crc32 does
        // both itself and starts from 0.
        const std::uint32_t crc = ~jx::crc32Update(0xFFFFFFFFu, bytes.data(), kCrcBytes);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCrcBytes));
}
BENCHMARK(BM_Crc32_Jx)->Unit(benchmark::kMicrosecond);

void BM_Crc32_Zlib(benchmark::State& state)
{
    const auto& bytes = picture();
    for (auto _ : state) {
        const uLong crc = ::crc32(0, bytes.data(), static_cast<uInt>(kCrcBytes));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCrcBytes));
}
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMicrosecond);

} // namespace
