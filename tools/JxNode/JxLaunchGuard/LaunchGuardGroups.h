// LaunchGuardGroups.h: what the lifetime guard program knows and does. The launcher
// sends one record per message over the guard's standard input, "+<pgid>" when an
// attached child starts and "-<pgid>" when it was reaped; a unit's start comes as
// "+<pgid> <name>" with the read ends of its output pipes, which the guard holds; and
// "L<console><file><path>" (0 or 1 each) says where the launcher's log goes,
// "F<expression>" which lines it keeps (the logger's message filter), and "E" that the
// launcher closes the channel itself, on its normal way out. When that
// input ends, the launcher is gone: every group still known is ended, and what its
// units print meanwhile goes to the log as the launcher would have written it.
//   jx::launch::guard::GuardGroups groups(launcherPid, launcherGroup, ::getpgrp());
//   groups.take(record, std::move(fds));  ...  jx::launch::guard::endGroups(groups, 2000);
// One thread (the guard's main).
#pragma once
#include "core/os/FileHandle.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace jx::launch::guard {

// The record the launcher writes: sign ('+' or '-'), the pid in decimal, a newline.
std::string formatRecord(char sign, int pgid);
// A unit's start: "+<pgid> <name>\n", sent with its output pipes.
std::string formatUnitRecord(int pgid, std::string_view name);
// What follows the pgid in it (a child that sends the record itself writes the rest).
std::string formatUnitRecordTail(std::string_view name);
// Where the log goes: "L", '1' or '0' for the console and for the file, the file's path.
std::string formatLogRecord(bool console, bool file, std::string_view path);
// The log's message filter: "F", the expression (empty: none).
std::string formatFilterRecord(std::string_view expression);
// The launcher's own close of the channel, sent just before it: "E". An input that ends
// without it ends because the launcher died.
std::string formatEndRecord();

// The read ends of a unit's standard output and standard error.
struct HeldOutput {
    std::string name;
    jx::os::FileHandle pipes[2];
};

struct LogTarget {
    bool console = true;
    bool file = false;
    std::string path;
    std::string filter; // the logger's message filter
};

class GuardGroups {
public:
    // Groups that are never watched: the launcher's own (by its pid and its group) and
    // the guard's.
    GuardGroups(int launcherPid, int launcherGroup, int ownGroup);

    // Applies every complete line of the bytes, keeping a partial line for the next call.
    // Lines that are no record, or name a group <= 1 or a protected one, are ignored.
    void feed(std::string_view bytes);
    // One whole record (its newline optional) with the descriptors that came with it. A
    // unit's start keeps exactly two; any other descriptors are closed.
    void take(std::string_view record, std::vector<jx::os::FileHandle> fds);

    const std::set<int>& groups() const noexcept { return groups_; }
    std::map<int, HeldOutput>& outputs() noexcept { return outputs_; }
    const LogTarget& logTarget() const noexcept { return log_; }
    // The launcher said it closes the channel itself (an "E" record came).
    bool closedByLauncher() const noexcept { return closedByLauncher_; }

private:
    void apply_(std::string_view line, std::vector<jx::os::FileHandle>* fds);

    int launcherPid_;
    int launcherGroup_;
    int ownGroup_;
    std::set<int> groups_;
    std::map<int, HeldOutput> outputs_;
    LogTarget log_;
    std::string partial_;
    bool overlong_ = false; // dropping the rest of a line too long to be a record
    bool closedByLauncher_ = false;
};

// SIGTERM to every group; then, once graceMs have passed with some group still there,
// SIGKILL to those. Groups are asked for every 20 ms and dropped as soon as they are
// gone, so a freed group id is not signalled again. Meanwhile the held output pipes are
// read and their lines logged, until every pipe ended, or a short while after the last
// group went (a process that left its group may hold a pipe open).
void endGroups(GuardGroups& groups, int graceMs);

} // namespace jx::launch::guard
