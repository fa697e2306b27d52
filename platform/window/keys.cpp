#include "platform/window/keys.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/pc/cp437.h"
#include "platform/pc/key_codes.h"

namespace velmox::platform {

namespace {

// What a key gives in one shift state: a key entry, or nothing at all.
struct Code {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  bool present = false;
};

constexpr Code K(int character, int scan) {
  return Code{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan), true};
}
constexpr Code kNone{};

// A key that never gives text, in the four states the BIOS tells apart. Alt
// wins over Ctrl and Ctrl over Shift, as in the BIOS.
struct FixedKey {
  SDL_Scancode key;
  Code plain;
  Code shift;
  Code ctrl;
  Code alt;
};

// Keys of their own that the extended-key table does not cover.
constexpr std::array kFixedKeys = {
    FixedKey{SDL_SCANCODE_RETURN, K(0x0D, 0x1C), K(0x0D, 0x1C), K(0x0A, 0x1C), K(0, 0x1C)},
    FixedKey{SDL_SCANCODE_ESCAPE, K(0x1B, 0x01), K(0x1B, 0x01), K(0x1B, 0x01), K(0, 0x01)},
    FixedKey{SDL_SCANCODE_BACKSPACE, K(0x08, 0x0E), K(0x08, 0x0E), K(0x7F, 0x0E), K(0, 0x0E)},
    // Ctrl+PrtSc is a key; PrtSc prints the screen and Alt+PrtSc is SysRq.
    FixedKey{SDL_SCANCODE_PRINTSCREEN, kNone, kNone, K(0, 0x72), kNone},
    // Ctrl+Break empties into the queue as 0000h; Pause alone holds the PC.
    FixedKey{SDL_SCANCODE_PAUSE, kNone, kNone, K(0, 0x00), kNone},
};

// Tab, the function keys and the grey cursor and editing block, whose entries
// (character E0h for the grey keys, except with Alt) the PC key table gives.
constexpr std::array<std::pair<SDL_Scancode, pc_keys::Key>, 23> kExtendedKeys = {{
    {SDL_SCANCODE_TAB, pc_keys::Key::kTab},
    {SDL_SCANCODE_F1, pc_keys::Key::kF1},
    {SDL_SCANCODE_F2, pc_keys::Key::kF2},
    {SDL_SCANCODE_F3, pc_keys::Key::kF3},
    {SDL_SCANCODE_F4, pc_keys::Key::kF4},
    {SDL_SCANCODE_F5, pc_keys::Key::kF5},
    {SDL_SCANCODE_F6, pc_keys::Key::kF6},
    {SDL_SCANCODE_F7, pc_keys::Key::kF7},
    {SDL_SCANCODE_F8, pc_keys::Key::kF8},
    {SDL_SCANCODE_F9, pc_keys::Key::kF9},
    {SDL_SCANCODE_F10, pc_keys::Key::kF10},
    {SDL_SCANCODE_F11, pc_keys::Key::kF11},
    {SDL_SCANCODE_F12, pc_keys::Key::kF12},
    {SDL_SCANCODE_INSERT, pc_keys::Key::kInsert},
    {SDL_SCANCODE_HOME, pc_keys::Key::kHome},
    {SDL_SCANCODE_PAGEUP, pc_keys::Key::kPageUp},
    {SDL_SCANCODE_DELETE, pc_keys::Key::kDelete},
    {SDL_SCANCODE_END, pc_keys::Key::kEnd},
    {SDL_SCANCODE_PAGEDOWN, pc_keys::Key::kPageDown},
    {SDL_SCANCODE_RIGHT, pc_keys::Key::kRight},
    {SDL_SCANCODE_LEFT, pc_keys::Key::kLeft},
    {SDL_SCANCODE_DOWN, pc_keys::Key::kDown},
    {SDL_SCANCODE_UP, pc_keys::Key::kUp},
}};

// A keypad key: its cursor or editing function (NumLock off, or Shift with
// NumLock on), its character (NumLock on, or Shift with it off), with Ctrl and
// with Alt. Alt with a keypad digit enters a code by its decimal value.
struct KeypadKey {
  SDL_Scancode key;
  int digit;  // -1 for keys that are not digits
  Code function;
  Code character;
  Code ctrl;
  Code alt;
};

constexpr std::array kKeypadKeys = {
    KeypadKey{SDL_SCANCODE_KP_7, 7, K(0, 0x47), K('7', 0x47), K(0, 0x77), kNone},
    KeypadKey{SDL_SCANCODE_KP_8, 8, K(0, 0x48), K('8', 0x48), K(0, 0x8D), kNone},
    KeypadKey{SDL_SCANCODE_KP_9, 9, K(0, 0x49), K('9', 0x49), K(0, 0x84), kNone},
    KeypadKey{SDL_SCANCODE_KP_4, 4, K(0, 0x4B), K('4', 0x4B), K(0, 0x73), kNone},
    KeypadKey{SDL_SCANCODE_KP_5, 5, K(0, 0x4C), K('5', 0x4C), K(0, 0x8F), kNone},
    KeypadKey{SDL_SCANCODE_KP_6, 6, K(0, 0x4D), K('6', 0x4D), K(0, 0x74), kNone},
    KeypadKey{SDL_SCANCODE_KP_1, 1, K(0, 0x4F), K('1', 0x4F), K(0, 0x75), kNone},
    KeypadKey{SDL_SCANCODE_KP_2, 2, K(0, 0x50), K('2', 0x50), K(0, 0x91), kNone},
    KeypadKey{SDL_SCANCODE_KP_3, 3, K(0, 0x51), K('3', 0x51), K(0, 0x76), kNone},
    KeypadKey{SDL_SCANCODE_KP_0, 0, K(0, 0x52), K('0', 0x52), K(0, 0x92), kNone},
    KeypadKey{SDL_SCANCODE_KP_PERIOD, -1, K(0, 0x53), K('.', 0x53), K(0, 0x93), kNone},
    KeypadKey{SDL_SCANCODE_KP_DIVIDE, -1, K('/', 0xE0), K('/', 0xE0), K(0, 0x95), K(0, 0xA4)},
    KeypadKey{SDL_SCANCODE_KP_MULTIPLY, -1, K('*', 0x37), K('*', 0x37), K(0, 0x96), K(0, 0x37)},
    KeypadKey{SDL_SCANCODE_KP_MINUS, -1, K('-', 0x4A), K('-', 0x4A), K(0, 0x8E), K(0, 0x4A)},
    KeypadKey{SDL_SCANCODE_KP_PLUS, -1, K('+', 0x4E), K('+', 0x4E), K(0, 0x90), K(0, 0x4E)},
    KeypadKey{SDL_SCANCODE_KP_ENTER, -1, K(0x0D, 0xE0), K(0x0D, 0xE0), K(0x0A, 0xE0), kNone},
};

// The scan codes of the typing keys from A to /, in SDL's order: A..Z, 1..9,
// 0, Enter, Esc, Backspace, Tab, Space, - = [ ] \ (two keys) ; ' ` , . /
constexpr int kFirstTypingKey = SDL_SCANCODE_A;
constexpr std::array<std::uint8_t, 53> kTypingScans = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
    0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x02, 0x03,
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C,
    0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35,
};

bool IsTypingKey(int key) {
  return key >= kFirstTypingKey && key < kFirstTypingKey + static_cast<int>(kTypingScans.size());
}

std::uint8_t TypingScan(int key) {
  if (key == SDL_SCANCODE_NONUSBACKSLASH) return 0x56;
  return IsTypingKey(key) ? kTypingScans[key - kFirstTypingKey] : 0;
}

// The US key that carries the character `sym` unshifted, so that Ctrl and Alt
// combinations follow the key's label in the person's layout.
std::optional<int> UsKeyOf(SDL_Keycode sym) {
  if (sym >= 'a' && sym <= 'z') return SDL_SCANCODE_A + (sym - 'a');
  if (sym >= '1' && sym <= '9') return SDL_SCANCODE_1 + (sym - '1');
  constexpr std::string_view kPunctuation = "0 -=[]\\;'`,./";
  constexpr std::array<int, kPunctuation.size()> kKeys = {
      SDL_SCANCODE_0,         SDL_SCANCODE_SPACE,       SDL_SCANCODE_MINUS,
      SDL_SCANCODE_EQUALS,    SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET,
      SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_SEMICOLON,   SDL_SCANCODE_APOSTROPHE,
      SDL_SCANCODE_GRAVE,     SDL_SCANCODE_COMMA,       SDL_SCANCODE_PERIOD,
      SDL_SCANCODE_SLASH};
  if (sym > 0 && sym < 0x80) {
    const auto at = kPunctuation.find(static_cast<char>(sym));
    if (at != std::string_view::npos) return kKeys[at];
  }
  return std::nullopt;
}

Code CtrlOfTypingKey(int key) {
  const std::uint8_t scan = TypingScan(key);
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) return K(key - SDL_SCANCODE_A + 1, scan);
  switch (key) {
    case SDL_SCANCODE_2:
      return K(0, 0x03);
    case SDL_SCANCODE_6:
      return K(0x1E, scan);
    case SDL_SCANCODE_MINUS:
      return K(0x1F, scan);
    case SDL_SCANCODE_LEFTBRACKET:
      return K(0x1B, scan);
    case SDL_SCANCODE_RIGHTBRACKET:
      return K(0x1D, scan);
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
      return K(0x1C, scan);
    case SDL_SCANCODE_SPACE:
      return K(0x20, scan);
    default:
      return kNone;
  }
}

Code AltOfTypingKey(int key) {
  const std::uint8_t scan = TypingScan(key);
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) return K(0, 0x78 + key - SDL_SCANCODE_1);
  switch (key) {
    case SDL_SCANCODE_MINUS:
      return K(0, 0x82);
    case SDL_SCANCODE_EQUALS:
      return K(0, 0x83);
    case SDL_SCANCODE_SPACE:
      return K(0x20, scan);
    default:
      return scan != 0 ? K(0, scan) : kNone;
  }
}

bool IsModifierKey(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// Keys whose character the text event brings: those with a character of
// their own, and unknown keys, which may give text in the person's layout.
bool GivesText(SDL_Keycode sym) {
  return (sym & SDLK_SCANCODE_MASK) == 0 && (sym == SDLK_UNKNOWN || sym >= ' ') &&
         sym != SDLK_DELETE;
}

std::vector<KeyEntry> EntryOf(Code code) {
  if (!code.present) return {};
  return {KeyEntry{code.character, code.scan}};
}

// Decodes UTF-8, skipping malformed bytes.
std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> characters;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
    }
    bool valid = length > 0 && at + length <= text.size();
    for (int i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      value = (value << 6) | (next & 0x3F);
    }
    if (!valid) {
      ++at;
      continue;
    }
    characters.push_back(value);
    at += length;
  }
  return characters;
}

}  // namespace

bool IsFullScreenToggle(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN) return false;
  const SDL_Keysym& key = event.key.keysym;
  const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
  return enter && (key.mod & KMOD_ALT) != 0;
}

std::vector<KeyEntry> WindowKeys::Translate(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      return KeyDown(event);
    case SDL_KEYUP:
      return KeyUp(event);
    case SDL_TEXTINPUT:
      return Text(event);
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        composing_ = false;
        composed_ = 0;
      }
      return {};
    default:
      return {};
  }
}

std::vector<KeyEntry> WindowKeys::KeyDown(const SDL_Event& event) {
  const SDL_Keysym& key = event.key.keysym;
  if (IsModifierKey(key.scancode)) return {};
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  const bool num_lock = (key.mod & KMOD_NUM) != 0;

  // From here on the key is delivered from this event or not at all, unless
  // it is a typing key without Ctrl and Alt.
  drop_text_ = true;
  if (IsFullScreenToggle(event)) return {};

  const auto* pad = std::find_if(kKeypadKeys.begin(), kKeypadKeys.end(),
                                 [&](const KeypadKey& k) { return k.key == key.scancode; });
  if (pad != kKeypadKeys.end()) {
    if (alt && !ctrl && pad->digit >= 0) {
      composed_ = static_cast<std::uint8_t>(composed_ * 10 + pad->digit);
      composing_ = true;
      return {};
    }
    composing_ = false;
    composed_ = 0;
    if (alt) return EntryOf(pad->alt);
    if (ctrl) return EntryOf(pad->ctrl);
    return EntryOf(num_lock != shift ? pad->character : pad->function);
  }
  composing_ = false;
  composed_ = 0;

  const auto* extended = std::find_if(kExtendedKeys.begin(), kExtendedKeys.end(),
                                      [&](const auto& pair) { return pair.first == key.scancode; });
  if (extended != kExtendedKeys.end()) {
    return {pc_keys::EntryOf(extended->second, {.shift = shift, .alt = alt, .ctrl = ctrl})};
  }

  const auto* fixed = std::find_if(kFixedKeys.begin(), kFixedKeys.end(),
                                   [&](const FixedKey& k) { return k.key == key.scancode; });
  if (fixed != kFixedKeys.end()) {
    if (alt) return EntryOf(fixed->alt);
    if (ctrl) return EntryOf(fixed->ctrl);
    return EntryOf(shift ? fixed->shift : fixed->plain);
  }

  if (alt || ctrl) {
    std::optional<int> us_key = UsKeyOf(key.sym);
    if (!us_key && (IsTypingKey(key.scancode) || key.scancode == SDL_SCANCODE_NONUSBACKSLASH)) {
      us_key = key.scancode;
    }
    if (!us_key) return {};
    return EntryOf(alt ? AltOfTypingKey(*us_key) : CtrlOfTypingKey(*us_key));
  }

  if (GivesText(key.sym)) {
    drop_text_ = false;
    text_scan_ = TypingScan(key.scancode);
  }
  return {};
}

std::vector<KeyEntry> WindowKeys::KeyUp(const SDL_Event& event) {
  const SDL_Scancode key = event.key.keysym.scancode;
  if (key == SDL_SCANCODE_LALT || key == SDL_SCANCODE_RALT) {
    const bool composed = composing_;
    const std::uint8_t code = composed_;
    composing_ = false;
    composed_ = 0;
    if (composed) return {KeyEntry{code, 0}};
    return {};
  }
  if (!IsModifierKey(key)) {
    // Text that arrives with no key, from an input method, is taken as it comes.
    drop_text_ = false;
    text_scan_ = 0;
  }
  return {};
}

std::vector<KeyEntry> WindowKeys::Text(const SDL_Event& event) {
  if (drop_text_) return {};
  std::vector<KeyEntry> entries;
  const std::string_view text(event.text.text, strnlen(event.text.text, sizeof event.text.text));
  for (const char32_t character : DecodeUtf8(text)) {
    if (const auto code = Cp437FromUnicode(character)) {
      entries.push_back(KeyEntry{*code, text_scan_});
      text_scan_ = 0;
    }
  }
  return entries;
}

}  // namespace velmox::platform
