// A program linked by hand against the static libraries, without the runtime target's
// link options: an application alone must bring the runtime bridge.
//   jx_runtime_hand_linked_program   prints "record", "posted" and exits 0
#include "core/object/JxThreadRecord.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdio>

int main()
{
    jx::JxCoreApplication app;
    jx::atomic::Thread* record = jx::atomic::Thread::current();
    if (record == nullptr) {
        std::printf("no record\n");
        return 1;
    }
    std::printf("record\n");
    std::fflush(stdout);
    bool ran = false;
    if (record->post([&] {
            ran = true;
            app.quit();
        }) != jx::atomic::PostResult::Accepted) {
        std::printf("post refused\n");
        return 1;
    }
    (void)app.exec(10'000'000); // the post quits it long before
    std::printf(ran ? "posted\n" : "post never ran\n");
    return ran ? 0 : 1;
}
