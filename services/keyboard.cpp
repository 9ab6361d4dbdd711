#include "services/keyboard.h"

#include "services/host.h"
#include "services/pace.h"

namespace nimbrel {

bool KeyQueue::Push(Keystroke keystroke, std::uint64_t typedNs) {
  const unsigned tail = tail_.load(std::memory_order_relaxed);
  const unsigned next = (tail + 1) % slots;
  if (next == head_.load(std::memory_order_acquire)) return false;
  ring_[tail].keystroke.store(
      static_cast<std::uint16_t>(keystroke.character | keystroke.scanCode << 8),
      std::memory_order_relaxed);
  ring_[tail].typedNs.store(typedNs, std::memory_order_relaxed);
  tail_.store(next, std::memory_order_release);
  tail_.notify_one();
  return true;
}

std::optional<StampedKeystroke> KeyQueue::Peek() {
  const unsigned head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
  const std::uint16_t packed = ring_[head].keystroke.load(std::memory_order_relaxed);
  return StampedKeystroke{
      {static_cast<std::uint8_t>(packed & 0xFF), static_cast<std::uint8_t>(packed >> 8)},
      ring_[head].typedNs.load(std::memory_order_relaxed)};
}

std::optional<Keystroke> KeyQueue::Pop() {
  const std::optional<StampedKeystroke> oldest = Peek();
  if (!oldest) return std::nullopt;
  head_.store((head_.load(std::memory_order_relaxed) + 1) % slots, std::memory_order_release);
  return oldest->keystroke;
}

void KeyQueue::Clear() {
  while (Pop()) {
  }
}

void KeyQueue::AwaitKeystroke() {
  const unsigned head = head_.load(std::memory_order_relaxed);
  tail_.wait(head, std::memory_order_acquire);
}

namespace {

// The oldest keystroke typed by the period clock's time, as PollKey returns it.
std::string TakeKeystroke() {
  while (const std::optional<StampedKeystroke> oldest = keyQueue.Peek()) {
    // Typed after this read's period time: a later read takes it.
    if (CurrentHost().PeriodOfKeystroke(oldest->typedNs) > periodClock.periodNs) break;
    keyQueue.Pop();
    const Keystroke keystroke = oldest->keystroke;
    if (keystroke == ctrlBreakKey) continue;
    const std::uint8_t character = keystroke.character;
    if (character != 0 && character != 224 && character != 240) {
      return std::string(1, static_cast<char>(character));
    }
    return std::string{'\0', static_cast<char>(keystroke.scanCode)};
  }
  return {};
}

}  // namespace

std::string PollKey() {
  Charge(Cost::pollKey);
  AwaitPeriodTime();
  return TakeKeystroke();
}

std::string PollUntilKeystroke() {
  for (;;) {
    Charge(Cost::pollKey);
    AwaitPeriodTime();
    if (std::string key = TakeKeystroke(); !key.empty()) return key;
    // Nothing else can change until a keystroke comes: this read may wait for
    // it as long as it takes. One typed by the read's period time is the
    // read's; before one typed later, the reads on the way find nothing, and
    // they are charged at once.
    if (!keyQueue.Peek()) CurrentHost().AwaitKeystroke();
    if (std::string key = TakeKeystroke(); !key.empty()) return key;
    if (const std::optional<StampedKeystroke> oldest = keyQueue.Peek()) {
      const Nanoseconds typedNs = CurrentHost().PeriodOfKeystroke(oldest->typedNs);
      if (typedNs > periodClock.periodNs) {
        Charge((typedNs - periodClock.periodNs - 1) / Cost::pollKey * Cost::pollKey);
      }
    }
  }
}

}  // namespace nimbrel
