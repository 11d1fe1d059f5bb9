// The CLIPBOARD selection of JxX11PlatformIntegration: serving our text (TARGETS,
// UTF8_STRING, INCR for large texts), reading another owner's within its time bound, and
// reading it from the pump while the loop turns.
#include "core/gui/platform/JxX11PlatformIntegration.h"

#include "core/os/LoopWait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <malloc.h>
#include <poll.h>
#include <utility>

namespace jx {

namespace {

constexpr std::int64_t kReplyWaitNs = 1'000'000'000; // per answer: SelectionNotify or a chunk
constexpr std::int64_t kStaleTransferNs = 5'000'000'000;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kMaxReadBytes = 64u << 20;
constexpr std::size_t kTrimAfterBytes = 4u << 20;

struct Wanted {
    Window window;
    Atom property; // None: the SelectionNotify to window
};

Bool isAnswer(Display*, XEvent* event, XPointer arg)
{
    const Wanted& w = *reinterpret_cast<const Wanted*>(arg);
    if (w.property == None) {
        return event->type == SelectionNotify && event->xselection.requestor == w.window;
    }
    return event->type == PropertyNotify && event->xproperty.window == w.window &&
           event->xproperty.atom == w.property && event->xproperty.state == PropertyNewValue;
}

// Takes the one wanted event off the queue, leaving all others for the pump; false once
// the deadline passes.
bool waitForAnswer(Display* dpy, Wanted wanted, std::int64_t deadline, XEvent& event)
{
    while (!XCheckIfEvent(dpy, &event, isAnswer, reinterpret_cast<XPointer>(&wanted))) {
        const std::int64_t left = (deadline - jx::os::LoopWait::now()) / 1'000'000;
        if (left <= 0) {
            return false;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        (void)::poll(&fd, 1, static_cast<int>(left));
        XEventsQueued(dpy, QueuedAfterReading);
    }
    return true;
}

struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
    unsigned long incrSize = 0;
};

// Reads and deletes the property (deleting asks an INCR owner for the next chunk).
bool takeProperty(Display* dpy, Window window, Atom property, Atom incr, Property& out)
{
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    out = Property{};
    if (XGetWindowProperty(dpy, window, property, 0, static_cast<long>(kMaxReadBytes / 4), True, AnyPropertyType,
                           &out.type, &out.format, &items, &after, &data) != Success) {
        return false;
    }
    if (data != nullptr) {
        if (out.type == incr && out.format == 32 && items >= 1) {
            out.incrSize = *reinterpret_cast<unsigned long*>(data);
        } else if (out.format == 8) {
            out.bytes.assign(reinterpret_cast<char*>(data), items);
        }
        XFree(data);
    }
    return after == 0;
}

} // namespace

void JxX11PlatformIntegration::serveSelectionRequest_(XEvent& event)
{
    XSelectionRequestEvent& req = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = req.property == None ? req.target : req.property;
    if (!ownsClipboard_ || req.selection != atom("CLIPBOARD")) {
        reply.property = None;
    } else if (req.target == atom("TARGETS")) {
        Atom targets[] = {atom("TARGETS"), atom("UTF8_STRING")};
        XChangeProperty(display_, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets), 2);
    } else if (req.target == atom("UTF8_STRING") && servedText_().size() > incrThreshold_()) {
        // Too large for one request: the requestor deletes the property for each chunk.
        XSelectInput(display_, req.requestor, PropertyChangeMask);
        long size = static_cast<long>(clipboard_.size());
        XChangeProperty(display_, req.requestor, reply.property, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        incrTransfers_.push_back({req.requestor, reply.property, clipboard_, 0, jx::os::LoopWait::now()});
    } else if (req.target == atom("UTF8_STRING")) {
        const std::string& text = servedText_();
        XChangeProperty(display_, req.requestor, reply.property, atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    } else {
        reply.property = None;
    }
    XSendEvent(display_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

bool JxX11PlatformIntegration::continueIncr_(XEvent& event)
{
    const std::int64_t now = jx::os::LoopWait::now();
    // A requestor that went away never deletes again.
    std::erase_if(incrTransfers_, [now](const IncrTransfer& t) { return now - t.lastNs > kStaleTransferNs; });
    if (event.xproperty.state != PropertyDelete) {
        return false;
    }
    auto it = std::find_if(incrTransfers_.begin(), incrTransfers_.end(), [&](const IncrTransfer& t) {
        return t.requestor == event.xproperty.window && t.property == event.xproperty.atom;
    });
    if (it == incrTransfers_.end()) {
        return false;
    }
    const std::size_t n = std::min(kChunkBytes, it->data.size() - it->offset);
    // The last chunk is empty: it ends the transfer.
    XChangeProperty(display_, it->requestor, it->property, atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), static_cast<int>(n));
    it->offset += n;
    it->lastNs = now;
    if (n == 0) {
        XSelectInput(display_, it->requestor, NoEventMask);
        incrTransfers_.erase(it);
    }
    XFlush(display_);
    return true;
}

std::size_t JxX11PlatformIntegration::incrThreshold_() const
{
    long words = XExtendedMaxRequestSize(display_);
    if (words <= 0) {
        words = XMaxRequestSize(display_);
    }
    // Room for the request header; never more than 256 KiB in one piece.
    return std::min<std::size_t>(static_cast<std::size_t>(words) * 4 - 100, 256 * 1024);
}

JxString JxX11PlatformIntegration::clipboardText()
{
    Window owner = XGetSelectionOwner(display_, atom("CLIPBOARD"));
    if (owner == None) {
        return JxString();
    }
    if (owner == selectionWindow_ && ownsClipboard_) {
        return JxString(servedText_());
    }
    const Atom property = atom("JX_SELECTION");
    XDeleteProperty(display_, selectionWindow_, property);
    XConvertSelection(display_, atom("CLIPBOARD"), atom("UTF8_STRING"), property, selectionWindow_, CurrentTime);
    XFlush(display_);
    XEvent event;
    if (!waitForAnswer(display_, {selectionWindow_, None}, jx::os::LoopWait::now() + kReplyWaitNs, event) ||
        event.xselection.property == None) {
        return JxString();
    }
    Property first;
    if (!takeProperty(display_, selectionWindow_, property, atom("INCR"), first)) {
        return JxString();
    }
    std::string text;
    if (first.type == atom("INCR")) {
        text.reserve(std::min<std::size_t>(first.incrSize, kMaxReadBytes));
        for (;;) {
            XFlush(display_); // the deletion asks for the next chunk
            if (!waitForAnswer(display_, {selectionWindow_, property}, jx::os::LoopWait::now() + kReplyWaitNs,
                               event)) {
                return JxString();
            }
            Property chunk;
            if (!takeProperty(display_, selectionWindow_, property, atom("INCR"), chunk)) {
                return JxString();
            }
            if (chunk.type == None) {
                continue; // an older notice (the INCR property itself): the chunk is still to come
            }
            if (chunk.type != atom("UTF8_STRING") || text.size() + chunk.bytes.size() > kMaxReadBytes) {
                return JxString();
            }
            if (chunk.bytes.empty()) {
                break;
            }
            text += chunk.bytes;
        }
    } else if (first.type == atom("UTF8_STRING") && first.format == 8) {
        text = std::move(first.bytes);
    } else {
        return JxString();
    }
    return detail::cleanWindowText(JxString(std::move(text)));
}

void JxX11PlatformIntegration::setClipboardText(const JxString& text)
{
    // Owned first, cleaned when asked: a large copy does not wait for a scan.
    clipboard_ = text;
    clipboardCleaned_ = false;
    XSetSelectionOwner(display_, atom("CLIPBOARD"), selectionWindow_, CurrentTime);
    ownsClipboard_ = XGetSelectionOwner(display_, atom("CLIPBOARD")) == selectionWindow_;
}

const std::string& JxX11PlatformIntegration::servedText_()
{
    if (!clipboardCleaned_) {
        clipboard_ = detail::cleanWindowText(std::move(clipboard_));
        clipboardCleaned_ = true;
    }
    return clipboard_;
}

void JxX11PlatformIntegration::requestClipboardText(std::function<void(JxString)> done)
{
    const Window owner = XGetSelectionOwner(display_, atom("CLIPBOARD"));
    if (owner == None) {
        done(JxString());
        return;
    }
    if (owner == selectionWindow_ && ownsClipboard_) {
        done(JxString(servedText_()));
        return;
    }
    if (read_ != nullptr) {
        read_->done.push_back(std::move(done)); // the read under way answers it too
        return;
    }
    read_ = std::make_unique<ClipboardRead>();
    read_->done.push_back(std::move(done));
    read_->lastNs = jx::os::LoopWait::now();
    const Atom property = atom("JX_SELECTION");
    XDeleteProperty(display_, readerWindow_, property);
    XConvertSelection(display_, atom("CLIPBOARD"), atom("UTF8_STRING"), property, readerWindow_, CurrentTime);
    XFlush(display_);
}

void JxX11PlatformIntegration::continueRead_(XEvent& event)
{
    if (read_ == nullptr) {
        return;
    }
    const Atom property = atom("JX_SELECTION");
    Property got;
    if (event.type == SelectionNotify) {
        if (event.xselection.property == None ||
            !takeProperty(display_, readerWindow_, property, atom("INCR"), got)) {
            finishRead_(JxString());
        } else if (got.type == atom("INCR")) {
            // The deletion asked for the first chunk; each one comes as a new value.
            read_->incr = true;
            read_->lastNs = jx::os::LoopWait::now();
            XFlush(display_);
        } else if (got.type == atom("UTF8_STRING") && got.format == 8) {
            finishRead_(detail::cleanWindowText(JxString(std::move(got.bytes))));
        } else {
            finishRead_(JxString());
        }
        return;
    }
    if (event.type != PropertyNotify || !read_->incr || event.xproperty.atom != property ||
        event.xproperty.state != PropertyNewValue) {
        return;
    }
    if (!takeProperty(display_, readerWindow_, property, atom("INCR"), got)) {
        finishRead_(JxString());
        return;
    }
    if (got.type == None) {
        return; // an older notice: the chunk is still to come
    }
    if (got.type != atom("UTF8_STRING") || read_->bytes + got.bytes.size() > kMaxReadBytes) {
        finishRead_(JxString());
        return;
    }
    if (got.bytes.empty()) {
        // Joined once at its exact size, each chunk let go as it is copied: no grown
        // buffers left behind and no spare room in the text handed on.
        std::string text;
        text.reserve(read_->bytes);
        for (std::string& chunk : read_->chunks) {
            text += chunk;
            std::string().swap(chunk);
        }
        // The heap keeps the chunks' pages for itself after a large free (its threshold
        // for mapping blocks of their own has risen): they go back to the system.
        if (text.size() > kTrimAfterBytes)
            ::malloc_trim(0);
        finishRead_(detail::cleanWindowText(JxString(std::move(text))));
        return;
    }
    read_->bytes += got.bytes.size();
    read_->chunks.push_back(std::move(got.bytes));
    read_->lastNs = jx::os::LoopWait::now();
    readChunkTaken_ = true;
    XFlush(display_); // the deletion asks for the next chunk
}

void JxX11PlatformIntegration::finishStaleRead_()
{
    if (read_ != nullptr && jx::os::LoopWait::now() - read_->lastNs > kReplyWaitNs) {
        finishRead_(JxString());
    }
}

void JxX11PlatformIntegration::finishRead_(JxString text)
{
    // Taken first: a done may start the next read.
    const std::unique_ptr<ClipboardRead> read = std::move(read_);
    for (std::size_t i = 0; i < read->done.size(); ++i) {
        read->done[i](i + 1 < read->done.size() ? JxString(text) : std::move(text));
    }
}

} // namespace jx
