// SerialPasses.h: runs passes of one drain one at a time without dropping a call that
// arrives during a pass (from another thread, a handler that spins the loop, a fiber
// switch): the caller that found no pass running makes one more for each such call.
//   SerialPasses passes;
//   passes.run([&] { drainOnce(); });
// Any thread. A pass that throws gives the turn back and lets the exception through.
#pragma once
#include <atomic>
#include <cstdint>

namespace jx::ipc::detail {

class SerialPasses {
public:
    template <class Pass>
    void run(Pass&& pass)
    {
        if (calls_.fetch_add(1, std::memory_order_acq_rel) != 0) {
            return; // the running caller makes the pass for this call
        }
        Release release{calls_};
        std::uint32_t served = 1;
        for (;;) {
            pass();
            const std::uint32_t left = calls_.fetch_sub(served, std::memory_order_acq_rel) - served;
            if (left == 0) {
                release.done = true;
                return;
            }
            served = left;
        }
    }

private:
    struct Release {
        std::atomic<std::uint32_t>& calls;
        bool done = false;
        ~Release()
        {
            if (!done) {
                calls.store(0, std::memory_order_release);
            }
        }
    };
    std::atomic<std::uint32_t> calls_{0};
};

} // namespace jx::ipc::detail
