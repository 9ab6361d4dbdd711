// The screen as the page draws it. The start-up text mode, where a run-time
// error report can stand, is held to the same text printed in mode 12h by the
// display itself (the same 8 x 16 glyphs): every lit pixel of one is lit in the
// other, in light grey instead of white, with the cursor's underline on top.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "host/web/page_picture.h"
#include "services/display.h"
#include "tests/support/picture.h"
#include "tests/support/program_start.h"

namespace nimbrel {
namespace {

class PagePictureTest : public testing::ProgramStartTest {};

// The page's pixels as colour indices of the 16 standard colours; 255 where a
// pixel is none of them.
IndexedImage AsStandardColours(const RgbaPicture& picture) {
  IndexedImage image = testing::BlankPicture(picture.width, picture.height);
  image.palette.assign(defaultPalette.begin(), defaultPalette.begin() + 16);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint8_t* rgba = &picture.rgba[i * 4];
    image.pixels[i] = 255;
    for (std::uint8_t index = 0; index < 16; ++index) {
      const Rgb6& colour = defaultPalette[index];
      if (rgba[0] == To8Bit(colour.red) && rgba[1] == To8Bit(colour.green) &&
          rgba[2] == To8Bit(colour.blue) && rgba[3] == 255) {
        image.pixels[i] = index;
        break;
      }
    }
  }
  return image;
}

TEST_F(PagePictureTest, StartupTextIsTheGlyphsInLightGreyWithTheCursorUnderlined) {
  constexpr std::array<std::string_view, 2> report = {"Overflow in module NIMBREL",
                                                      "Hit any key to return to system"};
  SetScreenMode(12);
  for (const std::string_view line : report) PrintLine(line);
  const IndexedImage printed = CaptureScreen();

  RestoreStartupTextMode();
  for (const std::string_view line : report) PrintLine(line);
  RgbaPicture picture;
  RenderScreen(picture);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 400);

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
  EXPECT_SAME_PICTURE(AsStandardColours(picture), expected, "page-startup-text");
}

TEST_F(PagePictureTest, Mode13hGreyRampInEightBitChannels) {
  // The grey ramp's 6-bit levels, entries 16 to 31.
  constexpr std::array<int, 16> levels = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};
  SetScreenMode(13);
  for (int i = 0; i < 16; ++i)
    PlotPixel(static_cast<Single>(i), 199, static_cast<std::int16_t>(16 + i));
  RgbaPicture picture;
  RenderScreen(picture);
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 200);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(16 + i);
    const std::uint8_t* rgba = &picture.rgba[static_cast<std::size_t>(199 * 320 + i) * 4];
    const auto grey = static_cast<std::uint8_t>(std::lround(levels[i] * 255.0 / 63.0));
    EXPECT_EQ(rgba[0], grey);
    EXPECT_EQ(rgba[1], grey);
    EXPECT_EQ(rgba[2], grey);
    EXPECT_EQ(rgba[3], 255);
  }
  EXPECT_EQ(picture.rgba[0], 0);  // an unplotted pixel is colour 0, black
}

}  // namespace
}  // namespace nimbrel
