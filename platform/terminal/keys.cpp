#include "platform/terminal/keys.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/pc/key_codes.h"
#include "platform/terminal/key_reports.h"

namespace velmox::platform {

namespace {

using pc_keys::EntryOf;
using pc_keys::FunctionKey;
using pc_keys::Key;
using pc_keys::Modifiers;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
// The largest number kept from a parameter; larger ones stay out of range.
constexpr int kLargestParameter = 9999;

// The largest xterm modifier parameter (1 plus Shift 1, Alt 2, Ctrl 4, Meta 8).
constexpr int kLargestXtermModifier = 16;

void Push(std::vector<KeyEntry>& keys, std::optional<KeyEntry> entry) {
  if (entry) keys.push_back(*entry);
}

KeyEntry EscKey() { return *EntryOf(Key::kEscape, {}); }

// A byte below 80h other than ESC. Printable ASCII is the US key that types
// it. A control byte is Ctrl with the key of the character 40h above it
// (Ctrl+A for 01h, Ctrl+2 for NUL, Ctrl+6 for 1Eh), but for the keys that
// send their own: Backspace (BS or DEL), Tab and Enter (CR or LF).
std::optional<KeyEntry> ByteKey(std::uint8_t byte) {
  switch (byte) {
    case 0x08:
    case 0x7F:
      return EntryOf(Key::kBackspace, {});
    case 0x09:
      return EntryOf(Key::kTab, {});
    case 0x0A:
    case 0x0D:
      return EntryOf(Key::kEnter, {});
    default:
      break;
  }
  const bool control = byte < 0x20;
  const auto stroke = pc_keys::StrokeOf(control ? byte | 0x40U : byte);
  if (!stroke) return std::nullopt;
  return EntryOf(stroke->key, {.shift = stroke->shift && !control, .ctrl = control});
}

// ESC and then a letter, a digit, minus or equals: Alt with that key. After
// anything else the ESC is the Esc key of its own.
std::optional<KeyEntry> AltKey(std::uint8_t c) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool top_row = (c >= '0' && c <= '9') || c == '-' || c == '=';
  if (!letter && !top_row) return std::nullopt;
  return EntryOf(pc_keys::StrokeOf(c)->key, {.alt = true});
}

// The key of a letter that ends a cursor or function key sequence (CSI or
// SS3); E is keypad 5 with Num Lock off.
std::optional<Key> LetterKey(std::uint8_t final_byte) {
  constexpr std::string_view kLetters = "ABCDHFPQRSE";
  constexpr std::array<Key, 11> kKeys = {Key::kUp,   Key::kDown, Key::kRight, Key::kLeft,
                                         Key::kHome, Key::kEnd,  Key::kF1,    Key::kF2,
                                         Key::kF3,   Key::kF4,   Key::kPad5};
  const auto at = kLetters.find(static_cast<char>(final_byte));
  if (at == std::string_view::npos) return std::nullopt;
  return kKeys[at];
}

// SS3 j..y and M: the keypad in application mode, read with Num Lock on.
std::optional<Key> KeypadKey(std::uint8_t final_byte) {
  constexpr std::string_view kLetters = "jkmnoM";
  constexpr std::array<Key, 6> kKeys = {Key::kPadMultiply, Key::kPadAdd,    Key::kPadSubtract,
                                        Key::kPadDecimal,  Key::kPadDivide, Key::kPadEnter};
  if (final_byte >= 'p' && final_byte <= 'y') return pc_keys::KeypadDigit(final_byte - 'p');
  const auto at = kLetters.find(static_cast<char>(final_byte));
  if (final_byte == 0 || at == std::string_view::npos) return std::nullopt;
  return kKeys[at];
}

// The rxvt arrows in lower case: Shift after CSI, Ctrl after SS3.
std::optional<Key> LowerArrowKey(std::uint8_t final_byte) {
  if (final_byte < 'a' || final_byte > 'd') return std::nullopt;
  return LetterKey(static_cast<std::uint8_t>(final_byte - 'a' + 'A'));
}

struct NumberedKey {
  int number;
  Key key;
  bool shift = false;
};

// CSI n ~: the VT220 editing and function keys, with the Linux console, rxvt
// and tmux numbers for Home and End, the rxvt Shift+F3..F10, and kitty's
// keypad 5 with Num Lock off.
constexpr std::array<NumberedKey, 29> kNumberedKeys = {{
    {1, Key::kHome},      {2, Key::kInsert},    {3, Key::kDelete},    {4, Key::kEnd},
    {5, Key::kPageUp},    {6, Key::kPageDown},  {7, Key::kHome},      {8, Key::kEnd},
    {11, Key::kF1},       {12, Key::kF2},       {13, Key::kF3},       {14, Key::kF4},
    {15, Key::kF5},       {17, Key::kF6},       {18, Key::kF7},       {19, Key::kF8},
    {20, Key::kF9},       {21, Key::kF10},      {23, Key::kF11},      {24, Key::kF12},
    {25, Key::kF3, true}, {26, Key::kF4, true}, {28, Key::kF5, true}, {29, Key::kF6, true},
    {31, Key::kF7, true}, {32, Key::kF8, true}, {33, Key::kF9, true}, {34, Key::kF10, true},
    {57427, Key::kPad5},
}};

std::optional<NumberedKey> TildeKey(int n) {
  for (const NumberedKey& key : kNumberedKeys) {
    if (key.number == n) return key;
  }
  return std::nullopt;
}

}  // namespace

void TerminalKeyDecoder::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now,
                              std::vector<KeyEntry>& keys) {
  for (const std::uint8_t byte : bytes) {
    Expire(now, keys);
    if (state_ == State::kDiscard) {
      // The burst goes on while its bytes keep coming without a pause, up to
      // a bound of its own; after a pause, or past it, the byte is a key.
      if (now < last_byte_ + kAnswerGap && now < discard_until_) {
        last_byte_ = now;
        continue;
      }
      state_ = State::kGround;
    }
    const bool was_ground = state_ == State::kGround;
    Step(byte, keys);
    if (was_ground && state_ != State::kGround) held_since_ = now;
    last_byte_ = now;
  }
}

void TerminalKeyDecoder::Expire(Clock::time_point now, std::vector<KeyEntry>& keys) {
  const auto due = deadline();
  if (!due || now < *due) return;
  // Held to the bound while its bytes still come: an answer's burst that
  // goes on; what follows without a pause is more of it.
  const bool cut_short = HoldsAnswer() && now < last_byte_ + kAnswerGap;
  Release(keys);
  if (cut_short) {
    state_ = State::kDiscard;
    discard_until_ = now + kAnswerBound;
  }
}

std::optional<TerminalKeyDecoder::Clock::time_point> TerminalKeyDecoder::deadline() const {
  if (state_ == State::kGround || state_ == State::kDiscard) return std::nullopt;
  const auto pause = WaitsAsAnAnswer() ? kAnswerGap : kEscapeTimeout;
  return std::min(last_byte_ + pause, held_since_ + kAnswerBound);
}

bool TerminalKeyDecoder::HoldsAnswer() const {
  if (state_ != State::kCsi && state_ != State::kString) return false;
  return answer_ || (expecting_answers_ && (sequence_length_ > 0 || sequence_broken_));
}

bool TerminalKeyDecoder::WaitsAsAnAnswer() const {
  // While answers are due, ESC, ESC [ and ESC _ alone may be their start.
  const bool may_start_one =
      state_ == State::kEscape || state_ == State::kCsi || state_ == State::kString;
  return HoldsAnswer() || (expecting_answers_ && may_start_one);
}

bool TerminalKeyDecoder::OnlyAnAnswer() const {
  // No key sends CSI ? or CSI >: device attributes, XTSMGRAPHICS and the
  // keyboard mode reports do.
  if (sequence_length_ == 0) return false;
  if (sequence_[0] == '?' || sequence_[0] == '>') return true;
  // A window report (CSI 4 ; h ; w t, CSI 6 ; h ; w t) once it has a third
  // number or a second that no key's modifier is: End and Page Down with
  // modifiers begin the same way.
  std::array<int, 3> p{};
  std::size_t count = 0;
  if (sequence_broken_ || !Parameters(p, count) || count < 2) return false;
  return (p[0] == 4 || p[0] == 6) && (count == 3 || p[1] > kLargestXtermModifier);
}

void TerminalKeyDecoder::Step(std::uint8_t byte, std::vector<KeyEntry>& keys) {
  switch (state_) {
    case State::kGround:
      Ground(byte, keys);
      return;
    case State::kUtf8:
      Utf8(byte, keys);
      return;
    case State::kEscape:
      Escape(byte, keys);
      return;
    case State::kCsi:
    case State::kSs3:
      Sequence(byte, keys);
      return;
    case State::kLinuxFunction:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        Push(keys, EntryOf(FunctionKey(byte - 'A' + 1), Modifiers{.alt = alt_prefix_}));
      } else if (byte == kEsc) {
        Ground(byte, keys);
      }
      alt_prefix_ = false;
      return;
    case State::kString:
      String(byte, keys);
      return;
    case State::kMouse:
      if (--mouse_remaining_ <= 0) state_ = State::kGround;
      return;
    case State::kDiscard:
      return;
  }
}

void TerminalKeyDecoder::Ground(std::uint8_t byte, std::vector<KeyEntry>& keys) {
  alt_prefix_ = false;
  if (byte == kEsc) {
    state_ = State::kEscape;
    return;
  }
  if (byte < 0x80) {
    Push(keys, ByteKey(byte));
    return;
  }
  // The first byte of a UTF-8 character; a byte that begins none is dropped.
  utf8_.Reset();
  if (utf8_.Read(byte) == Utf8Reader::Step::kMore) state_ = State::kUtf8;
}

void TerminalKeyDecoder::Utf8(std::uint8_t byte, std::vector<KeyEntry>& keys) {
  switch (utf8_.Read(byte)) {
    case Utf8Reader::Step::kMore:
      return;
    case Utf8Reader::Step::kCharacter:
      state_ = State::kGround;
      if (const auto code = Cp437FromUnicode(utf8_.character())) {
        keys.push_back(pc_keys::Typed(*code, std::nullopt));
      }
      return;
    default:
      // A broken character is dropped whole; the byte that broke it starts afresh.
      state_ = State::kGround;
      Ground(byte, keys);
      return;
  }
}

void TerminalKeyDecoder::Escape(std::uint8_t byte, std::vector<KeyEntry>& keys) {
  if (byte == kEsc) {
    // ESC ESC may be Alt with a sequence (rxvt) or Esc twice; a third ESC
    // settles the first as Esc.
    if (alt_prefix_) keys.push_back(EscKey());
    alt_prefix_ = true;
    return;
  }
  if (byte == '[') {
    StartSequence(State::kCsi);
    return;
  }
  if (byte == 'O') {
    StartSequence(State::kSs3);
    return;
  }
  if (byte == '_' || byte == 'P') {
    StartSequence(State::kString);
    string_introducer_ = byte;
    string_escape_ = false;
    return;
  }
  if (alt_prefix_) keys.push_back(EscKey());
  state_ = State::kGround;
  alt_prefix_ = false;
  if (const auto alt = AltKey(byte)) {
    keys.push_back(*alt);
  } else {
    keys.push_back(EscKey());
    Ground(byte, keys);
  }
}

void TerminalKeyDecoder::String(std::uint8_t byte, std::vector<KeyEntry>& keys) {
  if (string_escape_) {
    string_escape_ = false;
    // ESC \ ends the string; ESC and anything else starts a new sequence.
    state_ = State::kGround;
    alt_prefix_ = false;
    if (byte != '\\') {
      state_ = State::kEscape;
      Escape(byte, keys);
    }
    return;
  }
  // ESC _ G: a kitty graphics answer, which no key sends.
  if (sequence_length_ == 0 && string_introducer_ == '_' && byte == 'G') answer_ = true;
  if (byte == kEsc) {
    string_escape_ = true;
  } else if (byte == kBel) {
    state_ = State::kGround;
    alt_prefix_ = false;
  }
  ++sequence_length_;
}

void TerminalKeyDecoder::StartSequence(State state) {
  state_ = state;
  sequence_length_ = 0;
  sequence_broken_ = false;
  answer_ = false;
}

void TerminalKeyDecoder::Sequence(std::uint8_t byte, std::vector<KeyEntry>& keys) {
  const bool introducer_only = sequence_length_ == 0 && !sequence_broken_;
  if (byte == kEsc) {
    // A new sequence starts; the unfinished one is dropped.
    Release(keys);
    state_ = State::kEscape;
    return;
  }
  // rxvt ends Shift+key with '$' after the key number alone (CSI n $), where
  // ECMA-48 would read an intermediate byte.
  const bool rxvt_shift_final =
      byte == '$' && state_ == State::kCsi && !introducer_only && !sequence_broken_ &&
      std::all_of(sequence_.begin(),
                  sequence_.begin() + static_cast<std::ptrdiff_t>(sequence_length_),
                  [](std::uint8_t b) { return b >= '0' && b <= '9'; });
  if ((byte >= 0x40 && byte <= 0x7E) || rxvt_shift_final) {
    const State finished = state_;
    state_ = State::kGround;
    if (finished == State::kCsi) {
      FinishCsi(byte, keys);
    } else {
      FinishSs3(byte, keys);
    }
    if (state_ == State::kGround) alt_prefix_ = false;
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    if (sequence_length_ < sequence_.size()) {
      sequence_[sequence_length_++] = byte;
    } else {
      sequence_broken_ = true;
    }
    if (state_ == State::kCsi && !answer_) answer_ = OnlyAnAnswer();
    return;
  }
  if (introducer_only) {
    // ESC [ or ESC O and then a byte no sequence has: the keys typed.
    Release(keys);
    Ground(byte, keys);
    return;
  }
  // A control byte, DEL or a non-ASCII byte inside a sequence: it is read
  // as part of it and the whole is dropped at its end.
  sequence_broken_ = true;
}

bool TerminalKeyDecoder::Parameters(std::array<int, 3>& values, std::size_t& count) const {
  values.fill(0);
  count = 0;
  if (sequence_length_ == 0) return true;
  count = 1;
  for (std::size_t i = 0; i < sequence_length_; ++i) {
    const std::uint8_t byte = sequence_[i];
    if (byte == ';') {
      if (count == values.size()) return false;
      ++count;
    } else if (byte >= '0' && byte <= '9') {
      int& value = values[count - 1];
      value = std::min(value * 10 + (byte - '0'), kLargestParameter + 1);
    } else {
      return false;
    }
  }
  return true;
}

void TerminalKeyDecoder::FinishCsi(std::uint8_t final_byte, std::vector<KeyEntry>& keys) {
  const bool private_marker = sequence_length_ > 0 && (sequence_[0] == '?' || sequence_[0] == '>');
  if (private_marker || (answer_ && final_byte == 't')) {
    // A terminal's answer, dropped whole; the device attributes end a
    // question's answers.
    if (sequence_[0] == '?' && final_byte == 'c') expecting_answers_ = false;
    return;
  }
  if (sequence_broken_) return;
  const auto fields = FieldsOf(std::span(sequence_.data(), sequence_length_));
  if (!fields) return;
  if (IsKeyReport(*fields, final_byte)) {
    DecodeKeyReport(*fields, final_byte, keyboard_, keys);
    return;
  }
  if (fields->colons) {
    // kitty's event type after the modifiers of a key it sends as of old:
    // a release gives nothing.
    constexpr int kRelease = 3;
    if (fields->count != 2 || fields->parts[0] != 1 || fields->parts[1] != 2 ||
        fields->numbers[1][1] == kRelease) {
      return;
    }
  }
  const std::array<int, 3> p = {fields->Main(0), fields->Main(1), fields->Main(2)};
  const std::size_t count = fields->count;
  const bool alt = alt_prefix_;
  if (count == 0 && final_byte == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  if (count == 0 && final_byte == 'M') {
    state_ = State::kMouse;
    mouse_remaining_ = 3;
    return;
  }
  if (final_byte == '~' || final_byte == '^' || final_byte == '$' || final_byte == '@') {
    // rxvt puts the modifiers in the final byte: ^ Ctrl, $ Shift, @ Ctrl+Shift.
    if (count == 0 || count > 2 || (count == 2 && final_byte != '~')) return;
    const auto numbered = TildeKey(p[0]);
    auto modifiers = ReportedModifiers(count == 2 ? p[1] : 1);
    if (!numbered || !modifiers) return;
    modifiers->shift |= numbered->shift || final_byte == '$' || final_byte == '@';
    modifiers->ctrl |= final_byte == '^' || final_byte == '@';
    modifiers->alt |= alt;
    Push(keys, EntryOf(numbered->key, *modifiers));
    return;
  }
  if (count == 0) {
    if (const auto arrow = LowerArrowKey(final_byte)) {
      Push(keys, EntryOf(*arrow, Modifiers{.shift = true, .alt = alt}));
      return;
    }
  }
  // CSI A, CSI 1 ; m A, and the older CSI m A.
  if (count > 2 || (count == 2 && p[0] > 1)) return;
  auto modifiers = ReportedModifiers(count == 2 ? p[1] : p[0]);
  if (!modifiers) return;
  modifiers->alt |= alt;
  if (final_byte == 'Z') {
    modifiers->shift = true;
    Push(keys, EntryOf(Key::kTab, *modifiers));
  } else if (final_byte == 'G') {
    // The Linux console's keypad 5.
    Push(keys, EntryOf(Key::kPad5, *modifiers));
  } else if (const auto key = LetterKey(final_byte)) {
    Push(keys, EntryOf(*key, *modifiers));
  }
}

void TerminalKeyDecoder::FinishSs3(std::uint8_t final_byte, std::vector<KeyEntry>& keys) {
  std::array<int, 3> p{};
  std::size_t count = 0;
  if (sequence_broken_ || !Parameters(p, count)) return;
  if (count > 2 || (count == 2 && p[0] > 1)) return;
  auto modifiers = ReportedModifiers(count == 2 ? p[1] : p[0]);
  if (!modifiers) return;
  modifiers->alt |= alt_prefix_;
  if (const auto key = LetterKey(final_byte)) {
    Push(keys, EntryOf(*key, *modifiers));
  } else if (const auto arrow = LowerArrowKey(final_byte)) {
    modifiers->ctrl = true;
    Push(keys, EntryOf(*arrow, *modifiers));
  } else if (const auto keypad = KeypadKey(final_byte)) {
    modifiers->num_lock = true;
    Push(keys, EntryOf(*keypad, *modifiers));
  }
}

void TerminalKeyDecoder::Release(std::vector<KeyEntry>& keys) {
  const bool introducer_only = sequence_length_ == 0 && !sequence_broken_;
  switch (state_) {
    case State::kEscape:
      if (alt_prefix_) keys.push_back(EscKey());
      keys.push_back(EscKey());
      break;
    case State::kCsi:
      if (!introducer_only) break;
      if (alt_prefix_) keys.push_back(EscKey());
      keys.push_back(EscKey());
      Push(keys, ByteKey('['));
      break;
    case State::kSs3:
      if (!introducer_only) break;
      if (alt_prefix_) keys.push_back(EscKey());
      keys.push_back(*AltKey('O'));  // Alt+Shift+O
      break;
    case State::kString:
      // Nothing came after ESC _ or ESC P: it was Alt with that key.
      if (!introducer_only) break;
      if (alt_prefix_) keys.push_back(EscKey());
      if (const auto alt = AltKey(string_introducer_)) {
        keys.push_back(*alt);
      } else {
        keys.push_back(EscKey());
        Push(keys, ByteKey(string_introducer_));
      }
      break;
    default:
      break;
  }
  state_ = State::kGround;
  alt_prefix_ = false;
  sequence_length_ = 0;
  sequence_broken_ = false;
  utf8_.Reset();
  mouse_remaining_ = 0;
}

}  // namespace velmox::platform
