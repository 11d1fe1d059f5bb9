// Forward.h: declarations of the operating-system layer's classes.
//
// The layer is not fork-safe: a child forked without exec shares its parent's object
// files and their locks, and lacks its threads (waiter, console signals). Every fork in
// the framework execs at once (posix_spawn); a program that forks must exec too.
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
class SysvSegment;
class TcpConnection;
class Waitable;
class WaitRegistration;
struct WaitResult;
} // namespace jx::os
