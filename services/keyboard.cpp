#include "services/keyboard.h"

#include "services/pace.h"

namespace nimbrel {

bool KeyQueue::Push(Keystroke keystroke) {
  const unsigned tail = tail_.load(std::memory_order_relaxed);
  const unsigned next = (tail + 1) % slots;
  if (next == head_.load(std::memory_order_acquire)) return false;
  ring_[tail].store(static_cast<std::uint16_t>(keystroke.character | keystroke.scanCode << 8),
                    std::memory_order_relaxed);
  tail_.store(next, std::memory_order_release);
  return true;
}

std::optional<Keystroke> KeyQueue::Pop() {
  const unsigned head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
  const std::uint16_t packed = ring_[head].load(std::memory_order_relaxed);
  head_.store((head + 1) % slots, std::memory_order_release);
  return Keystroke{static_cast<std::uint8_t>(packed & 0xFF),
                   static_cast<std::uint8_t>(packed >> 8)};
}

void KeyQueue::Clear() {
  while (Pop()) {
  }
}

std::string PollKey() {
  Charge(Cost::pollKey);
  while (const std::optional<Keystroke> keystroke = keyQueue.Pop()) {
    if (*keystroke == ctrlBreakKey) continue;
    const std::uint8_t character = keystroke->character;
    if (character != 0 && character != 224 && character != 240) {
      return std::string(1, static_cast<char>(character));
    }
    return std::string{'\0', static_cast<char>(keystroke->scanCode)};
  }
  return {};
}

}  // namespace nimbrel
