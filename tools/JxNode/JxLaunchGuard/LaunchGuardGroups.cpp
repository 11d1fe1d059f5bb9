/*
 * Turns the launcher's records into a set of process groups to end, and later ends them while
 * draining their output. Bytes from a stream go through feed, which cuts them into lines, and
 * whole messages with descriptors go through take; both hand over to apply_, which updates the
 * groups, held pipes and log target. endGroups is meant to run once the input has ended, since it
 * moves the pipes out of the GuardGroups it is given. The format functions write the same syntax
 * that apply_ reads.
 */
#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include "JxNode/JxLaunchGuard/JxLaunchChildOutput.h"

#include "core/os/FileIo.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <thread>
#include <vector>

namespace jx::launch::guard {

namespace {

// A log record carries a path; the launcher's records are far shorter than this.
constexpr std::size_t kMaxRecord = 8192;
// After the last group went, pipes still open are read this long at most.
constexpr int kDrainAfterGroupsMs = 500;
constexpr int kGroupCheckMs = 20;

// The decimal value of the digits, or -1 when they are none, not all digits, or too big.
long long parseDigits(std::string_view digits)
{
    // Ten digits is the length of INT_MAX, so longer text is refused before it could overflow the
    // sum; 2147483648 passes here and is refused by the last check.
    if (digits.empty() || digits.size() > 10)
        return -1;
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= INT_MAX ? value : -1;
}

// The group exists: a member still runs, or a zombie member is not yet reaped.
bool groupExists(int pgid) { return ::kill(-pgid, 0) == 0 || errno == EPERM; }

// One held pipe being read to its end.
struct Drain {
    JxString name;
    bool isStderr = false;
    jx::os::FileHandle pipe;
    // One assembler per pipe, so half a line from standard output is never joined to a piece of
    // standard error.
    ChildLineAssembler lines;
};

} // namespace

std::string formatRecord(char sign, int pgid)
{
    std::string record(1, sign);
    record += std::to_string(pgid);
    record += '\n';
    return record;
}

std::string formatUnitRecordTail(std::string_view name)
{
    std::string tail = " ";
    tail.append(name);
    tail += '\n';
    return tail;
}

std::string formatUnitRecord(int pgid, std::string_view name)
{
    return "+" + std::to_string(pgid) + formatUnitRecordTail(name);
}

// For example, console on, file off and path /tmp/a give "L10/tmp/a"; the path comes last and
// needs no delimiter before it.
std::string formatLogRecord(bool console, bool file, std::string_view path)
{
    std::string record = "L";
    record += console ? '1' : '0';
    record += file ? '1' : '0';
    record.append(path);
    record += '\n';
    return record;
}

std::string formatFilterRecord(std::string_view expression)
{
    std::string record = "F";
    record.append(expression);
    record += '\n';
    return record;
}

std::string formatEndRecord() { return "E\n"; }

GuardGroups::GuardGroups(int launcherPid, int launcherGroup, int ownGroup)
    : launcherPid_(launcherPid), launcherGroup_(launcherGroup), ownGroup_(ownGroup)
{
}

void GuardGroups::feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!overlong_) {
            partial_.append(piece);
            // Caps what a stream without newlines can make the guard store. The rest of such a
            // line is skipped up to its newline, and the next line is read normally.
            if (partial_.size() > kMaxRecord) {
                overlong_ = true;
                partial_.clear();
            }
        }
        if (end == std::string_view::npos)
            return;
        if (!overlong_)
            apply_(partial_, nullptr);
        partial_.clear();
        overlong_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void GuardGroups::take(std::string_view record, std::vector<jx::os::FileHandle> fds)
{
    if (!record.empty() && record.back() == '\n')
        record.remove_suffix(1);
    if (!record.empty() && record[0] == 'F') {
        log_.filter.assign(record.substr(1)); // an expression may hold a newline of its own
        return;
    }
    // A message with a newline inside is dropped whole, and its descriptors go with the vector on
    // return.
    if (record.find('\n') == std::string_view::npos)
        apply_(record, &fds);
}

void GuardGroups::apply_(std::string_view line, std::vector<jx::os::FileHandle>* fds)
{
    if (line.size() >= 3 && line[0] == 'L') {
        log_.console = line[1] == '1';
        log_.file = line[2] == '1';
        log_.path.assign(line.substr(3));
        return;
    }
    if (!line.empty() && line[0] == 'F') {
        log_.filter.assign(line.substr(1));
        return;
    }
    if (line == "E") {
        closedByLauncher_ = true;
        return;
    }
    if (line.size() < 2 || (line[0] != '+' && line[0] != '-'))
        return;
    // Only a start may carry a name. "+412 web" has its blank at 4, so the three characters from 1
    // are the pgid and the name starts at 5; "-412 web" fails to parse and is ignored.
    const std::size_t blank = line[0] == '+' ? line.find(' ') : std::string_view::npos;
    const long long value = parseDigits(line.substr(1, blank == std::string_view::npos ? line.npos : blank - 1));
    // Covers failed parses (-1) too. Negating 0 or 1 for kill would signal the guard's own group
    // or every process it may signal.
    if (value <= 1)
        return;
    const int pgid = static_cast<int>(value);
    if (pgid == launcherPid_ || pgid == launcherGroup_ || pgid == ownGroup_)
        return;
    // A reaped group must be forgotten, as its id can be reused by unrelated processes.
    if (line[0] == '-') {
        groups_.erase(pgid);
        outputs_.erase(pgid);
        return;
    }
    // The group is watched even when no usable pair of pipes came; only its output is then not
    // held.
    groups_.insert(pgid);
    if (blank == std::string_view::npos || fds == nullptr || fds->size() != 2)
        return;
    HeldOutput& held = outputs_[pgid];
    held.name.assign(line.substr(blank + 1));
    held.pipes[0] = std::move((*fds)[0]);
    held.pipes[1] = std::move((*fds)[1]);
}

void endGroups(GuardGroups& known, int graceMs)
{
    using Clock = std::chrono::steady_clock;
    std::vector<int> left;
    for (const int pgid : known.groups()) {
        // EPERM means the group exists but may not be signalled, so it stays listed; a group
        // already gone is left out.
        if (pgid > 1 && (::kill(-pgid, SIGTERM) == 0 || errno == EPERM))
            left.push_back(pgid);
    }
    std::vector<Drain> drains;
    // Pipes of groups already gone are drained as well, since they may still hold last lines.
    for (auto& [pgid, held] : known.outputs()) {
        for (int which = 0; which < 2; ++which) {
            if (held.pipes[which])
                drains.push_back({JxString(held.name), which == 1, std::move(held.pipes[which]), {}});
        }
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    bool groupsGone = false;
    Clock::time_point drainUntil;
    auto nextCheck = Clock::now() + std::chrono::milliseconds(kGroupCheckMs);
    std::vector<pollfd> watched;
    char buffer[64 * 1024];
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextCheck) {
            std::erase_if(left, [](int pgid) { return !groupExists(pgid); });
            nextCheck = now + std::chrono::milliseconds(kGroupCheckMs);
        }
        // Runs at most once, because the list is emptied without waiting to see the groups
        // disappear.
        if (!left.empty() && now >= deadline) {
            for (const int pgid : left)
                (void)::kill(-pgid, SIGKILL); // a group gone meanwhile answers ESRCH: nothing to do
            left.clear();
        }
        // Starts the drain limit once. With a 2000 ms grace and a group that ignores SIGTERM,
        // SIGKILL comes at about 2000 ms and reading stops by about 2500 ms.
        if (left.empty() && !groupsGone) {
            groupsGone = true;
            drainUntil = now + std::chrono::milliseconds(kDrainAfterGroupsMs);
        }
        if (groupsGone && (drains.empty() || now >= drainUntil))
            break;
        // Without pipes there is nothing to poll, so sleeping keeps the loop from spinning.
        if (drains.empty()) {
            std::this_thread::sleep_until(nextCheck);
            continue;
        }
        watched.clear();
        for (const Drain& drain : drains)
            watched.push_back({drain.pipe.get(), POLLIN, 0});
        // The short timeout brings silent pipes back to the group check and the deadline.
        const int ready = ::poll(watched.data(), watched.size(), kGroupCheckMs);
        if (ready <= 0)
            continue;
        for (std::size_t i = 0; i < drains.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            Drain& drain = drains[i];
            // One read per ready pipe and pass, so a unit that prints without pause cannot hold up
            // the deadline or the other pipes.
            const long n = jx::os::readSome(drain.pipe.get(), buffer, sizeof buffer);
            if (n > 0) {
                drain.lines.feed(drain.name, drain.isStderr, std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            drain.lines.flush(drain.name, drain.isStderr); // the end of it: every writer is gone
            drain.pipe.reset();
        }
        // Finished pipes are removed only after the loop, as watched[i] and drains[i] must match
        // by index during it.
        std::erase_if(drains, [](const Drain& drain) { return !drain.pipe; });
    }
    // Pipes still open at the time limit may have an unfinished last line.
    for (Drain& drain : drains)
        drain.lines.flush(drain.name, drain.isStderr);
}

} // namespace jx::launch::guard
