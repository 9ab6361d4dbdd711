// The films' frames in period time, whatever writes them: how many frames a
// second, which picture each shows, the end of every scene and the holds;
// and the exact films' picture of mode 13h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/film_picture.h"
#include "tools/film_track.h"
#include "tools/progress_line.h"

namespace nimbrel {
namespace {

constexpr Nanoseconds ms = 1'000'000;

// A picture told apart by its one pixel.
IndexedImage Picture(char name) {
  return {1, 1, {static_cast<std::uint8_t>(name)}, {}};
}

// The frames as a string, a letter a frame: "aab" is two of a, one of b.
class Frames final : public FilmSink {
 public:
  void AddFrames(const IndexedImage& picture, int count) override {
    shown += std::string(static_cast<std::size_t>(count), static_cast<char>(picture.pixels[0]));
  }
  void Finish() override { finished = true; }
  std::string shown;
  bool finished = false;
};

// The show's period clock reports its time every 250 us.
constexpr Nanoseconds stepNs = 250'000;

// Runs a track from 0 to endNs with `during` on the screen, ending the scene
// with `last` there.
std::string Film(int fps, Nanoseconds endNs, bool hold = false) {
  Frames frames;
  FilmTrack track(frames, fps);
  track.Start(0);
  for (Nanoseconds t = stepNs; t < endNs; t += stepNs) track.Advance(t, Picture('d'));
  track.EndScene(0, endNs, Picture('L'), hold);
  track.Finish();
  EXPECT_TRUE(frames.finished);
  return frames.shown;
}

TEST(FilmTrack, TakesFpsFramesASecondAndEndsEachSceneWithItsLastPicture) {
  const struct {
    const char* name;
    int fps;
    Nanoseconds endNs;
    bool hold;
    std::string frames;
  } cases[] = {
      {"60 a second", 60, 1000 * ms + 1, false, std::string(59, 'd') + "L"},
      {"the screen's own 70", 70, 1000 * ms + 1, false, std::string(69, 'd') + "L"},
      {"25 a second, as the GIF", 25, 1000 * ms + 1, false, std::string(24, 'd') + "L"},
      {"one a second", 1, 3500 * ms, false, "ddL"},
      // The scene ends between two frames: the frame before the new screen
      // shows the end, not what stood 1/25 s before it.
      {"ending between two frames", 25, 1030 * ms, false, std::string(24, 'd') + "L"},
      {"ending on a frame", 25, 1040 * ms, false, std::string(25, 'd') + "L"},
      // Over in less than a frame's time: no frame would show it.
      {"a moment, held 2 s", 60, 3 * ms, false, std::string(120, 'L')},
      {"held at the end of a one-scene film", 10, 1000 * ms + 1, true,
       std::string(9, 'd') + "L" + std::string(20, 'L')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Film(c.fps, c.endNs, c.hold), c.frames);
  }
}

TEST(FilmTrack, CountsFramesFromItsStartAcrossScenes) {
  Frames frames;
  FilmTrack track(frames, 10);
  // Nothing is due before the start.
  EXPECT_EQ(track.Due(5000 * ms), 0);
  track.Start(2000 * ms);
  EXPECT_EQ(track.Due(2099 * ms), 0);
  EXPECT_EQ(track.Due(2100 * ms), 1);
  EXPECT_EQ(track.Due(2950 * ms), 9);
  track.Advance(2250 * ms, Picture('a'));
  // Scene a ends at 2.25 s: its last frame (at 2.2 s) shows its end.
  track.EndScene(2000 * ms, 2250 * ms, Picture('A'), false);
  track.Advance(2320 * ms, Picture('b'));
  track.EndScene(2250 * ms, 2400 * ms, Picture('B'), false);
  track.Advance(2600 * ms, Picture('c'));
  track.Finish();
  EXPECT_EQ(frames.shown, "aAbBcc");
  EXPECT_EQ(track.Frames(), 6u);
}

TEST(FilmPicture, DrawsAMode13hPixelTwoWideAndTwoOrThreeTall) {
  // Each pixel's value is its row, or its column (its low 8 bits), of 320 x 200.
  IndexedImage rows{320, 200, {}, {}}, columns{320, 200, {}, {}};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      rows.pixels.push_back(static_cast<std::uint8_t>(y));
      columns.pixels.push_back(static_cast<std::uint8_t>(x));
    }
  }
  const std::vector<std::uint8_t> byRow = FilmPicture(rows), byColumn = FilmPicture(columns);
  ASSERT_EQ(byRow.size(), 640u * 480u);
  // 3, 2, 3, 2, 2 film rows for every 5 rows: 12 for 5, 480 for 200.
  const std::vector<int> firstRows = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 5};
  for (std::size_t y = 0; y < firstRows.size(); ++y) {
    EXPECT_EQ(byRow[y * 640 + 17], firstRows[y]) << "film row " << y;
  }
  EXPECT_EQ(byRow[479 * 640], 199);
  EXPECT_EQ(byColumn[5 * 640 + 0], 0);
  EXPECT_EQ(byColumn[5 * 640 + 1], 0);
  EXPECT_EQ(byColumn[5 * 640 + 2], 1);
  EXPECT_EQ(byColumn[5 * 640 + 639], static_cast<std::uint8_t>(319));  // column 319, 8 bits
  // Mode 12h is the film's own size.
  IndexedImage text{640, 480, std::vector<std::uint8_t>(640 * 480, 7), {}};
  text.pixels[1234] = 9;
  EXPECT_EQ(FilmPicture(text), text.pixels);
}

TEST(ProgressLine, SaysTheShareTheFramesTheTimeAndTheRest) {
  const struct {
    double share;
    std::uint64_t frames;
    double elapsedSeconds;
    const char* text;
  } cases[] = {
      {0, 0, 0, "0% of the show, 0 frames, 0 s so far"},
      {0.25, 1140, 4.2, "25% of the show, 1140 frames, 4 s so far, about 13 s to go"},
      {0.999, 4556, 30, "99% of the show, 4556 frames, 30 s so far, about 0 s to go"},
      {1, 4560, 31, "100% of the show, 4560 frames, 31 s so far, about 0 s to go"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressText(c.share, c.frames, c.elapsedSeconds), c.text);
  }
}

}  // namespace
}  // namespace nimbrel
