// SysvSegment.h: a private System V shared memory segment of this process, for a server
// that reads our pixels through an id (the X server's MIT-SHM): made, attached here, and
// marked for removal as soon as the reader has attached too, so no exit (even a crash)
// leaves it behind.
//   auto segment = jx::os::SysvSegment::create(4 << 20);
//   XShmSegmentInfo info{0, segment->id(), static_cast<char*>(segment->data()), False};
//   ... XShmAttach, XSync ...; segment->release();
// Any thread; one owner.
#pragma once
#include <cstddef>
#include <memory>

namespace jx::os {

class SysvSegment {
public:
    // Null when the system refuses a segment of this size (limits, no SysV IPC).
    [[nodiscard]] static std::unique_ptr<SysvSegment> create(std::size_t bytes);
    // Detaches, and removes the segment unless release() did already.
    ~SysvSegment();
    SysvSegment(const SysvSegment&) = delete;
    SysvSegment& operator=(const SysvSegment&) = delete;

    int id() const noexcept { return id_; }
    void* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return bytes_; }
    // Marks the segment for removal: it goes once every attached process has detached.
    void release() noexcept;

private:
    SysvSegment(int id, void* data, std::size_t bytes) noexcept : id_(id), data_(data), bytes_(bytes) {}

    int id_;
    void* data_;
    std::size_t bytes_;
    bool released_ = false;
};

} // namespace jx::os
