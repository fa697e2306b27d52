#include "frame/frame.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/message_table.h"
#include "frame/startup_state.h"
#include "platform/host_stop.h"

namespace velmox::frame {

namespace {

// How a run ended.
struct Outcome {
  enum class Kind { kNormal, kRunError, kHostStop };
  Kind kind = Kind::kNormal;
  ErrorNumber error = 0;
  std::optional<platform::HostStop> stop;
};

// Thrown by EndProgram and RaiseFatal to leave the module; caught only by Run.
struct Termination {
  Outcome::Kind kind;
  ErrorNumber error;
};

// The frame's own process-wide state: the start-up record and where the module is.
struct FrameState {
  StartupState startup;
  bool module_started = false;
  std::optional<std::uint16_t> call_site;
  std::optional<platform::HostStop> output_failure;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
FrameState frame_state;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kModuleName = "VELMOX  ";
constexpr std::string_view kPrompt = "Hit any key to return to system";
constexpr int kPauseTurns = 200 * 1000;

// Hardware modes 00h..13h and the screen modes they are adopted as.
constexpr std::int16_t kScreenModeOfHardware[] = {0, 0, 0, 0, 1, 1,  2, 0,  3,  0,
                                                  0, 0, 0, 7, 8, 10, 9, 11, 12, 13};

void Write(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  frame_state.startup.machine->WriteStdout(std::span(bytes, text.size()));
}

// Writes frame output; a failure is remembered for the end and ends nothing
// now, since the frame is already on its way out.
void WriteQuietly(std::string_view text) {
  if (frame_state.output_failure) return;
  try {
    Write(text);
  } catch (const platform::HostStop& stop) {
    frame_state.output_failure = stop;
  }
}

// Four upper-case hexadecimal digits of `value` at `out`.
void PutHexWord(std::uint16_t value, char* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 3; i >= 0; --i) {
    out[i] = kHex[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
}

// Built in place, without the heap: the report of an "Out of memory" must
// not need memory.
void WriteReport(ErrorNumber error) {
  std::array<char, 128> report{};
  std::size_t length = 0;
  const auto append = [&](std::string_view piece) {
    const std::size_t room = std::min(piece.size(), report.size() - length);
    std::copy_n(piece.begin(), room, report.begin() + static_cast<std::ptrdiff_t>(length));
    length += room;
  };
  append(kLineEnd);
  append(MessageOf(error));
  if (frame_state.module_started && frame_state.call_site) {
    std::array<char, 9> address{};  // ssss:oooo
    PutHexWord(kCodeSegment, address.data());
    address[4] = ':';
    PutHexWord(*frame_state.call_site, address.data() + 5);
    append(" in ");
    append("module ");
    append(kModuleName);
    append(" at address ");
    append(std::string_view(address.data(), address.size()));
  }
  append(kLineEnd);
  WriteQuietly(std::string_view(report.data(), length));
}

// Start-up step 3: a value of NO87 other than blanks is shown.
void ShowNo87(platform::Machine& machine) {
  const std::optional<std::string> value = machine.Environment("NO87");
  if (!value) return;
  const std::size_t start = value->find_first_not_of(' ');
  if (start == std::string::npos) return;
  Write(std::string_view(*value).substr(start));
  Write(kLineEnd);
}

// Start-up step 7: the display as found, adopted without touching it.
void RecordDisplay(StartupState& state) {
  const platform::Vga& vga = state.machine->vga();
  state.hardware_mode = vga.mode();
  const bool known = state.hardware_mode < std::size(kScreenModeOfHardware);
  state.start_mode = known ? kScreenModeOfHardware[state.hardware_mode] : 0;
  state.colour_flag = state.start_mode <= 1 && (state.hardware_mode & 1) != 0;
  state.columns = vga.columns();
  state.rows = vga.rows() != 0 ? vga.rows() : 25;
  state.page = vga.active_page();
  state.cursor_shape = vga.cursor_shape();
  // Text modes come in 40 or 80 columns and 25, 43 or 50 rows; the graphics
  // modes in the geometry the adapter gives them. Anything else is switched on
  // properly by the first console operation.
  const bool text = state.start_mode == 0;
  const bool text_geometry = (state.columns == 40 || state.columns == 80) &&
                             (state.rows == 25 || state.rows == 43 || state.rows == 50);
  state.owes_mode_switch = !known || (text && !text_geometry);
  state.owes_scroll = vga.cursor(state.page).row == state.rows - 1;
}

Outcome RunModule(Module module) {
  try {
    frame_state.module_started = true;
    module();
    return {};
  } catch (const Termination& termination) {
    return {termination.kind, termination.error, std::nullopt};
  } catch (const platform::HostStop& stop) {
    return {Outcome::Kind::kHostStop, 0, stop};
  } catch (const std::bad_alloc&) {
    WriteReport(kOutOfMemory);
    return {Outcome::Kind::kRunError, kOutOfMemory, std::nullopt};
  }
}

// Shut-down step 1: only after a run error with the console on both sides.
void Prompt(platform::Machine& machine) {
  WriteQuietly(kLineEnd);
  WriteQuietly(kPrompt);
  volatile int turn = 0;
  while (turn < kPauseTurns) {
    const int next = turn + 1;
    turn = next;
  }
  try {
    machine.FlushKeys();
    machine.ReadKey();
  } catch (const platform::HostStop&) {
    // No keyboard left to wait for: go on with the end.
  } catch (const std::bad_alloc&) {
    // The host could not gather the key: the end must not need it either.
  }
  WriteQuietly(kLineEnd);
}

// Shut-down step 2: the display back in its start mode, pages and cursor shape.
void RestoreDisplay(const StartupState& state) {
  platform::Machine& machine = *state.machine;
  if (machine.vga().mode() != state.hardware_mode) machine.SetVideoMode(state.hardware_mode);
  machine.vga().SetActivePage(state.page);
  if (!machine.vga().is_graphics()) machine.vga().SetCursorShape(state.cursor_shape);
}

// Runs one step of the shut-down; a host failure in it ends the run, if
// nothing else did, and the shut-down goes on. So does running out of memory,
// which makes a run that had not failed otherwise end as out of memory.
template <typename Step>
void ShutDownStep(Outcome& outcome, const Step& step) {
  try {
    step();
  } catch (const platform::HostStop& stop) {
    if (!outcome.stop) outcome.stop = stop;
  } catch (const std::bad_alloc&) {
    if (outcome.kind == Outcome::Kind::kNormal)
      outcome = {Outcome::Kind::kRunError, kOutOfMemory, std::nullopt};
  }
}

int ExitStatus(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::kNormal:
      return 0;
    case Outcome::Kind::kRunError:
      // A status is one byte: a number beyond it must still not read as success.
      return outcome.error >= 1 && outcome.error <= 255 ? outcome.error : 1;
    case Outcome::Kind::kHostStop:
      return outcome.stop->reason() == platform::HostStop::Reason::kWindowClosed ? 0 : 1;
  }
  return 1;
}

}  // namespace

const StartupState& Startup() { return frame_state.startup; }

platform::Machine& Machine() { return *frame_state.startup.machine; }

void MarkConsoleUsed() { frame_state.startup.console_used = true; }

void SetCallSite(std::uint16_t offset) { frame_state.call_site = offset; }

void EndProgram() { throw Termination{Outcome::Kind::kNormal, 0}; }

void RaiseFatal(ErrorNumber error) {
  WriteReport(error);
  throw Termination{Outcome::Kind::kRunError, error};
}

int Run(platform::Machine& machine, Module module) {
  const std::uint64_t run = frame_state.startup.run + 1;
  frame_state.startup = StartupState{};
  frame_state.startup.machine = &machine;
  frame_state.startup.run = run;
  frame_state.module_started = false;
  frame_state.call_site.reset();
  frame_state.output_failure.reset();
  StartupState& state = frame_state.startup;

  Outcome outcome;
  // The arithmetic settings: rounding to nearest. The faults that end the run
  // are found by the system's arithmetic itself (numeric/arithmetic.h), which
  // raises their run errors, so no processor trap or handler is involved.
  const int found_rounding = std::fegetround();
  bool ctrl_c_switched = false;
  try {
    ShowNo87(machine);
    std::fesetround(FE_TONEAREST);
    const bool model_has_enhanced_services =
        platform::Machine::kModelByte == 0xFE || platform::Machine::kModelByte <= 0xFC;
    state.enhanced_keyboard =
        model_has_enhanced_services && (platform::Machine::kKeyboardFlags & 0x10) != 0;
    RecordDisplay(state);
    state.stdin_is_console = machine.IsConsole(0);
    state.stdout_is_console = machine.IsConsole(1);
    state.ctrl_c_checking = machine.CtrlCChecking();
    machine.SwitchCtrlCCheckingOff();
    ctrl_c_switched = true;
    outcome = RunModule(module);
  } catch (const platform::HostStop& stop) {
    outcome = {Outcome::Kind::kHostStop, 0, stop};
  }

  if (outcome.kind == Outcome::Kind::kRunError && state.stdin_is_console &&
      state.stdout_is_console) {
    ShutDownStep(outcome, [&machine] { Prompt(machine); });
  }
  if (state.console_used) ShutDownStep(outcome, [] { RestoreDisplay(frame_state.startup); });
  if (ctrl_c_switched) machine.RestoreCtrlCChecking();
  std::fesetround(found_rounding);

  int status = ExitStatus(outcome);
  const std::optional<platform::HostStop>& failure =
      outcome.stop ? outcome.stop : frame_state.output_failure;
  if (failure && failure->reason() != platform::HostStop::Reason::kWindowClosed) {
    machine.WriteDiagnostic(failure->what());
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace velmox::frame
