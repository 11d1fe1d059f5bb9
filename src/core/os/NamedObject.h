// NamedObject.h: the file behind every named object, and its create-or-open rules.
//   detail::NamedObject object;
//   if (!object.createOrOpen(name, detail::ObjectKind::Event, 0, init)) ...
// One thread at a time per object; any number of objects and processes per name.
//
// A new object is made as an unnamed file (O_TMPFILE), sized and initialised, and only
// then linked under its name, so no opener ever sees it half made. Every holder keeps a
// shared lock on byte 0 of its file. Closing takes the name lock and tries the exclusive
// lock: the holder that gets it is the last one and removes the name. A holder that dies
// loses its lock with its process, so an opener that finds the name but gets the
// exclusive lock knows every holder is gone: it removes the leftover and makes a fresh
// object, reporting Created; but a mutex whose word still names an owner, or whose
// abandoned mark is set, is opened (OpenedExisting), so that the death of its last
// holder reaches the next owner. Only a file that starts with this layer's magic is ever
// taken for a leftover; any other file under an object's name is refused, never
// replaced. Used only by the classes of this folder.
//
// Not fork-safe: a child forked without exec shares its parent's open files and locks.
// Its handles let go of their copies without removing any name, but it must not use
// them; it must exec at once.
#pragma once
#include "core/os/Status.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace jx::os {

// What createOrOpen found: a new object, or one that already existed ("already exists").
enum class Creation : std::uint8_t { Created, OpenedExisting };

namespace detail {

class ObjectFolder;

enum class ObjectKind : std::uint32_t { Section = 1, Mutex = 2, Event = 3, Semaphore = 4 };

// Futex words and creation values of a mutex, event or semaphore.
struct SyncBlock {
    std::atomic<std::uint32_t> word;      // event: 0 or 1, semaphore: the count, each
                                          // with kSleepersBit; mutex: the owner's slot
                                          // tag and a waiters bit
    std::uint32_t unused;                 // was a separate waiters flag (version 2)
    std::uint32_t manualReset;            // event: 1 = manual reset (creator writes)
    std::uint32_t maximum;                // semaphore: maximum count (creator writes)
    std::atomic<std::uint32_t> abandoned; // mutex: the next owner is told it was abandoned
    std::uint32_t reserved[3];
};

// The first page of every object file.
struct ObjectHeader {
    std::uint32_t magic;       // kObjectMagic
    std::uint32_t version;     // kObjectVersion
    std::uint32_t kind;        // ObjectKind
    std::uint32_t nameLength;  // bytes of name
    std::uint64_t sectionSize; // sections: bytes after the header page
    // 1 once the owner removed the name (closeAndRemoveName) while others held the
    // object: what they hold is no longer what an opener finds.
    std::atomic<std::uint32_t> nameRemoved;
    std::uint32_t reserved;
    alignas(64) SyncBlock sync;
    alignas(1024) char name[1024]; // the whole object name, to tell hashed names apart
};

inline constexpr std::uint32_t kObjectMagic = 0x314f584a; // "JXO1" in memory order
// 2: the waiters word became a flag, cleared by the next wake.
// 3: the flag moved into the event and semaphore word (kSleepersBit): a sleeper then
// sleeps on the value it announced, so a wake that clears the flag can no longer leave
// a newer sleeper unannounced.
inline constexpr std::uint32_t kObjectVersion = 3;
// In an event's or semaphore's word: a thread may sleep on it. Cleared by the raise that
// wakes; every sleeper sets it again before it sleeps again, so a waiter that dies
// asleep costs one wake, not one per raise.
inline constexpr std::uint32_t kSleepersBit = 0x80000000u;
// In a mutex's word: the owning handle's slot tag (0: not owned).
inline constexpr std::uint32_t kMutexTagMask = 0x3fffffffu;
inline constexpr std::uint32_t kValueMask = ~kSleepersBit;
inline constexpr std::size_t kHeaderBytes = 4096; // one page; section data follows
static_assert(sizeof(ObjectHeader) <= kHeaderBytes && offsetof(ObjectHeader, nameRemoved) == 24);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

class NamedObject {
public:
    using Initialise = std::function<Status(ObjectHeader& header)>;

    NamedObject() = default;
    ~NamedObject();
    NamedObject(NamedObject&& other) noexcept;
    NamedObject& operator=(NamedObject&& other) noexcept;
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    // Creates the object or opens the existing one. init runs on a new object's header
    // before anyone can see it. Fails when the folder is refused,
    // the name is invalid or is taken by another kind of object or by a file this
    // layer did not make, or a system call fails. Closes what was open first.
    [[nodiscard]] Status createOrOpen(std::string_view name, ObjectKind kind, std::uint64_t sectionSize,
                                      const Initialise& init);
    // Opens the object only when a holder has it open; never creates one. Missing (and
    // a leftover that no process holds) fails with "<name> does not exist".
    [[nodiscard]] Status openExisting(std::string_view name, ObjectKind kind);
    // Gives up this holder's share; the last holder removes the name.
    void close() noexcept;
    // close, and the name goes now even while others hold the object: for an object that
    // its owner alone serves while others open it only to signal it (a process's notify
    // event). They keep an object that no opener finds any more (linked() tells them),
    // and the next creator under the name makes a new one.
    void closeAndRemoveName() noexcept;
    // Whether the object is still the one under its name: false once its owner removed
    // the name. Reads one word of the shared header, no system call.
    [[nodiscard]] bool linked() const noexcept;
    // Drops this handle without unmapping or closing anything: for memory that another
    // thread's robust-mutex list still points into.
    void forget() noexcept;

    bool isOpen() const { return fd_ >= 0; }
    Creation creation() const { return creation_; }
    int fd() const { return fd_; }
    ObjectHeader* header() const { return header_; }
    const std::string& fileName() const { return fileName_; }
    // The header as a cut file gets it back (MappingGuard.h), and the header page's guard.
    const void* headerImage() const { return image_.get(); }
    int headerGuard() const { return headerGuard_; }

private:
    void close_(bool removeName) noexcept;
    enum class Found : std::uint8_t { Opened, Missing, Stale, Failed };
    struct [[nodiscard]] Existing {
        Found found = Found::Failed;
        Status failure; // why, when Failed
    };
    [[nodiscard]] Status open_(std::string_view name, ObjectKind kind, std::uint64_t sectionSize,
                               const Initialise* init);
    [[nodiscard]] Existing openExisting_(ObjectKind kind, std::string_view name);
    // A failed link of the finished file carries its errno (EEXIST: someone linked the
    // name meanwhile); no other failure does EEXIST.
    [[nodiscard]] Status createNew_(ObjectKind kind, std::string_view name, std::uint64_t sectionSize,
                                    const Initialise& init);
    void guard_();
    void unguard_() noexcept;

    std::shared_ptr<const ObjectFolder> folder_;
    std::string fileName_;
    int fd_ = -1;
    ObjectHeader* header_ = nullptr;
    Creation creation_ = Creation::Created;
    int openerPid_ = 0; // the process that opened it (a forked child is another)
    std::unique_ptr<unsigned char[]> image_; // sizeof(ObjectHeader) bytes, waits at 0
    int headerGuard_ = -1;
};

// Removes every object of the folder that no process holds any more (their holders were
// all killed), each under its name lock; other files, ".lock" and held objects stay.
// Run once per process, when it first opens the folder.
void removeStaleObjects(const ObjectFolder& folder) noexcept;

} // namespace detail
} // namespace jx::os
