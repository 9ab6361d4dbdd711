// The icon drawn from the pillar generator's picture: which part of the
// picture it shows and how its pixels average what they cover, on small
// pictures made for the purpose, and the icons that nimbrel-record writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/support/picture.h"
#include "tests/support/scratch.h"
#include "tools/icon.h"
#include "tools/recorder.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t black = 0, white = 15;  // the default palette's

// A mode 13h picture whose pixel (x, y) is white where `isWhite` holds.
IndexedImage Picture(const std::function<bool(int x, int y)>& isWhite) {
  IndexedImage picture = testing::BlankPicture(320, 200, black);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (isWhite(x, y)) picture.pixels[static_cast<std::size_t>(y * 320 + x)] = white;
    }
  }
  return picture;
}

// The icon's grey (0 to 63) at (x, y).
int Grey(const IndexedImage& icon, int x, int y) {
  return icon.palette[icon.pixels[static_cast<std::size_t>(y * icon.width + x)]].red;
}

TEST(Icon, IsASquareOfSixtyFourGreysAtEachSize) {
  const IndexedImage grey = testing::BlankPicture(320, 200, 23);  // grey 24
  for (const int size : iconSizes) {
    SCOPED_TRACE(size);
    const IndexedImage icon = DrawIcon(grey, size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    ASSERT_EQ(icon.palette.size(), 64u);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) ASSERT_EQ(Grey(icon, x, y), 24) << x << "," << y;
    }
  }
}

TEST(Icon, ShowsTheMiddleSquareAsTheScreenShowsIt) {
  // From 64 pixels on, the square is the picture's whole height, 200 rows,
  // and 240 columns across (4:3 makes a pixel 1.2 times as tall as wide),
  // from column 40 to 279.
  const IndexedImage outside = Picture([](int x, int) { return x < 40 || x >= 280; });
  const IndexedImage leftEdge = Picture([](int x, int) { return x == 40; });
  const IndexedImage leftHalf = Picture([](int x, int) { return x < 160; });
  const IndexedImage topHalf = Picture([](int, int y) { return y < 100; });
  for (const int size : {64, 128, 256}) {
    SCOPED_TRACE(size);
    const IndexedImage none = DrawIcon(outside, size);
    const IndexedImage edge = DrawIcon(leftEdge, size);
    const IndexedImage left = DrawIcon(leftHalf, size);
    const IndexedImage top = DrawIcon(topHalf, size);
    for (int y = 0; y < size; ++y) {
      EXPECT_GT(Grey(edge, 0, y), 0);
      EXPECT_EQ(Grey(edge, size - 1, y), 0);
      for (int x = 0; x < size; ++x) {
        ASSERT_EQ(Grey(none, x, y), 0) << x << "," << y;
        ASSERT_EQ(Grey(left, x, y), x < size / 2 ? 63 : 0) << x << "," << y;
        ASSERT_EQ(Grey(top, x, y), y < size / 2 ? 63 : 0) << x << "," << y;
      }
    }
  }
}

TEST(Icon, SmallIconsTakeFourColumnsAPixel) {
  // At 16 pixels the square is 64 columns (128 to 191) by 53 1/3 rows.
  const IndexedImage stripes = Picture([](int x, int) { return x % 8 < 4; });
  const IndexedImage icon = DrawIcon(stripes, 16);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(Grey(icon, x, 8), x % 2 == 0 ? 63 : 0) << x;
  // Column 128 alone makes the first icon column a quarter white.
  const IndexedImage column = DrawIcon(Picture([](int x, int) { return x == 128; }), 16);
  EXPECT_EQ(Grey(column, 0, 0), 16);  // 63 / 4, rounded
  EXPECT_EQ(Grey(column, 1, 0), 0);
}

TEST(Icon, TheRecorderDrawsItFromThePillarGeneratorsPicture) {
  const testing::ScratchFolder scratch;
  const fs::path& dir = scratch.Path();
  RecordOptions options;
  options.time = LocalTime{12, 0, 0, 0};
  options.outDir = dir / "pictures";
  options.iconDir = dir / "icons";
  fs::create_directories(options.outDir);
  fs::create_directories(options.iconDir);
  ASSERT_EQ(RecordShow(options), 0);
  const IndexedImage pillars =
      testing::ReadPng((options.outDir / "11-pillar-generator.png").string());
  // The sizes a desktop, the window and the page ask for, and no others.
  const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 192, 256, 512};
  std::set<std::string> names;
  for (const int size : sizes) names.insert("nimbrel-" + std::to_string(size) + ".png");
  EXPECT_EQ(testing::Listing(options.iconDir), names);
  for (const int size : sizes) {
    SCOPED_TRACE(size);
    const IndexedImage icon =
        testing::ReadPng((options.iconDir / ("nimbrel-" + std::to_string(size) + ".png")).string());
    EXPECT_SAME_PICTURE(icon, DrawIcon(pillars, size), "icon-" + std::to_string(size));
  }
}

}  // namespace
}  // namespace nimbrel
