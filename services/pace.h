// The period machine's pace.
//
// The show is paced only by counting. Every counting step and every service
// call costs a fixed amount of time on the period machine (the table below);
// Charge adds it to the period clock, and every paceCheckIntervalNs of period
// time the host is told, so that the recorder can take its frames. The counting
// itself is still done, step by step, on the show's values. Before what can be
// seen and before a read of the keyboard the show awaits its period time
// (AwaitPeriodTime), so that a host can hold the show's thread back there to
// the period machine's speed (docs/pace.md).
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
  // The first change that can be seen, or read of the keyboard, at or after
  // this period time awaits its period time with the host.
  Nanoseconds nextAwaitNs = 0;
  std::uint64_t countingSteps = 0;
};

inline PeriodClock periodClock;

void ReportPeriod();  // tells the host; out of line, off the hot path

// Whether what the show does next that can be seen awaits the host.
inline bool PeriodAwaitDue() {
  return periodClock.periodNs >= periodClock.nextAwaitNs;
}

// The host holds the show until the period clock's time; the next such hold
// is one check interval on. Out of line, off the hot path.
void HoldAtPeriodTime();

// Before a change that can be seen (the picture, the text screen, the mode,
// the end of the program) or a read of the keyboard: at most once every
// paceCheckIntervalNs of period time, the host holds the show until the
// period machine gets here. Whatever the change's operation wrote before it
// is to be marked written first.
inline void AwaitPeriodTime() {
  if (PeriodAwaitDue()) HoldAtPeriodTime();
}

inline void Charge(Nanoseconds costNs) {
  periodClock.periodNs += costNs;
  if (periodClock.periodNs >= periodClock.nextCheckNs) ReportPeriod();
}

// Whether charging costNs now reaches the next report to the host: work that
// the host should find done at that report is to be finished first.
inline bool ChargeReports(Nanoseconds costNs) {
  return periodClock.periodNs + costNs >= periodClock.nextCheckNs;
}

// The steps of one counting loop, each charged costNs. Every step costs the
// same, so the steps are counted down to the one whose charge reaches the next
// report to the host, and charged together there and when the loop ends: the
// period clock stays out of the loop, which adds only a count down to the
// show's own counter and its test. The clock, its counted steps and the
// reports are those of charging every step on its own; nothing else is to be
// charged while a loop counts. Each step holds an empty volatile asm
// statement, which the optimiser must keep once per step: it can neither drop
// the loop nor run it in fewer steps, yet the show's counter stays in a
// register, so a step costs about one dependent addition.
class CountingSteps {
 public:
  explicit CountingSteps(Nanoseconds costNs)
      : costNs_(costNs), batch_(StepsToReport()), untilReport_(batch_) {}
  CountingSteps(const CountingSteps&) = delete;
  CountingSteps& operator=(const CountingSteps&) = delete;
  ~CountingSteps() { Settle(batch_ - untilReport_); }

  void Step() {
    if (--untilReport_ == 0) [[unlikely]] {
      Settle(batch_);
      batch_ = 0;  // a host that throws from its report leaves nothing to settle
      ReportPeriod();
      batch_ = untilReport_ = StepsToReport();
    }
    __asm__ __volatile__("");
  }

 private:
  // The steps whose charges reach the next report, the last of them reaching
  // it; the clock stands before that report, since a charge that reaches one
  // makes it.
  std::uint64_t StepsToReport() const {
    return (periodClock.nextCheckNs - periodClock.periodNs + costNs_ - 1) / costNs_;
  }

  void Settle(std::uint64_t steps) const {
    periodClock.periodNs += steps * costNs_;
    periodClock.countingSteps += steps;
  }

  Nanoseconds costNs_;
  std::uint64_t batch_;        // steps counted down since the last settling
  std::uint64_t untilReport_;  // steps left to the next report
};

}  // namespace nimbrel
