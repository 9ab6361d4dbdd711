// A wall clock for the pacer that moves only when told to, or when the pacer
// sleeps, so that a paced run takes no real time.
#pragma once

#include <algorithm>
#include <vector>

#include "services/pacer.h"

namespace nimbrel::testing {

class FakeWallClock : public WallClock {
 public:
  static constexpr Nanoseconds startNs = 1'000'000'000;  // the steady clock is far from 0 too

  Nanoseconds nowNs = startNs;
  std::vector<Nanoseconds> wakeTimesNs;

  Nanoseconds Now() override { return nowNs; }
  void SleepUntil(Nanoseconds wallNs) override {
    wakeTimesNs.push_back(wallNs);
    nowNs = std::max(nowNs, wallNs);
  }
};

}  // namespace nimbrel::testing
