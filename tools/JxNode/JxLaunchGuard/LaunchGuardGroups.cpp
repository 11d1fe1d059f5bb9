#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <thread>
#include <vector>

namespace jx::launch::guard {

namespace {

constexpr std::size_t kMaxRecord = 16; // sign and ten digits fit with room to spare

// The decimal value of the digits, or -1 when they are none, not all digits, or too big.
long long parseDigits(std::string_view digits)
{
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

} // namespace

std::string formatRecord(char sign, int pgid)
{
    std::string record(1, sign);
    record += std::to_string(pgid);
    record += '\n';
    return record;
}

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
            if (partial_.size() > kMaxRecord) {
                overlong_ = true;
                partial_.clear();
            }
        }
        if (end == std::string_view::npos)
            return;
        if (!overlong_)
            apply_(partial_);
        partial_.clear();
        overlong_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void GuardGroups::apply_(std::string_view line)
{
    if (line.size() < 2 || (line[0] != '+' && line[0] != '-'))
        return;
    const long long value = parseDigits(line.substr(1));
    if (value <= 1)
        return;
    const int pgid = static_cast<int>(value);
    if (pgid == launcherPid_ || pgid == launcherGroup_ || pgid == ownGroup_)
        return;
    if (line[0] == '+')
        groups_.insert(pgid);
    else
        groups_.erase(pgid);
}

void endGroups(const std::set<int>& groups, int graceMs)
{
    std::vector<int> left;
    for (const int pgid : groups) {
        if (pgid > 1 && (::kill(-pgid, SIGTERM) == 0 || errno == EPERM))
            left.push_back(pgid);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::erase_if(left, [](int pgid) { return !groupExists(pgid); });
    }
    for (const int pgid : left)
        (void)::kill(-pgid, SIGKILL); // a group gone meanwhile answers ESRCH: nothing to do
}

} // namespace jx::launch::guard
