// Holds the show's thread to the period machine's speed.
//
// The period clock (services/pace.h) says how long the show's work so far
// would have taken on the period machine. At each report the pacer compares it
// with the wall clock since the start. The show may run ahead by up to
// maxAheadNs; a report that finds it further ahead puts the thread to sleep
// once, until wakeLateNs after the wall clock has caught up. The show then
// runs ahead again over maxAheadNs + wakeLateNs of period time before the next
// sleep, so a show that stands still (a wait, a counting loop) wakes about 670
// times a second instead of at every report, and it is never more than a
// millisecond away from the period machine's time either way. When the host
// has fallen behind (a loaded machine, a debugger), the show may race to catch
// up by at most maxLagNs, and the rest of the delay is let go.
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
  // A report comes every paceCheckIntervalNs of period time, so the show is
  // at most this plus one interval (and one charge) ahead when it is held.
  static constexpr Nanoseconds aheadToleranceNs = 1'000'000 - paceCheckIntervalNs;
  static constexpr Nanoseconds wakeLateNs = 500'000;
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
