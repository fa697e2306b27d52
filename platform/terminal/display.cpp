#include "platform/terminal/display.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_stop.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/environment.h"
#include "platform/linux/terminal_modes.h"
#include "platform/linux/write_all.h"
#include "platform/terminal/escape.h"
#include "platform/terminal/window_size.h"

namespace velmox::platform {

namespace {

// What a stopped run that goes on writes to the resize pipe, so that the
// whole picture is drawn again.
constexpr char kRedraw = 0;

// How long the terminal may take to answer whether it shows pixels.
constexpr std::chrono::milliseconds kGraphicsAnswerWait{100};

// The write end of the resize pipe, for the SIGWINCH handler; -1 when none.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t resize_pipe_slot = -1;

void OnResize(int /*signal_number*/) {
  const int saved_errno = errno;
  const int fd = resize_pipe_slot;
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// Inside GNU screen (STY set, or TERM screen or screen.* outside tmux, as
// over ssh from a screen window): screen 4 passes no 24-bit colour (COLORTERM
// comes from the terminal outside it) and brings 256 colours down to the 8 or
// 16 of the terminal outside, the dark ones to black, unless its TERM says
// 256 colours; so there, with TERM as screen sets it for a terminal of fewer
// colours, the 16 ANSI colours, chosen to show on 8 as well.
ColourMode ColoursFromEnvironment() {
  const char* term_value = std::getenv("TERM");
  const std::string_view term = term_value != nullptr ? term_value : "";
  // The Linux console shows 16 colours, whatever it is asked for.
  if (term == "linux") return ColourMode::kConsole16;
  const bool screen_term = term == "screen" || term.starts_with("screen.");
  if (EnvironmentSet("STY") || (screen_term && !EnvironmentSet("TMUX"))) {
    return term.find("256color") != std::string_view::npos ? ColourMode::kXterm256
                                                           : ColourMode::kAnsi16;
  }
  const char* value = std::getenv("COLORTERM");
  if (value == nullptr) return ColourMode::kXterm256;
  const std::string_view colorterm(value);
  return colorterm == "truecolor" || colorterm == "24bit" ? ColourMode::kTrueColour
                                                          : ColourMode::kXterm256;
}

// GNU screen erases in the default colours unless told otherwise (defbce),
// whatever TERM says.
bool ErasesInPenFromEnvironment() {
  const char* term = std::getenv("TERM");
  return term != nullptr && !EnvironmentSet("STY") && ErasesInPen(term);
}

}  // namespace

TerminalDisplay::TerminalDisplay()
    : owns_fd_(true), renderer_(ColoursFromEnvironment(), ErasesInPenFromEnvironment()) {
  const char* term = std::getenv("TERM");
  terminal_can_draw_ = term == nullptr || std::string_view(term) != "dumb";
  // The Linux console shows no pixels, and would print a query it does not know.
  ask_graphics_ = !InsideMultiplexer() && (term == nullptr || std::string_view(term) != "linux");
}

TerminalDisplay::TerminalDisplay(int fd, ColourMode colours)
    : fd_(fd), tried_to_open_(true), renderer_(colours) {}

TerminalDisplay::~TerminalDisplay() {
  Close();
  if (owns_fd_ && fd_ >= 0) close(fd_);
}

bool TerminalDisplay::HaveTerminal() {
  if (fd_ < 0 && !tried_to_open_) {
    tried_to_open_ = true;
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ >= 0) blocking_ = WriteBlocking::kNever;
  }
  return fd_ >= 0 && terminal_can_draw_;
}

std::optional<TerminalSize> TerminalDisplay::QuerySize() const {
  const auto size = QueryKernelSize(fd_);
  if (!size) return std::nullopt;
  return TerminalSize{size->columns, size->rows};
}

bool TerminalDisplay::CanShowGraphics() {
  if (!HaveTerminal()) return false;
  const auto size = QuerySize();
  return size.has_value() && size->columns >= kLeastColumns && size->rows >= kLeastRows;
}

DisplayShortfall TerminalDisplay::Shortfall() const {
  const std::string least = std::to_string(kLeastColumns) + "×" + std::to_string(kLeastRows);
  if (fd_ < 0) return {"no terminal", "a terminal of at least " + least};
  if (!terminal_can_draw_) {
    return {"TERM is dumb", "a terminal of at least " + least + " and another TERM"};
  }
  const auto size = QuerySize();
  if (!size) return {"the terminal's size cannot be read", "a terminal of at least " + least};
  return {"the terminal is " + std::to_string(size->columns) + "×" + std::to_string(size->rows),
          "at least " + least};
}

void TerminalDisplay::Open() {
  if (open_) return;
  const auto size = HaveTerminal() ? QuerySize() : std::nullopt;
  if (!size) throw HostStop(HostStop::Reason::kDisplayFailed, "no terminal to draw on");
  if (pipe2(resize_pipe_.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
    throw HostStop(HostStop::Reason::kDisplayFailed,
                   std::string("cannot watch the terminal size: ") + std::strerror(errno));
  }
  resize_pipe_slot = resize_pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  resize_action_installed_ = sigaction(SIGWINCH, &action, &previous_resize_action_) == 0;
  Quieten();
  DetectPicture();
  console_screen_ = SaveVirtualConsoleScreen(fd_);
  if (const auto palette = VirtualConsolePalette(fd_)) {
    ConsolePalette colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
      colours[i] = Rgb{(*palette)[3 * i], (*palette)[3 * i + 1], (*palette)[3 * i + 2]};
    }
    renderer_.SetConsolePalette(colours);
  }
  open_ = true;
  size_ = *size;
  renderer_.Invalidate();
  drawn_ = false;
  try {
    screen_restore_ = RestoreBytes(fd_, give_back_, take_over_);
    redraw_restore_ = RestoreBytes(resize_pipe_[1], {}, std::string_view(&kRedraw, 1));
    Write(take_over_);
  } catch (...) {
    Close();
    throw;
  }
}

void TerminalDisplay::Close() {
  if (!open_) return;
  open_ = false;
  // Best effort, and within a bound: a terminal that is gone, or stopped
  // reading, cannot be given back.
  if (note_until_) {
    WriteWithinBound(fd_, kTitlePop, UnsentOutput::kDiscard);
    note_restore_.Remove();
    note_until_.reset();
  }
  WriteWithinBound(fd_, give_back_, UnsentOutput::kDiscard);
  if (console_screen_) RestoreVirtualConsoleScreen(*console_screen_);
  console_screen_.reset();
  screen_restore_.Remove();
  redraw_restore_.Remove();
  Unquieten();
  StopResizeNotification();
}

void TerminalDisplay::Quieten() {
  // Echo and line editing off, and no key typed on it may stop the program
  // (Ctrl+C, Ctrl+Z and their kin) or hold its output (Ctrl+S): as on the
  // terminal of standard input, they are keys.
  constexpr tcflag_t kLocal = ECHO | ICANON | ISIG | IEXTEN;
  termios found{};
  if (tcgetattr(fd_, &found) != 0 ||
      ((found.c_lflag & kLocal) == 0 && (found.c_iflag & IXON) == 0)) {
    return;
  }
  termios quiet = found;
  quiet.c_lflag &= ~kLocal;
  quiet.c_iflag &= ~static_cast<tcflag_t>(IXON);
  // What was typed on it is meant for the picture: the shell must not run it.
  termios_restore_ = RestoreTermios(fd_, found, quiet, TypedInput::kDiscard);
  if (tcsetattr(fd_, TCSANOW, &quiet) != 0) {
    termios_restore_.Remove();
    return;
  }
  echoing_ = found;
}

void TerminalDisplay::DetectPicture() {
  picture_.reset();
  showing_picture_ = false;
  title_stack_ = false;
  // The modes that what was written to the terminal may have set, then the
  // screen as found; the picture's removal first where there is one.
  give_back_ = std::string(kLeaveDrawing).append(kTerminalModesReset).append(kCursorShown);
  take_over_ = kTakeOver;
  if (!ask_graphics_) return;
  const GraphicsDetection found = DetectGraphics(fd_, kGraphicsAnswerWait);
  if (input_ != nullptr) {
    // Answers that did not come in time are no keys when they come later.
    if (!found.answered) input_->ExpectLateAnswers();
    input_->Unread(found.typed);
  }
  // The key reports the terminal offers, asked for on the alternate screen
  // (kitty keeps a stack of flags per screen) and put back before it is left.
  take_over_ += found.keyboard.take;
  give_back_.insert(0, found.keyboard.give_back);
  title_stack_ = found.title_stack;
  if (found.protocol == GraphicsProtocol::kNone) return;
  picture_.emplace(found.protocol, found.cell_width, found.cell_height, found.kitty_frames,
                   found.kitty_compose,
                   ImageLimit{found.image_limit_width, found.image_limit_height});
  give_back_.insert(0, picture_->Removal());
}

void TerminalDisplay::Unquieten() {
  if (!echoing_) return;
  // What was typed on it meanwhile was meant for the picture, not the shell.
  GiveSettingsBack(fd_, *echoing_);
  termios_restore_.Remove();
  echoing_.reset();
}

void TerminalDisplay::StopResizeNotification() {
  if (resize_action_installed_) sigaction(SIGWINCH, &previous_resize_action_, nullptr);
  resize_action_installed_ = false;
  resize_pipe_slot = -1;
  for (int& fd : resize_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool TerminalDisplay::TakeResize() {
  if (resize_pipe_[0] < 0) return false;
  bool signalled = false;
  std::array<char, 64> bytes{};
  while (read(resize_pipe_[0], bytes.data(), bytes.size()) > 0) signalled = true;
  return signalled;
}

void TerminalDisplay::Resize() {
  const auto size = QueryKernelSize(fd_);
  if (size) size_ = TerminalSize{size->columns, size->rows};
  renderer_.Invalidate();
  if (picture_) {
    // A terminal that tells its size in pixels may have changed its font.
    const CellSize cell = size ? KernelCellSize(*size) : CellSize{};
    if (cell.width > 0) picture_->SetCellSize(cell.width, cell.height);
    picture_->Invalidate();
  }
  drawn_ = false;
}

void TerminalDisplay::Draw(const Vga& vga) {
  frame_.clear();
  // The picture where the terminal shows pixels and has the room, else cells.
  const bool was_picture = showing_picture_;
  showing_picture_ = picture_ && picture_->Render(vga, size_, frame_);
  if (was_picture && !showing_picture_) {
    frame_ += picture_->Removal();
    renderer_.Invalidate();
  }
  if (!showing_picture_) renderer_.Render(vga, size_, frame_);
  drawn_ = true;
  drawn_version_ = vga.version();
  Write(frame_);
}

void TerminalDisplay::Present(const Vga& vga, Clock::time_point now) {
  if (note_until_ && now >= *note_until_) EndNote();
  if (open_ && (!drawn_ || vga.version() != drawn_version_)) Draw(vga);
}

WaitPlan TerminalDisplay::Waits(Clock::time_point /*now*/) const {
  WaitPlan plan;
  plan.Add(resize_pipe_[0]);
  plan.deadline = note_until_;
  return plan;
}

void TerminalDisplay::Pump(const Vga& vga, Readiness ready, Keyboard& /*keyboard*/,
                           Clock::time_point now) {
  if (note_until_ && now >= *note_until_) EndNote();
  // A resize signalled during the wait ends it, marking the pipe or, when
  // the signal cut the wait short, marking nothing.
  constexpr Readiness kResizeReady = 1;
  if (open_ && ((ready & kResizeReady) != 0 || ready == 0) && TakeResize()) {
    Resize();
    Draw(vga);
  }
}

void TerminalDisplay::ShowNote(const std::string& note, Clock::time_point now) {
  if (!open_ || !title_stack_) return;
  if (!note_until_) {
    // Pushed before the pop is on the restore list: a signal in between
    // leaves one title too many on the stack, never one too few. After a
    // stop the title is pushed again, for the pop at the note's end.
    Write(kTitlePush);
    note_restore_ = RestoreBytes(fd_, kTitlePop, kTitlePush);
  }
  note_until_ = now + kNoteTime;
  Write(WindowTitle(note));
}

void TerminalDisplay::EndNote() {
  note_until_.reset();
  Write(kTitlePop);
  note_restore_.Remove();
}

void TerminalDisplay::Write(std::string_view bytes) {
  const int error =
      WriteAll(fd_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
               nullptr, blocking_);
  if (error != 0) {
    throw HostStop(HostStop::Reason::kTerminalLost,
                   std::string("cannot draw on the terminal: ") + std::strerror(error));
  }
}

}  // namespace velmox::platform
