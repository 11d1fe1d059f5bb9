#include "core/os/SysvSegment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace jx::os {
namespace {

// What a reader attached by id sees is what we wrote; once released the id stays good for
// the attached and is gone with the last detach, so no exit leaves the segment behind.
TEST(SysvSegmentTest, AReaderSeesTheBytesAndTheLastDetachRemovesIt)
{
    auto segment = SysvSegment::create(64 * 1024);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->size(), 64u * 1024u);
    std::memcpy(segment->data(), "pixels", 7);
    void* reader = ::shmat(segment->id(), nullptr, SHM_RDONLY);
    ASSERT_NE(reader, reinterpret_cast<void*>(-1));
    EXPECT_STREQ(static_cast<const char*>(reader), "pixels");

    segment->release();
    shmid_ds info{};
    ASSERT_EQ(::shmctl(segment->id(), IPC_STAT, &info), 0) << "attached twice: still there";
    EXPECT_EQ(info.shm_nattch, 2u);
    const int id = segment->id();
    segment.reset();
    EXPECT_EQ(::shmdt(reader), 0);
    EXPECT_EQ(::shmctl(id, IPC_STAT, &info), -1);
    EXPECT_TRUE(errno == EINVAL || errno == EIDRM) << std::strerror(errno);
}

TEST(SysvSegmentTest, ASegmentNeverReleasedGoesWithItsOwner)
{
    EXPECT_EQ(SysvSegment::create(0), nullptr);
    auto segment = SysvSegment::create(4096);
    ASSERT_NE(segment, nullptr);
    const int id = segment->id();
    segment.reset();
    shmid_ds info{};
    EXPECT_EQ(::shmctl(id, IPC_STAT, &info), -1);
}

} // namespace
} // namespace jx::os
