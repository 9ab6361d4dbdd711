// The period machine's pace: what the show's counting and polling charge to
// the period clock, and how the pacer holds the show's thread to that clock,
// run against a fake wall clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "effects/effects.h"
#include "host/headless/headless.h"
#include "services/pacer.h"
#include "services/services.h"
#include "show/show.h"
#include "tests/support/fake_wall_clock.h"
#include "tests/support/program_start.h"

namespace nimbrel {
namespace {

constexpr Nanoseconds ms = 1'000'000;

using testing::FakeWallClock;

// The services as at program start, on a headless host.
class PaceTest : public testing::ProgramStartTest {};

struct CountingCase {
  const char* name;
  std::function<void()> run;
  std::uint64_t steps;
  std::optional<Nanoseconds> periodNs;  // when the steps are all it charges
};

TEST_F(PaceTest, EveryCountingStepChargesOneStep) {
  const CountingCase cases[] = {
      {"BusyDelay 600000", [] { BusyDelay(600000); }, 599'999, 599'999 * Cost::busyDelayStep},
      {"BusyDelay 2", [] { BusyDelay(2); }, 1, Cost::busyDelayStep},
      {"BusyDelay 950000", [] { BusyDelay(950000); }, 949'999, 949'999 * Cost::busyDelayStep},
      {"circle fill: 1000 a circle", CircleFill, 5'999 * 1'000, std::nullopt},
      {"circles of phear: 800 a circle", CirclesOfPhear, 9'999 * 800, std::nullopt},
  };
  for (const CountingCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetScreenMode(13);
    const PeriodClock before = periodClock;
    c.run();
    EXPECT_EQ(periodClock.countingSteps - before.countingSteps, c.steps);
    if (c.periodNs) {
      EXPECT_EQ(periodClock.periodNs - before.periodNs, *c.periodNs);
    }
  }
}

TEST_F(PaceTest, HostHearsOfThePeriodClockEveryCheckInterval) {
  std::vector<Nanoseconds> reportsNs;
  host_.onPeriodElapsed = [&](Nanoseconds periodNs) { reportsNs.push_back(periodNs); };
  BusyDelay(600000);
  // 599999 steps of 5 us: a report at every 250 us reached, none between.
  ASSERT_EQ(reportsNs.size(), 599'999 * Cost::busyDelayStep / paceCheckIntervalNs);
  for (std::size_t i = 0; i < reportsNs.size(); ++i) {
    EXPECT_EQ(reportsNs[i], (i + 1) * paceCheckIntervalNs) << "report " << i;
  }
}

TEST_F(PaceTest, ALargeChargeIsReportedOnceAndTheChecksGoOnFromIt) {
  std::vector<Nanoseconds> reportsNs;
  host_.onPeriodElapsed = [&](Nanoseconds periodNs) { reportsNs.push_back(periodNs); };
  Charge(10 * paceCheckIntervalNs + 1);
  Charge(paceCheckIntervalNs - 2);
  Charge(1);
  EXPECT_EQ(reportsNs,
            (std::vector<Nanoseconds>{10 * paceCheckIntervalNs + 1, 11 * paceCheckIntervalNs}));
}

TEST_F(PaceTest, EveryPollAtTheWaitCostsPeriodTime) {
  // Enter arrives once a second of period time has gone by in polling: a
  // paced host has held the thread back all that time.
  keyQueue.Clear();
  host_.onPeriodElapsed = [](Nanoseconds periodNs) {
    if (periodNs >= 1'000 * ms) keyQueue.Push(enterKey);
  };
  WaitForEnter();
  // The poll that charged the second's last 5 us read the Enter.
  EXPECT_EQ(periodClock.periodNs, 1'000 * ms);
  keyQueue.Clear();
}

TEST(Pacer, HoldsTheThreadBackUntilTheWallClockCatchesUp) {
  FakeWallClock clock;
  Pacer pacer(clock);
  const Nanoseconds startNs = clock.nowNs;
  pacer.Hold(0);  // the show's start: on time by definition
  pacer.Hold(10 * ms);
  // One sleep, to a little past the period machine's time.
  EXPECT_EQ(clock.wakeTimesNs, (std::vector<Nanoseconds>{startNs + 10 * ms + Pacer::wakeLateNs}));
}

TEST(Pacer, LetsTheShowRunAheadOnlyWithinTheTolerance) {
  FakeWallClock clock;
  Pacer pacer(clock);
  const Nanoseconds startNs = clock.nowNs;
  pacer.Hold(0);
  pacer.Hold(Pacer::aheadToleranceNs);
  EXPECT_TRUE(clock.wakeTimesNs.empty());
  pacer.Hold(Pacer::aheadToleranceNs + 1);
  EXPECT_EQ(clock.wakeTimesNs,
            (std::vector<Nanoseconds>{startNs + Pacer::aheadToleranceNs + 1 + Pacer::wakeLateNs}));
}

TEST(Pacer, CatchesUpAShortDelayByRacing) {
  FakeWallClock clock;
  Pacer pacer(clock);
  const Nanoseconds startNs = clock.nowNs;
  pacer.Hold(0);
  clock.nowNs += 30 * ms;  // the host was busy
  pacer.Hold(1 * ms);
  pacer.Hold(30 * ms);
  EXPECT_TRUE(clock.wakeTimesNs.empty());
  // Caught up: the period machine's schedule from the start still holds.
  pacer.Hold(40 * ms);
  EXPECT_EQ(clock.wakeTimesNs, (std::vector<Nanoseconds>{startNs + 40 * ms + Pacer::wakeLateNs}));
}

TEST(Pacer, LetsGoOfALongDelayBeyondTheBoundedLag) {
  FakeWallClock clock;
  Pacer pacer(clock);
  pacer.Hold(0);
  clock.nowNs += 1'000 * ms;  // stopped in a debugger
  const Nanoseconds resumedNs = clock.nowNs;
  pacer.Hold(1 * ms);
  // From here the show may race through maxLagNs of period time, no more.
  pacer.Hold(1 * ms + Pacer::maxLagNs);
  EXPECT_TRUE(clock.wakeTimesNs.empty());
  pacer.Hold(1 * ms + Pacer::maxLagNs + 10 * ms);
  EXPECT_EQ(clock.wakeTimesNs, (std::vector<Nanoseconds>{resumedNs + 10 * ms + Pacer::wakeLateNs}));
}

// A host that holds the show's thread with a pacer on the fake clock. The
// show's own work between two reports takes workNs(periodNs) of wall time.
class FakePacedHost : public HeadlessHost {
 public:
  explicit FakePacedHost(std::function<Nanoseconds(Nanoseconds)> workNs)
      : workNs_(std::move(workNs)) {}

  void PeriodElapsed(std::uint64_t periodNs) override {
    clock.nowNs += workNs_(periodNs);
    pacer_.Hold(periodNs);
    mostAheadNs = std::max(mostAheadNs, static_cast<std::int64_t>(periodNs) - WallNs());
    mostBehindNs = std::max(mostBehindNs, WallNs() - static_cast<std::int64_t>(periodNs));
  }

  std::int64_t WallNs() const { return static_cast<std::int64_t>(clock.nowNs - startNs_); }

  FakeWallClock clock;
  std::int64_t mostAheadNs = 0;
  std::int64_t mostBehindNs = 0;

 private:
  std::function<Nanoseconds(Nanoseconds)> workNs_;
  const Nanoseconds startNs_ = clock.nowNs;
  Pacer pacer_{clock};
};

// IntroCard 1's delay, 599999 steps of 5 us, on a host.
std::int64_t RunIntroCardOnesDelay(FakePacedHost& host) {
  ResetServices();
  SetHost(host);
  BusyDelay(600000);
  return static_cast<std::int64_t>(periodClock.periodNs);
}

TEST(Pacer, IntroCardOnesDelayTakesItsPeriodTimeAndNeverRunsAhead) {
  for (const Nanoseconds workNs : {Nanoseconds{0}, Nanoseconds{20'000}, Nanoseconds{240'000}}) {
    SCOPED_TRACE(workNs);
    FakePacedHost host([&](Nanoseconds) { return workNs; });
    const std::int64_t periodNs = RunIntroCardOnesDelay(host);
    ASSERT_EQ(periodNs, 3'000 * static_cast<std::int64_t>(ms) - 5'000);
    EXPECT_NEAR(host.WallNs(), periodNs, 1 * ms);
    EXPECT_LE(host.mostAheadNs, static_cast<std::int64_t>(1 * ms));
    EXPECT_LE(host.mostBehindNs, static_cast<std::int64_t>(1 * ms));
    // Standing still the thread sleeps once every 1.5 ms of period time or
    // so, not at every report: 2000 times over these 3 s, not 12000.
    EXPECT_LE(host.clock.wakeTimesNs.size(),
              3'000 * ms / (Pacer::aheadToleranceNs + paceCheckIntervalNs + Pacer::wakeLateNs) + 1);
  }
}

TEST(Pacer, AfterAStallTheShowCatchesUpOnlyTheBoundedLag) {
  // The host stops for 200 ms once, a second into the delay.
  FakePacedHost host([](Nanoseconds periodNs) {
    return periodNs == 1'000 * ms ? Nanoseconds{200 * ms} : Nanoseconds{0};
  });
  const std::int64_t periodNs = RunIntroCardOnesDelay(host);
  const auto lostNs = static_cast<std::int64_t>(200 * ms - Pacer::maxLagNs);
  EXPECT_NEAR(host.WallNs(), periodNs + lostNs, 1 * ms);
}

TEST(Pacer, AHostSlowerThanThePeriodMachineIsNeverHeld) {
  // Each report's worth of work takes twice its period time here.
  FakePacedHost host([](Nanoseconds) { return 2 * paceCheckIntervalNs; });
  RunIntroCardOnesDelay(host);
  EXPECT_TRUE(host.clock.wakeTimesNs.empty());
}

}  // namespace
}  // namespace nimbrel
