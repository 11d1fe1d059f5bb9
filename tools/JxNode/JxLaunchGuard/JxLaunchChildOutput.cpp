/*
 * Turns raw output of a child process into log lines of the launcher. The assembler joins reads
 * into whole lines and hands each to forwardChildLine_, which drops blank ones, takes the level
 * from a leading tag, escapes control bytes and logs the rest under the runtime id.
 * forwardChildChunk_ takes the same path without keeping anything between calls, so text cut at
 * the end of a chunk becomes a line of its own. The state held between reads is the assembler's
 * unfinished tail and its skipping flag, which is why each stream needs its own assembler and a
 * flush at the end.
 */
#include "JxNode/JxLaunchGuard/JxLaunchChildOutput.h"

#include "core/log/JxLog.h"
#include "core/os/Ascii.h"

#include <string_view>

namespace jx::launch {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Six digits, '.', six digits at position `at`.
bool isStamp(const JxString& line, std::size_t at)
{
    // 13 characters are needed from `at` on, so the indexing below stays inside the line.
    // "120501.123456" passes: digits at 0 to 5, the dot at 6, digits at 7 to 12.
    if (line.size() < at + 13)
        return false;
    for (std::size_t i = 0; i < 13; ++i) {
        const char c = line[at + i];
        if (i == 6 ? c != '.' : !isDigit(c))
            return false;
    }
    return true;
}

void dropLeading(JxString& line, const char* set)
{
    // A line made up only of characters from the set gives npos, which is clamped to the size and
    // empties the line.
    line.erase(0, std::min(line.find_first_not_of(set), line.size()));
}

} // namespace

// "[120501.123456] [ERROR] disk full" loses 15 characters of stamp, then the tag, and leaves "disk
// full" with level 3. An unknown tag such as "[INFO]" stays in the text and gives 0.
int detectChildLogLevel(JxString& line)
{
    dropLeading(line, " \t\r\n");
    if (line.size() > 14 && line[0] == '[' && line[14] == ']' && isStamp(line, 1)) {
        line.erase(0, 15);
        dropLeading(line, " \t");
    } else if (line.size() > 12 && isStamp(line, 0)) {
        line.erase(0, 13);
        dropLeading(line, " \t");
    }
    static const char* const kTags[] = {"[DEBUG]", "[WARNING]", "[ERROR]"};
    for (int level = 1; level <= 3; ++level) {
        const JxString tag = kTags[level - 1];
        if (line.startsWith(tag)) {
            line.erase(0, tag.size());
            dropLeading(line, " \t");
            return level;
        }
    }
    return 0;
}

void escapeControlBytes(JxString& line)
{
    const auto isControl = [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test;
        // the cast keeps UTF-8 text from being escaped.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    };
    const std::string_view text(line);
    std::size_t at = 0;
    while (at < text.size() && !isControl(text[at]))
        ++at;
    if (at == text.size())
        return; // the usual line: untouched
    static const char kHex[] = "0123456789abcdef";
    // `text` is a view into `line`, so the result is built apart and assigned only after the last
    // read. Each escape adds three bytes; the 16 spare ones hold five before the string must grow.
    std::string escaped(text.substr(0, at));
    escaped.reserve(text.size() + 16);
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (!isControl(c)) {
            escaped += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        escaped += "\\x";
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 0xf];
    }
    line = JxString(std::move(escaped));
}

void forwardChildLine_(const JxString& runtimeId, bool isStderr, std::string_view view)
{
    // Lines ending in CR LF would otherwise show "\x0d" at their end.
    if (!view.empty() && view.back() == '\r')
        view.remove_suffix(1);
    // Tested before the tag is removed, so a line holding nothing but "[ERROR]" is still logged,
    // with empty text.
    if (jx::os::trimBlanksView(view).empty())
        return;
    JxString piece(view);
    // Must precede the escaping: a leading CR is white space here, but as "\x0d" it would hide the
    // tag behind it.
    const int level = detectChildLogLevel(piece);
    escapeControlBytes(piece); // a CR or an escape sequence must not forge a line of ours
    switch (level) {
    case 1:
        JX_LOG_DEBUG("") << "[" << runtimeId << "] " << piece;
        break;
    case 2:
        JX_LOG_WARNING("") << "[" << runtimeId << "] " << piece;
        break;
    case 3:
        JX_LOG_ERROR("") << "[" << runtimeId << "] " << piece;
        break;
    default:
        if (isStderr)
            JX_LOG_WARNING("") << "[" << runtimeId << "][stderr] " << piece;
        else
            JX_LOG_DEBUG("") << "[" << runtimeId << "] " << piece;
    }
}

void forwardChildChunk_(const JxString& runtimeId, bool isStderr, const JxString& chunk)
{
    // One pass over the chunk without a list of pieces: a child may print a lot.
    const std::string_view all(chunk);
    for (std::size_t begin = 0; begin < all.size();) {
        std::size_t end = all.find('\n', begin);
        if (end == std::string_view::npos)
            end = all.size();
        forwardChildLine_(runtimeId, isStderr, all.substr(begin, end - begin));
        begin = end + 1;
    }
}

void ChildLineAssembler::feed(const JxString& runtimeId, bool isStderr, std::string_view chunk)
{
    while (!chunk.empty()) {
        const std::size_t newline = chunk.find('\n');
        // Without a newline the count is npos, which makes the piece the whole remaining chunk.
        const std::string_view piece = chunk.substr(0, newline);
        chunk = newline == std::string_view::npos ? std::string_view() : chunk.substr(newline + 1);
        if (skipping_) {
            skipping_ = newline == std::string_view::npos; // the cut line goes on
            continue;
        }
        // With 65000 bytes held and a piece of 1000, 536 are taken to reach 65536 and the other
        // 464 dropped; a line of exactly 65536 passes whole. The held tail never exceeds kMaxLine,
        // so the subtraction cannot wrap.
        if (tail_.size() + piece.size() > kMaxLine) {
            tail_.append(piece.substr(0, kMaxLine - tail_.size()));
            tail_ += kCutMarker;
            forwardChildLine_(runtimeId, isStderr, tail_);
            tail_.clear();
            // If the newline was in this chunk the cut line is already over, and the next piece is
            // a new line.
            skipping_ = newline == std::string_view::npos;
            continue;
        }
        if (newline == std::string_view::npos) {
            tail_.append(piece);
            return;
        }
        // A line that lies whole within the chunk is logged straight from it, without a copy into
        // the tail.
        if (tail_.empty()) {
            forwardChildLine_(runtimeId, isStderr, piece);
        } else {
            tail_.append(piece);
            forwardChildLine_(runtimeId, isStderr, tail_);
            tail_.clear();
        }
    }
}

// While a cut line is being skipped the tail is empty, so its end logs nothing more. Resetting
// skipping_ lets the next child's first line through when the assembler is reused.
void ChildLineAssembler::flush(const JxString& runtimeId, bool isStderr)
{
    if (!tail_.empty())
        forwardChildLine_(runtimeId, isStderr, tail_);
    tail_.clear();
    skipping_ = false;
}

} // namespace jx::launch
