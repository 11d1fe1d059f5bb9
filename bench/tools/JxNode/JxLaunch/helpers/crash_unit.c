/* A unit of the crash-storm benchmark: it lives 100 ms and exits 1, and does nothing
   else, so that the row measures the launcher's cost per restart rather than a shell's
   start-up. Arguments are ignored. On x86-64 it is built without the C library: the
   library's start-up asks the processor about its caches dozens of times, which under a
   hypervisor costs more than the rest of the unit's life. */
#include <time.h>

#if defined(__x86_64__) && defined(JX_CRASH_UNIT_FREESTANDING)

static long call2(long number, long a, long b)
{
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b) : "rcx", "r11", "memory");
    return result;
}

/* The entry gets no return address: its stack is aligned as a call's is not. */
__attribute__((force_align_arg_pointer)) void _start(void)
{
    struct timespec left = {0, 100 * 1000 * 1000};
    while (call2(35 /* nanosleep */, (long)&left, (long)&left) != 0) {
    }
    call2(231 /* exit_group */, 1, 0);
    for (;;) {
    }
}

#else

int main(void)
{
    struct timespec left = {0, 100 * 1000 * 1000};
    while (nanosleep(&left, &left) != 0) {
    }
    return 1;
}

#endif
