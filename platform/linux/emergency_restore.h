#pragma once

// What must be put back if the process is ended or stopped by a signal (the
// restore list below: terminal settings as found, the bytes that give a
// taken-over terminal screen back, ioctls that undo a device's mode), and
// what must be taken over again when it goes on. The handlers do only
// async-signal-safe work: write(2), ioctl(2), tcsetattr(3) and their kin,
// then the signal's default action. Nothing here waits for a terminal that
// stops reading: the settings come back first, and what the terminal does
// not take of the bytes within a short bound is given up.

#include <termios.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace velmox::platform {

// The longest that giving a terminal back waits for it to take the bytes.
inline constexpr std::chrono::nanoseconds kWriteBound = std::chrono::milliseconds(50);

// What may be done with output still queued for a terminal that takes no more.
enum class UnsentOutput {
  kKeep,     // it may be the program's own report: keep it, give up the new bytes
  kDiscard,  // it is a picture being left: discard it to make room
};

// Writes what `fd` takes of `bytes` within kWriteBound, without blocking
// (the descriptor is made non-blocking meanwhile), and gives up the rest.
// Async-signal-safe; errno is kept.
void WriteWithinBound(int fd, std::string_view bytes, UnsentOutput unsent) noexcept;

// The end of a run on the terminal `fd`: its settings as `found`, once what
// was typed on it has stopped arriving (no byte for a moment, or at most a
// quarter of a second), every byte of it discarded. From then on until the
// process ends, the signals that the terminal's keys send (SIGINT, SIGQUIT,
// SIGTSTP) are ignored, so that a key typed right after the one that ended
// the run cannot end it a second time. Does not wait for the output to
// drain: the terminal may have stopped reading.
void GiveSettingsBack(int fd, const termios& found);

// The restore list: what must be put back on the way out, in order, and
// taken over again when a stopped run goes on. Any display or input adds an
// entry when it changes something outside the process and removes it when
// it has put that back itself. The list has room for kRestoreEntries
// entries and holds copies of everything an entry needs, so that running it
// takes no allocation and only async-signal-safe calls. Entries are added
// and removed by the program's main flow; each is written whole before it
// is put on the list and taken off before it is given up, so that a signal
// that arrives meanwhile sees it either complete or not at all.
//
// Giving back runs the entries that cannot be held up first: every termios
// entry, then every ioctl entry, then every bytes entry, each kind the newest
// first (what was changed last is put back first). Taking over again after a
// stop runs the same kinds in the same order, each kind the oldest first.
inline constexpr std::size_t kRestoreEntries = 16;
// The most bytes an entry writes, and the largest ioctl argument it passes.
inline constexpr std::size_t kRestoreBytes = 256;
inline constexpr std::size_t kIoctlArgumentBytes = 64;

// An entry on the list; it is removed when this is destroyed or Remove() is
// called, and is no longer on it once EmergencyRestore() has run.
class RestoreEntry {
 public:
  RestoreEntry() = default;
  RestoreEntry(const RestoreEntry&) = delete;
  RestoreEntry& operator=(const RestoreEntry&) = delete;
  RestoreEntry(RestoreEntry&& other) noexcept;
  RestoreEntry& operator=(RestoreEntry&& other) noexcept;
  ~RestoreEntry() { Remove(); }

  void Remove() noexcept;

 private:
  friend struct RestoreList;
  RestoreEntry(std::size_t slot, std::uint32_t place) : slot_(slot), place_(place) {}

  std::size_t slot_ = kRestoreEntries;
  std::uint32_t place_ = 0;  // the entry's place in the list's order; 0 for none
};

// One ioctl(2) call: the request and its argument, an integer passed as it
// is or a record of at most kIoctlArgumentBytes passed by its address (a
// copy taken here).
using IoctlRequest = unsigned long;  // NOLINT(google-runtime-int): ioctl(2)'s own type
struct IoctlCall {
  IoctlRequest request = 0;
  bool by_address = false;
  int value = 0;
  std::array<unsigned char, kIoctlArgumentBytes> argument{};

  static IoctlCall Value(IoctlRequest request, int value) {
    return {.request = request, .by_address = false, .value = value, .argument = {}};
  }
  template <typename Record>
  static IoctlCall Pointing(IoctlRequest request, const Record& record) {
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) <= kIoctlArgumentBytes);
    IoctlCall call{.request = request, .by_address = true, .value = 0, .argument = {}};
    std::memcpy(call.argument.data(), &record, sizeof(Record));
    return call;
  }
};

// What a termios entry does with what was typed on the terminal when its
// settings are put back.
enum class TypedInput {
  kKeep,
  kDiscard,  // it was meant for a picture, not for the shell
};

// Each of these puts an entry on the list. More bytes than kRestoreBytes,
// or an entry more than the list holds, is a fault of the program: it
// throws std::length_error, and the list stays as it was.
//
// Put back the settings `found` of the terminal on `fd`; take `taken` over
// again. A continued run whose termios entries' terminals no longer have the
// settings taken (a shell changed them) is taken over again as after a stop.
RestoreEntry RestoreTermios(int fd, const termios& found, const termios& taken, TypedInput typed);
// Write `give_back` to `fd` within kWriteBound, output not yet taken
// discarded first when it takes nothing (UnsentOutput::kDiscard); write
// `take_over` within the bound, keeping what is queued. Either may be empty.
RestoreEntry RestoreBytes(int fd, std::string_view give_back, std::string_view take_over);
// Call `give_back` on `fd`; call `take_over` on it when the run goes on.
RestoreEntry RestoreIoctl(int fd, const IoctlCall& give_back,
                          const std::optional<IoctlCall>& take_over);

// Runs every restore now; async-signal-safe.
void EmergencyRestore() noexcept;

// Every signal that ends the process (see EndingSignals): restore, then end
// by the same signal. SIGTSTP: give the terminal back, then stop; when the
// run goes on, take it over again. SIGCONT after a stop that could not be
// handled (SIGSTOP): the same taking over, if the terminal settings are no
// longer the program's. SIGTTIN and SIGTTOU keep their default: they stop a
// run that is not in the foreground, which must not touch the terminal.
// SIGPIPE is ignored, so a failed write is an error that the writer sees.
void InstallEmergencyRestore();

}  // namespace velmox::platform
