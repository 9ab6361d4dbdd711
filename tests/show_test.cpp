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
#include <string>
#include <string_view>
#include <vector>

#include "services/services.h"
#include "show/scenes.h"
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

// The screen's removals in a run, counted from 1: the scene at index i ends
// with removal EndingRemoval(i) and is up from the one before it.
constexpr std::size_t removalsBeforeTitleWait = EndingRemoval(0) - 1;
constexpr std::size_t removalsBeforeCreditsWait = EndingRemoval(11) - 1;
constexpr std::size_t removalsDuringGreyFadeIn = EndingRemoval(2) - 1;
constexpr std::size_t removalsDuringCard5 = EndingRemoval(9) - 1;
constexpr std::size_t removalCount = 16;  // the scenes' openings, and EndProgram's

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

bool IsBlank(const IndexedImage& picture) {
  for (const std::uint8_t pixel : picture.pixels) {
    if (pixel != 0) return false;
  }
  return true;
}

// The scenes as the show's description gives them: the name the recorder
// gives each, its mode, the screen removals that open it (the start-up
// screen's ClearScreen and mode change for the title, the fade-in's
// ClearScreen and the mode change for card 2) and a text screen's rows.
struct ShownScene {
  std::string_view name;
  int openingRemovals;
  ScreenMode mode;
  std::vector<std::string_view> rows;  // none for an effect
};
const ShownScene shownScenes[] = {
    {"01-title",
     2,
     ScreenMode::vga12h,
     {"Nimbrel", "A Qbasic Demo brought to you by Quorvane", "", "", "Soundcard Select",
      "1) No Sound", "2) No sound", "3) No sound", "In other words...hit enter. :)"}},
    {"02-card1",
     1,
     ScreenMode::vga12h,
     {"How about a nice fade in to start...sort of a Babylon type thing"}},
    {"03-grey-fade-in", 1, ScreenMode::vga13h, {}},
    {"04-card2",
     2,
     ScreenMode::vga12h,
     {"I know it's hard to believe, considering the stunning effects, BUT....", "", "", "",
      "This demo is running in REALTIME!", "", "", "",
      "And for our next effect, the WONDEROUS CIRCLE FILL!!!"}},
    {"05-circle-fill", 1, ScreenMode::vga13h, {}},
    {"06-card3",
     1,
     ScreenMode::vga12h,
     {"Next up in our amazing qbasic demo, we have:", "", "", "THE MIND-BLOWING BOUNCING LINE!"}},
    {"07-bouncing-line", 1, ScreenMode::vga13h, {}},
    {"08-card4",
     1,
     ScreenMode::vga12h,
     {"That was great, wasn't it? when it hit the walls...IT CHANGED DIRECTION!", "", "", "",
      "Cutting Edge code here folks. No question.", "", "", "",
      "For our next effect, we have the outstanding CIRCLES OF PHEAR!"}},
    {"09-circles-of-phear", 1, ScreenMode::vga13h, {}},
    {"10-card5",
     1,
     ScreenMode::vga12h,
     {"This demo is certainly a marvel of modern technology, isn't it?",
      "Sad that it has to come to an end.", "", "", "But we do have one more effect for you:", "",
      "THE INCREDIBLE REALTIME PILLAR GENERATOR!"}},
    {"11-pillar-generator", 1, ScreenMode::vga13h, {}},
    {"12-credits",
     1,
     ScreenMode::vga12h,
     {"That was the demo folks, hope it was as enjoyable for you to watch,",
      "as it was for us (uh...me...) to make it.",
      "",
      "",
      "Credits:",
      "",
      "Code - Tobrisk",
      "Music - Tobrisk",
      "Art - Well, there is no art per se...",
      "Design - Tobrisk",
      "",
      "This demo encompassed 4 hours, 7 cigarettes, 2 liters of coke, and",
      "1 second of thought to create. I hope you've enjoyed this small bit",
      "of humour (you did realize this was a joke, right?)",
      "",
      "Greets:",
      "",
      "Ah the hell with it. Hello #vendaro! :)",
      "",
      "Latz",
      "",
      "Tobrisk - /Quorvane/",
      "",
      "",
      "",
      "(Hit Enter to end this ridiculous thing)"}},
    {"13-closing", 1, ScreenMode::vga12h, {"Bwahahahahahahaha"}},

};

// Each scene is on the screen, in its mode, when the removal that ends it
// comes; every other removal after the title's start finds a blank screen.
void ExpectScreensInOrder(const ShowRun& run, const std::string& runName) {
  ASSERT_EQ(run.removals.size(), removalCount);
  ASSERT_EQ(scenes.size(), std::size(shownScenes));
  std::size_t removal = 1;  // the start-up screen's ClearScreen
  EXPECT_EQ(run.removals[0].mode, ScreenMode::startupText);
  for (std::size_t i = 0; i < std::size(shownScenes); ++i) {
    const ShownScene& expected = shownScenes[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(scenes[i].name, expected.name);
    EXPECT_EQ(scenes[i].mode, expected.mode);
    EXPECT_EQ(EndingRemoval(i), removal + static_cast<std::size_t>(expected.openingRemovals));
    // The removals that open the scene find a blank screen, the one after
    // them the scene.
    for (int blank = 1; blank < expected.openingRemovals; ++blank, ++removal) {
      EXPECT_TRUE(IsBlank(run.removals[removal].picture)) << "removal " << removal + 1;
    }
    const Removal& ending = run.removals[removal++];
    EXPECT_EQ(ending.mode, expected.mode);
    if (expected.rows.empty()) {
      EXPECT_FALSE(IsBlank(ending.picture));  // the effects' pictures are their tests' business
    } else {
      EXPECT_SAME_PICTURE(ending.picture, testing::TextScreen(expected.mode, expected.rows),
                          runName + "-" + std::string(expected.name));
    }
  }
  EXPECT_EQ(removal, run.removals.size());
}

// Counted by hand from the show's sequence: ClearScreen and SetScreenMode 12
// before the title, ClearScreen and SetScreenMode 12 again between the
// fade-in and card 2, one removal before every other scene, EndProgram's last.
TEST(Show, SceneAfterRemovalsFollowsTheSequence) {
  const struct {
    std::size_t removals;
    std::string_view scene;  // empty for none
  } cases[] = {
      {0, ""},
      {1, ""},
      {2, "01-title"},
      {3, "02-card1"},
      {4, "03-grey-fade-in"},
      {5, ""},
      {6, "04-card2"},
      {7, "05-circle-fill"},
      {13, "11-pillar-generator"},
      {14, "12-credits"},
      {15, "13-closing"},
      {16, ""},
      {17, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removals);
    const std::optional<std::size_t> scene = SceneAfterRemovals(c.removals);
    EXPECT_EQ(scene ? scenes[*scene].name : "", c.scene);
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
    std::size_t scene;
    int delayLimit;
  };
  constexpr Card cards[] = {{1, 600000}, {3, 750000}, {5, 750000}, {7, 850000}, {9, 950000}};
  const ShowRun& run = PlainRun();
  ASSERT_EQ(run.removals.size(), removalCount);
  for (const Card& card : cards) {
    SCOPED_TRACE(scenes[card.scene].name);
    // The card is up from the removal before the one that ends it.
    const Removal& removed = run.removals[EndingRemoval(card.scene) - 1];
    const Removal& opened = run.removals[EndingRemoval(card.scene) - 2];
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
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    if (scenes[i].mode != ScreenMode::vga13h) continue;
    const std::size_t effect = EndingRemoval(i) - 1;
    EXPECT_SAME_PICTURE(late.removals[effect].picture, plain.removals[effect].picture,
                        "late-seed-" + std::string(scenes[i].name));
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
