// Holds the show's thread to the period machine's speed, where it can be seen.
//
// The period clock (services/pace.h) says how long the show's work so far
// would have taken on the period machine. Nobody can see the show's counting
// or its arithmetic, so the show may run ahead of the wall clock through them;
// the pacer holds it back only where something could be noticed: before a
// change of the picture, the end of the program and every read of the
// keyboard (Hold). The show may be up to maxAheadNs ahead there; a hold that
// finds it further ahead puts the thread to sleep once, until wakeLateNs
// after the wall clock has caught up, so it is never more than a millisecond
// away from the period machine's time at what it shows. When the host has
// fallen behind (a loaded machine, a debugger), the show may race to catch up
// by at most maxLagNs, and the rest of the delay is let go.
//
// Keystrokes carry the wall time they were typed at, and a read at period
// time p sees only those typed by p (PeriodAt): a key is answered by the
// first read at or after it, however far the show has run ahead or fallen
// behind. Where nothing but a key can change what comes next, the thread
// sleeps until one is pushed (AwaitKeystroke), instead of waking at the
// period time of every read on the way.
#pragma once

#include <optional>

#include "services/pace.h"

namespace nimbrel {

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual Nanoseconds Now() = 0;  // monotonic
  virtual void SleepUntil(Nanoseconds wallNs) = 0;
  // Until a keystroke waits in keyQueue.
  virtual void SleepUntilKeystroke() = 0;
};

// The machine's steady clock; keystrokes come from another thread.
class SteadyWallClock : public WallClock {
 public:
  Nanoseconds Now() override;
  void SleepUntil(Nanoseconds wallNs) override;
  void SleepUntilKeystroke() override;
};

class Pacer {
 public:
  // The show is held at most once every paceCheckIntervalNs of period time,
  // so it is at most this plus one interval ahead at what it shows.
  static constexpr Nanoseconds aheadToleranceNs = 1'000'000 - paceCheckIntervalNs;
  static constexpr Nanoseconds wakeLateNs = 500'000;
  static constexpr Nanoseconds maxLagNs = 50'000'000;

  // At speed X the period machine's time passes X times as fast.
  explicit Pacer(WallClock& clock, double speed = 1) : clock_(clock), speed_(speed) {}

  // The show does next, at periodNs, what can be seen, or reads the keyboard.
  void Hold(Nanoseconds periodNs);

  // The period time at the wall time wallNs: 0 before the show's start.
  Nanoseconds PeriodAt(Nanoseconds wallNs) const;

  void AwaitKeystroke() { clock_.SleepUntilKeystroke(); }

 private:
  WallClock& clock_;
  double speed_;
  // The wall time at which the period clock would have read 0: its start,
  // moved on by every delay let go.
  std::optional<Nanoseconds> originNs_;
};

}  // namespace nimbrel
