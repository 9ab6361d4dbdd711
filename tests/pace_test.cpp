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
#include "effects/inner_delay.h"
#include "host/headless/headless.h"
#include "services/pacer.h"
#include "services/services.h"
#include "services/show_state.h"
#include "show/show.h"
#include "tests/support/fake_wall_clock.h"
#include "tests/support/program_start.h"

namespace nimbrel {
namespace {

constexpr Nanoseconds ms = 1'000'000;

// The period machine's figures, as docs/pace.md gives them: a BusyDelay step
// and a ClearScreen, how often the host hears of the period clock, how far
// ahead the show may run at what it shows, how late the pacer wakes and how
// much lag it catches up.
constexpr Nanoseconds busyStepNs = 5'000, clearScreenNs = 10'000;
constexpr Nanoseconds checkNs = 250'000;
constexpr Nanoseconds aheadNs = 750'000, wakeLateNs = 500'000, maxLagNs = 50 * ms;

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
      {"BusyDelay 600000", [] { BusyDelay(600000); }, 599'999, 599'999 * busyStepNs},
      {"BusyDelay 2", [] { BusyDelay(2); }, 1, busyStepNs},
      {"BusyDelay 950000", [] { BusyDelay(950000); }, 949'999, 949'999 * busyStepNs},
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
  ASSERT_EQ(reportsNs.size(), 599'999 * busyStepNs / checkNs);
  for (std::size_t i = 0; i < reportsNs.size(); ++i) {
    EXPECT_EQ(reportsNs[i], (i + 1) * checkNs) << "report " << i;
  }
}

// An inner delay counts delayCount from 1 while it is at most the limit, so
// it leaves it one past the limit, whatever it was before.
TEST_F(PaceTest, AnInnerDelayLeavesItsCounterOnePastTheLimit) {
  struct Case {
    Single limit, delayCount;
    std::uint64_t steps;
  };
  constexpr Case cases[] = {{1, 2, 1}, {100, 101, 100}, {800, 801, 800}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    show.delayCount = 12345;
    const std::uint64_t before = periodClock.countingSteps;
    InnerDelay(c.limit);
    EXPECT_EQ(show.delayCount, c.delayCount);
    EXPECT_EQ(periodClock.countingSteps - before, c.steps);
  }
}

// A counting loop charges its steps together, but the host hears of the clock
// at the very step that reaches each check, with the steps counted so far, as
// when every step charged on its own: also where a step's cost does not
// divide the interval and where the loop starts between two checks.
TEST_F(PaceTest, ACountingLoopReportsAtTheStepThatReachesEachCheck) {
  struct Report {
    Nanoseconds periodNs;
    std::uint64_t countingSteps;
  };
  struct Case {
    const char* name;
    Nanoseconds chargedBeforeNs;
    std::function<void()> run;
    std::vector<Report> reports;
    Nanoseconds endNs;
  };
  const Case cases[] = {
      // Steps of 1.5 us: the 167th passes 250 us, the 334th 500 us, the 500th
      // meets 750 us exactly.
      {"inner delay of 500",
       0,
       [] { InnerDelay(500); },
       {{250'500, 167}, {501'000, 334}, {750'000, 500}},
       750'000},
      {"inner delay of 1, a step before the check",
       249'000,
       [] { InnerDelay(1); },
       {{250'500, 1}},
       250'500},
      {"inner delay of 1, short of the check", 0, [] { InnerDelay(1); }, {}, 1'500},
      // 31 steps of 5 us from 100 us: the 30th meets 250 us.
      {"BusyDelay 32 from between two checks",
       100'000,
       [] { BusyDelay(32); },
       {{250'000, 30}},
       255'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    periodClock = {};
    Charge(c.chargedBeforeNs);
    std::vector<Report> reports;
    host_.onPeriodElapsed = [&](Nanoseconds periodNs) {
      reports.push_back({periodNs, periodClock.countingSteps});
    };
    c.run();
    EXPECT_EQ(reports.size(), c.reports.size());
    for (std::size_t i = 0; i < std::min(reports.size(), c.reports.size()); ++i) {
      EXPECT_EQ(reports[i].periodNs, c.reports[i].periodNs) << "report " << i;
      EXPECT_EQ(reports[i].countingSteps, c.reports[i].countingSteps) << "report " << i;
    }
    EXPECT_EQ(periodClock.periodNs, c.endNs);
  }
}

// A host may end the run from a report (the recorder's limit, a test's
// hook): the steps counted up to it are charged once, none after it.
TEST_F(PaceTest, ACountingLoopLeftFromAReportChargesItsStepsOnce) {
  struct Stop {};
  host_.onPeriodElapsed = [](Nanoseconds) { throw Stop{}; };
  EXPECT_THROW(InnerDelay(1000), Stop);
  EXPECT_EQ(periodClock.countingSteps, 167u);
  EXPECT_EQ(periodClock.periodNs, 250'500u);
}

TEST_F(PaceTest, ALargeChargeIsReportedOnceAndTheChecksGoOnFromIt) {
  std::vector<Nanoseconds> reportsNs;
  host_.onPeriodElapsed = [&](Nanoseconds periodNs) { reportsNs.push_back(periodNs); };
  Charge(10 * checkNs + 1);
  Charge(checkNs - 2);
  Charge(1);
  EXPECT_EQ(reportsNs, (std::vector<Nanoseconds>{10 * checkNs + 1, 11 * checkNs}));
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
  EXPECT_EQ(clock.wakeTimesNs, (std::vector<Nanoseconds>{startNs + 10 * ms + wakeLateNs}));
}

TEST(Pacer, LetsTheShowRunAheadOnlyWithinTheTolerance) {
  FakeWallClock clock;
  Pacer pacer(clock);
  const Nanoseconds startNs = clock.nowNs;
  pacer.Hold(0);
  pacer.Hold(aheadNs);
  EXPECT_TRUE(clock.wakeTimesNs.empty());
  pacer.Hold(aheadNs + 1);
  EXPECT_EQ(clock.wakeTimesNs, (std::vector<Nanoseconds>{startNs + aheadNs + 1 + wakeLateNs}));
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
  EXPECT_EQ(clock.wakeTimesNs, (std::vector<Nanoseconds>{startNs + 40 * ms + wakeLateNs}));
}

TEST(Pacer, LetsGoOfALongDelayBeyondTheBoundedLag) {
  FakeWallClock clock;
  Pacer pacer(clock);
  pacer.Hold(0);
  clock.nowNs += 1'000 * ms;  // stopped in a debugger
  const Nanoseconds resumedNs = clock.nowNs;
  pacer.Hold(1 * ms);
  // From here the show may race through maxLagNs of period time, no more.
  pacer.Hold(1 * ms + maxLagNs);
  EXPECT_TRUE(clock.wakeTimesNs.empty());
  pacer.Hold(1 * ms + maxLagNs + 10 * ms);
  EXPECT_EQ(clock.wakeTimesNs, (std::vector<Nanoseconds>{resumedNs + 10 * ms + wakeLateNs}));
}

// A host that holds the show's thread with a pacer on the fake clock. The
// show's own work between two reports takes workNs(periodNs) of wall time;
// every hold is where something can be seen or the keyboard is read, and how
// far from the period machine's time the show stands there is kept.
class FakePacedHost : public HeadlessHost {
 public:
  explicit FakePacedHost(std::function<Nanoseconds(Nanoseconds)> workNs = nullptr)
      : workNs_(std::move(workNs)) {}

  void PeriodElapsed(std::uint64_t periodNs) override {
    if (workNs_) clock.nowNs += workNs_(periodNs);
  }
  void AwaitPeriod(std::uint64_t periodNs) override {
    pacer_.Hold(periodNs);
    ++holds;
    mostAheadNs = std::max(mostAheadNs, static_cast<std::int64_t>(periodNs) - WallNs());
    mostBehindNs = std::max(mostBehindNs, WallNs() - static_cast<std::int64_t>(periodNs));
  }
  std::uint64_t PeriodOfKeystroke(std::uint64_t typedNs) override {
    return pacer_.PeriodAt(typedNs);
  }
  void AwaitKeystroke() override { pacer_.AwaitKeystroke(); }

  std::int64_t WallNs() const { return static_cast<std::int64_t>(clock.nowNs - startNs_); }

  FakeWallClock clock;
  int holds = 0;
  std::int64_t mostAheadNs = 0;
  std::int64_t mostBehindNs = 0;

 private:
  std::function<Nanoseconds(Nanoseconds)> workNs_;
  const Nanoseconds startNs_ = clock.nowNs;
  Pacer pacer_{clock};
};

// The show as at program start on `host`, its first change (ClearScreen)
// made: the pacer's start, at the wall clock's start.
void StartOn(FakePacedHost& host) {
  ResetServices();
  keyQueue.Clear();
  SetHost(host);
  ClearScreen();
}

// IntroCard 1 as the show has it: printed, its delay of 599999 steps of
// 5 us, and the change of mode that ends it.
void IntroCardOne() {
  SetScreenMode(12);
  for (int line = 0; line < 12; ++line) PrintLine("an intro card's line of text");
  BusyDelay(600000);
  SetScreenMode(13);
}

TEST(Pacer, ACardsDelayIsOneSleepAndWhatIsSeenComesOnTime) {
  for (const Nanoseconds workNs : {Nanoseconds{0}, Nanoseconds{20'000}, Nanoseconds{240'000}}) {
    SCOPED_TRACE(workNs);
    FakePacedHost host([&](Nanoseconds) { return workNs; });
    StartOn(host);
    SetScreenMode(12);
    for (int line = 0; line < 12; ++line) PrintLine("an intro card's line of text");
    const std::size_t sleepsBefore = host.clock.wakeTimesNs.size();
    const int holdsBefore = host.holds;
    BusyDelay(600000);
    // Nobody sees the counting: the show runs through it and waits once, at
    // the change of mode, for the period machine to get there.
    EXPECT_EQ(host.holds, holdsBefore);
    SetScreenMode(13);
    EXPECT_EQ(host.clock.wakeTimesNs.size(), sleepsBefore + 1);
    EXPECT_NEAR(host.WallNs(), static_cast<std::int64_t>(periodClock.periodNs), 1 * ms);
    EXPECT_LE(host.mostAheadNs, static_cast<std::int64_t>(1 * ms));
    EXPECT_LE(host.mostBehindNs, static_cast<std::int64_t>(1 * ms));
  }
}

// 100000 pixels plotted, 1.5 s of period time, each of them a change seen.
void PlotPixels() {
  SetScreenMode(13);
  for (int i = 0; i < 100'000; ++i) {
    PlotPixel(static_cast<Single>(i % 320), static_cast<Single>(i / 320 % 200), 15);
  }
}

TEST(Pacer, WhileTheShowDrawsItSleepsOnceAMillisecondOrSoAndNeverRunsAhead) {
  FakePacedHost host([](Nanoseconds) { return Nanoseconds{20'000}; });
  StartOn(host);
  PlotPixels();
  EXPECT_NEAR(host.WallNs(), static_cast<std::int64_t>(periodClock.periodNs), 1 * ms);
  EXPECT_LE(host.mostAheadNs, static_cast<std::int64_t>(1 * ms));
  EXPECT_LE(host.mostBehindNs, static_cast<std::int64_t>(1 * ms));
  // Held at most once a check interval, asleep once every 1.5 ms or so.
  EXPECT_LE(host.holds, static_cast<int>(periodClock.periodNs / checkNs) + 1);
  EXPECT_LE(host.clock.wakeTimesNs.size(),
            periodClock.periodNs / (aheadNs + checkNs + wakeLateNs) + 1);
}

TEST(Pacer, AfterAStallTheShowCatchesUpOnlyTheBoundedLag) {
  // The host stops for 200 ms once, a second into the drawing.
  FakePacedHost host([stalled = false](Nanoseconds periodNs) mutable {
    if (stalled || periodNs < 1'000 * ms) return Nanoseconds{0};
    stalled = true;
    return Nanoseconds{200 * ms};
  });
  StartOn(host);
  PlotPixels();
  const auto lostNs = static_cast<std::int64_t>(200 * ms - maxLagNs);
  EXPECT_NEAR(host.WallNs(), static_cast<std::int64_t>(periodClock.periodNs) + lostNs, 1 * ms);
}

TEST(Pacer, AStallInWhatIsNotSeenIsMadeUpByTheSleepAfterIt) {
  FakePacedHost host([](Nanoseconds periodNs) {
    return periodNs == 1'000 * ms ? Nanoseconds{200 * ms} : Nanoseconds{0};
  });
  StartOn(host);
  IntroCardOne();
  EXPECT_NEAR(host.WallNs(), static_cast<std::int64_t>(periodClock.periodNs), 1 * ms);
}

TEST(Pacer, AHostSlowerThanThePeriodMachineIsNeverHeld) {
  // Each report's worth of work takes twice its period time here.
  FakePacedHost host([](Nanoseconds) { return 2 * checkNs; });
  StartOn(host);
  PlotPixels();
  EXPECT_TRUE(host.clock.wakeTimesNs.empty());
}

struct TypingCase {
  const char* name;
  std::vector<FakeWallClock::Typed> typing;  // at period times, typed while the show sleeps
  std::optional<Nanoseconds> typedBeforeNs;  // Enter already typed, at that period time
  Nanoseconds readAtNs;                      // the period time of the read that returns Enter
};

// The show waits for Enter, as at the title. A key typed at period time t is
// read by the first read whose period time is at or after t, never by one
// before it, while the show sleeps until the key comes instead of waking at
// every read on the way.
TEST(Pacer, AKeyIsReadByTheFirstReadAtOrAfterItsTimeWithTheShowAsleepTillThen) {
  constexpr Keystroke xKey{'x', 45};
  // The reads come every 5 us from 15 us, after the ClearScreen at 10 us.
  const TypingCase cases[] = {
      {"between two reads", {{2'000 * ms + 2'000, enterKey}}, {}, 2'000 * ms + 5'000},
      {"at a read's own time", {{2'000 * ms, enterKey}}, {}, 2'000 * ms},
      {"just after a read", {{40'001, enterKey}}, {}, 45'000},
      {"while the first read waits for its time", {{12'000, enterKey}}, {}, 15'000},
      {"another key, then Enter, each waking the show",
       {{300 * ms + 1, xKey}, {900 * ms + 3'001, enterKey}},
       {},
       900 * ms + 5'000},
      {"Ctrl+Break, then Enter", {{10 * ms, ctrlBreakKey}, {20 * ms, enterKey}}, {}, 20 * ms},
      // The show has fallen behind: Enter already waits when the wait
      // starts, typed after its first reads' times.
      {"typed after the reads' times, the show behind", {}, 30 * ms + 10'000, 30 * ms + 10'000},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePacedHost host;
    StartOn(host);
    // The pacer started at the ClearScreen's period time.
    const auto wallAt = [](Nanoseconds periodNs) {
      return FakeWallClock::startNs + periodNs - clearScreenNs;
    };
    for (const FakeWallClock::Typed& typed : c.typing) {
      host.clock.typing.push_back({wallAt(typed.atNs), typed.keystroke});
    }
    if (c.typedBeforeNs) {
      host.clock.nowNs = wallAt(*c.typedBeforeNs);
      keyQueue.Push(enterKey, host.clock.nowNs);
    }
    WaitForEnter();
    EXPECT_EQ(periodClock.periodNs, c.readAtNs);
    EXPECT_EQ(host.clock.keystrokeSleeps, static_cast<int>(c.typing.size()));
    EXPECT_TRUE(host.clock.wakeTimesNs.empty()) << "woken by the clock";
    EXPECT_FALSE(keyQueue.Peek().has_value());
  }
}

}  // namespace
}  // namespace nimbrel
