#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"

#include "core/gui/paint/JxGuiTypes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace jx {
namespace {

JxTextCharFormat foreground(int r, int g, int b)
{
    JxTextCharFormat format;
    format.setForeground(JxColor{r, g, b});
    return format;
}

// A word ends at anything but an ASCII letter or digit; every byte of a multi-byte
// UTF-8 character counts as a separator.
constexpr bool isWordByte(unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

enum LogFormat { kAccentFormat, kInfoFormat, kSuccessFormat, kErrorFormat };

struct LogKeyword {
    std::string_view word;
    LogFormat format;
};

// In the order the ranges are set.
constexpr LogKeyword kLogKeywords[] = {
    {"VPN TX", kAccentFormat},         {"VPN RX", kInfoFormat},         {"RTSP", kAccentFormat},
    {"DISCOVERY", kInfoFormat},        {"ERROR", kErrorFormat},         {"FAILED", kErrorFormat},
    {"Disconnected", kErrorFormat},    {"Connecting", kInfoFormat},     {"Authenticated", kSuccessFormat},
    {"connected", kSuccessFormat},     {"ready", kSuccessFormat},
};
static_assert(std::size(kLogKeywords) <= 16, "the first-byte table holds 16 keywords");
static_assert(std::all_of(std::begin(kLogKeywords), std::end(kLogKeywords),
                          [](const LogKeyword& k) { return k.word.size() >= 2; }),
              "the scan compares a second byte");

// One pass finds every occurrence of every keyword. A search that goes on after each
// occurrence, as the colouring is defined, finds the same ones as long as no occurrence
// of a keyword can overlap another of the same keyword: no keyword may start with an end
// of itself.
constexpr bool logKeywordOverlapsItself(std::string_view word)
{
    for (std::size_t n = 1; n < word.size(); ++n)
        if (word.substr(0, n) == word.substr(word.size() - n))
            return true;
    return false;
}
constexpr bool noLogKeywordOverlapsItself()
{
    for (const LogKeyword& k : kLogKeywords)
        if (k.word.empty() || logKeywordOverlapsItself(k.word))
            return false;
    return true;
}
static_assert(noLogKeywordOverlapsItself(), "a keyword that overlaps itself needs a search of its own");

// The keywords (one bit each) that start with a byte.
constexpr std::array<std::uint16_t, 256> logKeywordFirstBytes()
{
    std::array<std::uint16_t, 256> table{};
    for (std::size_t k = 0; k < std::size(kLogKeywords); ++k)
        table[static_cast<unsigned char>(kLogKeywords[k].word.front())] |= static_cast<std::uint16_t>(1u << k);
    return table;
}
constexpr std::array<std::uint16_t, 256> kLogKeywordFirstBytes = logKeywordFirstBytes();

} // namespace

TarnelVpnLogSyntaxHighlighter::TarnelVpnLogSyntaxHighlighter(JxObject* parent)
    : JxSyntaxHighlighter(parent),
      timestampFormat_(foreground(127, 145, 151)),
      accentFormat_(foreground(220, 154, 84)),
      infoFormat_(foreground(94, 156, 194)),
      successFormat_(foreground(86, 176, 145)),
      errorFormat_(foreground(203, 102, 102))
{
    errorFormat_.setFontWeight(700);
}

TarnelVpnLogSyntaxHighlighter::~TarnelVpnLogSyntaxHighlighter() = default;

void TarnelVpnLogSyntaxHighlighter::highlightBlock(const JxString& line)
{
    const std::string_view text(line);
    // Only the two colons are checked: the agent writes its stamps, not the user.
    if (text.size() > 7 && text[2] == ':' && text[5] == ':')
        setFormat(0, 8, timestampFormat_);
    findKeywords_(text);
    const JxTextCharFormat* formats[] = {&accentFormat_, &infoFormat_, &successFormat_, &errorFormat_};
    // The keywords that occur, in table order (the bits from the lowest up).
    for (std::uint32_t left = foundMask_; left != 0; left &= left - 1) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(left));
        highlightWord_(text, k, *formats[kLogKeywords[k].format]);
    }
}

void TarnelVpnLogSyntaxHighlighter::findKeywords_(std::string_view text)
{
    static_assert(std::size(kLogKeywords) == kKeywordCount);
    for (std::uint32_t left = foundMask_; left != 0; left &= left - 1)
        found_[static_cast<std::size_t>(__builtin_ctz(left))].clear();
    foundMask_ = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t q = 0; q < size; ++q) {
        std::uint32_t candidates = kLogKeywordFirstBytes[bytes[q]];
        if (candidates == 0)
            continue;
        const std::size_t rest = size - q;
        do {
            const auto k = static_cast<std::size_t>(__builtin_ctz(candidates));
            candidates &= candidates - 1;
            const std::string_view word = kLogKeywords[k].word;
            // The second byte first: most candidates end there, without a call.
            if (word.size() <= rest && bytes[q + 1] == static_cast<unsigned char>(word[1]) &&
                std::memcmp(bytes + q + 2, word.data() + 2, word.size() - 2) == 0) {
                found_[k].push_back(q);
                foundMask_ |= 1u << k;
            }
        } while (candidates != 0);
    }
}

void TarnelVpnLogSyntaxHighlighter::highlightWord_(std::string_view text, std::size_t keyword,
                                                   const JxTextCharFormat& format)
{
    const std::size_t n = kLogKeywords[keyword].word.size();
    for (const std::size_t q : found_[keyword]) {
        const bool startsWord = q == 0 || !isWordByte(static_cast<unsigned char>(text[q - 1]));
        const bool endsWord = q + n >= text.size() || !isWordByte(static_cast<unsigned char>(text[q + n]));
        // Ranges are int positions: a line past 2 GiB keeps its earlier ranges only.
        if (startsWord && endsWord && q <= static_cast<std::size_t>(INT32_MAX - n))
            setFormat(static_cast<int>(q), static_cast<int>(n), format);
    }
}

} // namespace jx
