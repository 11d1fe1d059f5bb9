// Built without stack-clash protection (tests/CMakeLists.txt), as a library from elsewhere
// may be: its large frame moves the stack pointer in one step, touching no page on the way.
#include <cstddef>

// Outside any namespace and exported, so the trace can name it.
__attribute__((noinline)) void probeUnprobedFrame()
{
    volatile char frame[150 * 1024];
    frame[0] = 1; // the lowest byte, 150 KiB below the frame's top
    asm volatile("" : : "r"(&frame[0]) : "memory");
}
