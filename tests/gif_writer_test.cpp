// The GIF writer, read back with giflib: frames, delays, colour table, the
// rectangles it stores, and the colour index of every pixel of every frame
// once the frames are drawn over one another as a player does.
#include "tools/gif_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/gif.h"
#include "tests/support/picture.h"
#include "tests/support/scratch.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// A picture written as rows of hexadecimal colour indices.
IndexedImage Picture(std::initializer_list<std::string_view> rows,
                     std::span<const Rgb6> palette = std::span(defaultPalette).first(16)) {
  // The first row alone sets the width, so the rows must be equally long and the list must not be
  // empty. A row of another length would leave `pixels` out of step with width times height.
  IndexedImage picture{static_cast<int>(rows.begin()->size()),
                       static_cast<int>(rows.size()),
                       {},
                       {palette.begin(), palette.end()}};
  for (const std::string_view row : rows) {
    for (const char digit : row) {
      // The digits sort below the letters, so one comparison tells them apart: 'c' gives 99 - 97 +
      // 10 = 12. Only lower-case letters work, as a capital would go below zero and wrap round in
      // the cast.
      picture.pixels.push_back(
          static_cast<std::uint8_t>(digit <= '9' ? digit - '0' : digit - 'a' + 10));
    }
  }
  return picture;
}

class GifWriterTest : public testing::ScratchTest {
 protected:
  // The name is the same for each write, so a test that calls WriteAndRead in a loop replaces its
  // file every time.
  fs::path Path() const { return Scratch() / "film.gif"; }

  // Writes the frames, each with its delay, and reads the file back.
  testing::Gif WriteAndRead(const std::vector<std::pair<IndexedImage, int>>& frames) {
    // The first frame gives the file its size and its one palette, so `frames` must not be empty.
    // AddFrame is handed pixels alone, and a later picture's own palette goes unused.
    const IndexedImage& first = frames.front().first;
    {
      // The inner block destroys the writer before the file is read back.
      GifWriter writer(Path(), first.width, first.height, first.palette);
      for (const auto& [picture, delayCs] : frames) writer.AddFrame(picture.pixels, delayCs);
      writer.Finish();
    }
    return testing::ReadGif(Path(), first.palette);
  }

  // A test that expects this to be empty also rules out a part-written file under another name,
  // not just film.gif.
  std::set<std::string> Files() const { return testing::Listing(Scratch()); }
};

// Rows 1 and 2 use all sixteen indices between them, so a transparent index can only be one that
// the changed pixels don't need. Against `a`, `b` changes just the last row, while `c` changes
// just the first and the last pixel, whose bounding rectangle is the whole picture.
const IndexedImage a = Picture({"00000000", "01234567", "89abcdef", "00000000"});
const IndexedImage b = Picture({"00000000", "01234567", "89abcdef", "ffffffff"});
const IndexedImage c = Picture({"f0000000", "01234567", "89abcdef", "0000000f"});

TEST_F(GifWriterTest, StoresEveryFrameWithItsDelayAndTheExactPalette) {
  const testing::Gif gif = WriteAndRead({{a, 4}, {b, 7}, {c, 200}});
  EXPECT_EQ(gif.width, 8);
  EXPECT_EQ(gif.height, 4);
  EXPECT_TRUE(gif.loopsForever);
  ASSERT_EQ(gif.colours.size(), 16u);
  for (std::size_t i = 0; i < gif.colours.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gif.colours[i].Red, To8Bit(defaultPalette[i].red));
    EXPECT_EQ(gif.colours[i].Green, To8Bit(defaultPalette[i].green));
    EXPECT_EQ(gif.colours[i].Blue, To8Bit(defaultPalette[i].blue));
  }
  ASSERT_EQ(gif.frames.size(), 3u);
  const IndexedImage* expected[] = {&a, &b, &c};
  const int delaysCs[] = {4, 7, 200};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gif.frames[i].delayCs, delaysCs[i]);
    // Each frame must stay on the canvas, because the next one may store only its changes and let
    // the rest show through.
    EXPECT_EQ(gif.frames[i].disposal, DISPOSE_DO_NOT);
    EXPECT_SAME_PICTURE(gif.frames[i].picture, *expected[i], "gif-frame-" + std::to_string(i));
  }
  // The first frame is whole and opaque.
  EXPECT_EQ(gif.frames[0].stored, (testing::GifBox{0, 0, 8, 4}));
  EXPECT_EQ(gif.frames[0].transparent, NO_TRANSPARENT_COLOR);
}

TEST_F(GifWriterTest, AFrameEqualToTheOneBeforeLengthensIt) {
  // Only neighbours merge: two of `a` give 4 + 4 = 8, three of `b` give 12, and the last `a` stays
  // a frame of its own although the first frame showed the same picture.
  const testing::Gif gif = WriteAndRead({{a, 4}, {a, 4}, {b, 4}, {b, 4}, {b, 4}, {a, 4}});
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(gif.frames[0].delayCs, 8);
  EXPECT_EQ(gif.frames[1].delayCs, 12);
  EXPECT_EQ(gif.frames[2].delayCs, 4);
  EXPECT_SAME_PICTURE(gif.frames[2].picture, a, "gif-back-to-a");
}

TEST_F(GifWriterTest, StoresOnlyTheRectangleOfTheChanges) {
  struct Case {
    const char* name;
    IndexedImage next;
    testing::GifBox box;
  };
  // A box is left, top, width, height. In the block, columns 2 to 4 of rows 1 and 2 turn to 5, but
  // column 5 of row 1 was 5 already and stays outside, hence {2, 1, 3, 2}.
  const Case cases[] = {
      {"one pixel", Picture({"00000000", "01234567", "89a0cdef", "00000000"}), {3, 2, 1, 1}},
      {"the last row", b, {0, 3, 8, 1}},
      {"two corners", c, {0, 0, 8, 4}},
      {"a block inside", Picture({"00000000", "01555567", "89555def", "00000000"}), {2, 1, 3, 2}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const testing::Gif gif = WriteAndRead({{a, 4}, {test.next, 4}});
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[1].stored, test.box);
    // The pixels that did not change are transparent; so the transparent
    // index must be none of the new values.
    const int transparent = gif.frames[1].transparent;
    ASSERT_NE(transparent, NO_TRANSPARENT_COLOR);
    // An unchanged pixel is passed over, since its value may well be the transparent index: it
    // then shows the same colour from the frame below.
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
      if (a.pixels[i] != test.next.pixels[i]) {
        EXPECT_NE(test.next.pixels[i], transparent);
      }
    }
    EXPECT_SAME_PICTURE(gif.frames[1].picture, test.next, std::string("gif-box-") + test.name);
  }
}

TEST_F(GifWriterTest, WritesEveryPixelWhenNoIndexIsFreeForTransparency) {
  const std::vector<Rgb6> twoColours = {{0, 0, 0}, {63, 63, 63}};
  // Seven of the eight pixels change, to both 0 and 1, so neither index can stand for "unchanged".
  // The last pixel stays 0 and has to be stored as it is.
  const IndexedImage stripes = Picture({"0101", "1010"}, twoColours);
  const IndexedImage turned = Picture({"1010", "0100"}, twoColours);
  const testing::Gif gif = WriteAndRead({{stripes, 4}, {turned, 4}});
  ASSERT_EQ(gif.frames.size(), 2u);
  EXPECT_EQ(gif.frames[1].transparent, NO_TRANSPARENT_COLOR);
  EXPECT_SAME_PICTURE(gif.frames[1].picture, turned, "gif-no-transparency");
}

TEST_F(GifWriterTest, PadsThePaletteWithBlackToAPowerOfTwo) {
  const std::vector<Rgb6> threeColours = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}};
  const testing::Gif gif = WriteAndRead({{Picture({"012", "210"}, threeColours), 4}});
  ASSERT_EQ(gif.colours.size(), 4u);
  // Entry 2 is still the full blue, 63 widened to 255, so the padding comes after the given
  // colours and moves none of them.
  EXPECT_EQ(gif.colours[2].Blue, 255);
  EXPECT_EQ(gif.colours[3].Red, 0);
  EXPECT_EQ(gif.colours[3].Green, 0);
  EXPECT_EQ(gif.colours[3].Blue, 0);
}

TEST_F(GifWriterTest, SplitsADelayTooLongForOneFrame) {
  // A GIF keeps a delay in 16 bits, at most 65535, so the two equal frames can't become one of
  // 120000. The second is stored again, and must still show `a` when drawn.
  const testing::Gif gif = WriteAndRead({{a, 60'000}, {a, 60'000}, {b, 4}});
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(gif.frames[0].delayCs, 60'000);
  EXPECT_EQ(gif.frames[1].delayCs, 60'000);
  EXPECT_SAME_PICTURE(gif.frames[1].picture, a, "gif-long-a");
  EXPECT_SAME_PICTURE(gif.frames[2].picture, b, "gif-after-long-a");
}

TEST_F(GifWriterTest, MakesTheFileOnlyWhenFinished) {
  {
    // This writer has a frame but goes out of scope without Finish, and its destructor must leave
    // nothing behind.
    GifWriter writer(Path(), a.width, a.height, a.palette);
    writer.AddFrame(a.pixels, 4);
  }
  EXPECT_TRUE(Files().empty());

  // Finish without a single frame throws. The writer is still alive when the folder is listed, so
  // nothing may lie there even before its destructor runs.
  GifWriter empty(Path(), a.width, a.height, a.palette);
  EXPECT_THROW(empty.Finish(), std::runtime_error);
  EXPECT_TRUE(Files().empty());

  // The missing folder is reported by the constructor, before any frame is drawn, and is not
  // created on the way.
  EXPECT_THROW(GifWriter(Scratch() / "missing" / "film.gif", a.width, a.height, a.palette),
               std::runtime_error);
  EXPECT_TRUE(Files().empty());
}

TEST_F(GifWriterTest, RefusesAFrameOfTheWrongSizeOrDelay) {
  GifWriter writer(Path(), a.width, a.height, a.palette);
  // Each call has one fault only, so that no check hides another: 8 pixels instead of 32 with a
  // good delay, then whole frames with a delay just below and just above the range.
  EXPECT_THROW(writer.AddFrame(std::span(a.pixels).first(8), 4), std::invalid_argument);
  EXPECT_THROW(writer.AddFrame(a.pixels, 0), std::invalid_argument);
  EXPECT_THROW(writer.AddFrame(a.pixels, GifWriter::maxDelayCs + 1), std::invalid_argument);
}

}  // namespace
}  // namespace nimbrel
