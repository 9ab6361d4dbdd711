// The period machine's pace.
//
// The show is paced only by counting. Every counting step and every service
// call costs a fixed amount of time on the period machine (the table below);
// Charge adds it to the period clock, and every paceCheckIntervalNs of period
// time the host is told, so that a window can hold the show's thread back to
// the period machine's speed and the recorder can take its frames. The counting
// itself is still done, step by step, on the show's values.
#pragma once

#include <atomic>
#include <cstdint>

#include "services/host.h"

namespace nimbrel {

using Nanoseconds = std::uint64_t;

// What each piece of work costs on the period machine. docs/pace.md gives this
// table and the README the scenes' times it makes; tests/documented_pace_test.cpp
// holds both to the program.
struct Cost {
  static constexpr Nanoseconds busyDelayStep = 5'000;
  // One iteration of an effect's inner delay loop; the same loop in every effect.
  static constexpr Nanoseconds innerDelayStep = 1'500;
  static constexpr Nanoseconds nextRandom = 10'000;
  static constexpr Nanoseconds plotPixel = 15'000;
  static constexpr Nanoseconds drawCircle = 100'000;
  static constexpr Nanoseconds circlePoint = 3'000;
  static constexpr Nanoseconds printLine = 50'000;
  static constexpr Nanoseconds printCharacter = 20'000;
  static constexpr Nanoseconds pollKey = 5'000;
  static constexpr Nanoseconds modeChange = 20'000;
  static constexpr Nanoseconds clearScreen = 10'000;
};

inline constexpr Nanoseconds paceCheckIntervalNs = 250'000;

struct PeriodClock {
  Nanoseconds periodNs = 0;
  Nanoseconds nextCheckNs = paceCheckIntervalNs;
  std::uint64_t countingSteps = 0;
};

inline PeriodClock periodClock;

void ReportPeriod();  // tells the host; out of line, off the hot path

inline void Charge(Nanoseconds costNs) {
  periodClock.periodNs += costNs;
  if (periodClock.periodNs >= periodClock.nextCheckNs) ReportPeriod();
}

// Whether charging costNs now reaches the next report to the host: work that
// the host should find done at that report is to be finished first.
inline bool ChargeReports(Nanoseconds costNs) {
  return periodClock.periodNs + costNs >= periodClock.nextCheckNs;
}

// One step of a counting loop. Besides charging the step, it holds an empty
// volatile asm statement, which the optimiser must keep once per step: it can
// neither drop the loop nor run it in fewer steps, yet the show's counter stays
// in a register, so a step costs about one dependent addition.
inline void CountStep(Nanoseconds costNs) {
  ++periodClock.countingSteps;
  Charge(costNs);
  __asm__ __volatile__("");
}

}  // namespace nimbrel
