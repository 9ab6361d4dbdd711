/*
 * Maps period time to wall time and back through one origin, which Hold sets and moves and
 * PeriodAt only reads.
 */
#include "services/pacer.h"

#include <chrono>
#include <thread>

#include "services/keyboard.h"

namespace nimbrel {

Nanoseconds SteadyWallClock::Now() {
  return static_cast<Nanoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

void SteadyWallClock::SleepUntil(Nanoseconds wallNs) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(wallNs))));
}

void SteadyWallClock::SleepUntilKeystroke() {
  keyQueue.AwaitKeystroke();
}

void Pacer::Hold(Nanoseconds periodNs) {
  const Nanoseconds scaledNs =
      speed_ == 1 ? periodNs : static_cast<Nanoseconds>(static_cast<double>(periodNs) / speed_);
  const Nanoseconds nowNs = clock_.Now();
  // The first hold falls due exactly now, so it neither sleeps nor counts as late.
  if (!originNs_) originNs_ = nowNs - scaledNs;
  const Nanoseconds dueNs = *originNs_ + scaledNs;  // when the period machine gets here
  // Being 80 ms late moves the origin on by 30 ms, so 50 ms of lag remains to catch up.
  if (dueNs > nowNs + aheadToleranceNs) {
    clock_.SleepUntil(dueNs + wakeLateNs);
  } else if (nowNs > dueNs + maxLagNs) {
    *originNs_ += nowNs - dueNs - maxLagNs;
  }
}

Nanoseconds Pacer::PeriodAt(Nanoseconds wallNs) const {
  if (!originNs_ || wallNs <= *originNs_) return 0;
  const Nanoseconds sinceNs = wallNs - *originNs_;
  // Speed 1 stays in integers, free of a double's rounding; at speed 2, 5 ms since the origin
  // gives 10 ms.
  return speed_ == 1 ? sinceNs : static_cast<Nanoseconds>(static_cast<double>(sinceNs) * speed_);
}

}  // namespace nimbrel
