/*
 * Passes whole records, with up to four open descriptors each, over a pair of local sockets.
 * Sending gathers the pieces into one message and attaches the descriptors as control data;
 * receiving takes one message and wraps the descriptors that came with it in owning handles. The
 * sender keeps its own descriptors open, and errno carries the reason when either direction fails.
 */
#include "core/os/RecordChannel.h"

#include "core/os/SystemError.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace jx::os {

Status makeRecordChannel(FileHandle& first, FileHandle& second)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return Status::failure(detail::callError("socketpair", errno));
    first.reset(ends[0]);
    second.reset(ends[1]);
    return {};
}

bool sendRecord(int channel, std::string_view record, const int* fds, int count) noexcept
{
    return sendRecordParts(channel, &record, 1, fds, count);
}

bool sendRecordParts(int channel, const std::string_view* parts, int partCount, const int* fds, int count) noexcept
{
    // These limits keep the two fixed stack arrays below from overflowing, so they are checked
    // before either is filled.
    if (count < 0 || count > kMaxRecordDescriptors || partCount < 1 || partCount > kMaxRecordParts) {
        errno = EINVAL;
        return false;
    }
    iovec pieces[kMaxRecordParts];
    // iovec has no const form; sendmsg only reads through the pointer.
    for (int i = 0; i < partCount; ++i)
        pieces[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<std::size_t>(partCount);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRecordDescriptors)];
    // Without descriptors the control fields stay zero and fds is never read, so it may be null.
    if (count > 0) {
        std::memset(control, 0, sizeof control);
        message.msg_control = control;
        // The space includes trailing padding, the header's length does not: for one descriptor on
        // 64-bit Linux that is 24 against 20.
        message.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<std::size_t>(count));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<std::size_t>(count));
        std::memcpy(CMSG_DATA(header), fds, sizeof(int) * static_cast<std::size_t>(count));
    }
    for (;;) {
        // MSG_DONTWAIT makes a full channel fail with EAGAIN even if the socket itself is
        // blocking.
        const ssize_t sent = ::sendmsg(channel, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A sequenced-packet message is sent whole or not at all, so there is no remainder to
        // send.
        if (sent >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

long receiveRecord(int channel, char* buffer, std::size_t size, std::vector<FileHandle>& fds)
{
    iovec part{buffer, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRecordDescriptors)];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = -1;
    do {
        // Unlike the send, this waits for a record when the channel is blocking.
        got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // The inverse of the sender's CMSG_LEN: with two descriptors, (24 - 16) / 4 = 2 on 64-bit
        // Linux.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            fds.emplace_back(fd);
        }
    }
    return static_cast<long>(got);
}

} // namespace jx::os
