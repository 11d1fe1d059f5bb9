// JxThreadIdReuse.h: runs code on a new thread, or starts a child process, that has the
// OS id of a thread or process that has ended. Linux hands ended ids to later threads and
// processes (the id space is small: 32768 by default); this makes it happen now rather
// than after a wrap-around.
//   std::uint32_t id = 0;
//   std::thread([&] { id = jx::os::currentThreadId(); }).join();
//   if (jx::test::runOnThreadWithId(id, [&] { ... }) != jx::test::IdReuse::Ran) GTEST_SKIP();
// Setting the next id needs CAP_SYS_ADMIN (or CAP_CHECKPOINT_RESTORE) in the process's
// PID namespace; other processes forking meanwhile may take the id, so it is retried.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jx::test {

class Child;

enum class IdReuse {
    Ran,     // fn ran on a thread with the id
    NoRight, // the next id cannot be set here
    Missed,  // other processes kept taking the id
};

// fn runs at most once, on a thread whose OS id is id; the thread is joined before this
// returns.
IdReuse runOnThreadWithId(std::uint32_t id, const std::function<void()>& fn);

// Starts child with args as a process whose id is id (that of a process that has ended
// and been reaped); on Ran child.pid() is id. Otherwise child is not running.
IdReuse startChildWithId(Child& child, std::uint32_t id, const std::vector<std::string>& args);

} // namespace jx::test
