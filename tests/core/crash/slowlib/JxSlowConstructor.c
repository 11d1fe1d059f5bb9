/* A library whose constructor holds the loader's lock: it tells the crash probe it has
   started (one byte on the descriptor in JX_SLOW_CONSTRUCTOR_FD), then sleeps far longer
   than any test waits, so a thread inside dlopen stays there while another faults. */
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor)) static void jxSlowConstructor(void)
{
    const char* fd = getenv("JX_SLOW_CONSTRUCTOR_FD");
    if (fd) {
        const char byte = 1;
        (void)!write(atoi(fd), &byte, 1);
    }
    struct timespec pause = {600, 0};
    while (nanosleep(&pause, &pause) != 0) {
    }
}
