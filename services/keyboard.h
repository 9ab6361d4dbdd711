// The keyboard queue, PollKey and the wait for a keystroke.
//
// Keystrokes arrive from the host's own thread (the one producer) and are taken
// by PollKey on the show's thread (the one consumer). The queue is a ring of 16
// slots, one always left free, so it holds 15 keystrokes as the PC BIOS buffer
// does; a keystroke that finds it full is lost. Each keystroke carries the
// host's wall time when it was typed, so that a read of the keyboard sees only
// what was typed by the read's period time (services/pacer.h).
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

struct StampedKeystroke {
  Keystroke keystroke;
  std::uint64_t typedNs;  // the host's wall clock; 0 for "before anything"
};

class KeyQueue {
 public:
  static constexpr int capacity = 15;

  // Producer; false when full and the keystroke is dropped.
  bool Push(Keystroke keystroke, std::uint64_t typedNs = 0);
  std::optional<StampedKeystroke> Peek();  // consumer; the oldest keystroke, left in the queue
  std::optional<Keystroke> Pop();          // consumer; the oldest keystroke
  void Clear();                            // consumer; discards every waiting keystroke
  // Consumer: sleeps until a keystroke waits, pushed from another thread.
  void AwaitKeystroke();

 private:
  static constexpr unsigned slots = capacity + 1;
  struct Slot {
    std::atomic<std::uint16_t> keystroke{0};
    std::atomic<std::uint64_t> typedNs{0};
  };
  std::array<Slot, slots> ring_{};
  std::atomic<unsigned> head_{0};  // next to pop; written by the consumer
  std::atomic<unsigned> tail_{0};  // next to fill; written by the producer
};

inline KeyQueue keyQueue;

// The oldest waiting keystroke typed by the period clock's time, as a byte
// string: "" when none waits, one byte for a key with a character code, 0 and
// the scan code for one without. Ctrl+Break's keystroke is dropped.
std::string PollKey();

// PollKey, again and again, until it returns a keystroke, which it returns.
// The reads are those of the loop, each charged, and the keystroke is read by
// the first of them at or after its period time; but where none waits the
// host may sleep until one is typed, and the reads that came before it find
// nothing all at once.
std::string PollUntilKeystroke();

}  // namespace nimbrel
