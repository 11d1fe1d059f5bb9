// Forward.h: declarations of the operating-system layer's classes.
#pragma once

namespace jx::os {
class AppendFile;
class FileHandle;
struct FolderEntry;
class NamedEvent;
class NamedMutex;
class NamedSemaphore;
class SectionView;
class SharedSection;
class TcpConnection;
class Waitable;
class WaitRegistration;
struct WaitResult;
} // namespace jx::os
