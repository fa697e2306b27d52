// Counts the heap allocations of the process it is preloaded into, for the
// allocations a character costs in a run that streams (bench/README.md).
//
//   LD_PRELOAD=build/release/bench/libmalloc_count.so MALLOC_COUNT_FILE=/tmp/counts velmox
//
// Once a second a line "SECONDS MALLOCS CALLOCS REALLOCS" is added to
// MALLOC_COUNT_FILE (seconds of the monotonic clock, counts since the start):
// the difference of two lines over the characters drawn between them is the
// allocations a character. With MALLOC_COUNT_TRACE_AFTER=SECONDS, the call
// stacks of the next MALLOC_COUNT_TRACES (default 50) allocations after that
// many seconds follow in the file, each as the addresses backtrace() finds
// (module and offset, for addr2line), after a line "trace KIND SIZE".
#define _GNU_SOURCE
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);

enum { kMalloc, kCalloc, kRealloc, kKinds };

static atomic_long counts[kKinds];
static int out_fd = -1;
static double trace_after = -1;
static atomic_int traces_left;
static double started;
static __thread int inside;  // an allocation made while tracing one is not traced
static pthread_mutex_t trace_lock = PTHREAD_MUTEX_INITIALIZER;

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void Trace(int kind, size_t size) {
  if (out_fd < 0 || trace_after < 0 || inside || atomic_load(&traces_left) <= 0) return;
  if (Now() - started < trace_after) return;
  if (atomic_fetch_sub(&traces_left, 1) <= 0) return;
  inside = 1;
  void* frames[32];
  const int depth = backtrace(frames, 32);
  pthread_mutex_lock(&trace_lock);
  char line[64];
  static const char* const kNames[] = {"malloc", "calloc", "realloc"};
  const int length = snprintf(line, sizeof line, "trace %s %zu\n", kNames[kind], size);
  if (write(out_fd, line, (size_t)length) < 0) {
  }
  backtrace_symbols_fd(frames, depth, out_fd);
  pthread_mutex_unlock(&trace_lock);
  inside = 0;
}

void* malloc(size_t size) {
  atomic_fetch_add_explicit(&counts[kMalloc], 1, memory_order_relaxed);
  Trace(kMalloc, size);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  atomic_fetch_add_explicit(&counts[kCalloc], 1, memory_order_relaxed);
  Trace(kCalloc, count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  atomic_fetch_add_explicit(&counts[kRealloc], 1, memory_order_relaxed);
  Trace(kRealloc, size);
  return __libc_realloc(pointer, size);
}

static void* Report(void* unused) {
  (void)unused;
  inside = 1;  // the reporter's own allocations, if any, are not traced
  for (;;) {
    char line[128];
    const int length =
        snprintf(line, sizeof line, "%.3f %ld %ld %ld\n", Now(), atomic_load(&counts[kMalloc]),
                 atomic_load(&counts[kCalloc]), atomic_load(&counts[kRealloc]));
    if (write(out_fd, line, (size_t)length) < 0) return NULL;
    sleep(1);
  }
}

__attribute__((constructor)) static void Start(void) {
  const char* path = getenv("MALLOC_COUNT_FILE");
  if (path == NULL || *path == '\0') return;
  // Children (a shell, a helper) keep their own counts out of the file.
  unsetenv("LD_PRELOAD");
  out_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out_fd < 0) return;
  started = Now();
  const char* after = getenv("MALLOC_COUNT_TRACE_AFTER");
  if (after != NULL && *after != '\0') trace_after = atof(after);
  const char* traces = getenv("MALLOC_COUNT_TRACES");
  atomic_store(&traces_left, traces != NULL && *traces != '\0' ? atoi(traces) : 50);
  // Loads the unwinder now, while nothing is traced.
  void* frames[2];
  backtrace(frames, 2);
  pthread_t reporter;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_create(&reporter, &attributes, Report, NULL);
  pthread_attr_destroy(&attributes);
}
