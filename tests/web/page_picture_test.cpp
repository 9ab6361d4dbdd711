// The screen as the page draws it. The start-up text mode, where a run-time
// error report can stand, is held to the same text printed in mode 12h by the
// display itself (the same 8 x 16 glyphs): every lit pixel of one is lit in the
// other, in light grey instead of white, with the cursor's underline on top.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/web/page_picture.h"
#include "services/display.h"
#include "tests/support/picture.h"
#include "tests/support/program_start.h"

namespace nimbrel {
namespace {

class PagePictureTest : public testing::ProgramStartTest {};

// A colour as the page's canvas takes it: red, green, blue, alpha in memory.
std::array<std::uint8_t, 4> BytesOf(std::uint32_t colour) {
  std::array<std::uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &colour, 4);
  return bytes;
}

TEST_F(PagePictureTest, StartupTextIsTheGlyphsInLightGreyWithTheCursorUnderlined) {
  constexpr std::array<std::string_view, 2> report = {"Overflow in module NIMBREL",
                                                      "Hit any key to return to system"};
  SetScreenMode(12);
  for (const std::string_view line : report) PrintLine(line);
  const IndexedImage printed = CaptureScreen();

  RestoreStartupTextMode();
  for (const std::string_view line : report) PrintLine(line);
  ScreenPicture picture;
  RenderScreen(picture);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 400);
  EXPECT_EQ(BytesOf(picture.colours[7]), (std::array<std::uint8_t, 4>{170, 170, 170, 255}));
  EXPECT_EQ(BytesOf(picture.colours[0]), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));

  constexpr std::uint8_t lightGrey = 7, white = 15;
  IndexedImage expected = testing::BlankPicture(640, 400);
  expected.palette.assign(defaultPalette.begin(), defaultPalette.begin() + 16);
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    if (printed.pixels[i] == white) expected.pixels[i] = lightGrey;
  }
  // The cursor: row 3, column 1, on the cell's lines 13 and 14.
  for (int y = 2 * 16 + 13; y <= 2 * 16 + 14; ++y) {
    for (int x = 0; x < 8; ++x) expected.pixels[static_cast<std::size_t>(y * 640 + x)] = lightGrey;
  }
  IndexedImage actual = expected;
  actual.pixels = picture.pixels;
  EXPECT_SAME_PICTURE(actual, expected, "page-startup-text");
}

TEST_F(PagePictureTest, Mode13hGreyRampInEightBitChannels) {
  // The grey ramp's 6-bit levels, entries 16 to 31.
  constexpr std::array<int, 16> levels = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};
  SetScreenMode(13);
  for (int i = 0; i < 16; ++i)
    PlotPixel(static_cast<Single>(i), 199, static_cast<std::int16_t>(16 + i));
  ScreenPicture picture;
  RenderScreen(picture);
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 200);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(16 + i);
    const std::uint8_t index = picture.pixels[static_cast<std::size_t>(199 * 320 + i)];
    EXPECT_EQ(index, 16 + i);
    const auto grey = static_cast<std::uint8_t>(std::lround(levels[i] * 255.0 / 63.0));
    EXPECT_EQ(BytesOf(picture.colours[index]),
              (std::array<std::uint8_t, 4>{grey, grey, grey, 255}));
  }
  EXPECT_EQ(picture.pixels[0], 0);  // an unplotted pixel is colour 0, black
}

// Where the browser's whole-number enlargement is exact and where the
// program draws the picture's own pixels.
TEST(CanvasSizeTest, TheModesPixelsAlongWholeSidesThePicturesElsewhere) {
  struct Case {
    const char* name;
    int modeWidth, modeHeight;
    PictureRect picture;
    CanvasSize expected;
  };
  constexpr Case cases[] = {
      {"12h twice", 640, 480, {0, 0, 1280, 960}, {640, 480}},
      {"12h once", 640, 480, {0, 0, 640, 480}, {640, 480}},
      {"13h at 1280x960: four times across, 4.8 down", 320, 200, {0, 0, 1280, 960}, {320, 960}},
      {"13h five by six", 320, 200, {160, 0, 1600, 1200}, {320, 200}},
      {"12h on a phone, 1170 across", 640, 480, {0, 40, 1170, 878}, {1170, 878}},
      {"12h made smaller", 640, 480, {0, 0, 320, 240}, {320, 240}},
      {"13h 1.5 across, twice down", 320, 200, {0, 0, 480, 400}, {480, 200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanvasSizeFor(c.modeWidth, c.modeHeight, c.picture), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace nimbrel
