// Forward.h: forward declarations of the device classes.
//   #include "core/io/Forward.h"   // then hold a JxFile* without its header
// Any thread.
#pragma once

namespace jx {
class JxIODevice;
class JxFile;
class JxAbstractSocket;
class JxTcpSocket;
class JxTcpServer;
} // namespace jx
