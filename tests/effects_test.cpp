// The five effects, each run on its own on a cleared mode 13h screen: their
// example courses and known facts, played with scripted random values where
// those decide the picture, the random values and delay steps each takes; and
// the whole show, recorded as nimbrel-record records it, against an
// independent model of the effects for several times of day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "effects/effects.h"
#include "host/headless/headless.h"
#include "services/services.h"
#include "services/show_state.h"
#include "show/show.h"
#include "tests/reference_show.h"
#include "tests/support/picture.h"
#include "tests/support/program_start.h"
#include "tests/support/scratch.h"
#include "tools/recorder.h"

namespace nimbrel {
namespace {

constexpr Single largestRandom = 1 - 0x1p-24f;

// A random value that FloorSingle(value * range) turns into `whole`.
Single RandomFor(int whole, int range) {
  return (static_cast<Single>(whole) + 0.5f) / static_cast<Single>(range);
}

// Entry n (from 0) of the grey sweep 16, 17, ..., 26, 25, ..., 17.
int SweepGrey(int n) {
  const int w = n % 20;
  return w <= 10 ? 16 + w : 36 - w;
}

IndexedImage BlankScreen() {
  return testing::BlankPicture(320, 200);
}

void SetPixel(IndexedImage& picture, int x, int y, int colour) {
  if (x < 0 || x >= 320 || y < 0 || y >= 200) return;
  picture.pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(colour);
}

// A circle as the reference show draws it, the part on the screen.
void DrawModelCircle(IndexedImage& picture, int cx, int cy, int r, int colour) {
  for (const reference::Point& point : reference::CircleOutline(cx, cy, r)) {
    SetPixel(picture, point.x, point.y, colour);
  }
}

int PixelOf(const IndexedImage& picture, int x, int y) {
  return picture.pixels[static_cast<std::size_t>(y * 320 + x)];
}

class EffectTest : public testing::ProgramStartTest {
 protected:
  void SetUp() override {
    ProgramStartTest::SetUp();
    SetScreenMode(13);
  }

  // Runs the effect with `script` as its random values; it must take them all
  // and no more.
  template <typename Effect>
  void RunScripted(Effect effect, std::span<const Single> script) {
    const std::uint32_t before = RandomState();
    ScriptRandom(script);
    const Nanoseconds periodBeforeNs = periodClock.periodNs;
    effect();
    effectPeriodNs_ = periodClock.periodNs - periodBeforeNs;
    EXPECT_EQ(RandomState(), before) << "the effect took more random values than scripted";
    NextRandom();
    EXPECT_NE(RandomState(), before) << "the effect left scripted random values unused";
  }

  Nanoseconds effectPeriodNs_ = 0;  // what the last scripted effect charged the period clock
};

// --- Grey fade-in -----------------------------------------------------------

TEST_F(EffectTest, GreyFadeInFollowsItsLevelSchedule) {
  struct Marked {
    int pass, colour;
  };
  // The passes on either side of each level change, from the level table.
  constexpr Marked marked[] = {
      {1, 16},     {4000, 16},  {4001, 17},  {8000, 17},  {8001, 18},  {12000, 18},
      {12001, 19}, {16000, 19}, {16001, 20}, {20000, 20}, {20001, 20}, {24000, 20},
      {24001, 21}, {28000, 21}, {28001, 22}, {32001, 23}, {36001, 24}, {40001, 25},
      {44000, 25}, {44001, 26}, {79998, 26}, {79999, 26},
  };
  // Every other pass draws its three pixels at (319, 199), from the largest
  // random value, except pass 2, which draws at (0, 0) from the value 0. A
  // marked pass draws its three pixels side by side on a row of its own, so
  // that each pixel of the pass is seen.
  std::vector<Single> script(6 * 79999, largestRandom);
  std::fill_n(script.begin() + 6, 6, 0.0f);
  IndexedImage expected = BlankScreen();
  SetPixel(expected, 0, 0, 16);
  SetPixel(expected, 319, 199, 26);
  for (int m = 0; m < static_cast<int>(std::size(marked)); ++m) {
    const int row = 10 + m;
    Single* values = &script[static_cast<std::size_t>(6 * (marked[m].pass - 1))];
    for (int i = 0; i < 3; ++i) {
      values[2 * i] = RandomFor(100 + i, 320);
      values[2 * i + 1] = RandomFor(row, 200);
      SetPixel(expected, 100 + i, row, marked[m].colour);
    }
  }
  RunScripted(GreyFadeIn, script);
  // 479994 random values at 10 us and 239997 pixels at 15 us.
  EXPECT_EQ(effectPeriodNs_, 8'399'895'000u);
  EXPECT_SAME_PICTURE(CaptureScreen(), expected, "grey-fade-in-schedule");
  EXPECT_EQ(show.GreyLevel, 26);
  EXPECT_EQ(show.passCount, 80000);
  EXPECT_EQ(periodClock.countingSteps, 0u) << "the fade-in has no delay";
}

// --- Circle fill ------------------------------------------------------------

TEST_F(EffectTest, CircleFillDraws5999CirclesInTheGreySweep) {
  // Circle n gets a centre of its own on a grid 3 pixels apart and radius 1,
  // so every circle's colour stays to be seen.
  constexpr int circles = 5999;
  const auto centre = [](int n) {
    const int i = n - 1;
    return std::pair{2 + 3 * (i % 106), 2 + 3 * (i / 106)};
  };
  std::vector<Single> script;
  IndexedImage expected = BlankScreen();
  for (int n = 1; n <= circles; ++n) {
    const auto [cx, cy] = centre(n);
    script.insert(script.end(), {RandomFor(cx - 1, 320), RandomFor(cy - 1, 200), 0.0f});
    const int grey = SweepGrey(n - 1);
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      SetPixel(expected, cx + dx, cy + dy, grey);
    }
  }
  RunScripted(CircleFill, script);
  const IndexedImage picture = CaptureScreen();
  EXPECT_SAME_PICTURE(picture, expected, "circle-fill-sweep");

  const auto colourOfCircle = [&](int n) {
    const auto [cx, cy] = centre(n);
    return PixelOf(picture, cx + 1, cy);
  };
  const int firstTwentyOne[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                25, 24, 23, 22, 21, 20, 19, 18, 17, 16};
  for (int n = 1; n <= 21; ++n) EXPECT_EQ(colourOfCircle(n), firstTwentyOne[n - 1]) << n;
  EXPECT_EQ(colourOfCircle(5999), 18);
  EXPECT_EQ(show.GreyLevel, 17);
  EXPECT_EQ(show.greyDirection, 2);
  EXPECT_EQ(show.passCount, 6000);
  EXPECT_EQ(periodClock.countingSteps, 5'999'000u) << "1000 delay steps a circle";
}

TEST_F(EffectTest, CircleFillTakesCentreAndRadiusFromTheRandomValues) {
  // Circle 1 from three 0s: centre (1, 1), radius 1. Circle 2 from three of
  // the largest value: centre (320, 200), radius 40, just off the screen.
  // The rest draw radius 1 about (320, 200), wholly off the screen.
  std::vector<Single> script = {0, 0, 0, largestRandom, largestRandom, largestRandom};
  for (int n = 3; n <= 5999; ++n) script.insert(script.end(), {largestRandom, largestRandom, 0});
  RunScripted(CircleFill, script);
  const IndexedImage picture = CaptureScreen();

  IndexedImage expected = BlankScreen();
  DrawModelCircle(expected, 1, 1, 1, 16);
  DrawModelCircle(expected, 320, 200, 40, 17);
  EXPECT_SAME_PICTURE(picture, expected, "circle-fill-extremes");
  EXPECT_EQ(PixelOf(picture, 0, 1), 16);
  EXPECT_EQ(PixelOf(picture, 280, 199), 17);
}

// --- Bouncing line ----------------------------------------------------------

// One run of the dot as seen on the screen: where it starts, its heading and
// the number of steps it takes; a run ended by a wall has its grey sweep
// skipped in its last step.
struct Leg {
  int x, y, dx, dy, steps;
  bool endsAtWall;
};

// The trail the line leaves: successive pixels take successive entries of the
// grey sweep, except that the grey repeats across a wall.
IndexedImage Trail(const std::vector<Leg>& legs) {
  IndexedImage picture = BlankScreen();
  int sweep = 0;
  for (const Leg& leg : legs) {
    for (int s = 0; s < leg.steps; ++s) {
      SetPixel(picture, leg.x + s * leg.dx, leg.y + s * leg.dy, SweepGrey(sweep));
      if (!(leg.endsAtWall && s == leg.steps - 1)) ++sweep;
    }
  }
  return picture;
}

struct BouncingCase {
  const char* name;
  std::vector<int> lengths;
  bool padTo399;  // runs of length 0 up to the 398th, then a 399th of length 1
  std::vector<Leg> legs;
  long steps;  // steps taken, each with its delay
};

class BouncingLineTest : public EffectTest {
 protected:
  // Plays the run lengths (padded, if asked, with runs of length 0 up to the
  // 398th and a 399th of length 1); false when the line ran on far beyond
  // any end it could have had.
  bool PlayRuns(const std::vector<int>& lengths, bool padTo399) {
    std::vector<Single> script;
    for (const int length : lengths) script.push_back(RandomFor(length, 320));
    if (padTo399) {
      script.resize(398, RandomFor(0, 320));
      script.push_back(RandomFor(1, 320));
    }
    struct RanOn {};
    host_.onPeriodElapsed = [](Nanoseconds) {
      if (periodClock.countingSteps > 100u * 319 * 1000) throw RanOn{};
    };
    try {
      RunScripted(BouncingLine, script);
    } catch (const RanOn&) {
      ScriptRandom({});
      ADD_FAILURE() << "the line did not end";
      return false;
    }
    host_.onPeriodElapsed = nullptr;
    return true;
  }
};

// The line's first five runs when their lengths are 5, 3, 250, 2 and 1.
const std::vector<Leg> firstFiveRuns = {
    {1, 1, +1, +1, 5, false},     {6, 6, -1, +1, 3, false},     {3, 9, +1, +1, 190, true},
    {193, 199, +1, -1, 2, false}, {195, 197, +1, +1, 1, false},
};

std::vector<Leg> FirstFiveRunsThen(std::initializer_list<Leg> more) {
  std::vector<Leg> legs = firstFiveRuns;
  legs.insert(legs.end(), more);
  return legs;
}

std::vector<int> FirstFiveLengthsThen(int zeroRunsUpTo, std::initializer_list<int> more) {
  std::vector<int> lengths = {5, 3, 250, 2, 1};
  lengths.resize(static_cast<std::size_t>(zeroRunsUpTo), 0);
  lengths.insert(lengths.end(), more);
  return lengths;
}

TEST_F(BouncingLineTest, Runs) {
  const BouncingCase cases[] = {
      {"runs-5-3-250-2-1", {5, 3, 250, 2, 1}, true, firstFiveRuns, 202},
      {"ends-on-the-diagonal",
       {5, 0, 0, 2},
       false,
       {{1, 1, +1, +1, 5, false}, {6, 6, -1, -1, 2, false}},
       7},
      {"first-run-empty-leaves-by-the-left-edge-and-comes-back",
       {0, 3, 5},
       true,
       {{1, 1, -1, +1, 3, false}, {-2, 4, +1, +1, 5, false}},
       9},
      {"corner-1-1-leaves-above",
       {5, 0, 0, 100, 3},
       true,
       {{1, 1, +1, +1, 5, false}, {6, 6, -1, -1, 5, true}, {1, 1, +1, -1, 3, false}},
       14},
      {"corner-319-199-leaves-below-and-comes-back",
       {60, 0, 200, 250, 3, 10},
       true,
       {{1, 1, +1, +1, 60, false},
        {61, 61, +1, -1, 60, true},
        {121, 1, +1, +1, 198, true},
        {319, 199, -1, +1, 3, false},
        {316, 202, -1, -1, 10, false}},
       332},
      {"corner-319-1-leaves-above-and-comes-back",
       {159, 0, 200, 3, 10},
       true,
       {{1, 1, +1, +1, 159, false},
        {160, 160, +1, -1, 159, true},
        {319, 1, -1, -1, 3, false},
        {316, -2, -1, +1, 10, false}},
       332},
      {"corner-1-199-leaves-below-and-comes-back",
       {99, 200, 3, 10},
       true,
       {{1, 1, +1, +1, 99, false},
        {100, 100, -1, +1, 99, true},
        {1, 199, +1, +1, 3, false},
        {4, 202, +1, -1, 10, false}},
       212},
      {"empty-run-after-a-wall-goes-back-through-it",
       {5, 3, 250, 0, 4},
       true,
       {firstFiveRuns[0], firstFiveRuns[1], firstFiveRuns[2], {193, 199, +1, +1, 4, false}},
       203},
      {"the-399th-run-ends-in-its-first-step", FirstFiveLengthsThen(397, {1, 300}), false,
       FirstFiveRunsThen({{196, 198, +1, -1, 1, false}}), 203},
      {"an-empty-399th-run-goes-on-to-the-diagonal", FirstFiveLengthsThen(399, {1, 3}), false,
       FirstFiveRunsThen({{196, 198, +1, -1, 1, false}, {197, 197, -1, -1, 3, false}}), 205},
  };
  for (const BouncingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetToProgramStart();
    SetScreenMode(13);
    if (!PlayRuns(c.lengths, c.padTo399)) continue;
    EXPECT_SAME_PICTURE(CaptureScreen(), Trail(c.legs), std::string("bouncing-line-") + c.name);
    EXPECT_EQ(periodClock.countingSteps, static_cast<std::uint64_t>(100 * c.steps))
        << "100 delay steps a step";
  }
}

// The pixels of the two example courses, one by one.
TEST_F(BouncingLineTest, ExampleCoursePixels) {
  struct Named {
    int x, y, grey;
  };
  ASSERT_TRUE(PlayRuns({5, 3, 250, 2, 1}, true));
  const IndexedImage picture = CaptureScreen();
  const Named named[] = {
      {1, 1, 16},  {2, 2, 17},     {3, 3, 18},     {4, 4, 19},     {5, 5, 20},     {6, 6, 21},
      {5, 7, 22},  {4, 8, 23},     {3, 9, 24},     {4, 10, 25},    {5, 11, 26},    {6, 12, 25},
      {7, 13, 24}, {192, 198, 19}, {193, 199, 19}, {194, 198, 18}, {195, 197, 17}, {196, 198, 0}};
  for (const Named& pixel : named) {
    EXPECT_EQ(PixelOf(picture, pixel.x, pixel.y), pixel.grey) << pixel.x << ", " << pixel.y;
  }

  ResetToProgramStart();
  SetScreenMode(13);
  ASSERT_TRUE(PlayRuns({5, 0, 0, 2}, false));
  const IndexedImage seven = CaptureScreen();
  const Named sevenPixels[] = {{1, 1, 16}, {2, 2, 17}, {3, 3, 18}, {4, 4, 19},
                               {5, 5, 22}, {6, 6, 21}, {7, 7, 0}};
  for (const Named& pixel : sevenPixels) {
    EXPECT_EQ(PixelOf(seven, pixel.x, pixel.y), pixel.grey) << pixel.x << ", " << pixel.y;
  }
}

// --- Circles of phear -------------------------------------------------------

// The closed forms of the circle of pass n.
int PhearX(int n) {
  const int t = (n + 158) % 636;
  return t <= 318 ? 1 + t : 637 - t;
}
int PhearY(int n) {
  const int u = (n + 98) % 396;
  return u <= 198 ? 199 - u : u - 197;
}
int PhearRadius(int n) {
  const int v = (n - 1) % 124;
  return v <= 62 ? 4 + v : 128 - v;
}

struct PhearState {
  Single x, y, radius, grey, greyDirection, radiusDirection, left, right, up, down;
};

PhearState PhearStateNow() {
  return {show.x,
          show.y,
          show.radius,
          show.GreyLevel,
          show.greyDirection,
          show.radiusDirection,
          show.movingLeft,
          show.movingRight,
          show.movingUp,
          show.movingDown};
}

TEST_F(EffectTest, CirclesOfPhearFollowsItsCourse) {
  // The period clock reports several times during each pass's delay, while the
  // pass's circle is still to be drawn: what is seen then is the circle of the
  // pass and the directions left by the pass before.
  std::map<int, PhearState> seen;
  host_.onPeriodElapsed = [&seen](Nanoseconds) {
    seen.try_emplace(static_cast<int>(show.passCount), PhearStateNow());
  };
  CirclesOfPhear();
  const PhearState afterLast = PhearStateNow();
  host_.onPeriodElapsed = nullptr;
  ASSERT_EQ(seen.size(), 9999u);
  ASSERT_EQ(seen.begin()->first, 1);
  ASSERT_EQ(seen.rbegin()->first, 9999);
  EXPECT_EQ(show.passCount, 10000);
  EXPECT_EQ(periodClock.countingSteps, 7'999'200u) << "800 delay steps a circle";

  struct Row {
    int pass, x, y, radius, grey, greyDirection, radiusDirection, left, right, up, down;
  };
  constexpr Row course[] = {
      {1, 160, 100, 4, 16, 1, 1, 1, 2, 2, 1},    {2, 161, 99, 5, 17, 1, 1, 1, 2, 2, 1},
      {3, 162, 98, 6, 18, 1, 1, 1, 2, 2, 1},     {4, 163, 97, 7, 19, 1, 1, 1, 2, 2, 1},
      {11, 170, 90, 14, 26, 2, 1, 1, 2, 2, 1},   {12, 171, 89, 15, 25, 2, 1, 1, 2, 2, 1},
      {21, 180, 80, 24, 16, 1, 1, 1, 2, 2, 1},   {63, 222, 38, 66, 18, 1, 2, 1, 2, 2, 1},
      {64, 223, 37, 65, 19, 1, 2, 1, 2, 2, 1},   {100, 259, 1, 29, 17, 2, 2, 1, 2, 1, 2},
      {101, 260, 2, 28, 16, 1, 2, 1, 2, 1, 2},   {125, 284, 26, 4, 20, 1, 1, 1, 2, 1, 2},
      {126, 285, 27, 5, 21, 1, 1, 1, 2, 1, 2},   {160, 319, 61, 39, 17, 2, 1, 2, 1, 1, 2},
      {161, 318, 62, 40, 16, 1, 1, 2, 1, 1, 2},  {298, 181, 199, 53, 19, 2, 1, 2, 1, 2, 1},
      {299, 180, 198, 54, 18, 2, 1, 2, 1, 2, 1}, {478, 1, 19, 23, 19, 2, 2, 1, 2, 2, 1},
      {479, 2, 18, 22, 18, 2, 2, 1, 2, 2, 1},    {9999, 20, 2, 50, 18, 2, 2, 2, 1, 2, 1},
  };
  for (const Row& row : course) {
    SCOPED_TRACE(::testing::Message() << "pass " << row.pass);
    const PhearState& drawn = seen.at(row.pass);
    const PhearState& after = row.pass < 9999 ? seen.at(row.pass + 1) : afterLast;
    EXPECT_EQ(drawn.x, row.x);
    EXPECT_EQ(drawn.y, row.y);
    EXPECT_EQ(drawn.radius, row.radius);
    EXPECT_EQ(drawn.grey, row.grey);
    EXPECT_EQ(after.greyDirection, row.greyDirection);
    EXPECT_EQ(after.radiusDirection, row.radiusDirection);
    EXPECT_EQ(after.left, row.left);
    EXPECT_EQ(after.right, row.right);
    EXPECT_EQ(after.up, row.up);
    EXPECT_EQ(after.down, row.down);
  }

  for (const auto& [n, drawn] : seen) {
    ASSERT_EQ(drawn.x, PhearX(n)) << "pass " << n;
    ASSERT_EQ(drawn.y, PhearY(n)) << "pass " << n;
    ASSERT_EQ(drawn.radius, PhearRadius(n)) << "pass " << n;
    ASSERT_EQ(drawn.grey, SweepGrey(n - 1)) << "pass " << n;
  }

  // The picture: the closed forms' circles drawn in pass order.
  IndexedImage expected = BlankScreen();
  for (int n = 1; n <= 9999; ++n) {
    DrawModelCircle(expected, PhearX(n), PhearY(n), PhearRadius(n), SweepGrey(n - 1));
  }
  EXPECT_SAME_PICTURE(CaptureScreen(), expected, "circles-of-phear");
}

// --- Pillar generator -------------------------------------------------------

struct PillarPoints {
  int x[4], y[4];
};

// The points of pass k (from 1) when the drifts drawn are 1, 0, 1 and then 1
// for ever: the first three passes as listed, then closed forms.
PillarPoints PillarPass(int k) {
  switch (k) {
    case 1:
      return {{159, 159, 159, 159}, {99, 99, 99, 99}};
    case 2:
      return {{160, 160, 158, 158}, {100, 98, 98, 100}};
    case 3:
      return {{160, 160, 157, 157}, {101, 97, 98, 100}};
  }
  const int x12 = k <= 162 ? 157 + k : 160 + (k - 163) % 160;
  const int y1 = k <= 101 ? 98 + k : 100 + (k - 102) % 100;
  const int y2 = k <= 99 ? 100 - k : 100 - (k - 100) % 100;
  const int x34 = k <= 159 ? 160 - k : 160 - (k - 160) % 160;
  const int y3 = k <= 100 ? 101 - k : 100 - (k - 101) % 100;
  const int y4 = k <= 100 ? 97 + k : 100 + (k - 101) % 98;
  return {{x12, x12, x34, x34}, {y1, y2, y3, y4}};
}

int PillarGrey(int k) {
  const int w = (k - 1) % 20;
  return w <= 10 ? 17 + w : 37 - w;
}

TEST_F(EffectTest, PillarGeneratorWithDrifts101ThenOnes) {
  constexpr Single driftOne = 0.5f;              // the least value that gives 1
  constexpr Single driftZero = 0.5f - 0x1p-24f;  // the largest that gives 0
  std::vector<Single> script(100000, driftOne);
  script[1] = driftZero;

  const PillarPoints pass4 = PillarPass(4);
  const PillarPoints tableRow4 = {{161, 161, 156, 156}, {102, 96, 97, 101}};
  for (int point = 0; point < 4; ++point) {
    EXPECT_EQ(pass4.x[point], tableRow4.x[point]);
    EXPECT_EQ(pass4.y[point], tableRow4.y[point]);
  }
  // The restarts: point 2 drawn in row 100 in pass 100, point 1 in pass 102,
  // points 3 and 4 in column 160 in pass 160.
  EXPECT_EQ(PillarPass(100).y[1], 100);
  EXPECT_EQ(PillarPass(101).y[0], 199);
  EXPECT_EQ(PillarPass(102).y[0], 100);
  EXPECT_EQ(PillarPass(159).x[2], 1);
  EXPECT_EQ(PillarPass(160).x[2], 160);

  IndexedImage expected = BlankScreen();
  for (int k = 1; k <= 100000; ++k) {
    const PillarPoints points = PillarPass(k);
    for (int point = 0; point < 4; ++point) {
      SetPixel(expected, points.x[point], points.y[point], PillarGrey(k));
    }
  }
  RunScripted(PillarGenerator, script);
  // 100000 random values at 10 us and 400000 pixels at 15 us.
  EXPECT_EQ(effectPeriodNs_, 7'000'000'000u);
  const IndexedImage picture = CaptureScreen();
  EXPECT_SAME_PICTURE(picture, expected, "pillar-generator");
  EXPECT_EQ(show.GreyLevel, 17);
  EXPECT_EQ(show.greyDirection, 1);
  EXPECT_EQ(show.passCount, 100000);
  EXPECT_EQ(periodClock.countingSteps, 0u) << "the pillar generator has no delay";

  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(PixelOf(picture, x, 0), 0) << "nothing in row 0";
  }
  for (int y = 0; y < 200; ++y) {
    EXPECT_EQ(PixelOf(picture, 0, y), 0) << "nothing in column 0";
  }
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const int colour = picture.pixels[i];
    EXPECT_TRUE(colour == 0 || (colour >= 17 && colour <= 27)) << "pixel " << i << ": " << colour;
  }
}

TEST_F(EffectTest, PillarGeneratorPairsMoveTogether) {
  // With real random values, as often as the period clock reports.
  SeedRandom(43200);
  int looks = 0;
  int mirroredLooks = 0;
  host_.onPeriodElapsed = [&](Nanoseconds) {
    ++looks;
    EXPECT_EQ(show.x1, show.x2) << "pass " << show.passCount;
    EXPECT_EQ(show.x3, show.x4) << "pass " << show.passCount;
    if (show.passCount < 100) {
      ++mirroredLooks;
      EXPECT_EQ(show.y3 + show.y4, 198) << "pass " << show.passCount;
    }
  };
  PillarGenerator();
  EXPECT_GT(looks, 1000);
  EXPECT_GT(mirroredLooks, 10);
}

// --- Random values ----------------------------------------------------------

TEST_F(EffectTest, EachEffectTakesItsShareOfRandomValues) {
  struct Share {
    const char* effect;
    void (*run)();
    long values;
  };
  constexpr Share shares[] = {
      {"grey fade-in", GreyFadeIn, 479994},
      {"circle fill", CircleFill, 17997},
      {"circles of phear", CirclesOfPhear, 0},
      {"pillar generator", PillarGenerator, 100000},
  };
  for (const Share& share : shares) {
    SCOPED_TRACE(share.effect);
    ResetToProgramStart();
    SetScreenMode(13);
    SeedRandom(43200);
    reference::Generator generator(RandomState());
    share.run();
    long steps = 0;
    while (generator.State() != RandomState() && steps <= 1 << 24) {
      generator.Next();
      ++steps;
    }
    EXPECT_EQ(steps, share.values);
  }
}

// --- The whole show against the model ---------------------------------------

IndexedImage FromModel(const reference::Frame& frame) {
  IndexedImage picture = BlankScreen();
  picture.pixels = frame;
  return picture;
}

}  // namespace

namespace reference {
// How a time of day appears in test names and messages.
void PrintTo(const ClockReading& time, std::ostream* out) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", time.hour, time.minute, time.second,
                time.hundredth);
  *out << text;
}
}  // namespace reference

namespace {

class ShowAgainstModel : public ::testing::TestWithParam<reference::ClockReading> {};

TEST_P(ShowAgainstModel, EffectPicturesMatch) {
  const reference::ClockReading time = GetParam();
  char label[16];
  std::snprintf(label, sizeof label, "%02d%02d%02d%02d", time.hour, time.minute, time.second,
                time.hundredth);
  const testing::ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.Path();

  RecordOptions options;
  options.time = LocalTime{time.hour, time.minute, time.second, time.hundredth};
  options.outDir = dir;
  ASSERT_EQ(RecordShow(options), 0);
  const std::uint64_t countingSteps = periodClock.countingSteps;
  const std::uint32_t finalState = RandomState();

  const reference::ShowPictures model = reference::ModelShow(time);
  std::size_t effect = 0;
  for (const Scene& scene : scenes) {
    if (scene.mode != ScreenMode::vga13h) continue;
    const std::string name(scene.name);
    EXPECT_SAME_PICTURE(testing::ReadPng((dir / (name + ".png")).string()),
                        FromModel(model.frames[effect++]),
                        "model-" + std::string(label) + "-" + name);
  }
  EXPECT_EQ(countingSteps, reference::ShowCountingSteps(model)) << "every counting loop performed";
  EXPECT_EQ(finalState, model.finalRandomState);
}

// 00:00:01.70 gives the bouncing line a 399th run of length 0, after which it
// goes on to its 457th run and ends on the diagonal; 00:04:01.90 takes the dot
// 20017 pixels off the screen before it comes back; at 00:00:18.32 the line
// ends on the diagonal in its third run.
constexpr reference::ClockReading empty399thRun{0, 0, 1, 70};
constexpr reference::ClockReading longExcursion{0, 4, 1, 90};
constexpr reference::ClockReading earlyDiagonal{0, 0, 18, 32};

INSTANTIATE_TEST_SUITE_P(
    TimesOfDay, ShowAgainstModel,
    ::testing::Values(reference::ClockReading{0, 0, 0, 0}, reference::ClockReading{12, 0, 0, 0},
                      reference::ClockReading{23, 59, 59, 99},
                      reference::ClockReading{6, 30, 15, 42}, reference::ClockReading{17, 45, 3, 7},
                      reference::ClockReading{9, 9, 9, 9}, empty399thRun, longExcursion,
                      earlyDiagonal),
    [](const ::testing::TestParamInfo<reference::ClockReading>& info) {
      char name[16];
      std::snprintf(name, sizeof name, "at%02d%02d%02d%02d", info.param.hour, info.param.minute,
                    info.param.second, info.param.hundredth);
      return std::string(name);
    });

// The times above keep covering the bouncing line's rare courses.
TEST(ShowAgainstModelTimes, CoverTheBouncingLinesRareCourses) {
  const reference::BouncingLineCourse empty = reference::ModelShow(empty399thRun).bouncingLine;
  EXPECT_EQ(empty.run399Length, 0);
  EXPECT_EQ(empty.runs, 457);
  EXPECT_TRUE(empty.endedOnDiagonal);
  const reference::BouncingLineCourse far = reference::ModelShow(longExcursion).bouncingLine;
  EXPECT_EQ(far.runs, 399);
  EXPECT_FALSE(far.endedOnDiagonal);
  EXPECT_EQ(far.farthestOffScreen, 20017);
  const reference::BouncingLineCourse early = reference::ModelShow(earlyDiagonal).bouncingLine;
  EXPECT_EQ(early.runs, 3);
  EXPECT_TRUE(early.endedOnDiagonal);
}

}  // namespace
}  // namespace nimbrel
