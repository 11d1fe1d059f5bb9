/*
 * Finds which of the given process groups still have a running member by walking /proc once. Each
 * process's group is read from its stat text and looked up by binary search in a sorted copy of
 * the ids, where a flag marks it as found. The result is then built from the unsorted list, which
 * keeps the caller's order. If /proc cannot be opened, each group is probed with signal 0 instead.
 */
#include "core/os/ProcessGroups.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace jx::os {
namespace {

// The group of a process that runs (not a zombie) from its /proc/<pid>/stat; 0 when it
// is gone, a zombie or unreadable.
long runningGroupOf(const char* pidText)
{
    const std::size_t length = std::strlen(pidText);
    // Bounds the copies below: 6 bytes of prefix, at most 20 of name and 6 of "/stat" with its
    // terminator make 32 of the 40.
    if (length > 20)
        return 0;
    char path[40] = "/proc/";
    std::memcpy(path + 6, pidText, length);
    std::memcpy(path + 6 + length, "/stat", 6);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // "pid (comm) state ppid pgrp ...": comm may hold anything, so after its last ')'.
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || close[1] != ' ')
        return 0;
    const char state = close[2];
    if (state == 'Z' || state == 'X')
        return 0;
    char* at = nullptr;
    (void)std::strtol(close + 3, &at, 10); // ppid
    // For "42 (a) b) S 1 40 ..." the first strtol takes 1 and leaves at before " 40", so this
    // gives 40. Text without a number gives 0.
    return std::strtol(at, nullptr, 10);
}

} // namespace

std::vector<int> liveProcessGroups(const std::vector<int>& pgids)
{
    std::vector<int> wanted;
    // Negated for kill(), 0 would name the caller's own group and 1 would name every process it
    // may signal.
    for (const int pgid : pgids)
        if (pgid > 1)
            wanted.push_back(pgid);
    std::vector<int> live;
    if (wanted.empty())
        return live;
    std::vector<int> sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        // EPERM still proves that the group exists.
        for (const int pgid : wanted)
            if (::kill(-pgid, 0) == 0 || errno == EPERM)
                live.push_back(pgid);
        return live;
    }
    std::vector<bool> found(sorted.size(), false);
    // Slots still unmarked; at 0 the walk can stop early. A repeated id marks only its first slot,
    // so the walk then runs to the end of /proc.
    std::size_t left = sorted.size();
    while (left > 0) {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const long group = runningGroupOf(entry->d_name);
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), group);
        if (group <= 1 || at == sorted.end() || *at != group)
            continue;
        const std::size_t index = static_cast<std::size_t>(at - sorted.begin());
        if (!found[index]) {
            found[index] = true;
            --left;
        }
    }
    ::closedir(proc);
    for (const int pgid : wanted) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), pgid);
        if (found[static_cast<std::size_t>(at - sorted.begin())])
            live.push_back(pgid);
    }
    return live;
}

} // namespace jx::os
