#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"

#include "core/gui/paint/JxGuiTypes.h"

#include <cstdint>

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
    highlightWord_(text, "VPN TX", accentFormat_);
    highlightWord_(text, "VPN RX", infoFormat_);
    highlightWord_(text, "RTSP", accentFormat_);
    highlightWord_(text, "DISCOVERY", infoFormat_);
    highlightWord_(text, "ERROR", errorFormat_);
    highlightWord_(text, "FAILED", errorFormat_);
    highlightWord_(text, "Disconnected", errorFormat_);
    highlightWord_(text, "Connecting", infoFormat_);
    highlightWord_(text, "Authenticated", successFormat_);
    highlightWord_(text, "connected", successFormat_);
    highlightWord_(text, "ready", successFormat_);
}

void TarnelVpnLogSyntaxHighlighter::highlightWord_(std::string_view text, std::string_view keyword,
                                                   const JxTextCharFormat& format)
{
    const std::size_t n = keyword.size();
    for (std::size_t q = text.find(keyword); q != std::string_view::npos; q = text.find(keyword, q + n)) {
        const bool startsWord = q == 0 || !isWordByte(static_cast<unsigned char>(text[q - 1]));
        const bool endsWord = q + n >= text.size() || !isWordByte(static_cast<unsigned char>(text[q + n]));
        // Ranges are int positions: a line past 2 GiB keeps its earlier ranges only.
        if (startsWord && endsWord && q <= static_cast<std::size_t>(INT32_MAX - n))
            setFormat(static_cast<int>(q), static_cast<int>(n), format);
    }
}

} // namespace jx
