/*
 * Supplies the answers of a device that has no data, and keeps the path and the change watch in
 * Extra, which ensureExtra_ makes on first need. A watch lasts until stopWatching_ runs, at the
 * latest from the destructor, when the subclass part is already gone: the stop function must not
 * use it.
 */
#include "core/io/JxIODevice.h"

namespace jx {

JxIODevice::JxIODevice(JxObject* parent) : JxObject(parent) {}

JxIODevice::~JxIODevice()
{
    stopWatching_();
}

bool JxIODevice::canReadLine() const
{
    return false;
}

void JxIODevice::close() {}

JxString JxIODevice::read(std::uint64_t)
{
    return JxString();
}

bool JxIODevice::write(const JxByteArray& data)
{
    if (data.isNull() || data.size() == 0)
        return write(JxString());
    return write(JxString(std::string(data.constData(), data.size())));
}

bool JxIODevice::write(const JxString&)
{
    return false;
}

bool JxIODevice::isOpen() const
{
    return false;
}

void JxIODevice::readyRead()
{
    emitSignal_("readyRead", &JxIODevice::readyRead);
}

const JxString& JxIODevice::path() const noexcept
{
    // Static because a reference is returned, which must outlive the call.
    static const JxString none;
    return extra_ ? extra_->path : none;
}

void JxIODevice::setPath_(const JxString& path)
{
    ensureExtra_().path = path;
}

JxIODevice::Extra& JxIODevice::ensureExtra_()
{
    if (!extra_)
        extra_ = std::make_unique<Extra>();
    return *extra_;
}

void JxIODevice::watchChanges_(std::uint64_t watchId, std::function<void(std::uint64_t)> stop)
{
    stopWatching_();
    Extra& extra = ensureExtra_();
    extra.watchId = watchId;
    extra.stopWatch = std::move(stop);
}

void JxIODevice::stopWatching_()
{
    if (!extra_)
        return;
    // Moved out and cleared before the call, so a stop function that comes back here finds nothing
    // to stop.
    auto stop = std::move(extra_->stopWatch);
    const std::uint64_t id = extra_->watchId;
    extra_->stopWatch = nullptr;
    extra_->watchId = 0;
    if (stop)
        stop(id);
}

} // namespace jx
