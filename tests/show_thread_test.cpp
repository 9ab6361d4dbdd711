// The paced show that the window and the terminal host run: the whole program
// on a thread of its own at --time and --speed, held to the period machine's
// pace on a fake wall clock.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdint>

#include "host/common/held_signals_thread.h"
#include "host/common/paced_host.h"
#include "host/common/show_thread.h"
#include "host/headless/headless.h"
#include "services/keyboard.h"
#include "services/pace.h"
#include "show/show.h"
#include "tests/support/fake_wall_clock.h"

namespace nimbrel {
namespace {

using testing::FakeWallClock;

constexpr Nanoseconds ms = 1'000'000;

// The paced host with nothing to draw.
class UndrawnPacedHost final : public PacedHost {
 public:
  using PacedHost::PacedHost;
  void TextScreenChanged() override {}
  void ScreenRemoving() override {}
};

// The period time of the whole show at a time of day, Enter typed for the
// title and the credits.
Nanoseconds UnpacedShowNs(const LocalTime& time) {
  HeadlessHost host;
  host.fixedTime = time;
  keyQueue.Clear();
  keyQueue.Push(enterKey);
  keyQueue.Push(enterKey);
  EXPECT_EQ(RunShow(host), 0);
  return periodClock.periodNs;
}

struct PacedCase {
  LocalTime time;
  Nanoseconds unpacedNs;  // the show's period time at that time of day
  double speed;
  // When both Enters are typed, in wall time from the start; 0: before it.
  Nanoseconds enterAfterNs = 0;
};

// At --speed X the whole show takes its period time over X of wall time, and
// it is the show of --time's time of day. An Enter typed t into the title
// holds it there for t times X of period time.
TEST(PacedShow, WholeShowTakesItsPeriodTimeOverTheSpeed) {
  constexpr LocalTime noon{12, 0, 0, 0}, night{3, 21, 9, 50};
  const Nanoseconds noonNs = UnpacedShowNs(noon), nightNs = UnpacedShowNs(night);
  ASSERT_NE(noonNs, nightNs) << "the two times of day must tell their shows apart";
  constexpr Nanoseconds second = 1'000 * ms;
  const PacedCase cases[] = {{noon, noonNs, 1},
                             {noon, noonNs, 4},
                             {noon, noonNs, 0.25},
                             {night, nightNs, 16},
                             {noon, noonNs, 4, 2 * second},
                             {noon, noonNs, 0.25, 2 * second},
                             {noon, noonNs, 1, 2 * second}};
  for (const PacedCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time.hour << ":" << c.time.minute << " at --speed "
                                      << c.speed << ", Enter after " << c.enterAfterNs << " ns");
    FakeWallClock clock;
    UndrawnPacedHost host(c.time, c.speed, clock);
    keyQueue.Clear();
    if (c.enterAfterNs == 0) {
      keyQueue.Push(enterKey);
      keyQueue.Push(enterKey);
    } else {
      // Both at the same time: the credits read the second as they begin.
      clock.typing = {{FakeWallClock::startNs + c.enterAfterNs, enterKey},
                      {FakeWallClock::startNs + c.enterAfterNs, enterKey}};
    }
    std::atomic<int> endings{0};
    ShowThread showThread(host, [&] { ++endings; });
    EXPECT_EQ(showThread.Finish(), 0);
    EXPECT_TRUE(showThread.Ended());
    EXPECT_EQ(endings.load(), 1);

    const Nanoseconds periodNs = periodClock.periodNs;
    // The title waits from about 3 ms on, where an Enter typed before the
    // start is read at once.
    const auto titleHeldNs =
        static_cast<Nanoseconds>(static_cast<double>(c.enterAfterNs) * c.speed);
    EXPECT_NEAR(static_cast<double>(periodNs), static_cast<double>(c.unpacedNs + titleHeldNs),
                static_cast<double>(5 * ms));
    const double expectedWallNs = static_cast<double>(periodNs) / c.speed;
    // The pacer lets the show end a little ahead of the wall clock: up to a
    // millisecond of wall time and a millisecond of its own period time.
    EXPECT_NEAR(static_cast<double>(clock.nowNs - FakeWallClock::startNs), expectedWallNs,
                static_cast<double>(1 * ms) * (1 + 1 / c.speed));
  }
}

// A thread made to hold signals off has them held from its first
// instruction, and the thread that made it holds only what it held before.
TEST(ThreadHoldingSignals, HoldsFromTheStartAndLeavesTheMakerAsItWas) {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGTTOU);
  sigset_t makerBefore;
  pthread_sigmask(SIG_SETMASK, nullptr, &makerBefore);
  ASSERT_FALSE(sigismember(&makerBefore, SIGTSTP));
  sigset_t first;
  std::thread thread =
      ThreadHoldingSignals(held, [&first] { pthread_sigmask(SIG_SETMASK, nullptr, &first); });
  thread.join();
  EXPECT_TRUE(sigismember(&first, SIGTSTP));
  EXPECT_TRUE(sigismember(&first, SIGTTOU));
  EXPECT_FALSE(sigismember(&first, SIGWINCH));
  sigset_t makerAfter;
  pthread_sigmask(SIG_SETMASK, nullptr, &makerAfter);
  for (const int signalNumber : {SIGTSTP, SIGTTOU, SIGWINCH, SIGINT}) {
    EXPECT_EQ(sigismember(&makerAfter, signalNumber), sigismember(&makerBefore, signalNumber))
        << "signal " << signalNumber;
  }
}

}  // namespace
}  // namespace nimbrel
