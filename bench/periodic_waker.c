/* The floor of a process that paces itself by the clock: it wakes RATE times
   a second, at the wall clock's boundaries of 1/RATE s, and does nothing
   else. The idle benchmarks run it at 100 and at 10 a second beside the demo.

   Usage: periodic_waker RATE   (1 to 1000) */
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv) {
  const long rate = argc == 2 ? strtol(argv[1], NULL, 10) : 0;
  if (rate < 1 || rate > 1000) return 2;
  const long period = 1000000000L / rate;
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec span = {0, period - now.tv_nsec % period};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &span, NULL);
  }
}
