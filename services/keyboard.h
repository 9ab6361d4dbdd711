// The keyboard queue and PollKey.
//
// Keystrokes arrive from the host's own thread (the one producer) and are taken
// by PollKey on the show's thread (the one consumer). The queue is a ring of 16
// slots, one always left free, so it holds 15 keystrokes as the PC BIOS buffer
// does; a keystroke that finds it full is lost.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace nimbrel {

struct Keystroke {
  std::uint8_t character;  // 0 (or 224, 240 for the cursor block) when the key has none
  std::uint8_t scanCode;
  friend constexpr bool operator==(Keystroke, Keystroke) = default;
};

inline constexpr Keystroke enterKey{13, 28};
inline constexpr Keystroke ctrlBreakKey{0, 0};

class KeyQueue {
 public:
  static constexpr int capacity = 15;

  bool Push(Keystroke keystroke);  // producer; false when full and the keystroke is dropped
  std::optional<Keystroke> Pop();  // consumer; the oldest keystroke
  void Clear();                    // consumer; discards every waiting keystroke

 private:
  static constexpr unsigned slots = capacity + 1;
  std::array<std::atomic<std::uint16_t>, slots> ring_{};
  std::atomic<unsigned> head_{0};  // next to pop; written by the consumer
  std::atomic<unsigned> tail_{0};  // next to fill; written by the producer
};

inline KeyQueue keyQueue;

// The oldest waiting keystroke as a byte string: "" when none waits, one byte
// for a key with a character code, 0 and the scan code for one without.
// Ctrl+Break's keystroke is dropped.
std::string PollKey();

}  // namespace nimbrel
