// The recorder's period clock: the scenes' times it reports and the films it
// makes, read back frame by frame against the pictures of the same run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/display.h"
#include "services/show_state.h"
#include "tests/support/gif.h"
#include "tests/support/picture.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"
#include "tools/recorder.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t ms = 1'000'000;

TEST(SceneReport, GivesEachSceneToTheMillisecondWithConsistentBoundaries) {
  struct Case {
    const char* name;
    std::vector<SceneTime> times;
    std::string report;
  };
  const Case cases[] = {
      {"the title before the Enter", {{"title", -3'240'000, 3'240'000}}, "title -0.003 0.003\n"},
      {"a card", {{"card", 10'000, 3'001'335'000}}, "card 0.000 3.001\n"},
      {"halves round upwards", {{"card", 500'000, 1'000'000}}, "card 0.001 0.001\n"},
      {"a negative half rounds upwards too",
       {{"title", -1'500'000, 1'500'000}},
       "title -0.001 0.001\n"},
      {"lengths from rounded boundaries",
       // 0.4 ms + 0.4 ms: each rounds to 0, together they end at 0.8 ms, so 1.
       {{"credits", 0, 400'000}, {"closing", 400'000, 400'000}},
       "credits 0.000 0.000\nclosing 0.000 0.001\n"},
      {"long scenes", {{"phear", 35'087'400'000, 15'244'200'000}}, "phear 35.087 15.245\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatReport(c.times), c.report);
  }
}

// The show's pace on the period machine, at several times of day (the
// bouncing line's length depends on the seed).
TEST(SceneReport, ScenesLastAsLongAsThePeriodMachineShowsThem) {
  for (const LocalTime time : {LocalTime{12, 0, 0, 0}, LocalTime{6, 30, 15, 25},
                               LocalTime{23, 59, 59, 99}, LocalTime{0, 0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(time.hour) + ":" + std::to_string(time.minute));
    std::vector<SceneTime> times;
    ASSERT_EQ(RecordShow({time, {}, {}, {}}, times), 0);
    ASSERT_EQ(times.size(), scenes.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_EQ(times[i].name, scenes[i].name);
      if (i > 0) {
        EXPECT_EQ(times[i].startNs, times[i - 1].startNs + times[i - 1].lengthNs);
      }
    }
    // The title runs until the Enter, from which the times are counted.
    EXPECT_EQ(times[0].startNs + times[0].lengthNs, 0);
    EXPECT_LT(times[0].lengthNs, 10 * ms);

    EXPECT_NEAR(times[1].lengthNs, 3'000 * ms, 5 * ms);  // IntroCard 1
    EXPECT_NEAR(times[9].lengthNs, 4'750 * ms, 5 * ms);  // IntroCard 5
    EXPECT_GE(times[2].lengthNs, 6'000 * ms);            // the grey fade-in
    EXPECT_LE(times[2].lengthNs, 10'000 * ms);
    for (const std::size_t effect : {2, 4, 8, 10}) {
      SCOPED_TRACE(times[effect].name);
      EXPECT_GE(times[effect].lengthNs, 4'000 * ms);
    }
    // The bouncing line lasts 4 s when it runs to its end test in the 399th
    // run; an upLeft run ending on x = y may end it at any point before that
    // (at 23:59:59.99 it does). runCount still holds its last value.
    if (show.runCount == 400) {
      EXPECT_GE(times[6].lengthNs, 4'000 * ms);
    }
    // From the Enter at the title to the credits.
    EXPECT_GE(times[11].startNs, 50'000 * ms);
    EXPECT_LE(times[11].startNs, 80'000 * ms);
  }
}

class FilmTest : public testing::ScratchTest {
 protected:
  // Records the show at noon, pictures and film; the scenes' times.
  std::vector<SceneTime> Record(std::optional<std::size_t> scene) {
    std::vector<SceneTime> times;
    EXPECT_EQ(RecordShow({LocalTime{12, 0, 0, 0}, Scratch(), Film(), scene}, times), 0);
    return times;
  }

  fs::path Film() const { return Scratch() / "film.gif"; }
  IndexedImage Picture(std::size_t scene) const {
    return testing::ReadPng((Scratch() / (std::string(scenes[scene].name) + ".png")).string());
  }
};

// Frames due in a scene: one at the end of every frame interval from its start.
int FramesIn(const SceneTime& scene) {
  return static_cast<int>(scene.lengthNs / static_cast<std::int64_t>(frameIntervalNs));
}

TEST_F(FilmTest, OneTextScreenIsOneFrameLastingItsSceneAndTheHold) {
  constexpr std::size_t card1 = 1;
  const std::vector<SceneTime> times = Record(card1);
  const IndexedImage card = Picture(card1);
  const testing::Gif gif = testing::ReadGif(Film(), card.palette);
  EXPECT_EQ(gif.width, 640);
  EXPECT_EQ(gif.height, 480);
  EXPECT_EQ(gif.colours.size(), 16u);
  // The card is printed within its first frame and never changes.
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(gif.frames[0].delayCs, FramesIn(times[card1]) * frameDelayCs + holdDelayCs);
  EXPECT_SAME_PICTURE(gif.frames[0].picture, card, "film-card1");
}

TEST_F(FilmTest, AnEffectIsFilmedAtItsOwnSizeEvery25thOfASecond) {
  constexpr std::size_t pillarGenerator = 10;
  const std::vector<SceneTime> times = Record(pillarGenerator);
  const IndexedImage pillars = Picture(pillarGenerator);
  const testing::Gif gif = testing::ReadGif(Film(), pillars.palette);
  EXPECT_EQ(gif.width, 320);
  EXPECT_EQ(gif.height, 200);
  ASSERT_EQ(gif.colours.size(), 256u);
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(gif.colours[i].Red, To8Bit(defaultPalette[i].red)) << i;
    EXPECT_EQ(gif.colours[i].Green, To8Bit(defaultPalette[i].green)) << i;
  }
  // The pillars grow in every frame; the last picture is held.
  const int frames = FramesIn(times[pillarGenerator]);
  ASSERT_GE(gif.frames.size(), static_cast<std::size_t>(frames));
  for (int i = 0; i + 1 < frames; ++i) EXPECT_EQ(gif.frames[i].delayCs, frameDelayCs) << i;
  EXPECT_EQ(gif.TotalDelayCs(), frames * frameDelayCs + holdDelayCs);
  EXPECT_GE(gif.frames.back().delayCs, holdDelayCs);
  EXPECT_SAME_PICTURE(gif.frames.back().picture, pillars, "film-pillars-end");
}

TEST_F(FilmTest, TheWholeShowRunsFromTheTitleToTheClosingLine) {
  const std::vector<SceneTime> times = Record(std::nullopt);
  const testing::Gif gif = testing::ReadGif(Film(), defaultPalette, /*firstAndLastOnly=*/true);
  EXPECT_EQ(gif.width, 640);
  EXPECT_EQ(gif.height, 480);
  EXPECT_EQ(gif.colours.size(), 256u);
  EXPECT_TRUE(gif.loopsForever);
  ASSERT_GE(gif.frames.size(), 3u);

  // The title and the closing line, over in a moment in the recorder, are held.
  IndexedImage title = Picture(0), closing = Picture(12);
  title.palette = closing.palette = {defaultPalette.begin(), defaultPalette.end()};
  EXPECT_EQ(gif.frames.front().delayCs, holdDelayCs);
  EXPECT_SAME_PICTURE(gif.frames.front().picture, title, "film-title");
  EXPECT_EQ(gif.frames.back().delayCs, holdDelayCs);
  EXPECT_SAME_PICTURE(gif.frames.back().picture, closing, "film-closing");

  // The frames count the period time from the Enter to the end, and the three
  // held scenes add their holds.
  const SceneTime& last = times.back();
  const std::int64_t endNs = last.startNs + last.lengthNs;
  const int framedCs =
      static_cast<int>(endNs / static_cast<std::int64_t>(frameIntervalNs)) * frameDelayCs;
  EXPECT_EQ(gif.TotalDelayCs(), framedCs + 3 * holdDelayCs);
}

TEST(RecorderOptions, ReportPrintsTheScenesTimesAndNothingElse) {
  const testing::ProgramRun run = testing::RunRecorder({"--time", "06:30:15.25", "--report"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  std::vector<SceneTime> times;
  ASSERT_EQ(RecordShow({LocalTime{6, 30, 15, 25}, {}, {}, {}}, times), 0);
  EXPECT_EQ(run.out, FormatReport(times));
}

TEST(RecorderOptions, RefusesFilmOptionsThatCannotWork) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string problem;
  } cases[] = {
      {"--scene without --gif", {"--report", "--scene", "05-circle-fill"}, "--scene needs --gif"},
      {"an unknown scene",
       {"--gif", "/tmp/nimbrel-never.gif", "--scene", "05-circles"},
       "05-circles"},
      {"--gif without its value", {"--report", "--gif"}, "--gif needs a value"},
      {"--gif naming a folder", {"--gif", "/tmp"}, "/tmp"},
      {"--gif in a folder that cannot be made",
       {"--gif", "/proc/nimbrel/film.gif"},
       "/proc/nimbrel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ProgramRun run = testing::RunRecorder(c.arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists("/tmp/nimbrel-never.gif"));
}

}  // namespace
}  // namespace nimbrel
