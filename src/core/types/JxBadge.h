// JxBadge.h: a passkey that only one class can make, for a hook meant for that class alone.
//   void adopt_(JxBadge<JxHttpServer>, JxAbstractSocket* socket);  // for the server only
//   session->adopt_({}, socket);                                    // inside JxHttpServer
// A compile-time rule only: it costs nothing at run time. Any thread.
#pragma once

namespace jx {

template <typename T>
class JxBadge {
private:
    friend T;
    JxBadge() = default;
};

} // namespace jx
