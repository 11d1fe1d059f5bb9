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

void JxIODevice::watchChanges_(std::uint64_t watchId, std::function<void(std::uint64_t)> stop)
{
    stopWatching_();
    watchId_ = watchId;
    stopWatch_ = std::move(stop);
}

void JxIODevice::stopWatching_()
{
    auto stop = std::move(stopWatch_);
    const std::uint64_t id = watchId_;
    stopWatch_ = nullptr;
    watchId_ = 0;
    if (stop)
        stop(id);
}

} // namespace jx
