/*
 * Plays the window system in memory, for programs that run without a display. The integration maps
 * ascending ids to windows, and an id cast to a pointer is the window's handle; the map holds
 * plain pointers, while the caller of createWindow owns the objects. Invalidating a window grows
 * its update region, and a later paint hands that region to the paint callback with a Cairo
 * context on an image surface. Closing, shutdown and deletion each take the window out of the map.
 * Callbacks may delete windows, so resizing and painting work from local copies and look the
 * handle up again afterwards.
 */
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"

#include "core/gui/paint/JxCairoEngine.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/paint/JxCairoPlatformImage.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/os/LoopWait.h"

#include <algorithm>
#include <stdexcept>
#include <cairo.h>

namespace jx {

JxOffscreenPlatformIntegration::JxOffscreenPlatformIntegration() : engine_(&JxCairoEngine::instance()) {}

// After an explicit shutdown this second one finds no windows and a cleared engine flag, and does
// nothing.
JxOffscreenPlatformIntegration::~JxOffscreenPlatformIntegration() { shutdown(); }

void JxOffscreenPlatformIntegration::initialize(JxGuiApplication* application)
{
    if (!engineStarted_) {
        engine_->initialize();
        // Set only once the engine has started: if initialize throws, the flag stays false and
        // shutdown leaves the engine alone. A repeated call skips the start and just replaces the
        // application and the DPI.
        engineStarted_ = true;
    }
    application_ = application;
    detail::setScreenDpi(96);
}

void JxOffscreenPlatformIntegration::shutdown()
{
    // One at a time: a destroyed callback may delete other windows, which then leave the
    // map themselves.
    while (!windows_.empty()) {
        // The entry is erased before detach_ runs the destroyed callback, and the loop begins
        // again from begin(), so no iterator is held while a callback changes the map.
        JxOffscreenPlatformWindow* window = windows_.begin()->second;
        windows_.erase(windows_.begin());
        window->detach_();
    }
    if (engineStarted_) {
        engineStarted_ = false;
        engine_->shutdown();
    }
}

std::unique_ptr<JxPlatformWindow> JxOffscreenPlatformIntegration::createWindow(
    const JxString& title, int width, int height, const JxPlatformWindowCallbacks& callbacks,
    const JxPlatformWindowFlags& flags)
{
    if (!nextFailure_.empty()) {
        // The reason is moved out and the member cleared, so that one failure hits one call; the
        // next createWindow works again. It throws before an id is used up.
        const std::string reason = std::move(nextFailure_);
        nextFailure_.clear();
        throw std::runtime_error(reason);
    }
    // Ids start at 1 and count upwards without reuse, so an old handle does not come to mean a
    // newer window, and 0 is left to mean detached.
    std::uintptr_t id = nextId_++;
    auto window = std::make_unique<JxOffscreenPlatformWindow>(this, id, title, width, height, callbacks, flags);
    windows_[id] = window.get();
    return window;
}

std::unique_ptr<JxPlatformPainter> JxOffscreenPlatformIntegration::createPainter()
{
    return std::make_unique<JxCairoPainter>();
}

std::unique_ptr<JxPlatformImage> JxOffscreenPlatformIntegration::createImage(const JxSize& size, int format)
{
    return std::make_unique<JxCairoPlatformImage>(size, format);
}

void JxOffscreenPlatformIntegration::processEvents()
{
    // The ids are copied first because a paint callback may erase entries, which would break a
    // loop over the map itself. A window created during these paints waits for the next call.
    std::vector<std::uintptr_t> ids;
    for (auto& [id, window] : windows_) {
        ids.push_back(id);
    }
    for (std::uintptr_t id : ids) {
        auto it = windows_.find(id); // a paint may delete another window
        if (it != windows_.end() && it->second->isVisible()) {
            it->second->paint_();
        }
    }
}

void JxOffscreenPlatformIntegration::wakeUp()
{
    // Before initialize there is no application to wake, and the call does nothing.
    if (application_ != nullptr) {
        application_->wakeUp();
    }
}

JxOffscreenPlatformWindow* JxOffscreenPlatformIntegration::find(void* handle) const
{
    // A null handle becomes id 0, which is not in the map, so it needs no test of its own.
    auto it = windows_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == windows_.end() ? nullptr : it->second;
}

JxPlatformIntegration::WindowState JxOffscreenPlatformIntegration::windowState(void* handle)
{
    JxOffscreenPlatformWindow* w = find(handle);
    if (w == nullptr) {
        return {};
    }
    // The third field is minimised, which these windows cannot be.
    return {true, w->isVisible(), false, w->clientSize().width, w->clientSize().height};
}

void JxOffscreenPlatformIntegration::invalidateNative(void* handle, const int rect[4])
{
    if (JxOffscreenPlatformWindow* w = find(handle)) {
        w->invalidate_(rect);
    }
}

void JxOffscreenPlatformIntegration::setWindowEnabled(void* handle, bool enabled)
{
    if (JxOffscreenPlatformWindow* w = find(handle)) {
        w->enabled_ = enabled;
    }
}

bool JxOffscreenPlatformIntegration::isWindowEnabled(void* handle) const
{
    JxOffscreenPlatformWindow* w = find(handle);
    return w != nullptr && w->isEnabled();
}

void JxOffscreenPlatformIntegration::setCursorShape(void* handle, int shape)
{
    if (JxOffscreenPlatformWindow* w = find(handle)) {
        // Shapes 0 to 9 are kept as given; anything else, such as -1 or 12, is recorded as 0, the
        // arrow.
        w->cursorShape_ = shape >= 0 && shape <= 9 ? shape : 0;
    }
}

JxRect JxOffscreenPlatformIntegration::windowRect(void* handle)
{
    JxOffscreenPlatformWindow* w = find(handle);
    if (w == nullptr) {
        return {};
    }
    // There is no frame, so the outer rectangle is the client area at the window's position.
    return {w->position().x, w->position().y, w->clientSize().width, w->clientSize().height};
}

JxPoint JxOffscreenPlatformIntegration::clientOrigin(void* handle)
{
    JxOffscreenPlatformWindow* w = find(handle);
    return w == nullptr ? JxPoint{} : w->position();
}

bool JxOffscreenPlatformIntegration::setWindowIcon(void* handle, const JxImage* icon)
{
    JxOffscreenPlatformWindow* w = find(handle);
    if (w == nullptr) {
        return false;
    }
    if (icon == nullptr) {
        w->icon_ = JxImage{};
        return true;
    }
    // A refused image leaves the earlier icon in place.
    if (!detail::isWholeIconImage(*icon)) {
        return false;
    }
    w->icon_ = *icon;
    return true;
}

// Sizes are raised to at least 1, so a request for 0 x -5 makes a 1 x 1 window. The constructor
// does not register the window; createWindow does that.
JxOffscreenPlatformWindow::JxOffscreenPlatformWindow(JxOffscreenPlatformIntegration* owner, std::uintptr_t id,
                                                     const JxString& title, int width, int height,
                                                     const JxPlatformWindowCallbacks& callbacks,
                                                     const JxPlatformWindowFlags& flags)
    : owner_(owner), id_(id), title_(detail::cleanWindowText(title)), width_(std::max(width, 1)),
      height_(std::max(height, 1)), callbacks_(callbacks), flags_(flags)
{
}

JxOffscreenPlatformWindow::~JxOffscreenPlatformWindow()
{
    // Id 0 means detach_ has run: the map entry is gone, and owner_ may no longer exist, so it
    // must not be touched. The surface is released in both cases.
    if (id_ != 0) {
        owner_->windows_.erase(id_);
        detail::forgetRepaintWindow(nativeHandle());
    }
    if (surface_ != nullptr) {
        cairo_surface_destroy(surface_);
    }
}

void JxOffscreenPlatformWindow::detach_()
{
    // Must come before id_ is cleared, since nativeHandle() is made from it. Callers erase the map
    // entry first for the same reason: with id 0 the destructor no longer does it.
    detail::forgetRepaintWindow(nativeHandle());
    id_ = 0;
    visible_ = false;
    if (auto destroyed = callbacks_.destroyed) { // a copy: the callback may delete this window
        destroyed();
    }
}

bool JxOffscreenPlatformWindow::requestClose()
{
    if (id_ == 0) {
        return false;
    }
    // The callback is copied before the call. A window without one agrees to close.
    if (auto close = callbacks_.closeRequested; close && !close()) {
        return false;
    }
    if (id_ == 0) {
        return false; // the close callback destroyed it already
    }
    // Erased while id_ still holds the key. Nothing of the window is read after detach_, whose
    // callback may delete it.
    owner_->windows_.erase(id_);
    detach_();
    return true;
}

void JxOffscreenPlatformWindow::show()
{
    if (id_ == 0 || visible_) {
        return;
    }
    visible_ = true;
    const int all[4] = {0, 0, width_, height_};
    // Marks the whole client area but does not paint; the next processEvents does.
    invalidate_(all);
}

// The surface and a pending update region stay as they are; processEvents passes over the window
// while it is hidden.
void JxOffscreenPlatformWindow::hide() { visible_ = false; }

void JxOffscreenPlatformWindow::resize(int width, int height)
{
    // Raised to 1 before the comparison, so resize(0, 0) on a 1 x 1 window changes nothing and
    // calls no callback.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (id_ == 0 || (width == width_ && height == height_)) {
        return;
    }
    width_ = width;
    height_ = height;
    if (auto resized = callbacks_.resize) {
        // Saved before the call, because the members cannot be read once the callback has deleted
        // the window. The new size is already stored, so the callback sees it in clientSize().
        const std::uintptr_t id = id_;
        JxOffscreenPlatformIntegration* owner = owner_;
        resized({width_, height_});
        if (owner->find(reinterpret_cast<void*>(id)) != this) {
            return; // deleted (or detached) by its callback
        }
    }
    detail::flushPendingRepaints(true);
    const int all[4] = {0, 0, width_, height_};
    invalidate_(all);
    if (visible_) {
        paint_();
    }
}

void JxOffscreenPlatformWindow::update()
{
    // Unlike show, this paints a visible window before it returns; a hidden one just keeps the
    // region.
    const int all[4] = {0, 0, width_, height_};
    invalidate_(all);
    if (visible_) {
        paint_();
    }
}

void JxOffscreenPlatformWindow::invalidate_(const int rect[4])
{
    // The pending area is one rectangle of left, top, right and bottom edges, and dirty_ tells
    // whether it counts.
    detail::growUpdateRegion(dirty_, region_, rect, width_, height_);
}

void JxOffscreenPlatformWindow::paint_()
{
    if (!dirty_ || id_ == 0) {
        return;
    }
    // Cleared before the callback, so an invalidation made while painting stays for the next pass.
    dirty_ = false;
    // The surface is made at the first paint and again after a size change, which drops the old
    // pixels; resize has marked the whole area by then.
    if (surface_ == nullptr || cairo_image_surface_get_width(surface_) != width_ ||
        cairo_image_surface_get_height(surface_) != height_) {
        if (surface_ != nullptr) {
            cairo_surface_destroy(surface_);
        }
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    }
    cairo_t* cr = cairo_create(surface_);
    JxPlatformPaintEvent event;
    // Turns edges into a position and size: {10, 20, 40, 60} becomes {10, 20, 30, 40}.
    event.dirtyRect = {region_[0], region_[1], region_[2] - region_[0], region_[3] - region_[1]};
    event.clientSize = {width_, height_};
    event.nativeContext = cr;
    event.nativeWindow = nativeHandle();
    // Releases the context on every way out, also when the callback throws.
    struct Destroy {
        cairo_t* cr;
        ~Destroy() { cairo_destroy(cr); }
    } destroy{cr};
    void* handle = nativeHandle();
    JxOffscreenPlatformIntegration* owner = owner_;
    cairo_surface_t* surface = cairo_surface_reference(surface_); // outlives a deleted window
    if (auto paint = callbacks_.paint) { // a copy: the callback may delete this window
        paint(event);
    }
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // The time is recorded only while the handle still leads to this window; the destructor and
    // detach_ have made the scheduler forget the others.
    if (owner->find(handle) == this) {
        detail::recordPaintTime(handle, jx::os::LoopWait::now());
    }
}

} // namespace jx
