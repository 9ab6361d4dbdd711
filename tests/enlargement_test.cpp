// The picture's enlargement on the CPU: whole-number scales give exact
// blocks, the rest of the way blends neighbours as a GPU samples a texture,
// and a rectangle drawn alone is the same as those pixels of the whole.
#include "host/common/enlargement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nimbrel {
namespace {

// Distinct colours whose channels are easy to blend by hand.
Colours TestColours() {
  Colours colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010203u);
  }
  colours[1] = 0xFF000000u;
  colours[2] = 0xFFFFFFFFu;
  colours[3] = 0xFF00FF00u;
  return colours;
}

// A picture drawn whole into a target with a row of padding beyond each row.
struct Drawn {
  Drawn(Enlargement& enlargement, const std::vector<std::uint8_t>& pixels)
      : width(enlargement.PictureWidth()),
        pitch(width + 3),
        target(static_cast<std::size_t>(pitch * enlargement.PictureHeight()), 0xDEADBEEFu) {
    enlargement.DrawWhole(pixels.data(), reinterpret_cast<std::uint8_t*>(target.data()), pitch * 4);
  }
  std::uint32_t At(int x, int y) const { return target[static_cast<std::size_t>(y * pitch + x)]; }
  int width, pitch;
  std::vector<std::uint32_t> target;
};

TEST(EnlargementTest, AtWholeScalesEveryPixelIsAnExactBlock) {
  const struct {
    int modeWidth, modeHeight, pictureWidth, pictureHeight, scaleX, scaleY;
  } cases[] = {{4, 3, 4, 3, 1, 1}, {4, 3, 12, 6, 3, 2}, {5, 2, 10, 10, 2, 5}};
  const Colours colours = TestColours();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pictureWidth) + "x" + std::to_string(c.pictureHeight));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.modeWidth * c.modeHeight));
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>(i * 7 + 4);
    Enlargement enlargement(c.modeWidth, c.modeHeight, c.pictureWidth, c.pictureHeight, colours);
    const Drawn drawn(enlargement, pixels);
    for (int y = 0; y < c.pictureHeight; ++y) {
      for (int x = 0; x < c.pictureWidth; ++x) {
        ASSERT_EQ(
            drawn.At(x, y),
            colours[pixels[static_cast<std::size_t>(y / c.scaleY * c.modeWidth + x / c.scaleX)]])
            << "at " << x << ", " << y;
      }
      for (int x = c.pictureWidth; x < drawn.pitch; ++x) {
        ASSERT_EQ(drawn.At(x, y), 0xDEADBEEFu) << "beyond the row at " << x << ", " << y;
      }
    }
  }
}

// Two by two pixels shown three by three: the middle row and column sample
// half way between the two, each pixel's centre as a GPU takes it.
TEST(EnlargementTest, TheRestOfTheWayBlendsNeighboursHalfWay) {
  const std::vector<std::uint8_t> pixels{1, 2, 3, 1};  // black, white / green, black
  Enlargement enlargement(2, 2, 3, 3, TestColours());
  const Drawn drawn(enlargement, pixels);
  const std::uint32_t expected[3][3] = {
      {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu},
      {0xFF008000u, 0xFF408040u, 0xFF808080u},  // the centre: red (0 + 255 + 0 + 0) / 4
      {0xFF00FF00u, 0xFF008000u, 0xFF000000u},
  };
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(drawn.At(x, y), expected[y][x]) << "at " << x << ", " << y;
    }
  }
  // What each mode pixel is seen in: its own block and the blend beside it.
  EXPECT_EQ(enlargement.ColumnsOf(0).first, 0);
  EXPECT_EQ(enlargement.ColumnsOf(0).end, 2);
  EXPECT_EQ(enlargement.ColumnsOf(1).first, 1);
  EXPECT_EQ(enlargement.ColumnsOf(1).end, 3);
  EXPECT_EQ(enlargement.RowsOf(1).first, 1);
  EXPECT_EQ(enlargement.RowsOf(1).end, 3);
}

TEST(EnlargementTest, ARectangleDrawnAloneIsThosePixelsOfTheWhole) {
  constexpr int modeWidth = 320, modeHeight = 200;
  std::vector<std::uint8_t> pixels(modeWidth * modeHeight);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  }
  const struct {
    int pictureWidth, pictureHeight, x, y, width, height;
  } cases[] = {
      {1280, 960, 0, 0, 1280, 960},  // 4 x 4.8
      {1000, 750, 13, 7, 51, 33},    // 3.125 x 3.75
      {933, 700, 930, 698, 3, 2},    // the last corner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pictureWidth) + "x" + std::to_string(c.pictureHeight));
    Enlargement enlargement(modeWidth, modeHeight, c.pictureWidth, c.pictureHeight,
                            XrgbColoursOf(ScreenMode::vga13h));
    const Drawn drawn(enlargement, pixels);
    std::vector<std::uint32_t> rect(static_cast<std::size_t>(c.width * c.height));
    enlargement.DrawRect(pixels.data(), c.x, c.y, c.width, c.height,
                         reinterpret_cast<std::uint8_t*>(rect.data()), c.width * 4);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        ASSERT_EQ(rect[static_cast<std::size_t>(y * c.width + x)], drawn.At(c.x + x, c.y + y))
            << "at " << c.x + x << ", " << c.y + y;
      }
    }
  }
}

TEST(EnlargementTest, XrgbColoursAreThePalettesAtEightBits) {
  const Colours colours = XrgbColoursOf(ScreenMode::vga13h);
  EXPECT_EQ(colours[0], 0xFF000000u);
  EXPECT_EQ(colours[1], 0xFF0000AAu);   // blue
  EXPECT_EQ(colours[6], 0xFFAA5500u);   // brown
  EXPECT_EQ(colours[15], 0xFFFFFFFFu);  // white
}

}  // namespace
}  // namespace nimbrel
