/* The floor of a process that paces itself by the clock: it wakes RATE times
   a second, at the wall clock's boundaries of 1/RATE s, and does nothing
   else, or, given BYTES, writes that many bytes to standard output at each
   wake-up (a terminal's share of showing one character). The idle benchmarks
   run it beside the demo.

   Usage: periodic_waker RATE [BYTES]   (RATE 1 to 1000, BYTES 1 to 64) */
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  const long rate = argc >= 2 ? strtol(argv[1], NULL, 10) : 0;
  const long bytes = argc == 3 ? strtol(argv[2], NULL, 10) : 0;
  if (argc > 3 || rate < 1 || rate > 1000 || bytes < 0 || bytes > 64) return 2;
  char text[64];
  memset(text, 'x', sizeof text);
  const long period = 1000000000L / rate;
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec span = {0, period - now.tv_nsec % period};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &span, NULL);
    if (bytes > 0 && write(1, text, (size_t)bytes) < 0) return 1;
  }
}
