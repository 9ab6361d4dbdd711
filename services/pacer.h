// Holds the show's thread to the period machine's speed.
//
// The period clock (services/pace.h) says how long the show's work so far
// would have taken on the period machine. At each report the pacer compares it
// with the wall clock since the start: when the show has run ahead by more than
// aheadToleranceNs it sleeps until the wall clock has caught up, so the show is
// never more than a millisecond ahead (the tolerance, plus what one report
// interval and one charge can add); when the host has
// fallen behind (a loaded machine, a debugger), the show may race to catch up
// by at most maxLagNs, and the rest of the delay is let go.
#pragma once

#include <optional>

#include "services/pace.h"

namespace nimbrel {

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual Nanoseconds Now() = 0;  // monotonic
  virtual void SleepUntil(Nanoseconds wallNs) = 0;
};

// The machine's steady clock.
class SteadyWallClock : public WallClock {
 public:
  Nanoseconds Now() override;
  void SleepUntil(Nanoseconds wallNs) override;
};

class Pacer {
 public:
  static constexpr Nanoseconds aheadToleranceNs = paceCheckIntervalNs;
  static constexpr Nanoseconds maxLagNs = 50'000'000;

  explicit Pacer(WallClock& clock) : clock_(clock) {}

  // The period clock has reached periodNs.
  void Hold(Nanoseconds periodNs);

 private:
  WallClock& clock_;
  // The wall time at which the period clock would have read 0: its start,
  // moved on by every delay let go.
  std::optional<Nanoseconds> originNs_;
};

}  // namespace nimbrel
