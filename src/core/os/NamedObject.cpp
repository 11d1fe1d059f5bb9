#include "core/os/NamedObject.h"

#include "core/os/MappingGuard.h"
#include "core/os/ObjectNames.h"
#include "core/os/Report.h"
#include "core/os/Status.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace jx::os::detail {

namespace {

constexpr int kMaxAttempts = 64;

bool holderLock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

ObjectHeader* mapHeader(int fd)
{
    void* p = ::mmap(nullptr, kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<ObjectHeader*>(p);
}

// A mutex whose last holder died owning it (its word names an owner) or before its
// abandonment was told: replacing the file would hand the next process a clean mutex,
// so it is kept for the next owner to be told.
bool diedHolding(int fd, const struct stat& st)
{
    if (static_cast<std::size_t>(st.st_size) < kHeaderBytes)
        return false;
    ObjectHeader* header = mapHeader(fd);
    if (header == nullptr)
        return false;
    const bool held = header->magic == kObjectMagic && header->version == kObjectVersion
        && header->kind == static_cast<std::uint32_t>(ObjectKind::Mutex)
        && ((header->sync.word.load() & kMutexTagMask) != 0 || header->sync.abandoned.load() != 0);
    ::munmap(header, kHeaderBytes);
    return held;
}

bool sameInode(int dirFd, const std::string& fileName, int fd)
{
    struct stat a {}, b {};
    if (::fstatat(dirFd, fileName.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a file in the folder is one this layer made: a private regular file of this
// user that starts with the object magic.
enum class Made : std::uint8_t { NotPrivate, Elsewhere, Here };

Made inspect(int fd, const struct stat& st)
{
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return Made::NotPrivate;
    std::uint32_t magic = 0;
    if (static_cast<std::size_t>(st.st_size) < kHeaderBytes
        || ::pread(fd, &magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic)
        || magic != kObjectMagic)
        return Made::Elsewhere;
    return Made::Here;
}

const char* kindName(std::uint32_t kind)
{
    switch (static_cast<ObjectKind>(kind)) {
    case ObjectKind::Section: return "section";
    case ObjectKind::Mutex: return "mutex";
    case ObjectKind::Event: return "event";
    case ObjectKind::Semaphore: return "semaphore";
    }
    return "object";
}

// Whether the file's header still carries this object's whole name, whatever its magic.
bool namesObject(int fd, const struct stat& st, std::string_view name)
{
    if (static_cast<std::size_t>(st.st_size) < kHeaderBytes || name.size() > sizeof(ObjectHeader::name))
        return false;
    std::vector<char> bytes(sizeof(ObjectHeader));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + offsetof(ObjectHeader, nameLength), sizeof length);
    return length == name.size()
        && std::memcmp(bytes.data() + offsetof(ObjectHeader, name), name.data(), name.size()) == 0;
}

} // namespace

NamedObject::~NamedObject()
{
    close();
}

NamedObject::NamedObject(NamedObject&& other) noexcept
    : folder_(std::move(other.folder_)), fileName_(std::move(other.fileName_)),
      fd_(std::exchange(other.fd_, -1)), header_(std::exchange(other.header_, nullptr)),
      creation_(other.creation_), openerPid_(other.openerPid_), image_(std::move(other.image_)),
      headerGuard_(std::exchange(other.headerGuard_, -1))
{
}

NamedObject& NamedObject::operator=(NamedObject&& other) noexcept
{
    if (this != &other) {
        close();
        folder_ = std::move(other.folder_);
        fileName_ = std::move(other.fileName_);
        fd_ = std::exchange(other.fd_, -1);
        header_ = std::exchange(other.header_, nullptr);
        creation_ = other.creation_;
        openerPid_ = other.openerPid_;
        image_ = std::move(other.image_);
        headerGuard_ = std::exchange(other.headerGuard_, -1);
    }
    return *this;
}

Status NamedObject::createOrOpen(std::string_view name, ObjectKind kind, std::uint64_t sectionSize,
                                 const Initialise& init)
{
    return open_(name, kind, sectionSize, &init);
}

Status NamedObject::openExisting(std::string_view name, ObjectKind kind)
{
    return open_(name, kind, 0, nullptr);
}

// init null: open only.
Status NamedObject::open_(std::string_view name, ObjectKind kind, std::uint64_t sectionSize,
                          const Initialise* init)
{
    close();
    std::string fileName;
    if (Status named = objectFileName(name, fileName); !named)
        return named;
    name = canonicalObjectName(name);
    WithStatus<std::shared_ptr<const ObjectFolder>> folder = ObjectFolder::session();
    if (!folder.value)
        return std::move(folder.status);
    folder_ = std::move(folder.value);
    fileName_ = std::move(fileName);

    Status failed;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        ObjectFolder::NameLock lock(*folder_, fileName_);
        if (!lock.locked()) {
            failed = lock.failure();
            break;
        }
        Existing existing = openExisting_(kind, name);
        if (existing.found == Found::Opened) {
            creation_ = Creation::OpenedExisting;
            guard_();
            return {};
        }
        if (existing.found == Found::Failed) {
            failed = std::move(existing.failure);
            break;
        }
        if (init == nullptr) {
            // A leftover nobody holds is left to the next creator, which replaces it.
            failed = Status::failure(std::string(name) + " does not exist");
            break;
        }
        if (existing.found == Found::Stale && ::unlinkat(folder_->fd(), fileName_.c_str(), 0) != 0
            && errno != ENOENT) {
            failed = Status::fromErrno("unlinkat", errno, fileName_);
            break;
        }
        failed = createNew_(kind, name, sectionSize, *init);
        if (failed) {
            creation_ = Creation::Created;
            guard_();
            return {};
        }
        if (failed.error() != EEXIST) // someone outside the name lock linked the name: look again
            break;
    }
    if (failed.text().empty())
        failed = Status::failure("could not create or open " + fileName_);
    folder_.reset();
    fileName_.clear();
    return failed;
}

NamedObject::Existing NamedObject::openExisting_(ObjectKind kind, std::string_view name)
{
    // O_NOFOLLOW: a symlink planted under the name is refused, never followed.
    const int fd = ::openat(folder_->fd(), fileName_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {Found::Missing, Status()};
        return {Found::Failed, errno == ELOOP ? Status::failure(fileName_ + " is a symbolic link; refused")
                                              : Status::fromErrno("openat", errno, fileName_)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Status failed = Status::fromErrno("fstat", errno, fileName_);
        ::close(fd);
        return {Found::Failed, std::move(failed)};
    }
    switch (inspect(fd, st)) {
    case Made::NotPrivate:
        ::close(fd);
        return {Found::Failed, Status::failure(fileName_ + " is not a private file of this user; refused")};
    case Made::Elsewhere:
        // A private object-sized file of ours that still names this object but whose
        // magic or version is damaged was made here and broken by a process of ours:
        // once no process holds it, it is replaced, or it would refuse every opener for
        // ever. A held one stays refused (its holders still use it), and any other file
        // is never replaced.
        if (namesObject(fd, st, name) && holderLock(fd, F_WRLCK)) {
            report("jx.core.os.namedobject", fileName_ + " in " + folder_->path()
                                                 + " is damaged (its header does not parse) and nobody holds it; replaced");
            ::close(fd);
            return {Found::Stale, Status()};
        }
        ::close(fd);
        return {Found::Failed, Status::failure(fileName_ + " is not an object of this system; refused")};
    case Made::Here:
        break;
    }
    // Under the name lock nobody else is opening or closing this name, so the
    // exclusive lock succeeds exactly when no holder is left. A mutex that died held is
    // opened all the same (the shared lock below takes the place of the exclusive one).
    if (holderLock(fd, F_WRLCK) && !diedHolding(fd, st)) {
        ::close(fd);
        return {Found::Stale, Status()};
    }
    if (!holderLock(fd, F_RDLCK)) {
        Status failed = Status::fromErrno("fcntl(F_OFD_SETLK)", errno, fileName_);
        ::close(fd);
        return {Found::Failed, std::move(failed)};
    }
    ObjectHeader* header = static_cast<std::size_t>(st.st_size) >= kHeaderBytes ? mapHeader(fd) : nullptr;
    if (header == nullptr || header->magic != kObjectMagic || header->version != kObjectVersion) {
        Status failed = Status::failure(fileName_ + " is not an object of this system");
        if (header != nullptr)
            ::munmap(header, kHeaderBytes);
        ::close(fd);
        return {Found::Failed, std::move(failed)};
    }
    if (header->kind != static_cast<std::uint32_t>(kind)) {
        Status failed = Status::failure(std::string(name) + " already exists as another kind of object ("
            + kindName(header->kind) + ")");
        ::munmap(header, kHeaderBytes);
        ::close(fd);
        return {Found::Failed, std::move(failed)};
    }
    if (header->nameLength != name.size()
        || std::memcmp(header->name, name.data(), name.size()) != 0) {
        Status failed = Status::failure(std::string(name) + " collides with another name's file " + fileName_);
        ::munmap(header, kHeaderBytes);
        ::close(fd);
        return {Found::Failed, std::move(failed)};
    }
    if (static_cast<std::uint64_t>(st.st_size) < kHeaderBytes + header->sectionSize) {
        Status failed = Status::failure(fileName_ + " is shorter than its header says");
        ::munmap(header, kHeaderBytes);
        ::close(fd);
        return {Found::Failed, std::move(failed)};
    }
    fd_ = fd;
    header_ = header;
    openerPid_ = static_cast<int>(::getpid());
    return {Found::Opened, Status()};
}

Status NamedObject::createNew_(ObjectKind kind, std::string_view name, std::uint64_t sectionSize,
                               const Initialise& init)
{
    const int dirFd = folder_->fd();
    const int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::fromErrno("openat(O_TMPFILE)", errno, folder_->path());
    auto fail = [&](Status failed) {
        ::close(fd);
        return failed;
    };
    if (::fchmod(fd, 0600) != 0)
        return fail(Status::fromErrno("fchmod", errno, fileName_));
    const std::uint64_t total = kHeaderBytes + sectionSize;
    if (kind == ObjectKind::Section) {
        // Reserve the pages now: a full tmpfs must fail here, not as SIGBUS later.
        const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(total));
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL)
            return fail(Status::fromErrno("posix_fallocate", rc, fileName_));
        if (rc != 0 && ::ftruncate(fd, static_cast<off_t>(total)) != 0)
            return fail(Status::fromErrno("ftruncate", errno, fileName_));
    } else if (::ftruncate(fd, static_cast<off_t>(total)) != 0) {
        return fail(Status::fromErrno("ftruncate", errno, fileName_));
    }
    ObjectHeader* header = mapHeader(fd);
    if (header == nullptr)
        return fail(Status::fromErrno("mmap", errno, fileName_));
    header->magic = kObjectMagic;
    header->version = kObjectVersion;
    header->kind = static_cast<std::uint32_t>(kind);
    header->nameLength = static_cast<std::uint32_t>(name.size());
    header->sectionSize = sectionSize;
    std::memcpy(header->name, name.data(), name.size());
    if (Status made = init ? init(*header) : Status(); !made) {
        ::munmap(header, kHeaderBytes);
        ::close(fd);
        return made;
    }
    if (!holderLock(fd, F_RDLCK)) {
        ::munmap(header, kHeaderBytes);
        return fail(Status::fromErrno("fcntl(F_OFD_SETLK)", errno, fileName_));
    }
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    int rc = ::linkat(AT_FDCWD, procPath, dirFd, fileName_.c_str(), AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT) // no /proc: the privileged form
        rc = ::linkat(fd, "", dirFd, fileName_.c_str(), AT_EMPTY_PATH);
    if (rc != 0) {
        Status failed = Status::fromErrno("linkat", errno, fileName_);
        ::munmap(header, kHeaderBytes);
        ::close(fd);
        return failed;
    }
    fd_ = fd;
    header_ = header;
    openerPid_ = static_cast<int>(::getpid());
    return {};
}

// A process of the user that cuts the file short must not kill us through the header
// page: the guard gives the file back its size and this header (waits at rest).
void NamedObject::guard_()
{
    image_ = std::make_unique<unsigned char[]>(sizeof(ObjectHeader));
    std::memcpy(image_.get(), static_cast<const void*>(header_), sizeof(ObjectHeader));
    std::memset(image_.get() + offsetof(ObjectHeader, sync), 0, offsetof(SyncBlock, unused));
    std::memset(image_.get() + offsetof(ObjectHeader, sync) + offsetof(SyncBlock, abandoned), 0,
                sizeof(SyncBlock::abandoned));
    headerGuard_ = guardMapping({header_, kHeaderBytes, fd_, kHeaderBytes + header_->sectionSize, image_.get(),
                                 sizeof(ObjectHeader)});
}

void NamedObject::unguard_() noexcept
{
    unguardMapping(std::exchange(headerGuard_, -1));
    image_.reset();
}

void NamedObject::forget() noexcept
{
    unguard_();
    header_ = nullptr;
    fd_ = -1;
    folder_.reset();
    fileName_.clear();
}

void NamedObject::close() noexcept
{
    close_(false);
}

void NamedObject::closeAndRemoveName() noexcept
{
    close_(true);
}

bool NamedObject::linked() const noexcept
{
    return header_ != nullptr && header_->nameRemoved.load(std::memory_order_acquire) == 0;
}

void NamedObject::close_(bool removeName) noexcept
{
    if (fd_ < 0)
        return;
    unguard_();
    if (static_cast<int>(::getpid()) != openerPid_) {
        // A child forked without exec shares the parent's open file and its locks:
        // testing for the last holder here would find the parent's lock its own and
        // remove the name under the parent. It only lets go of its copies.
        if (header_ != nullptr)
            ::munmap(header_, kHeaderBytes);
        ::close(fd_);
    } else {
        ObjectFolder::NameLock lock(*folder_, fileName_);
        // Without the name lock the name stays; the next opener finds it stale.
        if (lock.locked() && (removeName || holderLock(fd_, F_WRLCK)) && sameInode(folder_->fd(), fileName_, fd_)) {
            if (removeName && header_ != nullptr)
                header_->nameRemoved.store(1, std::memory_order_release);
            ::unlinkat(folder_->fd(), fileName_.c_str(), 0);
        }
        if (header_ != nullptr)
            ::munmap(header_, kHeaderBytes);
        ::close(fd_);
    }
    header_ = nullptr;
    fd_ = -1;
    folder_.reset();
    fileName_.clear();
}

void removeStaleObjects(const ObjectFolder& folder) noexcept
{
    const int listFd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    try {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != ".." && name != kLockFileName)
                names.emplace_back(name);
        }
        for (const std::string& name : names) {
            ObjectFolder::NameLock lock(folder, name);
            if (!lock.locked())
                continue;
            const int fd = ::openat(folder.fd(), name.c_str(),
                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st {};
            // Only objects of ours that no process holds; everything else stays.
            if (::fstat(fd, &st) == 0 && inspect(fd, st) == Made::Here && holderLock(fd, F_WRLCK)
                && !diedHolding(fd, st) && sameInode(folder.fd(), name, fd))
                (void)::unlinkat(folder.fd(), name.c_str(), 0); // gone already is fine
            ::close(fd);
        }
    } catch (...) {
        // Out of memory for the name list: the leftovers wait for a later process.
    }
    ::closedir(dir);
}

} // namespace jx::os::detail
