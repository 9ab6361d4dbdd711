// The terminal host's drawing: the layout of text and pictures, the averaging
// of a picture scaled down, and the bytes that draw a grid, read back by a
// small terminal of the tests' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "host/terminal/cells.h"
#include "host/terminal/frame_encoder.h"
#include "show/texts.h"
#include "tests/support/screens.h"
#include "tests/terminal/reference_scale.h"
#include "tests/terminal/screen_decoder.h"

namespace nimbrel {
namespace {

using testing::ScreenDecoder;

DisplaySnapshot PictureSnapshot(const std::vector<std::uint8_t>& pixels) {
  return {ScreenMode::vga13h, pixels};
}

DisplaySnapshot SnapshotOf(ScreenMode mode, const IndexedImage& picture) {
  return {mode, picture.pixels};
}

int SquaredDistance(Rgb8 a, Rgb8 b) {
  const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

// How near the entry of xterm's palette from 16 on nearest a colour is, by
// trying them all.
int NearestXtermDistance(Rgb8 colour) {
  int nearest = SquaredDistance(testing::XtermColour(16), colour);
  for (int index = 17; index < 256; ++index) {
    nearest = std::min(nearest, SquaredDistance(testing::XtermColour(index), colour));
  }
  return nearest;
}

TEST(TerminalPictureRect, LargestFourToThreeCentred) {
  struct Case {
    TerminalSize size;
    HalfBlockRect expected;
  };
  const Case cases[] = {
      {{160, 50}, {13, 0, 133, 100}},              // wide: the height decides
      {{80, 24}, {8, 0, 64, 48}},                  // the usual terminal
      {{120, 40}, {6, 0, 107, 80}},                // 106.7 across, rounded
      {{40, 50}, {0, 35, 40, 30}},                 // tall: the width decides, centred in half rows
      {{160, 50, 1600, 1000}, {13, 0, 133, 100}},  // cells of 10 x 20 pixels: as assumed
      {{160, 50, 1280, 1200}, {0, 10, 160, 80}},   // cells of 8 x 24: taller than assumed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PictureRectFor(c.size), c.expected)
        << c.size.columns << "x" << c.size.rows << " " << c.size.widthPx << "x" << c.size.heightPx;
  }
  // Whatever the size, the picture fits and is 4:3 to within a pixel.
  for (int columns = 1; columns <= 300; columns += 7) {
    for (int rows = 1; rows <= 120; rows += 5) {
      const HalfBlockRect rect = PictureRectFor({columns, rows});
      EXPECT_LE(rect.left + rect.width, columns);
      EXPECT_LE(rect.top + rect.height, 2 * rows);
      EXPECT_LE(std::abs(rect.width * 3 - rect.height * 4), 3) << columns << "x" << rows;
    }
  }
}

TEST(TerminalScale, WholeFactorsCopyAndHalvesAverage) {
  // Two greys side by side in every pair of columns: halving the width
  // averages them, rounded (black 0 and white 255 give 128).
  std::vector<std::uint8_t> pixels(320 * 200);
  for (int i = 0; i < 320 * 200; ++i) pixels[static_cast<std::size_t>(i)] = i % 2 ? 31 : 16;
  const std::vector<Rgb8> halved = ScalePicture(pixels, 160, 200);
  EXPECT_TRUE(std::all_of(halved.begin(), halved.end(), [](Rgb8 c) {
    return c == Rgb8{128, 128, 128};
  }));
  const std::vector<Rgb8> same = ScalePicture(pixels, 320, 200);
  EXPECT_EQ(same[0], (Rgb8{0, 0, 0}));
  EXPECT_EQ(same[1], (Rgb8{255, 255, 255}));
  // Colour entries average channel by channel: entry 1 is (0, 0, 42).
  std::vector<std::uint8_t> blue(320 * 200, 1);
  EXPECT_EQ(ScalePicture(blue, 7, 3)[5], (Rgb8{0, 0, 170}));
}

TEST(TerminalScale, EveryEffectsPictureIsTheExactAverage) {
  std::vector<testing::Removal> removals;
  ASSERT_EQ(testing::RunShowCapturingScreens(LocalTime{12, 0, 0, 0}, removals), 0);
  int effects = 0;
  for (const testing::Removal& removal : removals) {
    if (removal.mode != ScreenMode::vga13h) continue;
    ++effects;
    for (const auto& [width, height] :
         {std::pair{133, 100}, std::pair{64, 48}, std::pair{400, 300}}) {
      EXPECT_EQ(ScalePicture(removal.picture.pixels, width, height),
                testing::ReferenceScale(removal.picture.pixels, width, height))
          << "effect " << effects << " at " << width << "x" << height;
    }
  }
  EXPECT_EQ(effects, 6);  // the grey fade-in's picture goes twice: ClearScreen, then the mode
}

TEST(TerminalText, TitleCentredInALargeTerminalAndAnchoredInASmallOne) {
  const IndexedImage title = testing::TextScreen(ScreenMode::vga12h, titleScreenRows);
  struct Case {
    TerminalSize size;
    int left, top;
  };
  for (const Case& c : {Case{{80, 30}, 0, 0}, Case{{100, 40}, 10, 5}, Case{{101, 41}, 10, 5},
                        Case{{40, 10}, 0, 0}}) {
    const CellGrid grid = ComposeCells(SnapshotOf(ScreenMode::vga12h, title), c.size);
    FrameEncoder encoder(ColourDepth::trueColour, true);
    ScreenDecoder decoder(c.size.columns, c.size.rows);
    decoder.Feed("\x1b[?7l");
    decoder.Feed(encoder.Encode(grid));
    EXPECT_TRUE(decoder.Problems().empty());
    EXPECT_TRUE(decoder.Appearance() == grid);
    for (std::size_t i = 0; i < titleScreenRows.size(); ++i) {
      const int row = c.top + static_cast<int>(i);
      if (row >= c.size.rows) break;
      const std::string expected =
          std::string(static_cast<std::size_t>(c.left), ' ') + std::string(titleScreenRows[i]);
      EXPECT_EQ(decoder.RowText(row),
                expected.substr(0, static_cast<std::size_t>(c.size.columns))
                    .erase(expected.substr(0, c.size.columns).find_last_not_of(' ') + 1))
          << "row " << row << " in " << c.size.columns << "x" << c.size.rows;
    }
    // Text is white on black.
    const Cell& n = grid.At(c.left, c.top);
    EXPECT_EQ(n.glyph, U'N');
    EXPECT_EQ(n.foreground, (Rgb8{255, 255, 255}));
    EXPECT_EQ(n.background, (Rgb8{0, 0, 0}));
  }
}

// The rows a terminal shows of a text screen, read back.
std::vector<std::string> RowsShown(std::span<const std::string_view> screenRows,
                                   const TerminalSize& size) {
  const IndexedImage screen = testing::TextScreen(ScreenMode::vga12h, screenRows);
  FrameEncoder encoder(ColourDepth::trueColour, true);
  ScreenDecoder decoder(size.columns, size.rows);
  decoder.Feed("\x1b[?7l");
  decoder.Feed(encoder.Encode(ComposeCells(SnapshotOf(ScreenMode::vga12h, screen), size)));
  EXPECT_TRUE(decoder.Problems().empty());
  std::vector<std::string> rows;
  for (int row = 0; row < size.rows; ++row) rows.push_back(decoder.RowText(row));
  return rows;
}

// In a terminal too low for the screen, blank rows are folded away from the
// longest runs first, so that every row of text is read where they fit; the
// rest keep their places.
TEST(TerminalText, BlankRowsFoldedWhereTheScreenDoesNotFit) {
  const std::span<const std::string_view> screens[] = {titleScreenRows, introCard2Rows,
                                                       introCard5Rows, creditsScreenRows};
  for (const std::span<const std::string_view> screen : screens) {
    for (int rows = 2; rows <= 30; ++rows) {
      const std::vector<std::string> shown = RowsShown(screen, {80, rows});
      // What is shown is the screen's rows in order with blank rows left
      // out, and every row of text while there is room for them all.
      const auto textRows = static_cast<int>(
          std::count_if(screen.begin(), screen.end(), [](auto row) { return !row.empty(); }));
      std::size_t next = 0;
      int textShown = 0;
      for (const std::string& line : shown) {
        while (next < screen.size() && screen[next] != line && screen[next].empty()) ++next;
        if (next == screen.size()) {
          EXPECT_EQ(line, "") << screen.front() << " in " << rows << " rows: below the screen";
          continue;
        }
        ASSERT_EQ(screen[next], line) << screen.front() << " in " << rows << " rows";
        if (!line.empty()) ++textShown;
        ++next;
      }
      EXPECT_EQ(textShown, std::min(textRows, rows)) << screen.front() << " in " << rows;
      // Where the screen fits, nothing is folded.
      if (static_cast<int>(screen.size()) <= rows) {
        EXPECT_EQ(std::vector(shown.begin(), shown.begin() + static_cast<long>(screen.size())),
                  std::vector<std::string>(screen.begin(), screen.end()));
      }
    }
  }
  // The credits in 24 rows: the three blank rows before the last line become
  // one, and all above keeps its place.
  const std::vector<std::string> credits = RowsShown(creditsScreenRows, {80, 24});
  EXPECT_EQ(std::vector(credits.begin(), credits.begin() + 22),
            std::vector<std::string>(creditsScreenRows.begin(), creditsScreenRows.begin() + 22));
  EXPECT_EQ(credits[22], "");
  EXPECT_EQ(credits[23], "(Hit Enter to end this ridiculous thing)");
}

TEST(TerminalText, CellsWithoutAGlyphShowAsReplacementCharacters) {
  IndexedImage screen = testing::BlankScreen(ScreenMode::vga12h);
  screen.pixels[3] = 15;  // one pixel: no glyph looks like that
  screen.pixels[8] = 4;   // a colour text is never drawn in
  const DisplaySnapshot snapshot = SnapshotOf(ScreenMode::vga12h, screen);
  EXPECT_EQ(CharacterAt(snapshot, 1, 1), 0);
  EXPECT_EQ(CharacterAt(snapshot, 1, 2), 0);
  EXPECT_EQ(CharacterAt(snapshot, 1, 3), ' ');
  EXPECT_EQ(ComposeCells(snapshot, {80, 30}).At(0, 0).glyph, U'\uFFFD');
}

TEST(TerminalEncoder, OnlyChangedCellsAreWritten) {
  CellGrid grid(20, 4);
  for (Cell& cell : grid.cells) cell = SolidCell({0, 0, 0});
  FrameEncoder encoder(ColourDepth::trueColour, true);
  ScreenDecoder decoder(20, 4);
  decoder.Feed("\x1b[?7l");
  decoder.Feed(encoder.Encode(grid));
  EXPECT_EQ(encoder.Encode(grid), "");  // nothing changed: nothing written
  grid.At(5, 2) = HalfBlockCell({100, 100, 100}, {20, 20, 20});
  grid.At(6, 2) = HalfBlockCell({100, 100, 100}, {20, 20, 20});
  const std::string bytes = encoder.Encode(grid);
  EXPECT_EQ(bytes,
            "\x1b[?2026h\x1b[3;6H\x1b[38;2;100;100;100;48;2;20;20;20m\u2580\u2580\x1b[?2026l");
  decoder.Feed(bytes);
  EXPECT_TRUE(decoder.Appearance() == grid);
  // Swapped colours take the lower half block and no colour change; a cell
  // of one colour is a space, also in the foreground colour.
  grid.At(10, 2) = HalfBlockCell({20, 20, 20}, {100, 100, 100});
  grid.At(12, 2) = SolidCell({100, 100, 100});
  const std::string more = encoder.Encode(grid);
  EXPECT_EQ(more, "\x1b[?2026h\x1b[3C\u2584\x1b[C\x1b[48;2;100;100;100m \x1b[?2026l");
  decoder.Feed(more);
  const std::vector<Rgb8> pixels = decoder.HalfBlockPixels({10, 4, 3, 2});
  EXPECT_EQ(
      pixels,
      (std::vector<Rgb8>{
          {20, 20, 20}, {0, 0, 0}, {100, 100, 100}, {100, 100, 100}, {0, 0, 0}, {100, 100, 100}}));
}

TEST(TerminalEncoder, TextAfterAPictureHoldsOnlyItsCharacters) {
  // A picture with black and grey all over, then the title: what the
  // terminal holds reads as the title, and nothing else.
  std::vector<std::uint8_t> pixels(320 * 200);
  for (int i = 0; i < 320 * 200; ++i) pixels[static_cast<std::size_t>(i)] = i % 3 ? 16 : 24;
  const TerminalSize size{100, 40};
  FrameEncoder encoder(ColourDepth::trueColour, true);
  ScreenDecoder decoder(size.columns, size.rows);
  decoder.Feed("\x1b[?7l");
  decoder.Feed(encoder.Encode(ComposeCells(PictureSnapshot(pixels), size)));
  const IndexedImage title = testing::TextScreen(ScreenMode::vga12h, titleScreenRows);
  decoder.Feed(encoder.Encode(ComposeCells(SnapshotOf(ScreenMode::vga12h, title), size)));
  for (int row = 0; row < size.rows; ++row) {
    const int line = row - 5;
    const std::string expected =
        line >= 0 && line < static_cast<int>(titleScreenRows.size()) &&
                !titleScreenRows[static_cast<std::size_t>(line)].empty()
            ? std::string(10, ' ') + std::string(titleScreenRows[static_cast<std::size_t>(line)])
            : "";
    EXPECT_EQ(decoder.RowText(row), expected) << "row " << row;
  }
}

TEST(TerminalEncoder, TheLastColumnKeepsTheCursorAndForgetRedrawsAll) {
  CellGrid grid(3, 2);
  for (Cell& cell : grid.cells) cell = SolidCell({0, 0, 0});
  FrameEncoder encoder(ColourDepth::trueColour, true);
  ScreenDecoder decoder(3, 2);
  decoder.Feed("\x1b[?7l");
  decoder.Feed(encoder.Encode(grid));
  grid.At(2, 0) = {U'A', {255, 255, 255}, {0, 0, 0}};
  grid.At(0, 1) = {U'B', {255, 255, 255}, {0, 0, 0}};
  decoder.Feed(encoder.Encode(grid));
  EXPECT_TRUE(decoder.Appearance() == grid);
  encoder.Forget();
  ScreenDecoder fresh(3, 2);
  fresh.Feed("\x1b[?7l");
  fresh.Feed(encoder.Encode(grid));
  EXPECT_TRUE(fresh.Appearance() == grid);
  EXPECT_TRUE(fresh.Problems().empty());
}

TEST(TerminalEncoder, EffectsPictureDecodesToTheScaledPicture) {
  // A busy picture: every pixel its own grey.
  std::vector<std::uint8_t> pixels(320 * 200);
  for (int i = 0; i < 320 * 200; ++i)
    pixels[static_cast<std::size_t>(i)] = 16 + (i * 7 + i / 320) % 16;
  for (const ColourDepth depth : {ColourDepth::trueColour, ColourDepth::palette256}) {
    const TerminalSize size{160, 50};
    const CellGrid grid = ComposeCells(PictureSnapshot(pixels), size);
    FrameEncoder encoder(depth, true);
    ScreenDecoder decoder(size.columns, size.rows);
    decoder.Feed("\x1b[?7l");
    decoder.Feed(encoder.Encode(grid));
    ASSERT_TRUE(decoder.Problems().empty()) << decoder.Problems().front();
    const HalfBlockRect rect{13, 0, 133, 100};  // the largest 4:3 in 160 x 50, centred
    const std::vector<Rgb8> expected = testing::ReferenceScale(pixels, rect.width, rect.height);
    const std::vector<Rgb8> shown = decoder.HalfBlockPixels(rect);
    if (depth == ColourDepth::trueColour) {
      EXPECT_EQ(shown, expected);
    } else {
      // Each pixel in the entry nearest its colour, or one as near.
      ASSERT_EQ(shown.size(), expected.size());
      int far = 0;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        if (SquaredDistance(shown[i], expected[i]) != NearestXtermDistance(expected[i])) {
          ++far;
        }
      }
      EXPECT_EQ(far, 0);
    }
    // Black around the picture.
    EXPECT_EQ(decoder.Screen().At(0, 0).background, (Rgb8{0, 0, 0}));
    EXPECT_EQ(decoder.Screen().At(159, 49).background, (Rgb8{0, 0, 0}));
  }
}

TEST(TerminalColours, Palette256TakesTheNearestEntry) {
  struct Case {
    Rgb8 colour;
    int index;
  };
  const Case cases[] = {
      // The show's sixteen greys, 16 to 31 of the VGA palette in 8 bits.
      {{0, 0, 0}, 16},
      {{20, 20, 20}, 233},
      {{32, 32, 32}, 234},
      {{45, 45, 45}, 236},
      {{57, 57, 57}, 237},
      {{69, 69, 69}, 238},
      {{81, 81, 81}, 239},
      {{97, 97, 97}, 241},
      {{113, 113, 113}, 243},  // halfway between 108 and 118: the higher
      {{130, 130, 130}, 244},
      {{146, 146, 146}, 246},
      {{162, 162, 162}, 247},
      {{182, 182, 182}, 249},
      {{202, 202, 202}, 251},
      {{227, 227, 227}, 254},
      {{255, 255, 255}, 231},
      // Other colours.
      {{8, 8, 8}, 232},
      {{93, 93, 93}, 59},  // the cube's 95 is nearer than the ramp's 98
      {{255, 0, 0}, 196},
      {{0, 0, 170}, 19},
  };
  for (const Case& c : cases) {
    const std::string colour = std::to_string(c.colour.red) + "," + std::to_string(c.colour.green) +
                               "," + std::to_string(c.colour.blue);
    EXPECT_EQ(Palette256Index(c.colour), c.index) << colour;
    // The table's own check: no entry is nearer.
    EXPECT_EQ(SquaredDistance(testing::XtermColour(c.index), c.colour),
              NearestXtermDistance(c.colour))
        << colour;
  }
}

TEST(TerminalColours, TwentyFourBitUnlessTheTerminalIsKnownToLackIt) {
  struct Case {
    const char* term;
    const char* colorTerm;
    ColourDepth depth;
  };
  for (const Case& c :
       {Case{"xterm-256color", "", ColourDepth::trueColour},
        Case{"screen", "", ColourDepth::trueColour}, Case{"linux", "", ColourDepth::palette256},
        Case{"rxvt-unicode-256color", "", ColourDepth::palette256},
        Case{"rxvt-unicode-256color", "truecolor", ColourDepth::trueColour},
        Case{"", "", ColourDepth::trueColour}}) {
    EXPECT_EQ(ColourDepthFor(c.term, c.colorTerm), c.depth) << c.term << " " << c.colorTerm;
  }
}

}  // namespace
}  // namespace nimbrel
