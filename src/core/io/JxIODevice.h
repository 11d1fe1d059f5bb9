// JxIODevice.h: the base of the framework's byte streams (files, processes, sockets).
//   JxIODevice* device = new JxFile("/tmp/x", parent);
//   JxObject::connect(device, &JxIODevice::readyRead, [] { ... });
// The owning thread. The base answers "nothing": no data, writes refused, never open.
#pragma once
#include "core/object/JxObject.h"
#include "core/types/JxByteArray.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace jx {

class JxIODevice : public JxObject {
    JX_OBJECT(JxIODevice, JxObject)

public:
    explicit JxIODevice(JxObject* parent = nullptr);
    // Releases the change watch (stopWatching_).
    ~JxIODevice() override;

    // The virtual operations keep this order: subclasses (JxProcess, the sockets) rely on
    // it. The base: false.
    virtual bool canReadLine() const;
    // The base does nothing.
    virtual void close();
    // The base: an empty text.
    virtual JxString read(std::uint64_t maxSize);
    // The array's bytes as a text, through the text overload (empty for a null or empty
    // array).
    [[nodiscard]] virtual bool write(const JxByteArray& data);
    // The base: false.
    [[nodiscard]] virtual bool write(const JxString& text);
    // The base: false.
    virtual bool isOpen() const;

    // Signal: data arrived, or the peer closed the stream.
    void readyRead();

    // Empty for a device without one (a socket).
    const JxString& path() const noexcept;

protected:
    void setPath_(const JxString& path);
    // Records the watch that reports changes of this device's handle; `stop` is called
    // once with the id by stopWatching_. A previous watch is stopped first.
    void watchChanges_(std::uint64_t watchId, std::function<void(std::uint64_t)> stop);
    // Ends the change watch, if any; safe to call twice.
    void stopWatching_();

private:
    // Made for the devices that have a path or a change watch: a socket, of which a
    // server holds thousands, carries neither.
    struct Extra {
        JxString path;
        std::uint64_t watchId = 0;
        std::function<void(std::uint64_t)> stopWatch;
    };
    Extra& ensureExtra_();
    std::unique_ptr<Extra> extra_;
};

} // namespace jx
