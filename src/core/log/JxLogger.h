// JxLogger.h: the process-wide logger behind every log statement.
//   jx::JxLogger::instance().setLogFilePath("/tmp/app/run.log");
//   jx::JxLogger::instance().setFileLoggingEnabled(true);
// Any thread may log, change a setting or add a sink; nothing here suspends a fiber.
// Writers are serialised by one write lock, so lines never interleave; sinks run after
// it is released, on the thread that logged. The rules are read once from
// JX_LOGGING_RULES (else JX_DEBUG_RULES) and never change, so deciding a statement
// takes no lock. Log statements themselves are in JxLog.h.
#pragma once
#include "core/log/JxLogRules.h"
#include "core/log/JxLogSite.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jx {

class JxLogger {
public:
    using Sink = std::function<void(const std::string& line)>;

    // The process-wide instance, built on first use and never destroyed: lines logged
    // to the end of the process (from static and thread_local destructors) are written.
    static JxLogger& instance();

    ~JxLogger();
    JxLogger(const JxLogger&) = delete;
    JxLogger& operator=(const JxLogger&) = delete;

    // Whether a statement of this category and level is written. An empty or null
    // category is always on.
    bool isCategoryEnabled(const char* category, int level) const noexcept;

    // Formats and emits one line: console, log file, TCP sink, then the sinks. Never
    // throws; an output that fails loses the line for that output only. A line feed, a
    // carriage return or another control byte (not a tab) inside the message is written
    // as an escape ("\n", "\r", "\x1b"), so a message cannot make a line that passes
    // for a statement of its own; line breaks ending the message are dropped.
    void write(const JxLogSite& site, const std::string& message) noexcept;

    // Settings; each takes the write lock, so they may change while other threads log.
    void setApplicationName(const char* name);       // null stores ""
    void setApplicationVersion(const std::string& version);
    // '\' becomes '/'. A file that cannot be opened (nor its folder made) is reported by
    // one line on standard error, whatever the console setting, and tried again at most
    // once a second; its lines are lost meanwhile.
    void setLogFilePath(const std::string& path);
    JxLogger& setFileLoggingEnabled(bool on);
    void setConsoleEnabled(bool on);
    // An ECMAScript regular expression; only lines whose body (tags and message, no
    // time stamp) contains a match are written. Empty turns the filter off, and so does
    // a text that does not compile. Only the first 2 KiB of the body are searched
    // (JxLogMessageFilter::window).
    void setMessageFilter(const std::string& pattern);
    // The JSON line form over TCP; on only with a non-empty host and a non-zero port.
    // Connects lazily at the next line; resolution and connection failures lose lines.
    void setTcpSink(const std::string& host, std::uint16_t port);

    // Receives every written line ("[stamp] ...\n"). 0, and nothing registered, for an
    // empty callback; otherwise 1 for the first sink of the logger, then 2, 3, ...
    std::uint64_t addSink(Sink callback);
    // Unregisters a sink; an unknown id changes nothing. Once it returns the callback
    // runs no more, except in a call of this thread's own stack (a sink removing itself).
    void removeSink(std::uint64_t id);

    std::string applicationName() const;
    std::string applicationVersion() const;
    std::string logFilePath() const;
    bool isConsoleEnabled() const;
    bool isFileLoggingEnabled() const;
    // The message filter's text as last set (also when it did not compile).
    std::string messageFilter() const;

    // A logger with its own rule texts, for tests; programs use instance().
    struct TestKey_;
    JxLogger(const TestKey_&, const std::string& loggingRules, const std::string& debugRules);

private:
    friend struct JxLoggerTestAccess;

    JxLogger(const std::string& loggingRules, const std::string& debugRules);

    // "HHMMSS.uuuuuu" of the local time now.
    static std::string timeStamp_();
    // The level of the JSON line form: "DEBUG", "WARNING", "ERROR", else "UNKNOWN".
    static std::string levelName_(int level);

    // The message without a leading stamp and level tag that it may carry from
    // another log (a view into `message`).
    static std::string_view stripLevelAndStamp_(const std::string& message) noexcept;
    static bool hasBracketedStamp_(const std::string& text, std::size_t at) noexcept;
    static bool hasBareStamp_(const std::string& text, std::size_t at) noexcept;
    static std::string escapeJson_(const std::string& text);
    static std::string parentDirectory_(const std::string& path);

    struct SinkEntry_ {
        std::uint64_t id = 0;
        Sink callback;
        std::atomic<int> active{0};
        std::atomic<bool> removed{false};
    };
    static void deliver_(SinkEntry_& entry, const std::string& line) noexcept;

    struct Output_;
    const std::vector<JxLogRule> rules_;
    std::unique_ptr<Output_> out_;
};

// The same decision on the process logger.
bool isLogCategoryEnabled(const char* category, int level) noexcept;

} // namespace jx
