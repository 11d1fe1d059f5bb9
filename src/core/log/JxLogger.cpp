#include "core/log/JxLogger.h"

#include "core/log/JxLog.h"
#include "core/log/JxLoggerForTests.h"
#include "core/log/JxLogMessageFilter.h"
#include "core/os/AppendFile.h"
#include "core/os/TcpConnection.h"
#include "core/os/Environment.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

namespace jx {
namespace {

const std::string& ruleTextOf(const std::string& loggingRules, const std::string& debugRules)
{
    return loggingRules.empty() ? debugRules : loggingRules;
}

const char* levelTag(int level) noexcept
{
    switch (level) {
    case 0: return "[DEBUG] ";
    case 1: return "[WARNING] ";
    case 2: return "[ERROR] ";
    default: return "";
    }
}

void putTwoDigits(char* out, int v) noexcept
{
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}

// The message as the rest of one line: a line feed, a carriage return or any other
// control byte but a tab is written as an escape ("\n", "\r", "\x1b"), so no part of a
// message can stand on a line of its own and pass for a stamped line, nor move a
// terminal's cursor. Line breaks that end the message are dropped.
void appendOneLine(std::string& line, std::string_view message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t plain = 0; // start of the run not yet copied
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if ((c >= 0x20 && c != 0x7f) || c == '\t')
            continue;
        line.append(message.data() + plain, i - plain);
        plain = i + 1;
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            const char escape[4] = {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
            line.append(escape, sizeof escape);
        }
    }
    line.append(message.data() + plain, message.size() - plain);
}

// "HHMMSS" of a local time.
void formatClock(char* out, std::time_t seconds) noexcept
{
    std::tm local{};
    ::localtime_r(&seconds, &local);
    putTwoDigits(out, local.tm_hour);
    putTwoDigits(out + 2, local.tm_min);
    putTwoDigits(out + 4, local.tm_sec);
}

void formatMicros(char* out, long micros) noexcept
{
    for (int i = 5; i >= 0; --i) {
        out[i] = static_cast<char>('0' + micros % 10);
        micros /= 10;
    }
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool startsWith(const std::string& text, std::size_t at, std::string_view prefix) noexcept
{
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

std::size_t skipSpacesAndTabs(const std::string& text, std::size_t at) noexcept
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}

} // namespace

struct JxLogger::Output_ {
    std::mutex mutex; // the write lock
    std::FILE* standardOutput = stdout;
    std::FILE* standardError = stderr;

    std::string applicationName = "UnknownApp";
    std::string version = "0.0.1";
    bool consoleOn = true;
    bool fileOn = false;
    std::string filePath;
    detail::JxLogMessageFilter filter;
    std::string filterText;

    std::string tcpHost;
    std::uint16_t tcpPort = 0;
    os::TcpConnection tcp;

    std::vector<std::shared_ptr<SinkEntry_>> sinks;
    std::uint64_t nextSinkId = 1;

    os::AppendFile file;
    std::string openedPath; // the path `file` was opened under

    // A file that cannot be opened or written (a full disk) is tried again at most once a
    // second (monotonic), and reported once on standard error until a line reaches it or
    // the path changes.
    static constexpr long long openRetryNs = 1'000'000'000;
    std::string failedPath;
    long long nextOpenAttemptNs = 0;

    // Local time is converted once per second; lines in between reuse it.
    std::time_t clockSecond = -1;
    char clockText[6] = {};
    timespec lineTime{}; // the clock reading of the line being written

    // Whether the open file is still the one at its path is asked at most this often:
    // the question is a path lookup that would otherwise cost about as much as the write.
    static constexpr long long identityCheckNs = 100'000'000;
    long long nextIdentityCheckNs = 0;

    // Writes "HHMMSS.uuuuuu" at `out`.
    void stampLocked(char* out)
    {
        ::clock_gettime(CLOCK_REALTIME, &lineTime);
        if (lineTime.tv_sec != clockSecond) {
            formatClock(clockText, lineTime.tv_sec);
            clockSecond = lineTime.tv_sec;
        }
        std::copy(clockText, clockText + 6, out);
        out[6] = '.';
        formatMicros(out + 7, lineTime.tv_nsec / 1000);
    }

    void appendToFileLocked(const std::string& line)
    {
        bool reopen = !file.isOpen() || openedPath != filePath;
        const long long now = lineTime.tv_sec * 1'000'000'000LL + lineTime.tv_nsec;
        if (!reopen && (now >= nextIdentityCheckNs || now < nextIdentityCheckNs - identityCheckNs)) {
            nextIdentityCheckNs = now + identityCheckNs;
            reopen = !file.isStillAt(filePath); // removed or renamed: a new file takes the name
        }
        if (reopen && !openFileLocked_())
            return;
        const os::Status written = file.append(line);
        if (written) {
            failedPath.clear();
            return;
        }
        // Reopened by a line a second from now: a full disk must not cost an open a line.
        file.close();
        failedLocked_("Cannot write the log file ", written.text());
    }

    // Says once on standard error that the file's lines are lost, and holds the next
    // attempt back for a second. The logger cannot log it: that would recurse.
    void failedLocked_(const char* what, const std::string& error)
    {
        timespec mono{};
        ::clock_gettime(CLOCK_MONOTONIC, &mono);
        if (failedPath != filePath) {
            const std::string report = what + filePath + ": " + error +
                                       "; its lines are lost until it works again (tried again at most once a second)\n";
            std::fwrite(report.data(), 1, report.size(), standardError);
            std::fflush(standardError);
            failedPath = filePath;
        }
        nextOpenAttemptNs = mono.tv_sec * 1'000'000'000LL + mono.tv_nsec + openRetryNs;
    }

    // Opens filePath (its folder first). A failure loses the file's lines until a retry
    // succeeds.
    bool openFileLocked_()
    {
        timespec mono{};
        ::clock_gettime(CLOCK_MONOTONIC, &mono);
        const long long monoNs = mono.tv_sec * 1'000'000'000LL + mono.tv_nsec;
        if (failedPath == filePath && monoNs < nextOpenAttemptNs)
            return false;
        const std::string folder = parentDirectory_(filePath);
        openedPath = filePath;
        nextIdentityCheckNs = lineTime.tv_sec * 1'000'000'000LL + lineTime.tv_nsec + identityCheckNs;
        // Still failed until a line is written: a disk that is full takes the open.
        os::Status opened = folder.empty() ? os::Status() : os::makeFolderPath(folder);
        if (opened)
            opened = file.open(filePath);
        if (opened)
            return true;
        failedLocked_("Cannot open the log file ", opened.text());
        return false;
    }

    bool ensureTcpConnected_()
    {
        if (tcpHost.empty() || tcpPort == 0)
            return false;
        if (tcp.isOpen())
            return true;
        return tcp.connect(tcpHost, tcpPort).ok(); // a failure loses this line only
    }

    void sendToTcp_(const std::string& json)
    {
        if (ensureTcpConnected_() && !tcp.sendAll(json))
            closeTcp_(); // the next line connects again
    }

    void closeTcp_() noexcept { tcp.close(); }
};

JxLogger& JxLogger::instance()
{
    // Sinks and singletons may log during static destruction, so the process logger is
    // built in static storage and never destroyed; the kernel closes its file and socket.
    alignas(JxLogger) static unsigned char storage[sizeof(JxLogger)];
    static JxLogger* const logger = new (storage) JxLogger(jx::os::environmentValue("JX_LOGGING_RULES"),
                                                           jx::os::environmentValue("JX_DEBUG_RULES"));
    return *logger;
}

JxLogger::JxLogger(const std::string& loggingRules, const std::string& debugRules)
    : rules_(detail::parseLogRules(ruleTextOf(loggingRules, debugRules))),
      out_(std::make_unique<Output_>())
{
}

JxLogger::JxLogger(const TestKey_& key, const std::string& loggingRules, const std::string& debugRules)
    : JxLogger(loggingRules, debugRules)
{
    out_->standardOutput = key.standardOutput;
    out_->standardError = key.standardError;
}

JxLogger::~JxLogger() = default;

bool JxLogger::isCategoryEnabled(const char* category, int level) const noexcept
{
    return detail::logRulesDecide(rules_, category, level);
}

bool isLogCategoryEnabled(const char* category, int level) noexcept
{
    return JxLogger::instance().isCategoryEnabled(category, level);
}

void JxLogger::write(const JxLogSite& site, const std::string& message) noexcept
{
    try {
        const bool hasCategory = site.category && *site.category;
        if (hasCategory && !isCategoryEnabled(site.category, site.level))
            return;

        // The whole line is built before the lock; only its stamp is filled in under it.
        constexpr std::size_t stampEnd = 16; // "[HHMMSS.uuuuuu] "
        const std::string_view cleaned = stripLevelAndStamp_(message);
        std::string line = "[             ] ";
        line += levelTag(site.level);
        if (hasCategory) {
            line += '[';
            line += site.category;
            line += "] ";
        }
        appendOneLine(line, cleaned);
        line += '\n';
        const std::string_view body(line.data() + stampEnd, line.size() - stampEnd - 1);

        std::vector<std::shared_ptr<SinkEntry_>> sinks;
        {
            std::lock_guard lock(out_->mutex);
            if (!out_->filter.passes(body))
                return;
            out_->stampLocked(line.data() + 1);

            if (out_->consoleOn) {
                std::FILE* stream = site.level == 0 ? out_->standardOutput : out_->standardError;
                std::fwrite(line.data(), 1, line.size(), stream);
                std::fflush(stream);
            }
            if (out_->fileOn && !out_->filePath.empty())
                out_->appendToFileLocked(line);
            if (!out_->tcpHost.empty() && out_->tcpPort != 0) {
                std::string json = "{\"type\":\"log\",\"level\":\"" + levelName_(site.level) + "\"";
                if (hasCategory)
                    json += ",\"category\":\"" + escapeJson_(site.category) + "\"";
                json += ",\"appName\":\"" + escapeJson_(out_->applicationName) + "\"";
                json += ",\"version\":\"" + escapeJson_(out_->version) + "\"";
                json += ",\"message\":\"" + escapeJson_(std::string(cleaned)) + "\"}\n";
                out_->sendToTcp_(json);
            }
            sinks = out_->sinks;
        }
        for (const auto& entry : sinks)
            deliver_(*entry, line);
    } catch (...) {
        // out of memory: the line is lost
    }
}

void JxLogger::setApplicationName(const char* name)
{
    std::string value = name ? name : "";
    std::lock_guard lock(out_->mutex);
    out_->applicationName = std::move(value);
}

void JxLogger::setApplicationVersion(const std::string& version)
{
    std::lock_guard lock(out_->mutex);
    out_->version = version;
}

void JxLogger::setLogFilePath(const std::string& path)
{
    std::string portable = path;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    std::lock_guard lock(out_->mutex);
    out_->filePath = std::move(portable);
}

JxLogger& JxLogger::setFileLoggingEnabled(bool on)
{
    std::lock_guard lock(out_->mutex);
    out_->fileOn = on;
    if (!on)
        out_->file.close();
    return *this;
}

void JxLogger::setConsoleEnabled(bool on)
{
    std::lock_guard lock(out_->mutex);
    out_->consoleOn = on;
}

void JxLogger::setMessageFilter(const std::string& pattern)
{
    detail::JxLogMessageFilter filter;
    (void)filter.setPattern(pattern); // a text that does not compile leaves the filter off
    std::lock_guard lock(out_->mutex);
    out_->filter = std::move(filter);
    out_->filterText = pattern;
}

void JxLogger::setTcpSink(const std::string& host, std::uint16_t port)
{
    std::lock_guard lock(out_->mutex);
    out_->closeTcp_();
    out_->tcpHost = host;
    out_->tcpPort = port;
}

std::uint64_t JxLogger::addSink(Sink callback)
{
    if (!callback)
        return 0;
    std::lock_guard lock(out_->mutex);
    const std::uint64_t id = out_->nextSinkId++;
    auto entry = std::make_shared<SinkEntry_>();
    entry->id = id;
    entry->callback = std::move(callback);
    out_->sinks.push_back(std::move(entry));
    return id;
}

namespace {
// The sink entries whose callbacks run on this thread now: one link on the stack of each
// call. Plain data, so a line logged by a destructor that runs after the thread's own
// destructors (a static one at exit) still finds it valid; unlinked by the call itself,
// in whatever order calls on suspended fibers end.
struct Delivering {
    const void* entry;
    Delivering* outer;
    Delivering* inner;
};
constinit thread_local Delivering* tDelivering = nullptr;

class DeliveringScope {
public:
    explicit DeliveringScope(const void* entry) noexcept : link_{entry, tDelivering, nullptr}
    {
        if (tDelivering != nullptr)
            tDelivering->inner = &link_;
        tDelivering = &link_;
    }
    ~DeliveringScope()
    {
        if (link_.outer != nullptr)
            link_.outer->inner = link_.inner;
        if (link_.inner != nullptr)
            link_.inner->outer = link_.outer;
        else
            tDelivering = link_.outer;
    }
    DeliveringScope(const DeliveringScope&) = delete;
    DeliveringScope& operator=(const DeliveringScope&) = delete;

private:
    Delivering link_;
};

int deliveringCount(const void* entry) noexcept
{
    int n = 0;
    for (const Delivering* d = tDelivering; d != nullptr; d = d->outer)
        n += d->entry == entry ? 1 : 0;
    return n;
}
} // namespace

void JxLogger::deliver_(SinkEntry_& entry, const std::string& line) noexcept
{
    // Counted before the check, so removeSink either sees this call or stops it.
    entry.active.fetch_add(1);
    if (!entry.removed.load()) {
        const DeliveringScope delivering(&entry);
        try {
            entry.callback(line);
        } catch (...) {
            // one failing sink must not cost the others their line
        }
    }
    entry.active.fetch_sub(1);
}

void JxLogger::removeSink(std::uint64_t id)
{
    std::shared_ptr<SinkEntry_> entry;
    {
        std::lock_guard lock(out_->mutex);
        auto it = std::find_if(out_->sinks.begin(), out_->sinks.end(),
                               [id](const auto& e) { return e->id == id; });
        if (it == out_->sinks.end())
            return;
        entry = *it;
        out_->sinks.erase(it);
    }
    entry->removed.store(true);
    // The owner usually frees what the callback uses right after this returns, so wait
    // for calls running on other threads; calls of this thread's own stack are left out.
    const int own = deliveringCount(entry.get());
    while (entry->active.load() > own)
        std::this_thread::yield();
}

std::string JxLogger::applicationName() const
{
    std::lock_guard lock(out_->mutex);
    return out_->applicationName;
}

std::string JxLogger::applicationVersion() const
{
    std::lock_guard lock(out_->mutex);
    return out_->version;
}

std::string JxLogger::logFilePath() const
{
    std::lock_guard lock(out_->mutex);
    return out_->filePath;
}

std::string JxLogger::messageFilter() const
{
    std::lock_guard lock(out_->mutex);
    return out_->filterText;
}

bool JxLogger::isConsoleEnabled() const
{
    std::lock_guard lock(out_->mutex);
    return out_->consoleOn;
}

bool JxLogger::isFileLoggingEnabled() const
{
    std::lock_guard lock(out_->mutex);
    return out_->fileOn;
}

std::string JxLogger::timeStamp_()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string s(13, '.');
    formatClock(s.data(), now.tv_sec);
    formatMicros(s.data() + 7, now.tv_nsec / 1000);
    return s;
}

std::string JxLogger::levelName_(int level)
{
    switch (level) {
    case 0: return "DEBUG";
    case 1: return "WARNING";
    case 2: return "ERROR";
    default: return "UNKNOWN";
    }
}

bool JxLogger::hasBareStamp_(const std::string& text, std::size_t at) noexcept
{
    if (text.size() < at + 13)
        return false;
    for (std::size_t i = 0; i < 13; ++i) {
        const char c = text[at + i];
        if (i == 6 ? c != '.' : !isDigit(c))
            return false;
    }
    return true;
}

bool JxLogger::hasBracketedStamp_(const std::string& text, std::size_t at) noexcept
{
    return text.size() >= at + 15 && text[at] == '[' && text[at + 14] == ']' &&
           hasBareStamp_(text, at + 1);
}

std::string_view JxLogger::stripLevelAndStamp_(const std::string& message) noexcept
{
    std::size_t at = 0;
    while (at < message.size() &&
           (message[at] == ' ' || message[at] == '\t' || message[at] == '\n' || message[at] == '\r'))
        ++at;
    if (hasBracketedStamp_(message, at))
        at = skipSpacesAndTabs(message, at + 15);
    else if (hasBareStamp_(message, at))
        at = skipSpacesAndTabs(message, at + 13);
    for (std::string_view tag : {"[DEBUG]", "[WARNING]", "[ERROR]"}) {
        if (startsWith(message, at, tag)) {
            at = skipSpacesAndTabs(message, at + tag.size());
            break;
        }
    }
    return std::string_view(message).substr(at);
}

std::string JxLogger::escapeJson_(const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 8);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string JxLogger::parentDirectory_(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return {};
    if (cut == 0)
        return path.substr(0, 1);
    return path.substr(0, cut);
}

namespace detail {

bool decideAndCacheLog(std::atomic<std::uint8_t>& decisions, const char* category, int level) noexcept
{
    const bool on = JxLogger::instance().isCategoryEnabled(category, level);
    const unsigned bit = logLevelBit(level);
    decisions.fetch_or(static_cast<std::uint8_t>(bit | (on ? bit << 3 : 0)), std::memory_order_relaxed);
    return on;
}

namespace {

// Streams of finished statements, kept for the thread's next statements. Each starts
// with the classic locale, so no global locale changes how numbers are written. Plain
// data that is never destroyed: a statement in a destructor that runs after the thread's
// own destructors (a static one at exit) finds the pool closed and uses a stream of its
// own.
struct LogStreamPool {
    static constexpr std::size_t capacity = 4;
    std::ostringstream* free[capacity];
    std::size_t count;
    bool closed; // the thread's destructors have run
};
constinit thread_local LogStreamPool logStreamPool{};

// Frees the pooled streams when the thread ends; armed by the thread's first statement.
struct LogStreamPoolCloser {
    bool armed = false;
    ~LogStreamPoolCloser()
    {
        for (std::size_t i = 0; i < logStreamPool.count; ++i)
            delete logStreamPool.free[i];
        logStreamPool.count = 0;
        logStreamPool.closed = true;
    }
};
thread_local LogStreamPoolCloser logStreamPoolCloser;

} // namespace

JxLogStatement::Stream_ JxLogStatement::takeStream_()
{
    LogStreamPool& pool = logStreamPool;
    if (pool.count > 0)
        return Stream_(pool.free[--pool.count]);
    auto stream = std::make_unique<std::ostringstream>();
    stream->imbue(std::locale::classic());
    if (!pool.closed)
        logStreamPoolCloser.armed = true;
    return Stream_(stream.release());
}

void JxLogStatement::ReturnStream_::operator()(std::ostream* stream) const noexcept
{
    std::unique_ptr<std::ostringstream> owned(static_cast<std::ostringstream*>(stream));
    LogStreamPool& pool = logStreamPool;
    if (pool.closed || pool.count >= LogStreamPool::capacity)
        return;
    owned->str(std::string());
    owned->exceptions(std::ios_base::goodbit);
    owned->clear();
    owned->flags(std::ios_base::dec | std::ios_base::skipws);
    owned->width(0);
    owned->precision(6);
    owned->fill(' ');
    pool.free[pool.count++] = owned.release();
}

void flushLogStatement(JxLogStatement& statement) noexcept
{
    try {
        auto& text = static_cast<std::ostringstream&>(*statement.stream_);
        statement.logger_.write(statement.site_, std::move(text).str());
    } catch (...) {
        // out of memory while taking the text: the line is lost
    }
}

} // namespace detail
} // namespace jx
