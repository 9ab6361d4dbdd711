#include "services/pacer.h"

#include <chrono>
#include <thread>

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

void Pacer::Hold(Nanoseconds periodNs) {
  const Nanoseconds nowNs = clock_.Now();
  if (!originNs_) originNs_ = nowNs - periodNs;
  const Nanoseconds dueNs = *originNs_ + periodNs;  // when the period machine gets here
  if (dueNs > nowNs + aheadToleranceNs) {
    clock_.SleepUntil(dueNs + wakeLateNs);
  } else if (nowNs > dueNs + maxLagNs) {
    *originNs_ += nowNs - dueNs - maxLagNs;
  }
}

}  // namespace nimbrel
