/*
 * Puts an icon in the system tray, turns its mouse and key input into signals, and runs a popup
 * menu of entries. Input takes one path: the tray's callbacks translate it to a code, and
 * windowProc_ emits a signal or opens the menu for that code. The icon is hidden, waiting for a
 * tray, or shown; a failed dock leaves it waiting, and the docked callback completes the show.
 * Menu choices are posted rather than run at once, so that the popup is destroyed outside its own
 * callbacks. Both sets of callbacks hold the icon weakly because a slot may delete it.
 */
#include "core/gui/windows/JxSystemTrayIcon.h"

#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/log/JxLog.h"
#include "core/object/JxPointer.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace jx {

namespace {

constexpr int kVkReturn = 0x0D, kVkEscape = 0x1B, kVkSpace = 0x20, kVkUp = 0x26, kVkDown = 0x28, kVkApps = 0x5D;
// Counted in UTF-16 units, so a character stored as a surrogate pair uses two.
constexpr int kTipUnits = 127;

// One row for each entry in the same order, so a row index is also an index into entries_; the
// move and press handlers rely on that.
std::vector<detail::TrayMenuRow> menuRows(const std::vector<JxSystemTrayIcon::Entry>& entries)
{
    std::vector<detail::TrayMenuRow> rows;
    rows.reserve(entries.size());
    for (const JxSystemTrayIcon::Entry& e : entries) {
        rows.push_back({e.text, e.separator});
    }
    return rows;
}

// The image whose nominal size is wanted; else the smallest above; else the largest below
// (the first on ties).
const JxIconImage* pickImage(const std::vector<JxIconImage>& images, int wanted)
{
    const JxIconImage* above = nullptr;
    const JxIconImage* below = nullptr;
    for (const JxIconImage& image : images) {
        if (image.nominalSize == wanted) {
            return &image;
        }
        // The strict comparison keeps the first image on ties. For a wanted size of 16 among 32,
        // 24 and 8, above goes from 32 to 24, and 24 is returned. Without any images the result is
        // null.
        if (image.nominalSize > wanted && (above == nullptr || image.nominalSize < above->nominalSize)) {
            above = &image;
        }
        if (image.nominalSize < wanted && (below == nullptr || image.nominalSize > below->nominalSize)) {
            below = &image;
        }
    }
    return above != nullptr ? above : below;
}

} // namespace

JxSystemTrayIcon::JxSystemTrayIcon(JxObject* parent) : JxObject(parent) {}

// Closes an open menu and undocks the icon, or ends the wait for a tray.
JxSystemTrayIcon::~JxSystemTrayIcon() { hide(); }

void JxSystemTrayIcon::activated() { emitSignal_("activated", &JxSystemTrayIcon::activated); }
void JxSystemTrayIcon::doubleClicked() { emitSignal_("doubleClicked", &JxSystemTrayIcon::doubleClicked); }

// --- Showing and hiding ------------------------------------------------------------------

void JxSystemTrayIcon::show()
{
    if (shown_) {
        return;
    }
    // The tray object is made once and survives hide. If none could be made, the next show tries
    // again.
    if (tray_ == nullptr) {
        if (JxPlatformIntegration* platform = detail::platformIntegration()) {
            tray_ = platform->createTrayIcon(trayCallbacks_());
        }
    }
    if (tray_ != nullptr) {
        // Before the request: a tray that takes the icon later finds them too.
        tray_->setTip(detail::cutTrayTip(toolTip_));
        applyImage_();
    }
    // A false result with a tray object is not final: the object keeps its request, and its docked
    // callback finishes the show later.
    const bool docked = tray_ != nullptr && tray_->dock();
    if (!docked) {
        // The caller keeps its window reachable on a false isShown; one line until a
        // show succeeds, however often it retries. The first tray to start docks it.
        if (!loggedNoTray_) {
            loggedNoTray_ = true;
            noTrayLogCount_ += 1;
            JX_LOG_WARNING("jx.core.gui") << "no system tray: the tray icon is not shown";
        }
        // Waiting needs a tray object that can report back; without one, only another call of show
        // can help.
        waitingForTray_ = tray_ != nullptr;
        return;
    }
    loggedNoTray_ = false;
    waitingForTray_ = false;
    shown_ = true;
}

// Callers make sure that tray_ is not null. Size 0 asks createIcon_ for its default of 16.
void JxSystemTrayIcon::applyImage_()
{
    if (std::unique_ptr<JxImage> image = createIcon_(0)) {
        tray_->setImage(*image);
    }
}

void JxSystemTrayIcon::setIcon(const JxIcon& icon)
{
    icon_ = icon;
    // While the icon is neither shown nor waiting, the new image is only stored; show hands it
    // over.
    if (tray_ != nullptr && (shown_ || waitingForTray_)) {
        applyImage_(); // a docked icon repaints at once
    }
}

void JxSystemTrayIcon::hide()
{
    if (!shown_) {
        // A waiting icon has never been shown, so there is no menu or tip to close, but the
        // request itself has to be withdrawn.
        if (waitingForTray_) {
            waitingForTray_ = false;
            tray_->undock(); // no longer waiting for a tray
        }
        return;
    }
    // A close still posted for this menu finds menu_ null and runs no command.
    menu_.reset();
    highlight_ = -1;
    stopTip_();
    // Kept for the next show: hide may run inside the tray's own callback.
    if (tray_ != nullptr) {
        tray_->undock();
    }
    shown_ = false;
}

void JxSystemTrayIcon::setToolTip(const JxString& text)
{
    toolTip_ = text;
    if ((shown_ || waitingForTray_) && tray_ != nullptr) {
        tray_->setTip(detail::cutTrayTip(toolTip_));
    }
}

// Appending leaves the indices of earlier entries unchanged, so highlight_ and commands already
// posted still name the same entries.
void JxSystemTrayIcon::addAction(const JxString& text, std::function<void()> callback)
{
    entries_.push_back({text, std::move(callback), false});
}

void JxSystemTrayIcon::addSeparator() { entries_.push_back({JxString(), {}, true}); }

std::unique_ptr<JxImage> JxSystemTrayIcon::createIcon_(int size) const
{
    const JxIconImage* picked = pickImage(icon_.images, size <= 0 ? 16 : size);
    // An image is used only with sides of 1 to 256 and at least width times height pixels, since
    // the loop below reads that many. The product is taken in 64 bits so that it cannot wrap.
    // Anything else, including no image at all, falls back to the default icon.
    if (picked != nullptr && picked->width > 0 && picked->height > 0 && picked->width <= 256 &&
        picked->height <= 256 &&
        static_cast<std::uint64_t>(picked->pixels.size()) >=
            static_cast<std::uint64_t>(picked->width) * static_cast<std::uint64_t>(picked->height)) {
        auto image = std::make_unique<JxImage>();
        image->width = picked->width;
        image->height = picked->height;
        image->format = 1;
        image->bytes.resize(static_cast<std::size_t>(picked->width) * picked->height * 4);
        for (std::size_t i = 0; i < image->bytes.size() / 4; ++i) {
            // Straight ARGB to the premultiplied B, G, R, A bytes of a format-1 image.
            const std::uint32_t p = picked->pixels[i];
            const std::uint32_t a = p >> 24;
            // Adding 127 rounds to the nearest value: c 200 with a 128 gives (25600 + 127) / 255 =
            // 100.
            const auto premultiply = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
            image->bytes[i * 4 + 0] = premultiply(p & 0xFF);
            image->bytes[i * 4 + 1] = premultiply((p >> 8) & 0xFF);
            image->bytes[i * 4 + 2] = premultiply((p >> 16) & 0xFF);
            image->bytes[i * 4 + 3] = static_cast<std::uint8_t>(a);
        }
        return image;
    }
    return createDefaultIcon();
}

// --- Events ------------------------------------------------------------------------------

JxTrayIconCallbacks JxSystemTrayIcon::trayCallbacks_()
{
    // Each callback maps its input to a code and hands it to windowProc_; the icon may be
    // gone by then (a slot deleted it), so each holds it weakly.
    const JxPointer<JxSystemTrayIcon> self(this);
    JxTrayIconCallbacks callbacks;
    // Builds one handler per kind: 0 for a press, 1 for a double click and 2 for a release, as
    // trayMouseCode reads them.
    const auto mouse = [self](int kind) {
        return [self, kind](const JxMouseEvent& e) {
            JxSystemTrayIcon* icon = self.data();
            if (icon == nullptr) {
                return;
            }
            // A press or double click ends the tip; a release leaves it as it is.
            if (kind != 2) {
                icon->stopTip_();
            }
            // Code 0 means nothing to do, as for a left press. Nothing may touch icon after
            // windowProc_, because a slot it reaches can delete the icon.
            if (const int code = detail::trayMouseCode(kind, e.button); code != 0) {
                icon->windowProc_(code);
            }
        };
    };
    callbacks.mousePress = mouse(0);
    callbacks.mouseDoubleClick = mouse(1);
    callbacks.mouseRelease = mouse(2);
    callbacks.keyPress = [self](const JxKeyEvent& e) {
        if (JxSystemTrayIcon* icon = self.data()) {
            if (const int code = detail::trayKeyCode(e.key); code != 0) {
                icon->windowProc_(code);
            }
        }
    };
    // Entering only starts the delay; the tip itself appears when the timer runs out.
    callbacks.mouseEnter = [self] {
        if (JxSystemTrayIcon* icon = self.data()) {
            icon->startTipTimer_();
        }
    };
    callbacks.mouseLeave = [self] {
        if (JxSystemTrayIcon* icon = self.data()) {
            icon->stopTip_();
        }
    };
    callbacks.docked = [self] {
        // A show that found no tray is done once one takes the icon.
        if (JxSystemTrayIcon* icon = self.data(); icon != nullptr && icon->waitingForTray_) {
            // The same state that a successful show leaves. Image and tip were handed over before
            // the request, so nothing else is due here. After hide has cleared waitingForTray_, a
            // late report changes nothing.
            icon->waitingForTray_ = false;
            icon->loggedNoTray_ = false;
            icon->shown_ = true;
        }
    };
    return callbacks;
}

// A click acts on release: left emits activated, right opens the menu. The release that ends a
// double click has the same code as a plain one, so activated can follow doubleClicked.
void JxSystemTrayIcon::windowProc_(int code)
{
    switch (code) {
    case kLeftButtonDoubleClick:
        doubleClicked();
        break;
    case kLeftButtonUp:
    case kSelect:
        activated();
        break;
    case kContextMenu:
    case kRightButtonUp:
    // Return and Space on the focused icon arrive as this code, so they open the menu rather than
    // emit activated.
    case kKeySelect:
        showContextMenu_();
        break;
    default: // a right press among them: the release opens the menu
        break;
    }
}

void JxSystemTrayIcon::startTipTimer_()
{
    if (toolTip_.empty() || tray_ == nullptr || JxCoreApplication::instance() == nullptr) {
        return;
    }
    if (tipTimer_ == nullptr) {
        tipTimer_ = new JxTimer(this);
        tipTimer_->setSingleShot(true);
        JxObject::connect(tipTimer_, &JxTimer::timeout, this, [this] {
            // Tested again when the delay ends, because the icon may have been hidden or its menu
            // opened meanwhile.
            if (shown_ && tray_ != nullptr && menu_ == nullptr) {
                tray_->showTip();
            }
        });
    }
    // Restarted on each entry, so the pointer has to stay for the full delay.
    tipTimer_->stop();
    tipTimer_->start(kTipDelayMs);
}

// Covers both cases: a tip still pending and one already on screen.
void JxSystemTrayIcon::stopTip_()
{
    if (tipTimer_ != nullptr) {
        tipTimer_->stop();
    }
    if (tray_ != nullptr) {
        tray_->hideTip();
    }
}

// --- The context menu --------------------------------------------------------------------

void JxSystemTrayIcon::showContextMenu_()
{
    JxPlatformIntegration* platform = detail::platformIntegration();
    // One menu at a time, and none without entries. A menu_ that is already set also covers one
    // whose close is posted but has not run yet.
    if (menu_ != nullptr || entries_.empty() || tray_ == nullptr || platform == nullptr) {
        return;
    }
    stopTip_();
    const std::vector<detail::TrayMenuRow> rows = menuRows(entries_);
    const JxSize size = detail::trayMenuSize(rows);
    const JxPoint at = tray_->pointerPosition();
    const JxRect screen = detail::primaryScreenRect();
    // At the pointer, flipped left or up where the screen ends (trays sit in corners).
    long long x = at.x, y = at.y;
    if (screen.width > 0 && x + size.width > static_cast<long long>(screen.x) + screen.width) {
        // On a screen from 0 to 1920, a menu 200 wide at x 1900 would end at 2100, so it moves to
        // 1700. The max keeps the left edge on screen when the menu does not fit on that side
        // either.
        x = std::max<long long>(x - size.width, screen.x);
    }
    if (screen.height > 0 && y + size.height > static_cast<long long>(screen.y) + screen.height) {
        y = std::max<long long>(y - size.height, screen.y);
    }
    const JxPointer<JxSystemTrayIcon> self(this);
    JxPopupWindowCallbacks callbacks;
    callbacks.paint = [self](const JxPlatformPaintEvent& e) {
        JxSystemTrayIcon* icon = self.data();
        JxPlatformIntegration* p = detail::platformIntegration();
        if (icon == nullptr || p == nullptr || e.nativeContext == nullptr) {
            return;
        }
        std::unique_ptr<JxPlatformPainter> painter = p->createPainter();
        if (!painter) {
            return;
        }
        painter->begin(e);
        painter->clear({0, 0, 0}); // only seen outside the window's shape
        // Rows are rebuilt from entries_ at each paint, so the text and the highlight are current
        // without any copy to maintain.
        detail::paintTrayMenuRows(*painter, menuRows(icon->entries_), e.clientSize.width, icon->highlight_);
        painter->finish();
        painter->flushGdi();
        painter->present();
    };
    callbacks.mouseMove = [self](const JxMouseEvent& e) {
        if (JxSystemTrayIcon* icon = self.data()) {
            icon->onMenuMove_(e.y);
        }
    };
    callbacks.mousePress = [self](const JxMouseEvent& e) {
        if (JxSystemTrayIcon* icon = self.data()) {
            icon->onMenuPress_(e.y);
        }
    };
    callbacks.keyPress = [self](const JxKeyEvent& e) {
        if (JxSystemTrayIcon* icon = self.data()) {
            icon->onMenuKey_(e.key);
        }
    };
    // Losing activation, for example by a click elsewhere, closes the menu; -1 lies below
    // kFirstCommand, so no entry runs.
    callbacks.deactivated = [self] {
        if (JxSystemTrayIcon* icon = self.data()) {
            icon->postCloseMenu_(-1);
        }
    };
    JxPopupWindowOptions options;
    std::fill(std::begin(options.cornerRadii), std::end(options.cornerRadii), detail::kTrayMenuRadius);
    options.windowClass = "JxSystemTrayIconMenu";
    // Reset before the window exists, so that its first paint highlights no row.
    highlight_ = -1;
    const JxRect rect{static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX)),
                      static_cast<int>(std::clamp<long long>(y, INT_MIN, INT_MAX)), size.width, size.height};
    // On failure menu_ stays null, and the next request can try again.
    menu_ = platform->createPopupWindow(tray_->nativeHandle(), rect, callbacks, options);
    if (menu_ == nullptr) {
        JX_LOG_WARNING("jx.core.gui") << "tray menu not shown: another client holds the pointer or the keyboard";
    }
}

void JxSystemTrayIcon::onMenuMove_(int y)
{
    const int row = detail::trayMenuRowAt(menuRows(entries_), y);
    // Separators and places outside the rows count as no highlight. Comparing with highlight_
    // first avoids a repaint for each move within one row.
    const int next = row >= 0 && !entries_[static_cast<std::size_t>(row)].separator ? row : -1;
    if (next != highlight_ && menu_ != nullptr) {
        highlight_ = next;
        menu_->update();
    }
}

void JxSystemTrayIcon::onMenuPress_(int y)
{
    const int row = detail::trayMenuRowAt(menuRows(entries_), y);
    if (row >= 0 && !entries_[static_cast<std::size_t>(row)].separator) {
        // The row travels as an offset from kFirstCommand, which runCommand_ subtracts again.
        postCloseMenu_(kFirstCommand + row);
    }
}

void JxSystemTrayIcon::onMenuKey_(int key)
{
    const int count = static_cast<int>(entries_.size());
    if (key == kVkEscape) {
        postCloseMenu_(-1);
    } else if (key == kVkReturn || key == kVkSpace) {
        if (highlight_ >= 0) {
            postCloseMenu_(kFirstCommand + highlight_);
        }
    } else if ((key == kVkDown || key == kVkUp) && count > 0) {
        const int step = key == kVkDown ? 1 : -1;
        int row = highlight_;
        for (int tries = 0; tries < count; ++tries) {
            // Wraps at both ends: with 4 entries, Up from row 0 gives (0 - 1 + 4) % 4 = 3. With no
            // highlight, Down starts at the first row and Up at the last.
            row = row < 0 ? (step > 0 ? 0 : count - 1) : (row + step + count) % count;
            // Separators are stepped over. The loop makes at most count tries, so a menu of
            // separators alone ends with the highlight unchanged.
            if (!entries_[static_cast<std::size_t>(row)].separator) {
                highlight_ = row;
                break;
            }
        }
        if (menu_ != nullptr) {
            menu_->update();
        }
    }
}

// The menu stays open until the posted call runs. More input may post a second close meanwhile;
// the first to arrive decides the command.
void JxSystemTrayIcon::postCloseMenu_(int command)
{
    // The popup's callbacks run inside the pump and must not destroy it.
    JxCoreApplication::postGuarded(this, [command](JxObject* object) {
        static_cast<JxSystemTrayIcon*>(object)->closeMenu_(command);
    });
}

void JxSystemTrayIcon::closeMenu_(int command)
{
    if (menu_ == nullptr) {
        return; // closed already: a second close (a press and the deactivation) does nothing
    }
    menu_.reset();
    highlight_ = -1;
    // Last, because the callback may delete this icon. With menu_ already reset, the callback also
    // runs without the popup on screen.
    runCommand_(command);
}

void JxSystemTrayIcon::runCommand_(int command)
{
    // Closing without a choice, as by Escape or deactivation, ends here.
    if (command < kFirstCommand) {
        return;
    }
    const std::size_t index = static_cast<std::size_t>(command - kFirstCommand);
    // Checked again because the command arrives some time after the press that chose it.
    if (index >= entries_.size() || entries_[index].separator) {
        return;
    }
    // A copy: the callback may add entries or delete this icon.
    const std::function<void()> callback = entries_[index].callback;
    if (callback) {
        callback();
    }
}

// --- Plain helpers -----------------------------------------------------------------------

namespace detail {

JxString cutTrayTip(const JxString& text)
{
    // Cleaned before measuring, since the limit applies to the text that is handed to the tray.
    std::u16string units = cleanWindowText(text).toStdWString();
    if (units.size() <= static_cast<std::size_t>(kTipUnits)) {
        return cleanWindowText(text);
    }
    std::size_t keep = kTipUnits;
    // With 130 units, 127 are kept; if the unit at index 126 opens a surrogate pair, 126 are kept.
    if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) {
        keep -= 1; // a pair's first half alone would be a broken character
    }
    units.resize(keep);
    return JxString::fromStdWString(units);
}

int trayMouseCode(int kind, JxMouseButton button) noexcept
{
    // A left press gives 0, so the caller ignores it and waits for the release or the double
    // click.
    if (button == JxMouseButton::Left) {
        return kind == 1 ? JxSystemTrayIcon::kLeftButtonDoubleClick
               : kind == 2 ? JxSystemTrayIcon::kLeftButtonUp
                           : 0;
    }
    if (button == JxMouseButton::Right) {
        // A right double click counts as a press here, and windowProc_ does nothing for that code.
        return kind == 2 ? JxSystemTrayIcon::kRightButtonUp : JxSystemTrayIcon::kRightButtonDown;
    }
    return 0;
}

// The menu key and Return or Space get different codes, though windowProc_ opens the menu for
// both; 0 tells the caller to ignore the key.
int trayKeyCode(int virtualKey) noexcept
{
    if (virtualKey == kVkApps) {
        return JxSystemTrayIcon::kContextMenu;
    }
    if (virtualKey == kVkReturn || virtualKey == kVkSpace) {
        return JxSystemTrayIcon::kKeySelect;
    }
    return 0;
}

} // namespace detail

} // namespace jx
