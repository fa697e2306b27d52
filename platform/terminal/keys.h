#pragma once

// Turns the bytes a terminal sends for key presses into the key entries a US
// PC keyboard gives through the enhanced BIOS services: printable characters
// as themselves with their scan codes, control bytes as the Ctrl keys that
// make them, UTF-8 characters as their code page 437 codes, and the escape
// sequences of xterm, the Linux console, rxvt and tmux as the extended keys
// (character 0, or E0h for the grey cursor block, and the PC scan code);
// and the key reports of kitty's keyboard protocol and xterm's
// modifyOtherKeys, once the terminal has been asked for them (see
// key_reports.h).
//
// A lone Esc cannot be told from the start of a sequence until a little time
// has passed without another byte, so the decoder holds it back and releases
// it as the Esc key once that time is over. It never waits itself: it is fed
// bytes with the time they were read, and tells when it must be asked again.
// Sequences it does not know, broken ones and over-long ones are dropped
// whole; none of their bytes turns into a key. So are the strings that
// terminals send as answers (APC and DCS, up to the string terminator), such
// as a late answer to the display's graphics query.
//
// A terminal's answers (device attributes CSI ? ... c, XTSMGRAPHICS
// CSI ? ... S, window reports CSI 4/6 ; h ; w t, kitty APC G ...) may come
// late and cut across reads. A terminal sends an answer as one burst, with at
// most short gaps between its pieces (a slow link), so once the bytes so far
// can only be an answer they wait for the rest as long as the pieces keep
// coming within kAnswerGap of each other, and the whole is dropped. A byte
// after a longer pause is a person's key: the answer held is dropped and the
// byte acts at once. Nothing is held longer than kAnswerBound from the first
// byte held; an answer that is still coming then is dropped, and so is the
// rest of its burst. While answers to a question are still to come
// (ExpectAnswers), a lone Esc and an unfinished sequence past ESC [ or ESC _
// wait kAnswerGap too, so that a late answer cut right after its introducer
// is no key; a person's lone Esc then acts that much later.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host.h"
#include "platform/pc/cp437.h"
#include "platform/pc/key_codes.h"
#include "platform/pc/keyboard.h"

namespace velmox::platform {

class TerminalKeyDecoder {
 public:
  using Clock = Host::Clock;

  // How long a held-back Esc, or any unfinished sequence, waits for its next
  // byte: a terminal writes a key's sequence in one go.
  static constexpr std::chrono::milliseconds kEscapeTimeout{30};
  // The longest pause inside a terminal's answer: a slow link may cut it in
  // pieces some tens of milliseconds apart, while a person's keys come a
  // fifth of a second apart and more. A longer pause ends what is held.
  static constexpr std::chrono::milliseconds kAnswerGap{100};
  // The longest time anything is held, counted from its first byte: enough
  // for the longest answer asked for (a few hundred bytes) at 9600 baud.
  static constexpr std::chrono::milliseconds kAnswerBound{500};
  // Longest control sequence kept; a longer one is read to its end and dropped.
  static constexpr std::size_t kMaxSequenceLength = 32;

  // Decodes `bytes`, read at `now`, appending the keys they complete to
  // `keys`. Anything held back whose time ran out before `now` is released
  // first, so a late byte never joins a sequence that had already ended.
  void Feed(std::span<const std::uint8_t> bytes, Clock::time_point now,
            std::vector<KeyEntry>& keys);

  // Releases what is held back when its time is over at `now`: a lone Esc
  // becomes the Esc key, an unfinished sequence is dropped.
  void Expire(Clock::time_point now, std::vector<KeyEntry>& keys);

  // When Expire must be called at the latest; none while nothing is held
  // back. Never later than kAnswerBound after the first byte held.
  std::optional<Clock::time_point> deadline() const;

  // Answers to a question sent to the terminal are still to come, until the
  // device attributes answer that ends them has been read.
  void ExpectAnswers() { expecting_answers_ = true; }
  bool expecting_answers() const { return expecting_answers_; }

  // Print Screen reported since the last call (kitty's keyboard protocol
  // names the key): the request goes to `queue`.
  void PassRequests(Keyboard& queue) { keyboard_.PassRequests(queue); }

 private:
  enum class State {
    kGround,         // between keys
    kUtf8,           // inside a multi-byte UTF-8 character
    kEscape,         // after ESC (or ESC ESC)
    kCsi,            // after ESC [
    kSs3,            // after ESC O
    kLinuxFunction,  // after ESC [ [, one letter to come
    kMouse,          // the three raw bytes of an X10 mouse report
    kString,         // after ESC _ or ESC P: a terminal's answer, up to ESC \ or BEL
    kDiscard,        // the rest of an answer's burst that outlasted kAnswerBound
  };

  void Step(std::uint8_t byte, std::vector<KeyEntry>& keys);
  void Ground(std::uint8_t byte, std::vector<KeyEntry>& keys);
  void Utf8(std::uint8_t byte, std::vector<KeyEntry>& keys);
  void Escape(std::uint8_t byte, std::vector<KeyEntry>& keys);
  void Sequence(std::uint8_t byte, std::vector<KeyEntry>& keys);
  void String(std::uint8_t byte, std::vector<KeyEntry>& keys);
  void FinishCsi(std::uint8_t final_byte, std::vector<KeyEntry>& keys);
  void FinishSs3(std::uint8_t final_byte, std::vector<KeyEntry>& keys);
  // What the bytes held back mean when nothing more comes: a lone Esc, or
  // the letter or bracket after one; nothing for an unfinished sequence.
  void Release(std::vector<KeyEntry>& keys);
  void StartSequence(State state);
  // The numeric parameters of the sequence so far; false when it holds
  // anything but digits and semicolons, or too many numbers.
  bool Parameters(std::array<int, 3>& values, std::size_t& count) const;
  // Whether the sequence held, as far as it goes, can only be a terminal's
  // answer; and whether what is held waits as an answer does.
  bool OnlyAnAnswer() const;
  bool HoldsAnswer() const;
  // Whether what is held waits kAnswerGap for its next byte, not kEscapeTimeout.
  bool WaitsAsAnAnswer() const;

  State state_ = State::kGround;
  bool alt_prefix_ = false;  // a second ESC came before the sequence
  std::array<std::uint8_t, kMaxSequenceLength> sequence_{};
  std::size_t sequence_length_ = 0;
  bool sequence_broken_ = false;
  Utf8Reader utf8_;
  int mouse_remaining_ = 0;
  std::uint8_t string_introducer_ = 0;  // '_' or 'P'
  bool string_escape_ = false;          // the string's last byte was ESC
  bool answer_ = false;                 // the sequence held can only be an answer
  bool expecting_answers_ = false;
  // Alt with keypad digits, where the terminal reports Alt's release, and
  // Print Screen's request to save the screen.
  pc_keys::KeyboardState keyboard_;
  Clock::time_point last_byte_{};
  Clock::time_point held_since_{};  // when the bytes held began
  Clock::time_point discard_until_{};
};

}  // namespace velmox::platform
