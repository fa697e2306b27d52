/* The window's share of showing one character: a bare X client that opens a
   window on DISPLAY, waits until it is shown, then wakes RATE times a second
   at the wall clock's boundaries of 1/RATE s. It sleeps in a ppoll of its X
   connection and reads whatever events came each time it wakes. With `draw`,
   at each boundary it then puts one cell of the window's 40 x 25 grid, the
   next cell each time, from a shared-memory image (MIT-SHM) and flushes, as
   a window that shows one character does; with `scroll` it draws alike and
   every 40th wake-up first scrolls the grid's rows 1 to 24 up a row, as a
   full screen of the demo's stream does: one XCopyArea of rows 2 to 24 and
   the new row filled black; with `wait` it only wakes. The idle
   benchmarks run it beside the demo in a window of the demo's size, beneath
   the demo's.

   Usage: x_waker RATE draw|scroll|wait [WIDTH HEIGHT]
          (RATE 1 to 1000; the window 1280 x 960 unless given, WIDTH and
          HEIGHT 40 to 8192) */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include "whole_number.h"

enum { kColumns = 40, kRows = 25, kSmallestSide = 40, kLargestSide = 8192 };
static const int64_t kNanosecondsPerSecond = 1000000000;

static int Fail(const char* what) {
  fprintf(stderr, "x_waker: %s\n", what);
  return 1;
}

/* A refused request (the shared memory not reachable from the server, say)
   or a lost connection ends the program with a message. */
static int OnXError(Display* display, XErrorEvent* error) {
  char text[160];
  XGetErrorText(display, error->error_code, text, sizeof text);
  fprintf(stderr, "x_waker: the X server refused request %d: %s\n", error->request_code, text);
  exit(1);
}

static int OnXConnectionLost(Display* display) {
  (void)display;
  fprintf(stderr, "x_waker: the connection to the X server was lost\n");
  exit(1);
}

static int64_t WallNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (int64_t)now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

static void ReadEvents(Display* display) {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

/* Sleeps until the wall clock reaches `until` (nanoseconds), reading the
   events that come meanwhile. */
static int SleepUntil(Display* display, int64_t until) {
  for (int64_t now = WallNanoseconds(); now < until; now = WallNanoseconds()) {
    const int64_t left = until - now;
    const struct timespec span = {(time_t)(left / kNanosecondsPerSecond),
                                  (long)(left % kNanosecondsPerSecond)};
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    const int ready = ppoll(&connection, 1, &span, NULL);
    if (ready < 0 && errno != EINTR) return Fail("ppoll of the X connection failed");
    if (ready > 0 && (connection.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return Fail("the connection to the X server was closed");
    }
    ReadEvents(display);
  }
  return 0;
}

static void WaitUntilShown(Display* display, Window window) {
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.window == window) return;
  }
}

int main(int argc, char** argv) {
  long rate = 0;
  long width = 1280;
  long height = 960;
  if ((argc != 3 && argc != 5) || !ParseWholeNumber(argv[1], 1, 1000, &rate) ||
      (strcmp(argv[2], "draw") != 0 && strcmp(argv[2], "scroll") != 0 &&
       strcmp(argv[2], "wait") != 0) ||
      (argc == 5 && (!ParseWholeNumber(argv[3], kSmallestSide, kLargestSide, &width) ||
                     !ParseWholeNumber(argv[4], kSmallestSide, kLargestSide, &height)))) {
    fprintf(
        stderr,
        "usage: x_waker RATE draw|scroll|wait [WIDTH HEIGHT]  (RATE 1 to 1000, WIDTH and HEIGHT "
        "%d to %d)\n",
        kSmallestSide, kLargestSide);
    return 2;
  }
  const int scroll = strcmp(argv[2], "scroll") == 0;
  const int draw = scroll || strcmp(argv[2], "draw") == 0;

  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXConnectionLost);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return Fail("cannot open the display that DISPLAY names");
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(
      display, RootWindow(display, screen), 0, 0, (unsigned)width, (unsigned)height, 0,
      BlackPixel(display, screen), BlackPixel(display, screen));
  XStoreName(display, window, "x_waker");
  XSelectInput(display, window, StructureNotifyMask | ExposureMask | KeyPressMask);
  const GC gc = XCreateGC(display, window, 0, NULL);
  XSetGraphicsExposures(display, gc, False); /* the copies report nothing back */

  /* One cell's image in shared memory, put at the next cell at each wake. */
  const int cell_width = (int)width / kColumns;
  const int cell_height = (int)height / kRows;
  XShmSegmentInfo segment = {0};
  XImage* image = NULL;
  if (draw) {
    if (!XShmQueryExtension(display)) return Fail("the X server has no MIT-SHM");
    image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                            ZPixmap, NULL, &segment, (unsigned)cell_width, (unsigned)cell_height);
    if (image == NULL) return Fail("cannot make a shared-memory image");
    const size_t size = (size_t)image->bytes_per_line * (size_t)image->height;
    segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (segment.shmid < 0) return Fail("cannot make a shared-memory segment");
    segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
    const int attached = segment.shmaddr != (char*)-1;
    segment.readOnly = False;
    if (attached) {
      XShmAttach(display, &segment);
      XSync(display, False);
    }
    /* Marked for removal once the server has it: the segment goes when both
       let go of it, however this program ends. */
    shmctl(segment.shmid, IPC_RMID, NULL);
    if (!attached) return Fail("cannot attach the shared-memory segment");
  }

  /* Beneath every other window, so that it covers no part of the demo's
     (which would change what the demo's copies within its window cost). */
  XMapWindow(display, window);
  WaitUntilShown(display, window);
  XLowerWindow(display, window);

  const int64_t period = kNanosecondsPerSecond / rate;
  int64_t boundary = (WallNanoseconds() / period + 1) * period;
  for (unsigned cell = 0;; ++cell) {
    if (SleepUntil(display, boundary) != 0) return 1;
    boundary = (WallNanoseconds() / period + 1) * period;
    if (!draw) continue;
    const int column = (int)(cell % kColumns);
    int row = (int)(cell / kColumns % kRows);
    if (scroll) {
      /* The screen is full: the last of rows 1 to 24 takes each character. */
      row = kRows - 1;
      if (column == 0) {
        XCopyArea(display, window, window, gc, 0, (int)(2 * height / kRows), (unsigned)width,
                  (unsigned)(23 * cell_height), 0, (int)(height / kRows));
        XSetForeground(display, gc, BlackPixel(display, screen));
        XFillRectangle(display, window, gc, 0, (int)(row * height / kRows), (unsigned)width,
                       (unsigned)cell_height);
      }
    }
    memset(image->data, (int)(cell & 0xffu) | 1, (size_t)image->bytes_per_line * image->height);
    XShmPutImage(display, window, gc, image, 0, 0, (int)(column * width / kColumns),
                 (int)(row * height / kRows), (unsigned)cell_width, (unsigned)cell_height, False);
    XFlush(display);
  }
}
