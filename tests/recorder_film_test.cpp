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

// A film's delays, in centiseconds: a frame every 1/25 s, and the 2 s hold.
constexpr int frameCs = 4;
constexpr int holdCs = 200;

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
  // 3.001 s on the period machine: 75 frames, and the hold.
  EXPECT_EQ(times[card1].lengthNs / ms, 3'001);
  EXPECT_EQ(gif.frames[0].delayCs, 75 * frameCs + holdCs);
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
  // The pillars grow in every frame of their 7 s, 175 frames; the last
  // picture is held: 9 s in all.
  EXPECT_EQ(times[pillarGenerator].lengthNs / ms, 7'000);
  constexpr int frames = 175;
  ASSERT_GE(gif.frames.size(), static_cast<std::size_t>(frames));
  for (int i = 0; i + 1 < frames; ++i) EXPECT_EQ(gif.frames[i].delayCs, frameCs) << i;
  EXPECT_EQ(gif.TotalDelayCs(), 900);
  EXPECT_GE(gif.frames.back().delayCs, holdCs);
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
  EXPECT_EQ(gif.frames.front().delayCs, holdCs);
  EXPECT_SAME_PICTURE(gif.frames.front().picture, title, "film-title");
  EXPECT_EQ(gif.frames.back().delayCs, holdCs);
  EXPECT_SAME_PICTURE(gif.frames.back().picture, closing, "film-closing");

  // The frames count the period time from the Enter to the end, 70.346 s
  // at noon, 1758 whole frames; the three held scenes add their holds.
  const SceneTime& last = times.back();
  EXPECT_EQ((last.startNs + last.lengthNs) / ms, 70'346);
  EXPECT_EQ(gif.TotalDelayCs(), 1758 * frameCs + 3 * holdCs);
}

TEST(RecorderOptions, ReportPrintsTheScenesTimesAndNothingElse) {
  const testing::ProgramRun run = testing::RunRecorder({"--time", "06:30:15.25", "--report"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  // At this time of day the bouncing line runs 5.854 s.
  EXPECT_EQ(run.out,
            "01-title -0.003 0.003\n"
            "02-card1 0.000 3.001\n"
            "03-grey-fade-in 3.001 8.400\n"
            "04-card2 11.401 3.754\n"
            "05-circle-fill 15.155 12.029\n"
            "06-card3 27.184 3.752\n"
            "07-bouncing-line 30.936 5.854\n"
            "08-card4 36.790 4.254\n"
            "09-circles-of-phear 41.044 19.244\n"
            "10-card5 60.288 4.754\n"
            "11-pillar-generator 65.042 7.000\n"
            "12-credits 72.042 0.011\n"
            "13-closing 72.053 0.000\n");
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
