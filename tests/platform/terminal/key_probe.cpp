// The terminal display and keyboard alone, for typing the key table into a
// real terminal: `key_probe --rows` prints the rows of the key conformance
// table, one a line: the xdotool key to press, whether Num Lock is on for it,
// the protocols that report it (the table's Seen bits) and the PC's entry
// ("cc:ss" in hex, or "-" for none). `key_probe ENTRIES STOP` takes the
// controlling terminal over as velmox does (asking it for its key reports),
// reads keys from standard input and writes each entry to ENTRIES, a line
// each, until the file STOP exists; then gives the terminal back.

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/pc/key_conformance.h"
#include "platform/terminal/display.h"
#include "platform/terminal/input.h"

namespace {

using velmox::key_conformance::Row;

// xdotool's name of a row's key (an X keysym).
std::string Keysym(const Row& row) {
  namespace kc = velmox::key_conformance;
  const std::string_view key = row.key;
  const bool num_lock = (row.held & kc::kNumLock) != 0;
  if (key.size() == 4 && key.starts_with("Key"))
    return std::string(1, static_cast<char>(key[3] - 'A' + 'a'));
  if (key.size() == 6 && key.starts_with("Digit")) return std::string(1, key[5]);
  struct Name {
    std::string_view code;
    std::string_view keysym;
    std::string_view without_num_lock;
  };
  static constexpr std::array<Name, 45> kNames = {{
      {"Minus", "minus", ""},
      {"Equal", "equal", ""},
      {"BracketLeft", "bracketleft", ""},
      {"BracketRight", "bracketright", ""},
      {"Backslash", "backslash", ""},
      {"Semicolon", "semicolon", ""},
      {"Quote", "apostrophe", ""},
      {"Backquote", "grave", ""},
      {"Comma", "comma", ""},
      {"Period", "period", ""},
      {"Slash", "slash", ""},
      {"Space", "space", ""},
      {"IntlBackslash", "less", ""},
      {"Escape", "Escape", ""},
      {"Backspace", "BackSpace", ""},
      {"Tab", "Tab", ""},
      {"Enter", "Return", ""},
      {"PrintScreen", "Print", ""},
      {"Pause", "Pause", ""},
      {"Insert", "Insert", ""},
      {"Delete", "Delete", ""},
      {"Home", "Home", ""},
      {"End", "End", ""},
      {"PageUp", "Prior", ""},
      {"PageDown", "Next", ""},
      {"ArrowUp", "Up", ""},
      {"ArrowDown", "Down", ""},
      {"ArrowLeft", "Left", ""},
      {"ArrowRight", "Right", ""},
      {"Numpad0", "KP_0", "KP_Insert"},
      {"Numpad1", "KP_1", "KP_End"},
      {"Numpad2", "KP_2", "KP_Down"},
      {"Numpad3", "KP_3", "KP_Next"},
      {"Numpad4", "KP_4", "KP_Left"},
      {"Numpad5", "KP_5", "KP_Begin"},
      {"Numpad6", "KP_6", "KP_Right"},
      {"Numpad7", "KP_7", "KP_Home"},
      {"Numpad8", "KP_8", "KP_Up"},
      {"Numpad9", "KP_9", "KP_Prior"},
      {"NumpadDecimal", "KP_Decimal", "KP_Delete"},
      {"NumpadDivide", "KP_Divide", ""},
      {"NumpadMultiply", "KP_Multiply", ""},
      {"NumpadSubtract", "KP_Subtract", ""},
      {"NumpadAdd", "KP_Add", ""},
      {"NumpadEnter", "KP_Enter", ""},
  }};
  for (const Name& name : kNames) {
    if (name.code != key) continue;
    return std::string(num_lock || name.without_num_lock.empty() ? name.keysym
                                                                 : name.without_num_lock);
  }
  if (key.starts_with("F")) return std::string(key);
  return "";
}

// "cc:ss" in hex.
std::string Hex(const velmox::platform::KeyEntry& entry) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%02x:%02x", entry.character, entry.scan);
  return text.data();
}

void PrintRows() {
  namespace kc = velmox::key_conformance;
  for (const Row& row : kc::kRows) {
    std::string press;
    if ((row.held & kc::kCtrl) != 0) press += "ctrl+";
    if ((row.held & kc::kAlt) != 0) press += "alt+";
    if ((row.held & kc::kShift) != 0) press += "shift+";
    press += Keysym(row);
    const std::string entry = row.entry ? Hex(*row.entry) : "-";
    std::printf("%s %d %u %s %s\n", press.c_str(), (row.held & kc::kNumLock) != 0 ? 1 : 0, row.seen,
                entry.c_str(), kc::Describe(row).c_str());
  }
}

int Probe(const char* entries_path, const char* stop_path) {
  using velmox::platform::Keyboard;
  using velmox::platform::TerminalDisplay;
  using velmox::platform::TerminalInput;
  TerminalDisplay display;
  TerminalInput input(0);
  display.SetInput(&input);
  display.Open();
  std::ofstream entries(entries_path);
  Keyboard keyboard;
  for (;;) {
    if (std::ifstream(stop_path).good()) break;
    pollfd request{.fd = 0, .events = POLLIN, .revents = 0};
    poll(&request, 1, 20);
    input.Pump(keyboard, std::chrono::steady_clock::now());
    while (const auto entry = keyboard.Take()) {
      entries << Hex(*entry) << std::endl;
    }
  }
  display.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--rows") {
    PrintRows();
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: key_probe --rows | key_probe ENTRIES STOP\n");
    return 2;
  }
  return Probe(argv[1], argv[2]);
}
