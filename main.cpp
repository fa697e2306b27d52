// velmox: start-up, the demo module, the shut-down. This file puts the PC
// together from the host's parts and hands it to the frame: the window first,
// the terminal when there is no desktop, and the terminal on standard input
// as a keyboard; on a Linux console with no desktop, the console display
// between them. With --window (the desktop menu's entry) the window is the
// whole console; with --terminal the terminal is the only display, desktop or
// not.

#include <unistd.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "console/palette.h"
#include "demo/velmox_module.h"
#include "frame/frame.h"
#include "platform/capture/gif_recording.h"
#include "platform/capture/screen_files.h"
#include "platform/kms/display.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/linux_dos.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/standard_descriptors.h"
#include "platform/machine.h"
#include "platform/terminal/display.h"
#include "platform/terminal/input.h"
#include "platform/window/display.h"

namespace {

// The window's icon: 64 x 64 pixels.
constexpr int kIconScale = 4;

// The status of a command line that is not understood, as for other tools.
constexpr int kUsageStatus = 2;

constexpr std::string_view kUsage = R"(Usage: velmox [--window | --terminal] [--record FILE.gif]
                     [--picture-size=320x200]
       velmox --help | --version

A full-screen graphics demo from the DOS era: a 320x200 picture with 256
colours, a nine-line yellow title that waits for a key, then one random
character in a random colour each tenth of a second on a 40x25 grid of 8x8
glyphs, until the next key. Every run shows the same characters.

Where it shows: in a window when a desktop (X11 or Wayland) is there (not
with --terminal); on a Linux virtual console with no desktop, full screen
through mode setting (/dev/dri/card*, group video; not with --terminal);
else in the terminal, if it has at least 40 columns and 24 rows: the picture
itself where the terminal shows images (kitty graphics or sixel), character
cells otherwise. With none, it stops with "Illegal function call", and one
line on standard error says what was missing.

Keys: any key ends each wait (Ctrl+C is a key here). In the window Alt+Enter
toggles full screen; closing the window ends the demo. A terminal on standard
input is a second keyboard. Redirected standard input is read as keys, and
redirected standard output receives the text instead of the screen.

Print Screen (alone; Ctrl+PrtSc is a key) saves the picture, and the demo
gets no key: a PNG in the DAC's exact colours, 1600x1200 (each pixel 5x6,
the 4:3 shape), in $XDG_PICTURES_DIR (user-dirs.dirs), else ~/Pictures,
else the current directory, named velmox-DATE-TIME.png (never over another
file). The window's title says where it went, or why it could not; a
terminal's title likewise. It works in the window, the page, on the console
display and in terminals with kitty's keyboard protocol (kitty, foot,
WezTerm); other terminals do not report the key.

Options:
  --window    the window is the console: keys come only from the window, and
              standard input and output are not read as redirected (the
              desktop menu's entry uses it)
  --terminal  show the demo in the terminal it runs in, even when a desktop
              is there: the picture where the terminal shows images, else
              character cells; no window opens
  --record FILE.gif
              record everything the demo shows, from the mode switch to the
              end, as an animated GIF (lossless, each change at its time);
              the file plays whatever way the run ends
  --picture-size=320x200
              Print Screen and --record keep the framebuffer's own pixels
              (the PNG says their 5:6 shape) instead of 1600x1200
  --help      print this text
  --version   print the version

Environment:
  NO87                      printed first (after leading blanks) when set
  TERM                      dumb keeps the demo out of the terminal; linux
                            lets it show the picture on a virtual console
  COLORTERM                 truecolor or 24bit: 24-bit colour in the terminal
                            (not inside GNU screen)
  STY                       GNU screen: the 16 ANSI colours, or 256 where its
                            TERM says 256color; never 24-bit
  DISPLAY, WAYLAND_DISPLAY  the desktop for the window

Exit status:
  0            a normal end: a key, the end of redirected input, the window
               closed
  5, 6, 7, 11  a run error (Illegal function call, Overflow, Out of memory,
               Division by zero), reported on standard output
  1            the host failed (output, desktop or terminal lost), told on
               standard error
  2            a wrong argument, --window with --terminal, or a
               recording that cannot be made
  128+n        ended by signal n (129: the terminal went away)

See velmox(6).
)";

void Write(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = write(fd, text.data(), text.size());
    if (done <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

// An argument as it may be shown on a terminal: no control codes, and not
// too long to read.
std::string Printable(std::string_view argument) {
  constexpr std::size_t kLongest = 60;
  std::string shown;
  for (const char c : argument.substr(0, kLongest)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (argument.size() > kLongest) shown += "...";
  return shown;
}

// Which displays may show the demo: the command line's one choice.
enum class Displays : std::uint8_t {
  kWindowThenTerminal,  // the default
  kWindowOnly,          // --window
  kTerminalOnly,        // --terminal
};

// What the command line asks for.
struct Options {
  Displays displays = Displays::kWindowThenTerminal;
  std::optional<std::string> record;  // the recording's path
  velmox::platform::PictureSize picture_size = velmox::platform::PictureSize::kFourByThree;
};

int RunProgram(const Options& options, velmox::platform::GifRecording* recording) {
  using namespace velmox;  // NOLINT(google-build-using-namespace)
  const Displays displays = options.displays;
  const bool window_only = displays == Displays::kWindowOnly;
  platform::WindowDisplay window;
  window.SetIcon(platform::VelmoxIcon(console::DefaultPalette(), kIconScale));
  // Without a desktop, --window is a run with no display like any other.
  const bool window_console = window_only && window.CanShowGraphics();
  platform::LinuxDos dos(window_console);
  // The picture full screen on a Linux console with no desktop.
  platform::ConsoleDisplay console;
  platform::TerminalDisplay terminal;
  std::optional<platform::TerminalInput> keyboard_terminal;
  platform::LinuxHost host;
  platform::Machine machine(dos, host);
  platform::ScreenFiles screen_files(options.picture_size);
  machine.SetScreenKeeper(&screen_files);
  machine.SetScreenRecorder(recording);
  if (displays != Displays::kTerminalOnly) machine.AddDisplay(window);
  if (!window_only) {
    if (displays != Displays::kTerminalOnly) machine.AddDisplay(console);
    machine.AddDisplay(terminal);
  }
  if (!window_console && isatty(0) == 1) {
    keyboard_terminal.emplace(0);
    machine.SetTerminalInput(&*keyboard_terminal);
    if (!window_only) terminal.SetInput(&*keyboard_terminal);
  }
  const int status = frame::Run(machine, demo::RunVelmoxModule);
  if (recording != nullptr) recording->Stopped(host.Now());
  return status;
}

// Reads the command line into `options`; the status to end with when it
// says to end (--help, --version, a wrong argument).
std::optional<int> ReadArguments(int argc, char** argv, Options& options) {
  constexpr std::string_view kRecord = "--record";
  constexpr std::string_view kPictureSize = "--picture-size=";
  std::optional<std::string_view> display_option;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--help") {
      Write(1, kUsage);
      return 0;
    }
    if (argument == "--version") {
      Write(1, "velmox " VELMOX_VERSION "\n");
      return 0;
    }
    if (argument == "--window" || argument == "--terminal") {
      if (display_option && *display_option != argument) {
        Write(2, "velmox: " + std::string(*display_option) + " and " + std::string(argument) +
                     " cannot be used together; give one of them (see velmox --help)\n");
        return kUsageStatus;
      }
      display_option = argument;
      options.displays = argument == "--window" ? Displays::kWindowOnly : Displays::kTerminalOnly;
      continue;
    }
    if (argument == kRecord || argument.starts_with("--record=")) {
      if (argument == kRecord && i + 1 == argc) {
        Write(2, "velmox: --record needs a file name, such as --record run.gif\n");
        return kUsageStatus;
      }
      options.record = argument == kRecord ? std::string(argv[++i])
                                           : std::string(argument.substr(kRecord.size() + 1));
      continue;
    }
    if (argument.starts_with(kPictureSize)) {
      const std::string_view size = argument.substr(kPictureSize.size());
      if (size == "1600x1200") {
        options.picture_size = velmox::platform::PictureSize::kFourByThree;
        continue;
      }
      if (size == "320x200") {
        options.picture_size = velmox::platform::PictureSize::kFramebuffer;
        continue;
      }
    }
    Write(2, "velmox: unknown argument '" + Printable(argument) + "'; see velmox --help\n");
    return kUsageStatus;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto status = ReadArguments(argc, argv, options)) return *status;
  // Before anything opens a descriptor of its own.
  if (!velmox::platform::FillClosedStandardDescriptors()) {
    Write(2, "velmox: cannot stand in for a closed standard descriptor\n");
    return 1;
  }
  velmox::platform::InstallEmergencyRestore();
  try {
    // The recording's file is made before any display is touched.
    std::optional<velmox::platform::GifRecording> recording;
    if (options.record) {
      recording.emplace(options.picture_size, velmox::console::DefaultPalette());
      if (const std::string error = recording->Open(*options.record); !error.empty()) {
        Write(2, "velmox: cannot record to '" + Printable(*options.record) + "': " + error + "\n");
        return kUsageStatus;
      }
    }
    const int status = RunProgram(options, recording ? &*recording : nullptr);
    if (recording && !recording->error().empty()) {
      Write(2, "velmox: the recording stopped after " + std::to_string(recording->frames()) +
                   " frames: " + recording->error() + "\n");
    }
    return status;
  } catch (const std::bad_alloc&) {
    // Memory ran out where the frame cannot see it (putting the PC together,
    // or taking it apart): the displays have given their screens back.
    velmox::platform::EmergencyRestore();
    Write(2, "velmox: out of memory\n");
    return velmox::frame::kOutOfMemory;
  }
}
