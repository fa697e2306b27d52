#include "platform/window/keys.h"

#include <SDL.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/pc/key_codes.h"

namespace velmox::platform {

namespace {

using pc_keys::Key;

// The PC key at an SDL scan code (a USB key position); none for the shift
// and lock keys and for keys the PC does not have.
std::optional<Key> KeyAt(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
    return pc_keys::Letter(code - SDL_SCANCODE_A);
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
    return pc_keys::Digit(code - SDL_SCANCODE_1 + 1);
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
    return pc_keys::FunctionKey(code - SDL_SCANCODE_F1 + 1);
  }
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
    return pc_keys::KeypadDigit(code - SDL_SCANCODE_KP_1 + 1);
  }
  switch (code) {
    case SDL_SCANCODE_0:
      return Key::kDigit0;
    case SDL_SCANCODE_MINUS:
      return Key::kMinus;
    case SDL_SCANCODE_EQUALS:
      return Key::kEqual;
    case SDL_SCANCODE_LEFTBRACKET:
      return Key::kBracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET:
      return Key::kBracketRight;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
      return Key::kBackslash;
    case SDL_SCANCODE_SEMICOLON:
      return Key::kSemicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return Key::kQuote;
    case SDL_SCANCODE_GRAVE:
      return Key::kBackquote;
    case SDL_SCANCODE_COMMA:
      return Key::kComma;
    case SDL_SCANCODE_PERIOD:
      return Key::kPeriod;
    case SDL_SCANCODE_SLASH:
      return Key::kSlash;
    case SDL_SCANCODE_SPACE:
      return Key::kSpace;
    case SDL_SCANCODE_NONUSBACKSLASH:
      return Key::kIntlBackslash;
    case SDL_SCANCODE_ESCAPE:
      return Key::kEscape;
    case SDL_SCANCODE_BACKSPACE:
      return Key::kBackspace;
    case SDL_SCANCODE_TAB:
      return Key::kTab;
    case SDL_SCANCODE_RETURN:
      return Key::kEnter;
    case SDL_SCANCODE_PRINTSCREEN:
      return Key::kPrintScreen;
    case SDL_SCANCODE_PAUSE:
      return Key::kPause;
    case SDL_SCANCODE_INSERT:
      return Key::kInsert;
    case SDL_SCANCODE_DELETE:
      return Key::kDelete;
    case SDL_SCANCODE_HOME:
      return Key::kHome;
    case SDL_SCANCODE_END:
      return Key::kEnd;
    case SDL_SCANCODE_PAGEUP:
      return Key::kPageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return Key::kPageDown;
    case SDL_SCANCODE_UP:
      return Key::kUp;
    case SDL_SCANCODE_DOWN:
      return Key::kDown;
    case SDL_SCANCODE_LEFT:
      return Key::kLeft;
    case SDL_SCANCODE_RIGHT:
      return Key::kRight;
    case SDL_SCANCODE_KP_0:
      return Key::kPad0;
    case SDL_SCANCODE_KP_PERIOD:
      return Key::kPadDecimal;
    case SDL_SCANCODE_KP_DIVIDE:
      return Key::kPadDivide;
    case SDL_SCANCODE_KP_MULTIPLY:
      return Key::kPadMultiply;
    case SDL_SCANCODE_KP_MINUS:
      return Key::kPadSubtract;
    case SDL_SCANCODE_KP_PLUS:
      return Key::kPadAdd;
    case SDL_SCANCODE_KP_ENTER:
      return Key::kPadEnter;
    default:
      return std::nullopt;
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

pc_keys::Modifiers ModifiersOf(const SDL_Keysym& key) {
  return {.shift = (key.mod & KMOD_SHIFT) != 0,
          .alt = (key.mod & KMOD_ALT) != 0,
          .ctrl = (key.mod & KMOD_CTRL) != 0,
          .num_lock = (key.mod & KMOD_NUM) != 0};
}

// The typing keys, whose character (without Ctrl and Alt) the text event
// brings in the person's own layout, and unknown keys, which may type in it.
bool IsTypingKey(std::optional<Key> key) { return !key || pc_keys::IsTypingKey(*key); }

// Whether the key's text event is to come: keys that type a character, dead
// keys and unknown ones.
bool GivesText(SDL_Keycode sym) {
  return (sym & SDLK_SCANCODE_MASK) == 0 && (sym == SDLK_UNKNOWN || sym >= ' ') &&
         sym != SDLK_DELETE;
}

std::vector<KeyEntry> EntryOf(std::optional<KeyEntry> entry) {
  if (!entry) return {};
  return {*entry};
}

}  // namespace

std::vector<KeyEntry> WindowKeys::Translate(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      return KeyDown(event);
    case SDL_KEYUP:
      return KeyUp(event);
    case SDL_TEXTINPUT:
      return Text(event);
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keyboard_.Reset();
      return {};
    default:
      return {};
  }
}

std::vector<KeyEntry> WindowKeys::KeyDown(const SDL_Event& event) {
  const SDL_Keysym& keysym = event.key.keysym;
  if (IsModifierKey(keysym.scancode)) return {};
  const pc_keys::Modifiers modifiers = ModifiersOf(keysym);
  const std::optional<Key> key = KeyAt(keysym.scancode);

  // From here on the key is delivered from this event or not at all, unless
  // it is a typing key without Ctrl and Alt.
  drop_text_ = true;
  if (!modifiers.ctrl && !modifiers.alt && IsTypingKey(key)) {
    keyboard_.Reset();  // a code typed with Alt ends unentered
    if (GivesText(keysym.sym)) {
      drop_text_ = false;
      text_key_ = key;
    }
    return {};
  }
  // With Ctrl or Alt a typing key follows its label in the person's layout,
  // where that is one of the US keys; else its place.
  const std::optional<Key> pressed = pc_keys::KeyMeant(
      key, keysym.sym > 0 ? std::optional(static_cast<char32_t>(keysym.sym)) : std::nullopt);
  if (!pressed) {
    keyboard_.Reset();
    return {};
  }
  return EntryOf(keyboard_.Press(*pressed, modifiers, event.key.repeat != 0));
}

std::vector<KeyEntry> WindowKeys::KeyUp(const SDL_Event& event) {
  const SDL_Scancode key = event.key.keysym.scancode;
  if (key == SDL_SCANCODE_LALT || key == SDL_SCANCODE_RALT) return EntryOf(keyboard_.ReleaseAlt());
  if (!IsModifierKey(key)) {
    // Text that arrives with no key, from an input method, is taken as it comes.
    drop_text_ = false;
    text_key_.reset();
  }
  return {};
}

std::vector<KeyEntry> WindowKeys::Text(const SDL_Event& event) {
  if (drop_text_) return {};
  std::vector<KeyEntry> entries;
  const std::string_view text(event.text.text, strnlen(event.text.text, sizeof event.text.text));
  for (const std::uint8_t code : Cp437FromUtf8(text)) {
    entries.push_back(pc_keys::Typed(code, text_key_));
    text_key_.reset();
  }
  return entries;
}

}  // namespace velmox::platform
