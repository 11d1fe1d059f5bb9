/*
 * Turns window flags into style bits, picks and opens the window system at start-up, and prepares
 * window text, screen descriptions and the DPI value for its callers. createPlatformIntegration
 * takes the name from JX_PLATFORM or else from the process default, so setDefaultPlatformName
 * counts only when it runs before that call. The mutex guards that default alone. The other
 * functions work from their arguments and keep no state.
 */
#include "core/gui/platform/JxPlatformIntegration.h"

#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/log/JxLog.h"
#include "core/types/JxUtf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace jx {

namespace {
std::mutex& defaultMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string& defaultName()
{
    static std::string name;
    return name;
}
} // namespace

JxPlatformWindowStyle windowStyleFor(const JxPlatformWindowFlags& flags) noexcept
{
    JxPlatformWindowStyle s;
    // A popup has neither caption nor buttons, so resizable and the button flags are ignored for
    // it; kind and showInTaskbar still decide its exStyle below.
    if (flags.popup) {
        s.style = style::kPopup | style::kClipChildren;
    } else {
        s.style = flags.kind == JxPlatformWindowKind::Main ? style::kOverlappedWindow
                                                             : style::kCaption | style::kSysMenu;
        // These clears change only a Main window: 0x00CF0000 without kThickFrame is 0x00CB0000,
        // while kCaption | kSysMenu holds none of the three bits to begin with.
        if (!flags.resizable) {
            s.style &= ~style::kThickFrame;
        }
        if (!flags.minimizeButton) {
            s.style &= ~style::kMinimizeBox;
        }
        if (!flags.maximizeButton) {
            s.style &= ~style::kMaximizeBox;
        }
    }
    s.exStyle = flags.showInTaskbar && flags.kind != JxPlatformWindowKind::Tool ? style::kExAppWindow
                                                                                 : style::kExToolWindow;
    return s;
}

void setDefaultPlatformName(const std::string& name)
{
    std::lock_guard lock(defaultMutex());
    defaultName() = name;
}

std::unique_ptr<JxPlatformIntegration> createPlatformIntegration()
{
    std::string name;
    // A variable that is set but empty counts as unset and leaves the choice to the process
    // default.
    if (const char* env = std::getenv("JX_PLATFORM"); env != nullptr && *env != '\0') {
        name = env;
    } else {
        std::lock_guard lock(defaultMutex());
        name = defaultName();
    }
    if (name == "offscreen") {
        return std::make_unique<JxOffscreenPlatformIntegration>();
    }
    // The cause goes into the exception too: a start-up failure report shows only that.
    std::string cause;
    // A failed X start does not fall back to offscreen: reason is carried into the exception
    // instead.
    if (name.empty() || name == "x11") {
        std::string reason;
        if (auto x11 = JxX11PlatformIntegration::open(&reason)) {
            return x11;
        }
        cause = "x11: " + reason;
    } else {
        cause = "unknown platform \"" + name + "\"";
    }
    // The operator reads stderr as the start-up report reads the exception: one sentence.
    const std::string failure = "No platform integration available: " + cause;
    JX_LOG_ERROR("jx.core.gui") << failure;
    throw std::runtime_error(failure);
}

namespace detail {

namespace {

// No NUL and well-formed UTF-8: eight ASCII bytes a step, a sequence at a time else.
bool cleanAlready(std::string_view text) noexcept
{
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint64_t word = 0;
        // The mask tests the top bit of eight bytes at once, and memcpy allows any alignment. A
        // word with a non-ASCII byte, or a tail under eight bytes, takes the single steps below.
        if (text.size() - i >= 8 && (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8SequenceLength(text.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

} // namespace

JxString cleanWindowText(JxString&& text)
{
    if (cleanAlready(text))
        return std::move(text);
    return cleanWindowText(static_cast<const JxString&>(text));
}

JxString cleanWindowText(const JxString& text)
{
    // Most texts are clean: one scan, no transcoding.
    if (cleanAlready(text))
        return text;
    // NULs go before the conversion, so a sequence split by one is joined again: C3 00 A9 becomes
    // C3 A9, a valid character.
    std::string noNuls;
    noNuls.reserve(text.size());
    for (char c : text) {
        if (c != '\0') {
            noNuls.push_back(c);
        }
    }
    // The round trip through wide characters rebuilds the text; if it throws, the caller gets an
    // empty string, not the exception.
    try {
        return JxString::fromStdWString(JxString(noNuls).toStdWString());
    } catch (const std::exception&) {
        return JxString();
    }
}

} // namespace detail

} // namespace jx

namespace jx::detail {

std::vector<JxString> formatScreens(const std::vector<ScreenInfo>& screens)
{
    std::vector<JxString> out;
    // Needed before the first line is built: the first screen may be marked only once no later one
    // is known to be flagged. Several flagged screens are all marked.
    bool anyPrimary = false;
    for (const ScreenInfo& s : screens) {
        anyPrimary = anyPrimary || s.primary;
    }
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const ScreenInfo& s = screens[i];
        std::string line = s.name + " (" + std::to_string(s.width) + "x" + std::to_string(s.height) + ")";
        if (s.primary || (!anyPrimary && i == 0)) {
            line += " [Primary]";
        }
        out.emplace_back(line);
    }
    if (out.empty()) {
        out.emplace_back("Primary Display");
    }
    return out;
}

int dpiFromResources(const char* resources)
{
    if (resources == nullptr) {
        return 0;
    }
    std::string_view text(resources);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // The key must start the line, in this exact case. The first match decides, even when its
        // value is unusable.
        if (line.substr(0, 8) != "Xft.dpi:") {
            continue;
        }
        // strtod needs a terminated string; the copy also stops it from skipping the newline of an
        // empty value and reading the next line.
        std::string value(line.substr(8));
        char* stop = nullptr;
        double dpi = std::strtod(value.c_str(), &stop);
        // Written as a negated range so that NaN fails too. The bound keeps the cast below within
        // int; 143.5 gives 144.
        if (stop == value.c_str() || !(dpi > 0 && dpi < 10000)) {
            return 0;
        }
        return static_cast<int>(dpi + 0.5);
    }
    return 0;
}

} // namespace jx::detail
