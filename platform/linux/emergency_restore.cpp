#include "platform/linux/emergency_restore.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "platform/linux/ending_signals.h"

namespace velmox::platform {

namespace {

enum class Kind : std::uint8_t { kTermios, kIoctl, kBytes };

struct Bytes {
  std::array<char, kRestoreBytes> data{};
  std::size_t length = 0;

  std::string_view View() const { return {data.data(), length}; }
};

// One entry of the list. Everything but `place` is written while `place` is
// 0, and read by the handlers only once they have seen it set.
struct Slot {
  std::atomic<std::uint32_t> place{0};  // 0: free; otherwise its order, newer higher
  Kind kind = Kind::kBytes;
  int fd = -1;
  termios found{};
  termios taken{};
  TypedInput typed = TypedInput::kKeep;
  IoctlCall ioctl_give_back;
  std::optional<IoctlCall> ioctl_take_over;
  Bytes give_back;
  Bytes take_over;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the handlers read it");

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::array<Slot, kRestoreEntries> slots;
// The place the next entry takes; only the main flow counts it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::uint32_t next_place = 1;
// How many handlers are reading the list now. A signal may be handled on
// another thread than the main flow's, so an entry is not written while one
// is (an entry removed may still be in the hands of a handler).
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<int> readers{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handlers count themselves");

// Counts a handler in while it lives.
struct Reading {
  Reading() { readers.fetch_add(1); }
  ~Reading() { readers.fetch_sub(1); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
};

// Set while the SIGTSTP handler has given the terminal back.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t stopping = 0;
// The SIGTSTP handler's own action, put back by the handler after each stop.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
struct sigaction stop_action {};

void Copy(Bytes& bytes, std::string_view text) {
  if (text.size() > bytes.data.size()) {
    throw std::length_error("more bytes to restore than an entry holds");
  }
  bytes.length = text.size();
  if (!text.empty()) std::memcpy(bytes.data.data(), text.data(), bytes.length);
}

enum class Order { kNewestFirst, kOldestFirst };

// Runs `action` on every entry of `kind` on the list, in `order`.
template <typename Action>
void ForEach(Kind kind, Order order, Action action) {
  const bool newest_first = order == Order::kNewestFirst;
  std::uint32_t after = newest_first ? UINT32_MAX : 0;
  for (;;) {
    Slot* next = nullptr;
    std::uint32_t next_place_seen = 0;
    for (Slot& slot : slots) {
      const std::uint32_t place = slot.place.load(std::memory_order_acquire);
      if (place == 0 || slot.kind != kind) continue;
      const bool beyond = newest_first ? place < after : place > after;
      const bool nearer =
          next == nullptr || (newest_first ? place > next_place_seen : place < next_place_seen);
      if (beyond && nearer) {
        next = &slot;
        next_place_seen = place;
      }
    }
    if (next == nullptr) return;
    action(*next);
    after = next_place_seen;
  }
}

void Call(int fd, const IoctlCall& call) {
  if (call.by_address) {
    ioctl(fd, call.request, call.argument.data());
  } else {
    ioctl(fd, call.request, call.value);
  }
}

long NanosecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  constexpr long kNanosPerSecond = 1'000'000'000;
  return (now.tv_sec - start.tv_sec) * kNanosPerSecond + (now.tv_nsec - start.tv_nsec);
}

// Everything on the list given back; the entries stay for a run that goes
// on. The settings come first: they cannot be held up by a terminal that
// stops reading, and the bytes can.
void GiveBack() {
  ForEach(Kind::kTermios, Order::kNewestFirst, [](const Slot& slot) {
    tcsetattr(slot.fd, TCSANOW, &slot.found);
    if (slot.typed == TypedInput::kDiscard) tcflush(slot.fd, TCIFLUSH);
  });
  ForEach(Kind::kIoctl, Order::kNewestFirst,
          [](const Slot& slot) { Call(slot.fd, slot.ioctl_give_back); });
  ForEach(Kind::kBytes, Order::kNewestFirst, [](const Slot& slot) {
    if (slot.give_back.length > 0) {
      WriteWithinBound(slot.fd, slot.give_back.View(), UnsentOutput::kDiscard);
    }
  });
}

void TakeOver() {
  ForEach(Kind::kTermios, Order::kOldestFirst,
          [](const Slot& slot) { tcsetattr(slot.fd, TCSANOW, &slot.taken); });
  ForEach(Kind::kIoctl, Order::kOldestFirst, [](const Slot& slot) {
    if (slot.ioctl_take_over) Call(slot.fd, *slot.ioctl_take_over);
  });
  ForEach(Kind::kBytes, Order::kOldestFirst, [](const Slot& slot) {
    if (slot.take_over.length > 0) {
      WriteWithinBound(slot.fd, slot.take_over.View(), UnsentOutput::kKeep);
    }
  });
}

bool Same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Whether someone else (a shell, after a stop) changed a terminal's settings.
bool SettingsChanged() {
  bool changed = false;
  ForEach(Kind::kTermios, Order::kOldestFirst, [&changed](const Slot& slot) {
    termios now{};
    if (tcgetattr(slot.fd, &now) == 0 && !Same(now, slot.taken)) changed = true;
  });
  return changed;
}

void OnEndingSignal(int signal_number) {
  EmergencyRestore();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void OnStop(int signal_number) {
  const Reading reading;
  const int saved_errno = errno;
  GiveBack();
  stopping = 1;
  // Stop by the same signal, so that the shell sees why; the run goes on
  // after the raise when it is continued (or at once, where the kernel
  // does not stop an orphaned process group).
  std::signal(signal_number, SIG_DFL);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(signal_number, &stop_action, nullptr);
  TakeOver();
  stopping = 0;
  errno = saved_errno;
}

void OnContinue(int /*signal_number*/) {
  const Reading reading;
  const int saved_errno = errno;
  if (stopping == 0 && SettingsChanged()) TakeOver();
  errno = saved_errno;
}

// The ending signals, blocked while any handler runs, so that one restore
// is not cut short by another.
sigset_t EndingMask() {
  sigset_t mask{};
  sigemptyset(&mask);
  for (const int signal_number : EndingSignals()) sigaddset(&mask, signal_number);
  sigaddset(&mask, SIGTSTP);
  return mask;
}

}  // namespace

void WriteWithinBound(int fd, std::string_view bytes, UnsentOutput unsent) noexcept {
  const int saved_errno = errno;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  const bool blocking = (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool discarded = unsent == UnsentOutput::kKeep;
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const long left = kWriteBound.count() - NanosecondsSince(start);
    if (left <= 0) break;
    if (!discarded) {
      // Output of this program that the terminal has not taken yet, the
      // picture it is leaving, makes room for what gives it back.
      tcflush(fd, TCOFLUSH);
      discarded = true;
      continue;
    }
    pollfd request{.fd = fd, .events = POLLOUT, .revents = 0};
    constexpr long kNanosPerMilli = 1'000'000;
    poll(&request, 1, static_cast<int>(left / kNanosPerMilli) + 1);
  }
  if (blocking) fcntl(fd, F_SETFL, flags);
  errno = saved_errno;
}

void GiveSettingsBack(int fd, const termios& found) {
  constexpr int kQuietMs = 40;
  constexpr long kLongestNs = 250'000'000;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pollfd request{.fd = fd, .events = POLLIN, .revents = 0};
  while (poll(&request, 1, kQuietMs) > 0 && (request.revents & POLLIN) != 0 &&
         NanosecondsSince(start) < kLongestNs) {
    tcflush(fd, TCIFLUSH);
  }
  // Ignored rather than blocked: a blocked signal may still reach another
  // thread (a library's own).
  for (const int signal_number : {SIGINT, SIGQUIT, SIGTSTP}) std::signal(signal_number, SIG_IGN);
  tcflush(fd, TCIFLUSH);
  tcsetattr(fd, TCSANOW, &found);
}

struct RestoreList {
  // A free slot filled by `fill` and put on the list last.
  template <typename Fill>
  static RestoreEntry Add(Kind kind, int fd, Fill fill) {
    // A handler on another thread ends the process or, after a stop, goes on.
    while (readers.load() != 0) sched_yield();
    for (std::size_t index = 0; index < slots.size(); ++index) {
      Slot& slot = slots.at(index);
      if (slot.place.load(std::memory_order_acquire) != 0) continue;
      slot.kind = kind;
      slot.fd = fd;
      fill(slot);
      const std::uint32_t place = next_place++;
      slot.place.store(place, std::memory_order_release);
      return {index, place};
    }
    throw std::length_error("the restore list is full");
  }
};

RestoreEntry::RestoreEntry(RestoreEntry&& other) noexcept
    : slot_(std::exchange(other.slot_, kRestoreEntries)), place_(std::exchange(other.place_, 0)) {}

RestoreEntry& RestoreEntry::operator=(RestoreEntry&& other) noexcept {
  if (this != &other) {
    Remove();
    slot_ = std::exchange(other.slot_, kRestoreEntries);
    place_ = std::exchange(other.place_, 0);
  }
  return *this;
}

void RestoreEntry::Remove() noexcept {
  if (slot_ >= kRestoreEntries) return;
  // Only the entry this names: after EmergencyRestore() its slot may hold
  // another one.
  std::uint32_t place = place_;
  slots.at(slot_).place.compare_exchange_strong(place, 0, std::memory_order_release);
  slot_ = kRestoreEntries;
  place_ = 0;
}

RestoreEntry RestoreTermios(int fd, const termios& found, const termios& taken, TypedInput typed) {
  return RestoreList::Add(Kind::kTermios, fd, [&](Slot& slot) {
    slot.found = found;
    slot.taken = taken;
    slot.typed = typed;
  });
}

RestoreEntry RestoreBytes(int fd, std::string_view give_back, std::string_view take_over) {
  return RestoreList::Add(Kind::kBytes, fd, [&](Slot& slot) {
    Copy(slot.give_back, give_back);
    Copy(slot.take_over, take_over);
  });
}

RestoreEntry RestoreIoctl(int fd, const IoctlCall& give_back,
                          const std::optional<IoctlCall>& take_over) {
  return RestoreList::Add(Kind::kIoctl, fd, [&](Slot& slot) {
    slot.ioctl_give_back = give_back;
    slot.ioctl_take_over = take_over;
  });
}

void EmergencyRestore() noexcept {
  const Reading reading;
  GiveBack();
  for (Slot& slot : slots) slot.place.store(0, std::memory_order_release);
}

void InstallEmergencyRestore() {
  struct sigaction ending {};
  ending.sa_handler = OnEndingSignal;
  ending.sa_mask = EndingMask();
  sigaddset(&ending.sa_mask, SIGCONT);
  ending.sa_flags = SA_RESETHAND;
  for (const int signal_number : EndingSignals()) sigaction(signal_number, &ending, nullptr);

  stop_action.sa_handler = OnStop;
  stop_action.sa_mask = EndingMask();
  // SIGCONT stays open: it must reach its handler while this one is stopped.
  stop_action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &stop_action, nullptr);

  struct sigaction resume {};
  resume.sa_handler = OnContinue;
  resume.sa_mask = EndingMask();
  resume.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &resume, nullptr);

  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace velmox::platform
