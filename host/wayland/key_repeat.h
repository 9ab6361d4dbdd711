// A held key's repeats, which a Wayland client makes itself: the compositor
// says the rate and the delay (wl_keyboard's repeat_info) and sends only the
// press and the release. The last key pressed repeats, once the delay has
// passed and then at the rate, until it is released, another key that
// repeats is pressed (a modifier pressed meanwhile leaves it repeating) or the
// keyboard goes; repeats missed (the program stopped, a slow frame)
// are let go rather than sent in a burst.
#pragma once

#include <cstdint>
#include <optional>

#include "services/pace.h"

namespace nimbrel {

class KeyRepeat {
 public:
  // Repeats a second (none at 0 or less) and the delay before the first.
  void SetRate(int perSecond, int delayMs) {
    intervalNs_ = perSecond > 0 ? 1'000'000'000 / static_cast<Nanoseconds>(perSecond) : 0;
    delayNs_ = delayMs > 0 ? static_cast<Nanoseconds>(delayMs) * 1'000'000 : 0;
    if (intervalNs_ == 0) Stop();
  }
  // `code` pressed at nowNs; `repeats` whether the keymap has it repeat.
  void Pressed(std::uint32_t code, bool repeats, Nanoseconds nowNs) {
    if (!repeats || intervalNs_ == 0) return;
    code_ = code;
    nextNs_ = nowNs + delayNs_;
  }
  void Released(std::uint32_t code) {
    if (code_ == code) Stop();
  }
  void Stop() { code_.reset(); }

  // When the next repeat is due, if a key repeats.
  std::optional<Nanoseconds> NextNs() const {
    return code_ ? std::optional<Nanoseconds>(nextNs_) : std::nullopt;
  }
  // The key to repeat now, if its repeat is due.
  std::optional<std::uint32_t> Due(Nanoseconds nowNs) {
    if (!code_ || nowNs < nextNs_) return std::nullopt;
    nextNs_ += intervalNs_;
    if (nextNs_ <= nowNs) nextNs_ = nowNs + intervalNs_;
    return code_;
  }

 private:
  // wl_keyboard's defaults until the compositor says otherwise.
  Nanoseconds intervalNs_ = 1'000'000'000 / 25, delayNs_ = 600'000'000;
  std::optional<std::uint32_t> code_;
  Nanoseconds nextNs_ = 0;
};

}  // namespace nimbrel
