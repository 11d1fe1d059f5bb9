/*
 * Watches one X client through two connections to its server and adds up the requests it sends.
 * start() sets up a RECORD context on the control connection, then a thread enables it on the data
 * connection and stays inside that call while intercept() receives the reports. intercept() sorts
 * each request by its opcode and adds to the counts under the mutex, and counts() copies them
 * under the same mutex. stop() must disable the context over the control connection before it
 * joins the thread, and frees the context and both connections after that.
 */
#include "XRequestCounter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace jx::test {

struct XRequestCounter::Impl {
    // Two connections, because XRecordEnableContext keeps the data one busy until the context is
    // disabled, so the disabling has to come over the control one.
    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    int shmMajor = -1;
    int renderMajor = -1;
    std::thread reader;
    mutable std::mutex mutex;
    Counts counts;
    unsigned long lastFrameTime = 0;
    bool lastWasMove = false;
    bool anyFrame = false;

    static std::uint16_t word(const unsigned char* p)
    {
        std::uint16_t v;
        std::memcpy(&v, p, 2); // the recording client's order: ours
        return v;
    }

    static void intercept(XPointer closure, XRecordInterceptData* d)
    {
        auto* self = reinterpret_cast<Impl*>(closure);
        if (d->category == XRecordFromClient && d->data != nullptr && d->data_len > 0) {
            const unsigned char* req = d->data;
            // data_len counts units of four bytes, so a CopyArea of 7 units is 28 bytes.
            const std::uint64_t bytes = static_cast<std::uint64_t>(d->data_len) * 4;
            std::uint64_t pixels = 0;
            bool image = false;
            bool moved = false;
            bool attach = false;
            // Width at the given offset, height two bytes on, four bytes a pixel: 100 x 50 gives
            // 20000. The callers check the length first, so both words lie inside the request.
            const auto area = [&](int at) { return static_cast<std::uint64_t>(word(req + at)) * word(req + at + 2) * 4; };
            // A PutImage carries its pixels after a 24-byte header, so they are counted as sent;
            // the other kinds name only an area, and theirs are worked out from it.
            if (req[0] == X_PutImage && bytes >= 24) {
                image = true, pixels = bytes - 24;
            } else if (req[0] == X_CopyArea && bytes >= 28) {
                image = moved = true, pixels = area(24);
            } else if (self->shmMajor >= 0 && req[0] == self->shmMajor) {
                if (req[1] == 3 && bytes >= 24) // ShmPutImage: source width and height at 20
                    image = true, pixels = area(20);
                attach = req[1] == 1;
            } else if (self->renderMajor >= 0 && req[0] == self->renderMajor && req[1] == 8 && bytes >= 36) {
                image = true, pixels = area(32); // Composite: width and height at 32
            }
            std::lock_guard lock(self->mutex);
            ++self->counts.requests;
            self->counts.requestBytes += bytes;
            self->counts.segmentsAttached += attach ? 1 : 0;
            if (image) {
                ++self->counts.imageRequests;
                self->counts.imageBytes += pixels;
                self->counts.moves += moved ? 1 : 0;
                self->counts.movedBytes += moved ? pixels : 0;
                // A CopyArea of many rows can end a millisecond: what follows it within
                // the next two is the rest of its frame.
                const std::uint64_t gap = self->lastWasMove ? 2 : 0;
                // After a CopyArea at 1000 a request at 1002 belongs to the same frame and one at
                // 1003 starts the next; after another kind 1001 already does. The time moves on
                // with each image request, so copies at 1000, 1002 and 1004 make one frame.
                if (!self->anyFrame || d->server_time - self->lastFrameTime > gap)
                    ++self->counts.frames;
                self->lastWasMove = moved;
                self->anyFrame = true;
                self->lastFrameTime = d->server_time;
            }
        }
        // Freed whatever the category, since the callback owns the data it is handed.
        XRecordFreeData(d);
    }
};

XRequestCounter::XRequestCounter() : impl_(std::make_unique<Impl>()) {}

XRequestCounter::~XRequestCounter() { stop(); }

bool XRequestCounter::start(const std::string& display, unsigned long resource)
{
    Impl& m = *impl_;
    m.control = XOpenDisplay(display.c_str());
    m.data = XOpenDisplay(display.c_str());
    int major = 0, minor = 0;
    if (m.control == nullptr || m.data == nullptr || !XRecordQueryVersion(m.control, &major, &minor)) {
        stop();
        return false;
    }
    int event = 0, error = 0;
    // With -1 intercept() skips the extension's branch, and its requests still count towards the
    // totals.
    if (!XQueryExtension(m.control, "MIT-SHM", &m.shmMajor, &event, &error))
        m.shmMajor = -1;
    if (!XQueryExtension(m.control, "RENDER", &m.renderMajor, &event, &error))
        m.renderMajor = -1;
    XRecordRange* range = XRecordAllocRange();
    // Core opcodes end at 127 and extensions start at 128, so the two ranges together take in the
    // requests of both.
    range->core_requests.first = 1;
    range->core_requests.last = 127;
    range->ext_requests.ext_major.first = 128;
    range->ext_requests.ext_major.last = 255;
    range->ext_requests.ext_minor.first = 0;
    range->ext_requests.ext_minor.last = 255;
    XRecordClientSpec client = resource;
    // Each request with its own server time: frames are told apart by it, not by how
    // the server happens to batch what it reports.
    m.context = XRecordCreateContext(m.control, XRecordFromClientTime, &client, 1, &range, 1);
    XFree(range);
    // The enabling goes over the other connection, which has no order with this one, so the server
    // must have handled the creation first.
    XSync(m.control, False);
    if (m.context == 0) {
        stop();
        return false;
    }
    // The thread keeps a reference to the Impl, which stays valid because the destructor calls
    // stop(), and that joins, before impl_ goes.
    m.reader = std::thread([&m] { (void)XRecordEnableContext(m.data, m.context, &Impl::intercept,
                                                             reinterpret_cast<XPointer>(&m)); });
    return true;
}

void XRequestCounter::stop()
{
    Impl& m = *impl_;
    if (m.context != 0) {
        XRecordDisableContext(m.control, m.context);
        // Pushes the disable request out to the server; left in Xlib's buffer it would leave the
        // join below waiting.
        XSync(m.control, False);
    }
    if (m.reader.joinable())
        m.reader.join();
    if (m.context != 0)
        XRecordFreeContext(m.control, m.context);
    // Cleared members make a second stop(), such as the destructor's after an explicit one, do
    // nothing.
    m.context = 0;
    if (m.data != nullptr)
        XCloseDisplay(m.data);
    if (m.control != nullptr)
        XCloseDisplay(m.control);
    m.data = m.control = nullptr;
}

XRequestCounter::Counts XRequestCounter::counts() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

} // namespace jx::test
