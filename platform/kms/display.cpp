#include "platform/kms/display.h"

#include <drm.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host_stop.h"
#include "platform/linux/environment.h"

namespace velmox::platform {

namespace {

// The major number of the virtual consoles, /dev/tty1 to tty63.
constexpr unsigned kConsoleMajor = 4;
constexpr unsigned kLastConsole = 63;
// What the pipe of notes carries: the kernel's word on switching, and a
// stopped run that went on (the emergency restore's redraw byte).
constexpr char kSwitchNote = 's';
// Reads at most this many times per service, so that a console that never
// stops sending cannot hold the program here.
constexpr int kMostReads = 16;

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t note_pipe_slot = -1;

void OnSwitchSignal(int /*signal_number*/) {
  const int saved_errno = errno;
  const int fd = note_pipe_slot;
  if (fd >= 0) {
    const char byte = kSwitchNote;
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// What the picture pipeline tells, to the console's screen: all of it, or
// the one rectangle drawn anew (a scroll comes as the cells it moved).
}  // namespace

int ConsoleSwitchSignal() { return SIGRTMAX; }

ConsoleDisplay::~ConsoleDisplay() {
  Close();
  screen_.reset();
  if (console_fd_ >= 0) close(console_fd_);
}

bool ConsoleDisplay::CanShowGraphics() {
  if (probed_) return screen_.has_value();
  probed_ = true;
  if (EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY")) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::string_view(term) != "linux") return false;
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // The console itself, not /dev/tty, which stands for it.
  unsigned device = 0;
  vt_stat state{};
  int mode = 0;
  if (ioctl(fd, TIOCGDEV, &device) != 0 || major(device) != kConsoleMajor || minor(device) < 1 ||
      minor(device) > kLastConsole || ioctl(fd, VT_GETSTATE, &state) != 0 ||
      ioctl(fd, KDGETMODE, &mode) != 0) {
    close(fd);
    return false;
  }
  console_fd_ = fd;
  console_number_ = static_cast<int>(minor(device));
  console_device_ = static_cast<dev_t>(device);
  DrmFinding finding = FindDrmDevice();
  if (finding.fd < 0) {
    shortfall_.found = finding.path.empty()
                           ? "no DRM device in /dev/dri for the picture on the console"
                           : "cannot drive " + finding.path + ": " + finding.failure;
    if (!finding.remedy.empty()) shortfall_.found += "; " + finding.remedy;
    return false;
  }
  screen_.emplace(finding.fd);
  return true;
}

DisplayShortfall ConsoleDisplay::Shortfall() const { return shortfall_; }

void ConsoleDisplay::Open() {
  if (open_) return;
  if (!CanShowGraphics()) {
    throw HostStop(HostStop::Reason::kDisplayFailed, "no console to show the picture on");
  }
  const auto fail = [this](const std::string& what) {
    const std::string reason = std::strerror(errno);
    open_ = true;
    Close();
    throw HostStop(HostStop::Reason::kDisplayFailed, what + ": " + reason);
  };
  if (pipe2(note_pipe_.data(), O_NONBLOCK | O_CLOEXEC) != 0) fail("cannot watch the console");
  struct stat input {};
  stdin_is_console_ =
      fstat(0, &input) == 0 && S_ISCHR(input.st_mode) && input.st_rdev == console_device_;

  if (ioctl(console_fd_, KDGETMODE, &found_modes_.display_mode) != 0 ||
      ioctl(console_fd_, KDGKBMODE, &found_modes_.keyboard_mode) != 0 ||
      ioctl(console_fd_, VT_GETMODE, &found_modes_.switching) != 0) {
    fail("cannot read the console's modes");
  }
  modes_read_ = true;
  taken_modes_.display_mode = KD_GRAPHICS;
  taken_modes_.keyboard_mode = K_MEDIUMRAW;
  taken_modes_.switching = vt_mode{.mode = VT_PROCESS,
                                   .waitv = 0,
                                   .relsig = static_cast<short>(ConsoleSwitchSignal()),
                                   .acqsig = static_cast<short>(ConsoleSwitchSignal()),
                                   .frsig = 0};
  // The console's bytes as they come: no line editing, no echo, and no key
  // that sends a signal (the key codes are no characters).
  termios found{};
  if (tcgetattr(console_fd_, &found) != 0) fail("cannot read the console's settings");
  termios raw = found;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  found_termios_ = found;
  note_pipe_slot = note_pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnSwitchSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  switch_action_installed_ =
      sigaction(ConsoleSwitchSignal(), &action, &previous_switch_action_) == 0;
  // Given back newest first: the master, the keyboard, the switching, then
  // text mode; taken over again oldest first.
  termios_restore_ = RestoreTermios(console_fd_, found, raw, TypedInput::kDiscard);
  display_mode_restore_ =
      RestoreIoctl(console_fd_, IoctlCall::Value(KDSETMODE, found_modes_.display_mode),
                   IoctlCall::Value(KDSETMODE, taken_modes_.display_mode));
  switching_restore_ =
      RestoreIoctl(console_fd_, IoctlCall::Pointing(VT_SETMODE, found_modes_.switching),
                   IoctlCall::Pointing(VT_SETMODE, taken_modes_.switching));
  keyboard_restore_ =
      RestoreIoctl(console_fd_, IoctlCall::Value(KDSKBMODE, found_modes_.keyboard_mode),
                   IoctlCall::Value(KDSKBMODE, taken_modes_.keyboard_mode));
  master_restore_ = RestoreIoctl(screen_->fd(), IoctlCall::Value(DRM_IOCTL_DROP_MASTER, 0),
                                 IoctlCall::Value(DRM_IOCTL_SET_MASTER, 0));
  // A stopped run that goes on puts its picture on the screen again.
  constexpr char kRedraw = 0;
  redraw_restore_ = RestoreBytes(note_pipe_[1], {}, std::string_view(&kRedraw, 1));
  open_ = true;
  if (tcsetattr(console_fd_, TCSANOW, &raw) != 0) fail("cannot set the console's settings");
  if (ioctl(console_fd_, VT_SETMODE, &taken_modes_.switching) != 0) {
    fail("cannot take over the console's switching");
  }
  if (ioctl(console_fd_, KDSKBMODE, K_MEDIUMRAW) != 0) fail("cannot read the console's keys");
  if (ioctl(console_fd_, KDSETMODE, KD_GRAPHICS) != 0) {
    fail("cannot switch the console to graphics");
  }
  tcflush(console_fd_, TCIFLUSH);
  unsigned char leds = 0;
  keys_ = ConsoleKeys(ioctl(console_fd_, KDGETLED, &leds) == 0 && (leds & LED_NUM) != 0);
  vt_stat state{};
  active_ = ioctl(console_fd_, VT_GETSTATE, &state) == 0 && state.v_active == console_number_;
  try {
    // On another console the picture waits for this one to come back.
    if (active_) {
      screen_->Acquire();
      screen_->Start();
    } else {
      screen_->Release();
    }
  } catch (...) {
    Close();
    throw;
  }
  layout_ = PictureLayout{};
  needs_draw_ = true;
}

void ConsoleDisplay::RestoreModes() noexcept {
  // The master first, so that the console's own framebuffer can come back
  // when text mode does.
  screen_->Release();
  if (!modes_read_) return;
  modes_read_ = false;
  ioctl(console_fd_, KDSKBMODE, found_modes_.keyboard_mode);
  ioctl(console_fd_, VT_SETMODE, &found_modes_.switching);
  ioctl(console_fd_, KDSETMODE, found_modes_.display_mode);
}

void ConsoleDisplay::Close() {
  if (!open_) return;
  open_ = false;
  if (active_) screen_->Stop();
  active_ = false;
  RestoreModes();
  for (RestoreEntry* entry : {&master_restore_, &keyboard_restore_, &switching_restore_,
                              &display_mode_restore_, &redraw_restore_}) {
    entry->Remove();
  }
  if (found_termios_) {
    // What was typed meanwhile was meant for the picture, not the shell.
    GiveSettingsBack(console_fd_, *found_termios_);
    found_termios_.reset();
  }
  termios_restore_.Remove();
  if (switch_action_installed_) sigaction(ConsoleSwitchSignal(), &previous_switch_action_, nullptr);
  switch_action_installed_ = false;
  note_pipe_slot = -1;
  for (int& fd : note_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void ConsoleDisplay::SwitchAway() {
  // The kernel waits for the word that the console may go.
  screen_->Release();
  if (ioctl(console_fd_, VT_RELDISP, 1) != 0) {
    // No switch was asked for (the signal came from elsewhere).
    screen_->Acquire();
    return;
  }
  active_ = false;
  keys_.Reset();
}

void ConsoleDisplay::SwitchBack() {
  ioctl(console_fd_, VT_RELDISP, VT_ACKACQ);
  screen_->Acquire();
  screen_->Start();
  active_ = true;
  needs_draw_ = true;
  // Nothing typed on the other console is a key here.
  tcflush(console_fd_, TCIFLUSH);
  keys_.Reset();
}

void ConsoleDisplay::HandleNotes() {
  std::array<char, 64> notes{};
  bool switched = false;
  bool continued = false;
  for (;;) {
    const ssize_t got = read(note_pipe_[0], notes.data(), notes.size());
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      (notes[static_cast<std::size_t>(i)] == kSwitchNote ? switched : continued) = true;
    }
  }
  if (continued && active_) {
    // The console came back to this program after a stop: its picture too.
    screen_->Acquire();
    needs_draw_ = true;
  }
  if (!switched) return;
  vt_stat state{};
  const bool on_screen =
      ioctl(console_fd_, VT_GETSTATE, &state) == 0 && state.v_active == console_number_;
  if (active_) {
    SwitchAway();
  } else if (on_screen) {
    SwitchBack();
  }
}

void ConsoleDisplay::ReadKeys(Keyboard& keyboard) {
  std::array<std::uint8_t, 256> buffer{};
  std::vector<KeyEntry> entries;
  std::optional<int> switch_to;
  for (int reads = 0; reads < kMostReads; ++reads) {
    const ssize_t got = read(console_fd_, buffer.data(), buffer.size());
    if (got > 0) {
      keys_.Feed(std::span(buffer.data(), static_cast<std::size_t>(got)), entries, switch_to);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw HostStop(HostStop::Reason::kTerminalLost,
                     std::string("the console cannot be read: ") + std::strerror(errno));
    }
    break;
  }
  for (const KeyEntry& entry : entries) keyboard.Push(entry);
  keys_.PassRequests(keyboard);
  if (switch_to && *switch_to != console_number_) ioctl(console_fd_, VT_ACTIVATE, *switch_to);
}

void ConsoleDisplay::Draw(const Vga& vga) {
  if (!active_ || (picture_.Current(vga) && !needs_draw_)) return;
  picture_.SetRoom(PictureRoom{.width = screen_->width(), .height = screen_->height()});
  const PictureLayout& layout = picture_.layout();
  if (!(layout == layout_)) {
    layout_ = layout;
    needs_draw_ = true;
  }
  if (needs_draw_) {
    picture_.Invalidate();
    // Black around the picture.
    for (int y = 0; y < screen_->height(); ++y) {
      std::uint32_t* row = screen_->row(y);
      if (y < layout_.y || y >= layout_.y + layout_.height) {
        std::fill_n(row, screen_->width(), 0U);
      } else {
        std::fill_n(row, layout_.x, 0U);
        std::fill(row + layout_.x + layout_.width, row + screen_->width(), 0U);
      }
    }
  }
  DrawnArea changes(needs_draw_);
  picture_.Take(vga, changes);
  const PixelRect drawn = changes.ToSend(layout_.width, layout_.height);
  needs_draw_ = false;
  if (drawn.empty()) return;
  for (int y = drawn.y; y < drawn.y + drawn.height; ++y) {
    // 0xAARRGGBB is the screen's XRGB8888, its top byte unread.
    std::copy_n(picture_.pixel_at(drawn.x, y), drawn.width,
                screen_->row(layout_.y + y) + layout_.x + drawn.x);
  }
  screen_->Flush(layout_.x + drawn.x, layout_.y + drawn.y, drawn.width, drawn.height);
}

void ConsoleDisplay::Present(const Vga& vga, Clock::time_point /*now*/) {
  if (open_) Draw(vga);
}

WaitPlan ConsoleDisplay::Waits(Clock::time_point /*now*/) const {
  WaitPlan plan;
  if (!open_) return plan;
  plan.Add(console_fd_);
  plan.Add(note_pipe_[0]);
  return plan;
}

void ConsoleDisplay::Pump(const Vga& vga, Readiness ready, Keyboard& keyboard,
                          Clock::time_point /*now*/) {
  if (!open_) return;
  constexpr Readiness kConsoleReady = 1;
  constexpr Readiness kNoteReady = 2;
  if ((ready & kNoteReady) != 0) {
    HandleNotes();
    Draw(vga);
  }
  if ((ready & kConsoleReady) != 0) ReadKeys(keyboard);
}

}  // namespace velmox::platform
