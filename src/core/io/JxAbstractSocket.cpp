/*
 * Supplies the neutral answers for operations that a socket kind may not offer, and emits the
 * socket signals: each signal method hands its own address to emitSignal_, errorOccurred with the
 * code as well.
 */
#include "core/io/JxAbstractSocket.h"

namespace jx {

JxAbstractSocket::JxAbstractSocket() : JxIODevice(nullptr) {}

JxAbstractSocket::~JxAbstractSocket() = default;

void JxAbstractSocket::setReadingPaused(bool) {}

void JxAbstractSocket::shutdownWrite() {}

bool JxAbstractSocket::writeFile(os::FileHandle&, std::uint64_t, std::uint64_t) { return false; }

bool JxAbstractSocket::writeParts(JxString head, JxByteArray body)
{
    // Both parts came by value, so the body can be appended to our own head and one write takes
    // the joined bytes.
    head.append(body.constData(), body.size());
    return write(head);
}

JxString JxAbstractSocket::peerAddress() const { return JxString(); }

std::uint64_t JxAbstractSocket::bytesInSystem() const { return 0; }

void JxAbstractSocket::connected()
{
    emitSignal_("connected", &JxAbstractSocket::connected);
}

void JxAbstractSocket::disconnected()
{
    emitSignal_("disconnected", &JxAbstractSocket::disconnected);
}

void JxAbstractSocket::errorOccurred(int code)
{
    emitSignal_("errorOccurred", &JxAbstractSocket::errorOccurred, code);
}

void JxAbstractSocket::writeFinished()
{
    emitSignal_("writeFinished", &JxAbstractSocket::writeFinished);
}

} // namespace jx
