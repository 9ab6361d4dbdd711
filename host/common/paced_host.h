// The services' host of every host that holds the show to the period
// machine's pace on a wall clock of its own: the window, the terminal and the
// page. What a change of the screen means is the drawing host's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "host/common/local_time.h"
#include "services/display.h"
#include "services/host.h"
#include "services/pacer.h"

namespace nimbrel {

// The time of day is the fixed one (--time, ?time=), or the machine's, and
// the show is held to the period machine's pace times `speed` where it can be
// seen, and sleeps where only a keystroke can change what it does next.
// Keystrokes are pushed with the time they were typed at on `clock`.
//
// A drawing thread of its own (the window's, the terminal's) may sleep while
// the display stands still: it says so with Rest (false when the display has
// changed meanwhile), and the show's thread calls `wake` once, at its next
// hold after it has changed the display, or before it sleeps. Both threads
// exchange `resting_`: whichever exchange comes second reads the first's,
// and with it everything stored before it, so either the show finds the
// drawing thread resting or that thread finds the display changed.
class PacedHost : public Host {
 public:
  PacedHost(std::optional<LocalTime> fixedTime, double speed, WallClock& clock,
            std::function<void()> wake = nullptr)
      : fixedTime_(fixedTime), pacer_(clock, speed), wake_(std::move(wake)) {}

  LocalTime ReadLocalTime() override { return FixedOrMachineLocalTime(fixedTime_); }
  void PeriodElapsed(std::uint64_t) override {}
  void AwaitPeriod(std::uint64_t periodNs) override {
    WakeIfChanged();
    pacer_.Hold(periodNs);
  }
  std::uint64_t PeriodOfKeystroke(std::uint64_t typedNs) override {
    return pacer_.PeriodAt(typedNs);
  }
  void AwaitKeystroke() override {
    WakeIfChanged();
    pacer_.AwaitKeystroke();
  }

  // The drawing thread: whether it may sleep until woken; until EndRest.
  bool Rest() {
    resting_.exchange(true, std::memory_order_acq_rel);
    if (!display.changed.load(std::memory_order_acquire)) return true;
    resting_.store(false, std::memory_order_relaxed);
    return false;
  }
  void EndRest() { resting_.store(false, std::memory_order_relaxed); }

 private:
  void WakeIfChanged() {
    if (!wake_ || !display.changed.load(std::memory_order_relaxed)) return;
    if (resting_.exchange(false, std::memory_order_acq_rel)) wake_();
  }

  std::optional<LocalTime> fixedTime_;
  Pacer pacer_;
  std::function<void()> wake_;
  std::atomic<bool> resting_{false};
};

}  // namespace nimbrel
