// SharedSection.h: named shared memory, created or opened by name, mapped in views.
//   jx::os::SharedSection section;
//   jx::os::SectionView view;
//   if (!section.createOrOpen("jx_ipc_registry", 22032) || !section.map(0, view))
//       return false;
// Any thread; the bytes are shared with every process that maps the same name.
//
// A new section is zero-filled and appears to others only once complete. It lives while
// any handle or view of it is open in any process: the last one to close normally
// removes the name, and after every holder is gone, by close or by death, the next
// createOrOpen reports Creation::Created and sees zeroed bytes again.
#pragma once
#include "core/os/Status.h"
#include "core/os/NamedObject.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace jx::os {

// One mapped view; it keeps its section alive until it is unmapped.
class SectionView {
public:
    SectionView() = default;
    ~SectionView();
    SectionView(SectionView&& other) noexcept;
    SectionView& operator=(SectionView&& other) noexcept;
    SectionView(const SectionView&) = delete;
    SectionView& operator=(const SectionView&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }
    void unmap() noexcept;

    // True when another process cut the section's file short and a page of this view or
    // of its header faulted on it since the last call: the file got its size back, what
    // it held past the cut reads as zero, and text says so. True on every call once the
    // file could not grow back: this view is then private memory, cut off from the other
    // processes. Without the mend such a fault kills the process (SIGBUS).
    [[nodiscard]] bool takeCutReport(std::string& text) const;
    // Whether this view (or its header) is cut off for good, as above.
    bool isCutOff() const;

private:
    friend class SharedSection;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<detail::NamedObject> object_;
    int guard_ = -1;
};

class SharedSection {
public:
    SharedSection() = default;
    SharedSection(SharedSection&&) noexcept = default;
    SharedSection& operator=(SharedSection&&) noexcept = default;

    // Creates a zero-filled section of size bytes, or opens the existing one, which
    // keeps its own size; creation() tells which. Throws std::invalid_argument for
    // size 0. Fails when the name is taken by another kind of
    // object or is invalid, the folder is refused, or memory cannot be reserved.
    [[nodiscard]] Status createOrOpen(std::string_view name, std::size_t size);
    // Opens the section only when some process holds it open; never creates one. Fails
    // with "<name> does not exist" when nobody does, or as createOrOpen fails.
    [[nodiscard]] Status openExisting(std::string_view name);

    // Maps the first length bytes (0: all) for reading and writing. Fails when length
    // exceeds the section's size or the section is not open.
    [[nodiscard]] Status map(std::size_t length, SectionView& view) const;

    // Closes this handle; views stay valid.
    void close() noexcept { object_.reset(); }
    bool isOpen() const { return object_ != nullptr; }
    Creation creation() const { return object_ ? object_->creation() : Creation::Created; }
    std::size_t size() const;

private:
    std::shared_ptr<detail::NamedObject> object_;
};

} // namespace jx::os
