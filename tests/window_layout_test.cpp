// The window's picture layout: the centred 4:3 rectangle, the whole-number
// part of the scaling, and the window's first size.
#include "host/common/picture_layout.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(PictureRectTest, IsTheLargestCentredFourByThree) {
  const struct {
    int width, height;
    PictureRect rect;
  } cases[] = {
      {1280, 960, {0, 0, 1280, 960}},   // exact: no border
      {1600, 700, {333, 0, 933, 700}},  // wide: pillarbox, 933.3 rounded
      {1920, 1080, {240, 0, 1440, 1080}},
      {640, 1000, {0, 260, 640, 480}},  // tall: letterbox
      {1001, 501, {166, 0, 668, 501}},  // 668 = 501 * 4 / 3 rounded
      {801, 1000, {0, 199, 801, 601}},  // 600.75 rounded up
      {1, 1, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PictureRectIn(c.width, c.height), c.rect) << c.width << "x" << c.height;
  }
}

TEST(WholeScaleTest, TakesTheWholePartOfEachDirection) {
  const struct {
    int modeWidth, modeHeight;
    PictureRect picture;
    WholeScale scale;
  } cases[] = {
      {640, 480, {0, 0, 1280, 960}, {2, 2}},  // whole: the linear pass copies 1:1
      {320, 200, {0, 0, 1280, 960}, {4, 4}},  // 13h: 4 x 4.8
      {320, 200, {333, 0, 933, 700}, {2, 3}}, {640, 480, {0, 0, 1919, 1439}, {2, 2}},
      {640, 480, {0, 0, 400, 300}, {1, 1}},  // smaller than the mode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeScaleFor(c.modeWidth, c.modeHeight, c.picture), c.scale)
        << c.modeWidth << "x" << c.modeHeight << " in " << c.picture.width << "x"
        << c.picture.height;
  }
}

TEST(DefaultWindowScaleTest, IsTheLargestWholeMultipleThatFits) {
  EXPECT_EQ(DefaultWindowScale(1920, 1200), 2);  // 3 x 480 is taller than 1200
  EXPECT_EQ(DefaultWindowScale(1920, 1440), 3);
  EXPECT_EQ(DefaultWindowScale(3840, 2100), 4);
  EXPECT_EQ(DefaultWindowScale(1279, 1024), 1);
  EXPECT_EQ(DefaultWindowScale(640, 480), 1);
  EXPECT_EQ(DefaultWindowScale(600, 400), 1);  // at least 640 x 480
}

TEST(FittedWindowScaleTest, KeepsTheScaleAskedForUnlessTheDesktopIsTooSmall) {
  EXPECT_EQ(FittedWindowScale(1, 1920, 1200), 1);
  EXPECT_EQ(FittedWindowScale(2, 1920, 1200), 2);
  EXPECT_EQ(FittedWindowScale(3, 1920, 1200), 2);  // 1440 rows do not fit 1200
  EXPECT_EQ(FittedWindowScale(3, 1920, 1440), 3);  // exactly the desktop
  EXPECT_EQ(FittedWindowScale(64, 3840, 2160), 4);
  EXPECT_EQ(FittedWindowScale(2, 600, 400), 1);  // 640 x 480 at the least
}

}  // namespace
}  // namespace nimbrel
