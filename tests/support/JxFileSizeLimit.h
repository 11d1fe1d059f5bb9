// JxFileSizeLimit.h: a file size limit for the life of the object, so that a write past
// it fails with EFBIG as on a full disk (it binds root too). SIGXFSZ is ignored meanwhile.
//   jx::test::JxFileSizeLimit limit(8);  EXPECT_FALSE(store.sync());  limit.lift();
// Test thread only; the limit is the process's.
#pragma once
#include <signal.h>
#include <sys/resource.h>

namespace jx::test {

class JxFileSizeLimit {
public:
    explicit JxFileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &old_) != 0)
            return;
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = old_;
        tiny.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    }
    ~JxFileSizeLimit() { lift(); }
    JxFileSizeLimit(const JxFileSizeLimit&) = delete;
    JxFileSizeLimit& operator=(const JxFileSizeLimit&) = delete;

    // False when the limit could not be set.
    bool active() const noexcept { return active_; }
    // Restores the old limit and SIGXFSZ before the object ends.
    void lift() noexcept
    {
        if (!active_)
            return;
        (void)::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, previous_);
        active_ = false;
    }

private:
    rlimit old_{};
    sighandler_t previous_ = SIG_DFL;
    bool active_ = false;
};

} // namespace jx::test
