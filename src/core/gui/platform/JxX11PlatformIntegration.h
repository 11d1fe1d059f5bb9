// JxX11PlatformIntegration.h: real windows on an X server through Xlib ("x11"): the pump,
// the clipboard (CLIPBOARD as UTF8_STRING), screens from RandR and Xft.dpi.
//   std::string why;  auto x11 = JxX11PlatformIntegration::open(&why);   // null: no display
// GUI thread only, except wakeUp. One Display per integration.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/platform/JxX11Input.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace jx {

class JxX11PlatformWindow;
class JxX11PopupWindow;
class JxX11TrayIcon;

class JxX11PlatformIntegration final : public JxPlatformIntegration {
public:
    // Null when the display cannot be opened; *reason says why.
    static std::unique_ptr<JxX11PlatformIntegration> open(std::string* reason);
    ~JxX11PlatformIntegration() override;

    // Starts the process's Cairo engine: its std::runtime_error passes.
    void initialize(JxGuiApplication* application) override;
    // Destroys every window, then stops the engine when this integration started it.
    void shutdown() override;
    std::unique_ptr<JxPlatformWindow> createWindow(const JxString& title, int width, int height,
                                                   const JxPlatformWindowCallbacks& callbacks,
                                                   const JxPlatformWindowFlags& flags) override;
    // Override-redirect, WM_CLASS options.windowClass, shaped by the corner radii; null when
    // another client holds the pointer or the keyboard. While it lives, a press anywhere
    // but on it first deactivates it, and every wheel turn goes to it.
    std::unique_ptr<JxPlatformPopupWindow> createPopupWindow(void* owner, const JxRect& screenRect,
                                                             const JxPopupWindowCallbacks& callbacks,
                                                             const JxPopupWindowOptions& options) override;
    // Docks through XEmbed to the owner of _NET_SYSTEM_TRAY_S<screen>.
    std::unique_ptr<JxPlatformTrayIcon> createTrayIcon(const JxTrayIconCallbacks& callbacks) override;
    std::unique_ptr<JxPlatformPainter> createPainter() override;
    std::unique_ptr<JxPlatformImage> createImage(const JxSize& size, int format) override;
    // Sends the maps of the windows shown since the last pump; processEvents does this
    // itself, first and last.
    void mapShownWindows();
    void processEvents() override;
    void wakeUp() override;
    std::vector<JxString> screens() override;
    // Waits at most 1 s for the owner's answer, taking only selection events.
    JxString clipboardText() override;
    // Owns CLIPBOARD at once; the text is cleaned when a requestor first asks for it.
    void setClipboardText(const JxString& text) override;
    // Asks the owner and returns: the answer (and each INCR chunk) is read by the pump,
    // done runs from it once the text is whole, or with an empty text when the owner
    // refuses or stays silent for a second. Our own text is handed over at once.
    void requestClipboardText(std::function<void(JxString)> done) override;
    const char* name() const override { return "x11"; }
    WindowState windowState(void* handle) override;
    void invalidateNative(void* handle, const int rect[4]) override;
    void scrollNative(void* handle, const int rect[4], int dy) override;
    // The window's own pixmaps, one CopyArea to show one.
    std::uint32_t keepPaintedPixels(void* handle, void* cairoContext, const JxRect& rect) override;
    bool showKeptPixels(void* handle, std::uint32_t id) override;
    // Timed by the server: a SYNC Await on its SERVERTIME counter before the copy.
    bool showKeptPixelsAfter(void* handle, std::uint32_t id, int afterMs) override;
    void forgetKeptPixels(void* handle, std::uint32_t id) override;
    int eventDescriptor() override;
    bool hasQueuedEvents() override;
    void noteNothingToRead() override { nothingToRead_ = true; }

    _XDisplay* display() const noexcept { return display_; }
    JxX11PlatformWindow* find(unsigned long window) const;
    // The registry flag: input to a disabled window is dropped.
    void setWindowEnabled(void* handle, bool enabled) override;
    bool isWindowEnabled(void* handle) const override;
    // The client area on screen grown by _NET_FRAME_EXTENTS (none without a manager).
    JxRect windowRect(void* handle) override;
    JxPoint clientOrigin(void* handle) override;
    // _NET_ACTIVE_WINDOW to the root and a raise.
    bool activateWindow(void* handle) override;
    // _NET_WM_ICON: width, height, then straight ARGB pixels, one CARDINAL each.
    bool setWindowIcon(void* handle, const JxImage* icon) override;
    // Font cursors, each made on first use and freed with the display.
    void setCursorShape(void* handle, int shape) override;
    JxRect primaryScreenRect() override;
    // Selects XI 2.2 touch events on the window.
    bool enableGestures(void* handle) override;
    // From the latest key, button, motion or crossing event; before any, the pointer
    // query's modifier mask.
    bool shiftDown() override;
    unsigned long atom(const char* name);
    // What a window manager or a tray groups, names and finds the process by: WM_CLASS
    // from the program's file name (the instance as it is, the class with a capital
    // first letter), WM_CLIENT_MACHINE and _NET_WM_PID.
    void setIdentity(unsigned long window);

private:
    friend class JxX11PlatformWindow;
    friend class JxX11PopupWindow;
    friend class JxX11TrayIcon;
    // Raises the mapped windows transient for owner above it (a raise or a map of the
    // owner put it on top; a window manager keeps them above by itself).
    void raiseTransientsOf_(unsigned long owner);
    // Writes WM_TRANSIENT_FOR of the mapped windows transient for owner again, so that a
    // window manager that managed them before owner reads it now that owner is there.
    void restateTransientsOf_(unsigned long owner);
    // The icon as WM_HINTS' pixmap and mask, given to the window to own.
    void setIconPixmaps_(JxX11PlatformWindow& window, const JxImage& icon);
    // Offers the event to the tray icons; true when one of them took it.
    bool dispatchTray_(_XEvent& event);
    JxX11PopupWindow* findPopup_(unsigned long window) const;
    explicit JxX11PlatformIntegration(_XDisplay* display);
    void dispatch_(_XEvent& event);
    void compressMotion_(_XEvent& event);
    // Replaces a ConfigureNotify by the last one queued for its window.
    void foldConfigure_(_XEvent& event);
    void serveSelectionRequest_(_XEvent& event);
    // The next chunk of an INCR transfer the event's deletion asks for; false when the
    // event is not one.
    bool continueIncr_(_XEvent& event);
    std::size_t incrThreshold_() const;
    void readDpi_();
    void dispatchTouch_(_XEvent& event);
    // Keeps the modifier mask an input event reports; a Shift key's own press or release
    // counts at once (X gives the mask from before the event).
    void noteInputState_(const _XEvent& event);

    _XDisplay* display_;
    JxGuiApplication* application_ = nullptr;
    bool engineStarted_ = false;
    unsigned long selectionWindow_ = 0;
    void* inputMethod_ = nullptr;
    std::map<unsigned long, JxX11PlatformWindow*> windows_;
    std::vector<JxX11PopupWindow*> popups_; // the last one holds the grabs
    std::vector<JxX11TrayIcon*> trays_;
    std::map<std::string, unsigned long> atoms_;
    JxString clipboard_;
    bool ownsClipboard_ = false;
    struct IncrTransfer {
        unsigned long requestor;
        unsigned long property;
        std::string data; // the text when asked: a later copy does not change it
        std::size_t offset;
        std::int64_t lastNs;
    };
    std::vector<IncrTransfer> incrTransfers_;
    // Our text as it was given, cleaned on the first request; a transfer shares it.
    const std::string& servedText_();
    // One answer or chunk of the read requestClipboardText started, or nothing when the
    // event is not one.
    void continueRead_(_XEvent& event);
    // Hands the text to every waiting done, once (the last one gets the bytes themselves).
    void finishRead_(JxString text);
    // A read whose owner has not answered for a second ends empty.
    void finishStaleRead_();
    // The requestor of the loop's reads: their answers never meet clipboardText's.
    unsigned long readerWindow_ = 0;
    struct ClipboardRead {
        std::vector<std::function<void(JxString)>> done;
        std::vector<std::string> chunks; // as they came (the owner need not tell the size)
        std::size_t bytes = 0;
        bool incr = false;
        std::int64_t lastNs = 0;
    };
    std::unique_ptr<ClipboardRead> read_;
    bool clipboardCleaned_ = true;
    // A chunk of the read was taken: this pump stops there, so that the loop turns (and
    // paints) between chunks.
    bool readChunkTaken_ = false;
    // The loop said nothing came since the connection was last read: the next pump reads
    // no more than is queued (each read is a system call, most of them finding nothing).
    bool nothingToRead_ = false;
    // The pump's list of windows to paint, kept: a turn allocates nothing for it.
    std::vector<unsigned long> paintIds_;
    // The last id of kept pixels handed out, for every window: an id is never another
    // window's, even after a window id is reused.
    std::uint32_t lastKeptPixels_ = 0;
    // The server's SERVERTIME counter (SYNC), looked up on first use; 0: none.
    unsigned long serverTimeCounter_();
    unsigned long serverTime_ = 0;
    bool serverTimeLooked_ = false;
    int xiOpcode_ = -1; // -1: no XInput 2.2
    unsigned long cursors_[10] = {}; // by CursorType shape; made on first use, freed with the display
    detail::DoubleClickDetector clicks_;
    unsigned int inputState_ = 0;
    bool haveInputState_ = false;
    std::string resourceName_;  // WM_CLASS instance
    std::string resourceClass_; // WM_CLASS class
};

} // namespace jx
