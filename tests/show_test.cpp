// The whole show on the headless host. Each run is watched through the host's
// hooks: every screen is captured as it is removed, keystrokes are pushed at
// chosen moments, and the time of day can be changed while the title waits.
//
// The two waits are recognised by the cursor: the title leaves it on row 10
// and the credits on row 27, and only the wait runs while it stands there. A
// wait reports the period clock every 50 polls or so, so a wait that finds
// Enter at once reports at most once.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "services/services.h"
#include "show/texts.h"
#include "tests/support/screens.h"

namespace nimbrel {
namespace {

using testing::Removal;

constexpr Keystroke Key(char character, std::uint8_t scanCode) {
  return {static_cast<std::uint8_t>(character), scanCode};
}

constexpr Keystroke f1Key{0, 59};
constexpr Keystroke upKey{224, 72};
constexpr LocalTime noon{12, 0, 0, 0};
constexpr std::uint32_t noonSeedState = 0x58E500;  // SeedRandom(43200) from the initial state

// Removals: 0 and 1 leave the start-up text mode, 2 is the title, 14 the
// credits, 15 the closing line; during the title wait two have happened.
constexpr std::size_t removalsBeforeTitleWait = 2;
constexpr std::size_t removalsBeforeCreditsWait = 14;
constexpr std::size_t removalsDuringGreyFadeIn = 4;
constexpr std::size_t removalsDuringCard5 = 12;
constexpr std::size_t removalCount = 16;

// A wait that goes on this long has missed its Enter; the run gets one so that
// the test fails instead of hanging.
constexpr int stuckReports = 40000;

struct ShowRun {
  std::vector<Removal> removals;
  int exitStatus = -1;
  ScreenMode finalMode = ScreenMode::vga12h;
  TextCursor finalCursor;
  bool finalTextBlank = false;
  std::vector<Keystroke> keysLeft;
  int titleWaitReports = 0;    // period reports while the title waited
  int creditsWaitReports = 0;  // the same for the credits
  bool stuck = false;
};

struct RunSetup {
  LocalTime time;
  std::vector<Keystroke> keysBeforeStart;
  // Called at every period report, after the wait counters are updated.
  std::function<void(ShowRun&, HeadlessHost&)> onPeriod;
};

ShowRun Run(const RunSetup& setup) {
  ShowRun run;
  HeadlessHost host;
  host.fixedTime = setup.time;
  keyQueue.Clear();
  for (const Keystroke keystroke : setup.keysBeforeStart) keyQueue.Push(keystroke);
  host.onPeriodElapsed = [&](Nanoseconds) {
    const bool mode12h = display.mode.load(std::memory_order_relaxed) == ScreenMode::vga12h;
    int* waitReports = nullptr;
    if (mode12h && run.removals.size() == removalsBeforeTitleWait && display.cursor.row == 10) {
      waitReports = &run.titleWaitReports;
    }
    if (mode12h && run.removals.size() == removalsBeforeCreditsWait && display.cursor.row == 27) {
      waitReports = &run.creditsWaitReports;
    }
    if (waitReports && ++*waitReports > stuckReports) {
      run.stuck = true;
      keyQueue.Push(enterKey);
    }
    if (setup.onPeriod) setup.onPeriod(run, host);
  };
  run.exitStatus = testing::RunCapturingScreens(host, run.removals);
  run.finalMode = display.mode.load(std::memory_order_relaxed);
  run.finalCursor = display.cursor;
  run.finalTextBlank = true;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const TextCell cell = TextCellAt(row, column);
      if (cell.character != ' ' || cell.attribute != lightGreyOnBlack) run.finalTextBlank = false;
    }
  }
  while (const auto keystroke = keyQueue.Pop()) run.keysLeft.push_back(*keystroke);
  return run;
}

// Noon; keys other than Enter, then Enter, typed before the start; a key,
// Enter and another key typed during the grey fade-in.
const ShowRun& PlainRun() {
  static const ShowRun run = Run({
      noon,
      {Key('1', 2), Key('2', 3), Key('3', 4), Key('a', 30), f1Key, upKey, ctrlBreakKey, enterKey},
      [typed = false](ShowRun& run, HeadlessHost&) mutable {
        if (typed || run.removals.size() != removalsDuringGreyFadeIn) return;
        typed = true;
        for (const Keystroke keystroke : {Key('q', 16), enterKey, Key('w', 17)}) {
          keyQueue.Push(keystroke);
        }
      },
  });
  return run;
}

// Two Enters and a letter typed before the start; nothing typed later.
const ShowRun& TwoEntersRun() {
  static const ShowRun run = Run({{23, 59, 59, 99}, {enterKey, enterKey, Key('z', 44)}, {}});
  return run;
}

// The clock reads 01:02:03.04 at the start and noon from the title wait's
// first report on; Enter comes two reports later, the credits' Enter during
// the last card.
const ShowRun& LateSeedRun() {
  static const ShowRun run = Run({
      {1, 2, 3, 4},
      {},
      [typedAtCard5 = false](ShowRun& run, HeadlessHost& host) mutable {
        if (run.removals.size() == removalsBeforeTitleWait) {
          if (run.titleWaitReports == 1) host.fixedTime = noon;
          if (run.titleWaitReports == 3) keyQueue.Push(enterKey);
        }
        if (run.removals.size() == removalsDuringCard5 && !typedAtCard5) {
          typedAtCard5 = true;
          keyQueue.Push(enterKey);
        }
      },
  });
  return run;
}

struct ExpectedRemoval {
  const char* scene;
  ScreenMode mode;
  std::span<const std::string_view> rows;  // the text screen's rows; empty for the others
};

// Index 5 is the mode-13h screen that the ClearScreen after the grey fade-in
// left blank; the effects' own pictures are the effect tests' business.
const ExpectedRemoval expectedRemovals[removalCount] = {
    {"start-up screen cleared", ScreenMode::startupText, {}},
    {"start-up screen left", ScreenMode::startupText, {}},
    {"title", ScreenMode::vga12h, titleScreenRows},
    {"card1", ScreenMode::vga12h, introCard1Rows},
    {"grey-fade-in", ScreenMode::vga13h, {}},
    {"blank-13h", ScreenMode::vga13h, {}},
    {"card2", ScreenMode::vga12h, introCard2Rows},
    {"circle-fill", ScreenMode::vga13h, {}},
    {"card3", ScreenMode::vga12h, introCard3Rows},
    {"bouncing-line", ScreenMode::vga13h, {}},
    {"card4", ScreenMode::vga12h, introCard4Rows},
    {"circles-of-phear", ScreenMode::vga13h, {}},
    {"card5", ScreenMode::vga12h, introCard5Rows},
    {"pillar-generator", ScreenMode::vga13h, {}},
    {"credits", ScreenMode::vga12h, creditsScreenRows},
    {"closing", ScreenMode::vga12h, {&closingLine, 1}},
};

constexpr std::size_t effectRemovals[] = {4, 7, 9, 11, 13};

bool IsBlank(const IndexedImage& picture) {
  for (const std::uint8_t pixel : picture.pixels) {
    if (pixel != 0) return false;
  }
  return true;
}

void ExpectScreensInOrder(const ShowRun& run, const std::string& runName) {
  ASSERT_EQ(run.removals.size(), removalCount);
  for (std::size_t i = 0; i < removalCount; ++i) {
    const ExpectedRemoval& expected = expectedRemovals[i];
    const Removal& removal = run.removals[i];
    SCOPED_TRACE(expected.scene);
    EXPECT_EQ(removal.mode, expected.mode);
    if (!expected.rows.empty()) {
      EXPECT_SAME_PICTURE(removal.picture, testing::TextScreen(expected.mode, expected.rows),
                          runName + "-" + expected.scene);
    }
  }
  EXPECT_TRUE(IsBlank(run.removals[5].picture));
  for (const std::size_t effect : effectRemovals) {
    EXPECT_FALSE(IsBlank(run.removals[effect].picture)) << expectedRemovals[effect].scene;
  }
}

TEST(Show, PrintsEveryScreenInOrderAndRemovesItInItsMode) {
  ExpectScreensInOrder(PlainRun(), "plain");
}

TEST(Show, PrintsTheSameScreensWhenBothWaitsPassAtOnce) {
  ExpectScreensInOrder(TwoEntersRun(), "two-enters");
}

TEST(Show, EachCardsDelayCountsToItsLimit) {
  struct Card {
    const char* name;
    std::size_t opened, removed;  // the removals before and after the card
    int delayLimit;
  };
  constexpr Card cards[] = {
      {"card1", 2, 3, 600000},  {"card2", 5, 6, 750000},   {"card3", 7, 8, 750000},
      {"card4", 9, 10, 850000}, {"card5", 11, 12, 950000},
  };
  const ShowRun& run = PlainRun();
  ASSERT_EQ(run.removals.size(), removalCount);
  for (const Card& card : cards) {
    SCOPED_TRACE(card.name);
    const Removal& opened = run.removals[card.opened];
    const Removal& removed = run.removals[card.removed];
    // Nothing but the delay counts between the two removals.
    EXPECT_EQ(removed.countingSteps - opened.countingSteps,
              static_cast<std::uint64_t>(card.delayLimit - 1));
    EXPECT_EQ(removed.busyCount, static_cast<Single>(card.delayLimit));
  }
}

TEST(Show, TitleWaitReadsTheKeysTypedBeforeTheStartUpToEnter) {
  const ShowRun& run = PlainRun();
  EXPECT_FALSE(run.stuck);
  // Six keys and Ctrl+Break before Enter, read without pause.
  EXPECT_LE(run.titleWaitReports, 1);
}

TEST(Show, EnterTypedDuringAnEffectEndsTheClosingWaitAtOnce) {
  const ShowRun& run = PlainRun();
  EXPECT_FALSE(run.stuck);
  EXPECT_LE(run.creditsWaitReports, 1);
  // The key before Enter was read and discarded there, the one after it stays.
  EXPECT_EQ(run.keysLeft, (std::vector<Keystroke>{Key('w', 17)}));
}

TEST(Show, SecondEnterAtTheTitleEndsTheCreditsAtOnce) {
  const ShowRun& run = TwoEntersRun();
  EXPECT_FALSE(run.stuck);
  EXPECT_LE(run.titleWaitReports, 1);
  EXPECT_LE(run.creditsWaitReports, 1);
  EXPECT_EQ(run.keysLeft, (std::vector<Keystroke>{Key('z', 44)}));
}

TEST(Show, SeedIsTheTimeOfDayWhenTheTitleWaitEnds) {
  const ShowRun& late = LateSeedRun();
  ASSERT_FALSE(late.stuck);
  ASSERT_GE(late.titleWaitReports, 3);
  ASSERT_EQ(late.removals.size(), removalCount);
  // Removal 1 comes before the seeding, removal 2 (the title) right after it.
  EXPECT_EQ(late.removals[1].randomState, initialRandomState);
  EXPECT_EQ(late.removals[2].randomState, noonSeedState);

  // The plain run read noon as well: the same pictures, effect by effect.
  const ShowRun& plain = PlainRun();
  ASSERT_EQ(plain.removals.size(), removalCount);
  EXPECT_EQ(plain.removals[2].randomState, noonSeedState);
  for (const std::size_t effect : effectRemovals) {
    EXPECT_SAME_PICTURE(late.removals[effect].picture, plain.removals[effect].picture,
                        std::string("late-seed-") + expectedRemovals[effect].scene);
  }
}

TEST(Show, AnotherTimeOfDayDrawsOtherPictures) {
  const ShowRun& twoEnters = TwoEntersRun();
  const ShowRun& plain = PlainRun();
  ASSERT_EQ(twoEnters.removals.size(), removalCount);
  ASSERT_EQ(plain.removals.size(), removalCount);
  // 23:59:59.99 reads as 86399.9921875, whose upper word is 40F517FF.
  EXPECT_EQ(twoEnters.removals[2].randomState, 0x570A00u);
  EXPECT_NE(twoEnters.removals[4].picture.pixels, plain.removals[4].picture.pixels);
}

TEST(Show, EndsInTheStartupTextModeWithStatusZeroAndKeysLeftWaiting) {
  for (const ShowRun* run : {&PlainRun(), &TwoEntersRun()}) {
    EXPECT_EQ(run->exitStatus, 0);
    EXPECT_EQ(run->finalMode, ScreenMode::startupText);
    EXPECT_TRUE(run->finalTextBlank);
    EXPECT_EQ(run->finalCursor.row, 1);
    EXPECT_EQ(run->finalCursor.column, 1);
    EXPECT_FALSE(run->keysLeft.empty());
  }
}

}  // namespace
}  // namespace nimbrel
