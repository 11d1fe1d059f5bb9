// The logger beside spdlog: the cost of a disabled statement, and of an enabled line
// appended to a file.
#include "core/log/JxLog.h"
#include "core/log/JxLoggerForTests.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#ifdef JX_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

// Statements per iteration, so that the harness's own cost does not hide a few
// nanoseconds per statement.
constexpr int kStatements = 1000;

std::string benchFile(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("jxloggerbench-") + name + ".log")).string();
}

void BM_JxLogger_DisabledStatement(benchmark::State& state)
{
    // No rules in the environment: debug output is off, and each site caches that.
    for (auto _ : state) {
        for (int i = 0; i < kStatements; ++i) {
            benchmark::DoNotOptimize(i);
            JX_LOG_DEBUG("jx.bench.disabled") << "value " << i << " and some text";
        }
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_JxLogger_DisabledStatement);

void BM_JxLogger_DisabledStatementRuleWalk(benchmark::State& state)
{
    // A computed category is asked of the rules at each pass (three rules here).
    const auto logger = jx::detail::makeLoggerForTests("jx.core.*.debug=1;jx.core.io.*.debug=0;*.warning=1", "");
    const std::string category = "jx.bench.disabled";
    for (auto _ : state) {
        for (int i = 0; i < kStatements; ++i) {
            benchmark::DoNotOptimize(i);
            JX_LOG_TO(*logger, jx::JxLogLevel::Debug, category.c_str()) << "value " << i << " and some text";
        }
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_JxLogger_DisabledStatementRuleWalk);

void BM_JxLogger_FileLine(benchmark::State& state)
{
    const std::string path = benchFile("jx");
    std::remove(path.c_str());
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    logger->setLogFilePath(path);
    logger->setFileLoggingEnabled(true);
    int i = 0;
    for (auto _ : state) {
        ++i;
        JX_LOG_TO(*logger, jx::JxLogLevel::Warning, "jx.bench.file") << "value " << i << " and some text";
    }
    state.SetItemsProcessed(state.iterations());
    std::remove(path.c_str());
}
BENCHMARK(BM_JxLogger_FileLine);

#ifdef JX_HAVE_SPDLOG

void BM_Spdlog_DisabledStatement(benchmark::State& state)
{
    auto logger = std::make_shared<spdlog::logger>("disabled", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    for (auto _ : state) {
        for (int i = 0; i < kStatements; ++i) {
            benchmark::DoNotOptimize(i);
            logger->debug("value {} and some text", i);
        }
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_Spdlog_DisabledStatement);

// The bare level test, as a site that checks before it calls would make it.
void BM_Spdlog_LevelCheck(benchmark::State& state)
{
    auto logger = std::make_shared<spdlog::logger>("disabled", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    for (auto _ : state) {
        for (int i = 0; i < kStatements; ++i) {
            benchmark::DoNotOptimize(i);
            if (logger->should_log(spdlog::level::debug))
                logger->debug("value {} and some text", i);
        }
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_Spdlog_LevelCheck);

// `flushEachLine`: spdlog buffers its file in stdio and writes when the buffer fills;
// our logger hands every line to the kernel before it returns. Both forms are shown.
void spdlogFileLine(benchmark::State& state, bool flushEachLine)
{
    const std::string path = benchFile(flushEachLine ? "spdlog-flushed" : "spdlog");
    std::remove(path.c_str());
    {
        auto logger = std::make_shared<spdlog::logger>(
            "jx.bench.file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true));
        // The same fields as our line: time of day with microseconds, level, category.
        logger->set_pattern("[%H%M%S.%f] [%l] [%n] %v");
        if (flushEachLine)
            logger->flush_on(spdlog::level::warn);
        int i = 0;
        for (auto _ : state) {
            ++i;
            logger->warn("value {} and some text", i);
        }
        state.SetItemsProcessed(state.iterations());
    }
    std::remove(path.c_str());
}

void BM_Spdlog_FileLine(benchmark::State& state)
{
    spdlogFileLine(state, false);
}
BENCHMARK(BM_Spdlog_FileLine);

void BM_Spdlog_FileLineFlushed(benchmark::State& state)
{
    spdlogFileLine(state, true);
}
BENCHMARK(BM_Spdlog_FileLineFlushed);

#endif

} // namespace
