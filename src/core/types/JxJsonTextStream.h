// JxJsonTextStream.h: the JSON text of a value, written piece by piece for an output that
// takes it as it can (a socket, a file), so that a large text is never held whole.
//   jx::JxJsonTextStream stream(std::move(value), jx::JxJsonDocument::Compact);
//   while (!stream.atEnd()) send(stream.next(256 * 1024));
// The pieces joined are the text JxJsonDocument::toJson writes (without a key). The stream
// holds the value it was given (a copy costs the structure; long texts are shared), so it
// may outlive the original; one thread at a time.
#pragma once
#include "core/types/JxByteArray.h"
#include "core/types/JxJsonDocument.h"

#include <cstddef>
#include <memory>

namespace jx {

class JxJsonTextStream {
public:
    explicit JxJsonTextStream(JxJsonValue value, int format = JxJsonDocument::Compact);
    ~JxJsonTextStream();
    JxJsonTextStream(const JxJsonTextStream&) = delete;
    JxJsonTextStream& operator=(const JxJsonTextStream&) = delete;

    // The next piece: about maxBytes (at least 1) of text, more where an escape or the
    // end of a short value passes the mark; null once the text is complete.
    JxByteArray next(std::size_t maxBytes);
    bool atEnd() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace jx
