// OpenSslStateTestAccess.h: the TLS tests' way to the connection state's set-up and step
// classification, which only the TLS socket calls otherwise.
//   ASSERT_TRUE(jx::OpenSslStateTestAccess::initClient(state, "localhost", fd, caPem));
//   int step = jx::OpenSslStateTestAccess::classify(state, state.handshake());
// The thread that owns the state only, as for the state itself.
#pragma once
#include "core/io/OpenSslState.h"

#include <cstdint>

namespace jx {

struct OpenSslStateTestAccess {
    [[nodiscard]] static bool initClient(OpenSslState& state, const JxString& peerName, std::int64_t socketHandle,
                                         const JxString& caFilePath)
    {
        return state.initClient_(peerName, socketHandle, caFilePath);
    }
    [[nodiscard]] static bool initServer(OpenSslState& state, const JxSslServerContextRef& context,
                                         std::int64_t socketHandle)
    {
        return state.initServer_(context, socketHandle);
    }
    static int classify(OpenSslState& state, int value) { return state.classifySslResult_(value); }
    // The details alone, which a failure's text shows only after the step's own words.
    static JxString sslErrorDetails(OpenSslState& state) { return state.sslErrorDetails_(); }
};

} // namespace jx
