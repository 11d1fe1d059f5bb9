/*
 * Opens a named object as a section and maps its bytes, past the header, into views. A section and
 * its views share ownership of that object, so closing the section leaves the views usable. Each
 * mapping is registered with a guard, and the guards of the view and of the header later tell
 * whether the file was cut short.
 */
#include "core/os/SharedSection.h"

#include "core/os/MappingGuard.h"
#include "core/os/SystemError.h"

#include <cerrno>
#include <stdexcept>
#include <sys/mman.h>
#include <utility>

namespace jx::os {

SectionView::~SectionView()
{
    unmap();
}

SectionView::SectionView(SectionView&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      object_(std::move(other.object_)), guard_(std::exchange(other.guard_, -1))
{
}

SectionView& SectionView::operator=(SectionView&& other) noexcept
{
    if (this != &other) {
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        object_ = std::move(other.object_);
        guard_ = std::exchange(other.guard_, -1);
    }
    return *this;
}

void SectionView::unmap() noexcept
{
    // The guard goes first, while the range is still ours: after munmap the same addresses may be
    // given to another mapping.
    detail::unguardMapping(std::exchange(guard_, -1));
    if (data_ != nullptr)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    // The object goes last, since this may be the final reference to it.
    object_.reset();
}

Status SharedSection::createOrOpen(std::string_view name, std::size_t size)
{
    // Checked before close, so a size of 0 throws and leaves a section that was open untouched.
    if (size == 0)
        throw std::invalid_argument("SharedSection: size must not be 0");
    close();
    // The new object is stored only once it has opened; after a failure this section is closed,
    // because the earlier object was already given up.
    auto object = std::make_shared<detail::NamedObject>();
    if (Status opened = object->createOrOpen(name, detail::ObjectKind::Section, size, {}); !opened)
        return opened;
    object_ = std::move(object);
    return {};
}

Status SharedSection::openExisting(std::string_view name)
{
    close();
    auto object = std::make_shared<detail::NamedObject>();
    if (Status opened = object->openExisting(name, detail::ObjectKind::Section); !opened)
        return opened;
    object_ = std::move(object);
    return {};
}

std::size_t SharedSection::size() const
{
    return object_ ? static_cast<std::size_t>(object_->header()->sectionSize) : 0;
}

Status SharedSection::map(std::size_t length, SectionView& view) const
{
    if (!object_)
        return Status::failure("map of a section that is not open");
    // Read once, so that the length check and the guard below use the same total.
    const std::size_t total = size();
    if (length == 0)
        length = total;
    if (length > total) {
        return Status::failure("view of " + std::to_string(length) + " bytes is longer than section "
            + object_->fileName() + " (" + std::to_string(total) + " bytes)");
    }
    // The offset skips the header, so byte 0 of the view is the section's first data byte.
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, object_->fd(),
                     static_cast<off_t>(detail::kHeaderBytes));
    if (p == MAP_FAILED)
        return Status::fromErrno("mmap", errno, object_->fileName());
    // The old mapping is dropped only after the new one succeeded: a failed map leaves the view as
    // it was.
    view.unmap();
    view.data_ = p;
    view.size_ = length;
    view.object_ = object_;
    // The guard gets the length of the whole file, not of the view: a 100-byte view of a 4000-byte
    // section still passes kHeaderBytes + 4000.
    view.guard_ = detail::guardMapping({p, length, object_->fd(), detail::kHeaderBytes + total,
                                        object_->headerImage(), sizeof(detail::ObjectHeader)});
    return {};
}

bool SectionView::isCutOff() const
{
    return object_ && (detail::isDetached(guard_) || detail::isDetached(object_->headerGuard()));
}

bool SectionView::takeCutReport(std::string& text) const
{
    // Every push and drain asks; a process whose sections were never cut answers at once.
    if (!object_ || !detail::anyMendSoFar())
        return false;
    detail::MendReport view, header;
    const bool viewCut = detail::takeMend(guard_, view);
    // Both reports are taken before either is tested, so one cut seen by view and header is not
    // reported again for the header on the next call.
    const bool headerCut = detail::takeMend(object_->headerGuard(), header);
    if (!viewCut && !headerCut)
        return false;
    if (view.detached || header.detached)
        text = object_->fileName() + " was cut short by another process and cannot grow back: this process "
                                     "no longer shares it";
    else
        text = object_->fileName() + " was cut short by another process; its size is restored, and what it "
                                     "held past the cut is lost";
    return true;
}

} // namespace jx::os
