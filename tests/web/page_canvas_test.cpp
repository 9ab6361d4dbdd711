// The rows the page draws again: pictures of a few pixels, each with the
// pixels changed in it written out, and the canvas drawn row band by row band
// held to the same screen drawn whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "host/common/enlargement.h"
#include "host/web/page_picture.h"

namespace nimbrel {
namespace {

constexpr std::uint8_t grey = 5, changed = 7;

Colours TestColours() {
  Colours colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x030507u);
  }
  return colours;
}

// A picture every pixel of which is grey but those at `changes` ({x, y}).
ScreenPicture PictureOf(int width, int height,
                        const std::vector<std::pair<int, int>>& changes = {}) {
  ScreenPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<std::size_t>(width * height), grey);
  picture.colours = TestColours();
  for (const auto& [x, y] : changes)
    picture.pixels[static_cast<std::size_t>(y * width + x)] = changed;
  return picture;
}

TEST(ChangedRowsTest, TheBandRunsFromTheFirstChangedRowToTheLast) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changes;
    RowBand expected;
  };
  const Case cases[] = {
      {"nothing changed", {}, {0, 0}},
      {"the first row", {{0, 0}}, {0, 1}},
      {"the last row, its last pixel", {{2, 5}}, {5, 1}},
      {"a row in the middle", {{1, 3}}, {3, 1}},
      {"two rows apart: the rows between them too", {{2, 1}, {0, 4}}, {1, 4}},
      {"the first and the last row: all of them", {{0, 0}, {2, 5}}, {0, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangedRows(PictureOf(3, 6), PictureOf(3, 6, c.changes)), c.expected) << c.name;
  }
}

TEST(ChangedRowsTest, EveryRowWithoutAPictureOfTheSameSizeAndColoursBefore) {
  ScreenPicture otherColours = PictureOf(3, 6);
  otherColours.colours[grey] ^= 0x00000100u;  // one channel of the colour every pixel has
  ScreenPicture unusedColour = PictureOf(3, 6);
  unusedColour.colours[200] ^=
      0x00010000u;  // a colour no pixel has: the palette changed all the same
  const struct {
    const char* name;
    ScreenPicture previous;
  } cases[] = {
      {"none drawn yet", ScreenPicture{}},
      {"another mode's size, as many pixels", PictureOf(6, 3)},
      {"another mode's size", PictureOf(3, 5)},
      {"another colour of the pixels' index", otherColours},
      {"another colour that no pixel has", unusedColour},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChangedRows(c.previous, PictureOf(3, 6)), (RowBand{0, 6})) << c.name;
  }
}

// The screen drawn whole at the canvas's size, as RGBA bytes.
std::vector<std::uint8_t> DrawnWhole(const ScreenPicture& screen, CanvasSize size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width * size.height) * 4);
  Enlargement(screen.width, screen.height, size.width, size.height, screen.colours)
      .DrawWhole(screen.pixels.data(), pixels.data(), size.width * 4);
  return pixels;
}

// The canvas's rows in which two drawings differ.
std::vector<int> RowsThatDiffer(const std::uint8_t* a, const std::vector<std::uint8_t>& b,
                                CanvasSize size) {
  std::vector<int> rows;
  const auto pitch = static_cast<std::size_t>(size.width) * 4;
  for (int y = 0; y < size.height; ++y) {
    if (std::memcmp(a + y * pitch, b.data() + y * pitch, pitch) != 0) rows.push_back(y);
  }
  return rows;
}

TEST(PageCanvasTest, WhereTheBrowserEnlargesTheCanvasHoldsTheModesRows) {
  PageCanvas canvas;
  constexpr CanvasSize size{3, 6};
  EXPECT_EQ(canvas.Draw(PictureOf(3, 6), size), (RowBand{0, 6}));
  EXPECT_EQ(canvas.Draw(PictureOf(3, 6), size), (RowBand{0, 0}));
  EXPECT_EQ(canvas.Draw(PictureOf(3, 6, {{1, 4}}), size), (RowBand{4, 1}));
  const std::uint32_t expected = TestColours()[changed];
  std::uint32_t drawn = 0;
  std::memcpy(&drawn, canvas.Pixels() + (4 * 3 + 1) * 4, 4);
  EXPECT_EQ(drawn, expected);
  // At a new size everything is drawn again, changed or not.
  EXPECT_EQ(canvas.Draw(PictureOf(3, 6, {{1, 4}}), CanvasSize{6, 12}), (RowBand{0, 12}));
}

// Mode 13h at 1280x960: the program draws its 200 rows as 960, 4.8 each,
// those at a block's edge blended from two. A changed mode row is drawn
// again in every canvas row that takes a colour from it, and only the band
// is drawn: what the canvas holds is then the new screen drawn whole.
TEST(PageCanvasTest, WhereTheProgramEnlargesTheBandCoversEveryRowThatChanged) {
  constexpr CanvasSize size{320, 960};
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> changes;
  } cases[] = {
      {"the first row", {{0, 0}}},           {"the second row", {{5, 1}}},
      {"a row in the middle", {{100, 101}}}, {"two rows apart", {{7, 20}, {300, 24}}},
      {"the last row", {{319, 199}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageCanvas canvas;
    const ScreenPicture before = PictureOf(320, 200), after = PictureOf(320, 200, c.changes);
    canvas.Draw(before, size);
    const RowBand band = canvas.Draw(after, size);
    const std::vector<int> differing =
        RowsThatDiffer(DrawnWhole(before, size).data(), DrawnWhole(after, size), size);
    ASSERT_FALSE(differing.empty());
    EXPECT_LE(band.top, differing.front());
    EXPECT_GE(band.top + band.rows, differing.back() + 1);
    EXPECT_EQ(RowsThatDiffer(canvas.Pixels(), DrawnWhole(after, size), size), std::vector<int>{});
  }
}

}  // namespace
}  // namespace nimbrel
