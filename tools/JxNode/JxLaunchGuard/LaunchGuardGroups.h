// LaunchGuardGroups.h: what the lifetime guard program knows and does. The launcher
// writes one record per line to the guard's standard input, "+<pgid>" when an attached
// child starts and "-<pgid>" when it was reaped; when that input ends, the launcher is
// gone and every group still known is ended.
//   jx::launch::guard::GuardGroups groups(launcherPid, launcherGroup, ::getpgrp());
//   groups.feed(bytes);  ...  jx::launch::guard::endGroups(groups.groups(), 2000);
// One thread (the guard's main).
#pragma once
#include <set>
#include <string>
#include <string_view>

namespace jx::launch::guard {

// The record the launcher writes: sign ('+' or '-'), the pid in decimal, a newline.
std::string formatRecord(char sign, int pgid);

class GuardGroups {
public:
    // Groups that are never watched: the launcher's own (by its pid and its group) and
    // the guard's.
    GuardGroups(int launcherPid, int launcherGroup, int ownGroup);

    // Applies every complete line of the bytes, keeping a partial line for the next call.
    // Lines that are no record, or name a group <= 1 or a protected one, are ignored.
    void feed(std::string_view bytes);
    const std::set<int>& groups() const noexcept { return groups_; }

private:
    void apply_(std::string_view line);

    int launcherPid_;
    int launcherGroup_;
    int ownGroup_;
    std::set<int> groups_;
    std::string partial_;
    bool overlong_ = false; // dropping the rest of a line too long to be a record
};

// SIGTERM to every group; then, once graceMs have passed with some group still there,
// SIGKILL to those. Groups are asked for every 20 ms and dropped as soon as they are
// gone, so a freed group id is not signalled again.
void endGroups(const std::set<int>& groups, int graceMs);

} // namespace jx::launch::guard
