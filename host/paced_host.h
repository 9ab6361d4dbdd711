// The services' host of every host that holds the show to the period
// machine's pace on a wall clock of its own: the window, the terminal and the
// page. What a change of the screen means is the drawing host's.
#pragma once

#include <cstdint>
#include <optional>

#include "host/local_time.h"
#include "services/host.h"
#include "services/pacer.h"

namespace nimbrel {

// The time of day is the fixed one (--time, ?time=), or the machine's, and
// the show is held to the period machine's pace times `speed` where it can be
// seen, and sleeps where only a keystroke can change what it does next.
// Keystrokes are pushed with the time they were typed at on `clock`.
class PacedHost : public Host {
 public:
  PacedHost(std::optional<LocalTime> fixedTime, double speed, WallClock& clock)
      : fixedTime_(fixedTime), pacer_(clock, speed) {}

  LocalTime ReadLocalTime() override { return FixedOrMachineLocalTime(fixedTime_); }
  void PeriodElapsed(std::uint64_t) override {}
  void AwaitPeriod(std::uint64_t periodNs) override { pacer_.Hold(periodNs); }
  std::uint64_t PeriodOfKeystroke(std::uint64_t typedNs) override {
    return pacer_.PeriodAt(typedNs);
  }
  void AwaitKeystroke() override { pacer_.AwaitKeystroke(); }

 private:
  std::optional<LocalTime> fixedTime_;
  Pacer pacer_;
};

}  // namespace nimbrel
