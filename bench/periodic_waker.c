/* The floor of a process that paces itself by the clock: it wakes RATE times
   a second, at the wall clock's boundaries of 1/RATE s, and does nothing
   else, or, given BYTES, writes that many bytes to standard output at each
   wake-up (a terminal's share of showing one character: a character in a
   colour is about a dozen bytes, a character of a picture in sixel or kitty
   graphics hundreds to thousands). The idle benchmarks run it beside the demo.

   With `absolute` first it sleeps to each boundary as a deadline on the wall
   clock (clock_nanosleep with TIMER_ABSTIME), the floor of a program that
   wakes at the boundaries: no clock reading to work out the span.

   With `keys` first it sleeps in a ppoll of standard input instead, as a
   program that shows characters on its terminal and reads its keys there
   must (what comes is read and dropped).

   Usage: periodic_waker [absolute|keys] RATE [BYTES]   (RATE 1 to 1000, BYTES 1 to 65536) */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "whole_number.h"

enum { kMostBytes = 65536 };

/* All of `size` bytes to standard output, however many writes that takes. */
static int WriteAll(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(1, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 0;
    text += written;
    size -= (size_t)written;
  }
  return 1;
}

int main(int argc, char** argv) {
  long rate = 0;
  long bytes = 0;
  const int absolute = argc > 1 && strcmp(argv[1], "absolute") == 0;
  const int keys = argc > 1 && strcmp(argv[1], "keys") == 0;
  if (absolute || keys) {
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 3 || !ParseWholeNumber(argv[1], 1, 1000, &rate) ||
      (argc == 3 && !ParseWholeNumber(argv[2], 1, kMostBytes, &bytes))) {
    fprintf(stderr,
            "usage: periodic_waker [absolute|keys] RATE [BYTES]  (RATE 1 to 1000, BYTES 1 to %d)\n",
            kMostBytes);
    return 2;
  }
  static char text[kMostBytes];
  memset(text, 'x', sizeof text);
  const long period = 1000000000L / rate;
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_nsec -= deadline.tv_nsec % period;
  for (;;) {
    if (absolute) {
      deadline.tv_nsec += period;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
      }
      while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, NULL) == EINTR) {
      }
    } else {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      const struct timespec span = {0, period - now.tv_nsec % period};
      if (keys) {
        struct pollfd input = {0, POLLIN, 0};
        if (ppoll(&input, 1, &span, NULL) > 0) {
          if ((input.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return 0;
          char typed[64];
          if (read(0, typed, sizeof typed) <= 0) return 0;
        }
      } else {
        clock_nanosleep(CLOCK_MONOTONIC, 0, &span, NULL);
      }
    }
    if (bytes > 0 && !WriteAll(text, (size_t)bytes)) {
      perror("periodic_waker: write");
      return 1;
    }
  }
}
