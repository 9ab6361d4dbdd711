// Sixel pictures and what the terminal says it has: the layout at whole
// scales, the strips written again only where the picture changed, and the
// images read back by the tests' small terminal pixel for pixel; the answers
// to the start-up query told from the keys typed around them.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "host/terminal/frame_encoder.h"
#include "host/terminal/sixel.h"
#include "host/tty/tty.h"
#include "tests/support/picture.h"
#include "tests/support/screens.h"
#include "tests/terminal/screen_decoder.h"

namespace nimbrel {
namespace {

using testing::ScreenDecoder;

// xterm with its 6 x 13 font and a border of 2 pixels, and tmux, which
// reports cells of 16 x 32; a terminal that draws images of any size.
constexpr TerminalSize xterm160x50{160, 50, 964, 654}, tmux160x50{160, 50, 2560, 1600};
constexpr GraphicLimit anySize{100000, 100000};

TEST(SixelLayout, LargestWholeScaleAboveTheLastRowWithinTheLargestGraphicCentredInCells) {
  struct Case {
    TerminalSize size;
    GraphicLimit limit;
    std::optional<SixelLayout> expected;
  };
  const Case cases[] = {
      // 640 x 480: 960 x 720 would be more than the 637 rows above the last.
      {xterm160x50, defaultGraphicLimit, SixelLayout{26, 6, 6, 13, 2}},
      // 1920 x 1440 in 44 rows of 32; 960 x 720 within xterm's default limit.
      {tmux160x50, anySize, SixelLayout{20, 2, 16, 32, 6}},
      {tmux160x50, defaultGraphicLimit, SixelLayout{50, 13, 16, 32, 3}},
      // xterm at 300 x 80: 1280 x 960 fits, but only 960 x 720 is within
      // 1000 x 1000 (or 1920 x 720, as a terminal might answer).
      {{300, 80, 1804, 1044}, anySize, SixelLayout{43, 3, 6, 13, 4}},
      {{300, 80, 1804, 1044}, defaultGraphicLimit, SixelLayout{70, 12, 6, 13, 3}},
      {{300, 80, 1804, 1044}, {1920, 720}, SixelLayout{70, 12, 6, 13, 3}},
      {{54, 20, 324, 260}, defaultGraphicLimit, SixelLayout{0, 0, 6, 13, 1}},  // just fits
      {{54, 19, 324, 247}, defaultGraphicLimit, std::nullopt},  // 240 rows would need the last
      {{53, 20, 318, 260}, defaultGraphicLimit, std::nullopt},  // too narrow
      {xterm160x50, {319, 1000}, std::nullopt},                 // images too small
      {{80, 24, 0, 0}, defaultGraphicLimit, std::nullopt},      // no size in pixels
      {{80, 1, 800, 20}, defaultGraphicLimit, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SixelLayout> layout = SixelLayoutFor(c.size, c.limit);
    ASSERT_EQ(layout.has_value(), c.expected.has_value())
        << c.size.columns << "x" << c.size.rows << " " << c.size.widthPx << "x" << c.size.heightPx;
    if (!layout) continue;
    EXPECT_EQ(*layout, *c.expected) << layout->column << " " << layout->row << " " << layout->scale;
  }
}

// 4:3 at every scale, in rows of whole terminal pixels: every VGA row gets
// the whole number of terminal rows just below or above 1.2 x scale, in
// order, and every five VGA rows get 6 x scale (at scale 2, 3 + 2 + 3 + 2 + 2).
TEST(SixelLayout, FourByThreeInWholeTerminalRows) {
  for (int scale = 1; scale <= 8; ++scale) {
    SixelLayout layout;
    layout.scale = scale;
    EXPECT_EQ(layout.widthPx(), 320 * scale);
    EXPECT_EQ(layout.heightPx(), 240 * scale);
    std::vector<int> rowsOf(200);
    for (int rowPx = 0; rowPx < layout.heightPx(); ++rowPx) {
      const int row = layout.SourceRow(rowPx);
      ASSERT_TRUE(row >= 0 && row < 200) << scale << ": " << rowPx;
      ASSERT_GE(row, rowPx == 0 ? 0 : layout.SourceRow(rowPx - 1)) << scale << ": " << rowPx;
      ++rowsOf[static_cast<std::size_t>(row)];
    }
    for (int row = 0; row < 200; ++row) {
      const int count = rowsOf[static_cast<std::size_t>(row)];
      EXPECT_TRUE(count * 10 >= 12 * scale - 9 && count * 10 <= 12 * scale + 9)
          << "scale " << scale << ", VGA row " << row << ": " << count;
    }
    for (int five = 0; five < 200; five += 5) {
      EXPECT_EQ(std::accumulate(rowsOf.begin() + five, rowsOf.begin() + five + 5, 0), 6 * scale);
    }
    if (scale == 2) {
      EXPECT_EQ(std::vector(rowsOf.begin(), rowsOf.begin() + 5), (std::vector{3, 2, 3, 2, 2}));
    }
  }
}

// A picture of every palette entry, in runs of different lengths.
std::vector<std::uint8_t> EveryEntry() {
  std::vector<std::uint8_t> pixels(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      pixels[static_cast<std::size_t>(y * 320 + x)] =
          static_cast<std::uint8_t>((x / (1 + y % 5) + 3 * y) % 256);
    }
  }
  return pixels;
}

// What the terminal shows after `bytes`, and the picture expected there.
void ExpectPicture(ScreenDecoder& decoder, const std::vector<std::uint8_t>& pixels,
                   const SixelLayout& layout, const std::string& name) {
  ASSERT_TRUE(decoder.Problems().empty()) << decoder.Problems().front();
  const int leftPx = layout.column * layout.cellWidthPx, topPx = layout.row * layout.cellHeightPx;
  EXPECT_SAME_PICTURE(
      testing::AsSixelIndexed(decoder.Pixels(leftPx, topPx, layout.widthPx(), layout.heightPx()),
                              layout.widthPx(), layout.heightPx()),
      testing::SixelPicture(pixels, layout), name);
  // Nothing drawn beside it: the cells' pixels just around it stay black.
  const std::vector<Rgb8> below =
      decoder.Pixels(leftPx, topPx + layout.heightPx(), layout.widthPx(), 1);
  const std::vector<Rgb8> right =
      decoder.Pixels(leftPx + layout.widthPx(), topPx, 1, layout.heightPx());
  for (const std::vector<Rgb8>* edge : {&below, &right}) {
    EXPECT_TRUE(std::all_of(edge->begin(), edge->end(), [](Rgb8 c) { return c == Rgb8{}; }))
        << name;
  }
}

// Grey speckle as the fade-in leaves it: black with eleven greys in bands of
// every density, each band's colours painted over one another.
std::vector<std::uint8_t> Speckle() {
  std::vector<std::uint8_t> pixels(320 * 200, 16);
  std::uint32_t state = 12345;
  for (int y = 0; y < 200; ++y) {
    const std::uint32_t density = static_cast<std::uint32_t>(y % 50) * 2;  // in 100
    for (int x = 0; x < 320; ++x) {
      state = state * 1103515245 + 12345;
      if ((state >> 16) % 100 < density) {
        pixels[static_cast<std::size_t>(y * 320 + x)] =
            static_cast<std::uint8_t>(16 + 1 + (state >> 8) % 10);
      }
    }
  }
  return pixels;
}

TEST(SixelPicture, EveryEntryAndSpeckleComeBackAsTheirExactPixels) {
  const std::pair<const char*, std::vector<std::uint8_t>> pictures[] = {
      {"every-entry", EveryEntry()}, {"speckle", Speckle()}};
  for (const auto& [name, pixels] : pictures) {
    for (const TerminalSize& size : {xterm160x50, tmux160x50}) {
      const SixelLayout layout = *SixelLayoutFor(size, anySize);
      SixelPainter painter;
      ScreenDecoder decoder(size.columns, size.rows, layout.cellWidthPx, layout.cellHeightPx);
      decoder.Feed(painter.Paint(pixels, layout));
      // One image to a strip: 6 cell rows of 13 pixels (78 rows, 13 bands), or
      // 3 of 32 (96 rows, 16 bands).
      const int stripPx = layout.stripRows() * layout.cellHeightPx;
      EXPECT_EQ(stripPx, size.heightPx == xterm160x50.heightPx ? 78 : 96);
      EXPECT_EQ(decoder.SixelImages(), (layout.heightPx() + stripPx - 1) / stripPx);
      ExpectPicture(decoder, pixels, layout,
                    "sixel-" + std::string(name) + "-" + std::to_string(layout.scale));
    }
  }
}

// In xterm at 160 x 50, 640 x 480 pixels, each the colour of its VGA pixel.
TEST(SixelPicture, EveryEffectsLastPictureComesBackExactly) {
  std::vector<testing::Removal> removals;
  ASSERT_EQ(testing::RunShowCapturingScreens(LocalTime{12, 0, 0, 0}, removals), 0);
  const SixelLayout layout = *SixelLayoutFor(xterm160x50);
  EXPECT_EQ(layout.widthPx(), 640);
  EXPECT_EQ(layout.heightPx(), 480);
  int effects = 0;
  for (const testing::Removal& removal : removals) {
    if (removal.mode != ScreenMode::vga13h) continue;
    ++effects;
    SixelPainter painter;
    ScreenDecoder decoder(160, 50, layout.cellWidthPx, layout.cellHeightPx);
    decoder.Feed(painter.Paint(removal.picture.pixels, layout));
    ExpectPicture(decoder, removal.picture.pixels, layout,
                  "sixel-effect-" + std::to_string(effects));
  }
  EXPECT_EQ(effects, 6);  // the grey fade-in's picture goes twice: ClearScreen, then the mode
}

TEST(SixelPicture, OnlyTheStripsThatChangedAreWrittenAgain) {
  // 7.2 terminal rows to a VGA row and 96 to a strip: VGA row 13 (pixel
  // rows 94 to 100) lies across strips 0 and 1, VGA row 5 (36 to 43) in
  // strip 0, VGA row 199 in the last, strip 14.
  const SixelLayout layout = *SixelLayoutFor(tmux160x50, anySize);
  std::vector<std::uint8_t> pixels = EveryEntry();
  SixelPainter painter;
  ScreenDecoder decoder(160, 50, layout.cellWidthPx, layout.cellHeightPx);
  decoder.Feed(painter.Paint(pixels, layout));
  EXPECT_EQ(painter.Paint(pixels, layout), "");
  struct Change {
    int x, y;
    std::vector<int> strips;  // those written again, from the picture's top
  };
  const Change changes[] = {{10, 13, {0, 1}}, {319, 5, {0}}, {0, 199, {14}}};
  for (const Change& change : changes) {
    pixels[static_cast<std::size_t>(change.y * 320 + change.x)] ^= 1;
    const std::string bytes = painter.Paint(pixels, layout);
    std::string moves;
    for (const int strip : change.strips) {
      moves += "\x1b[" + std::to_string(layout.row + 3 * strip + 1) + ";" +
               std::to_string(layout.column + 1) + "H";
    }
    std::string found;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 1)) {
      found += bytes.substr(at, bytes.find('H', at) + 1 - at);
    }
    EXPECT_EQ(found, moves) << "pixel " << change.x << ", " << change.y;
    decoder.Feed(bytes);
  }
  ExpectPicture(decoder, pixels, layout, "sixel-changed-strips");
  // After Forget, all of it again.
  painter.Forget();
  ScreenDecoder fresh(160, 50, layout.cellWidthPx, layout.cellHeightPx);
  fresh.Feed(painter.Paint(pixels, layout));
  EXPECT_EQ(fresh.SixelImages(), 15);
  ExpectPicture(fresh, pixels, layout, "sixel-after-forget");
}

TEST(SixelPicture, FrameClearsThenDrawsBlackCellsAndThePicture) {
  // The encoder's first frame clears the screen, a frame without
  // synchronized output has no such brackets, and an unchanged grid with a
  // picture over it is the picture alone.
  const SixelLayout layout = *SixelLayoutFor(xterm160x50);
  const std::vector<std::uint8_t> pixels = EveryEntry();
  const CellGrid black = ComposeCells(DisplaySnapshot{}, xterm160x50);
  for (const bool synchronized : {true, false}) {
    FrameEncoder encoder(ColourDepth::trueColour, synchronized);
    SixelPainter painter;
    const std::string first = encoder.Encode(black, painter.Paint(pixels, layout));
    EXPECT_EQ(first.starts_with("\x1b[?2026h\x1b[0m\x1b[2J"), synchronized);
    EXPECT_EQ(first.starts_with("\x1b[0m\x1b[2J"), !synchronized);
    EXPECT_EQ(first.find("2026") != std::string::npos, synchronized);
    std::vector<std::uint8_t> changed = pixels;
    changed[0] ^= 1;
    const std::string strip = painter.Paint(changed, layout);
    const std::string next = encoder.Encode(black, strip);
    EXPECT_EQ(next, synchronized ? "\x1b[?2026h" + strip + "\x1b[?2026l" : strip);
    ScreenDecoder decoder(160, 50, 6, 13);
    decoder.Feed("\x1b[?7l");
    decoder.Feed(first);
    decoder.Feed(next);
    ExpectPicture(decoder, changed, layout, "sixel-frames");
  }
}

TEST(TerminalAnswers, SixelLargestGraphicAndSynchronizedOutputToldFromTheKeysAround) {
  struct Case {
    const char* name;
    std::string bytes;
    bool answered, sixel, lacksSynchronizedOutput;
    GraphicLimit largestGraphic;  // 0 x 0: not said
    std::string keys;
  };
  const Case cases[] = {
      {"xterm -ti vt340",
       "\x1b[?2026;0$y\x1b[?63;1;2;4;6;9;15;16;22;28c",
       true,
       true,
       true,
       {},
       ""},
      {"tmux", "\x1b[?1;2c", true, false, false, {}, ""},
      {"sync that can be set", "\x1b[?2026;2$y\x1b[?65;1;4c", true, true, false, {}, ""},
      {"sync permanently off", "\x1b[?2026;4$y\x1b[?62c", true, false, true, {}, ""},
      {"largest graphic",
       "\x1b[?2026;2$y\x1b[?2;0;1920;1080S\x1b[?65;4c",
       true,
       true,
       false,
       {1920, 1080},
       ""},
      {"largest graphic refused", "\x1b[?2;3;0S\x1b[?65;4c", true, true, false, {}, ""},
      {"largest graphic of no size", "\x1b[?2;0;0;0S\x1b[?65;4c", true, true, false, {}, ""},
      {"another item's attributes",
       "\x1b[?1;0;256S\x1b[?65;4c",
       true,
       true,
       false,
       {},
       "\x1b[?1;0;256S"},
      {"4 as the class only", "\x1b[?4c", true, false, false, {}, ""},
      {"keys around",
       "a\r\x1b[A\x1b[?2;0;800;600S\x1b[?1;2cb",
       true,
       false,
       false,
       {800, 600},
       "a\r\x1b[Ab"},
      {"answer cut off", "\x1b[?63;4", false, false, false, {}, "\x1b[?63;4"},
      {"no answer", "x", false, false, false, {}, "x"},
      {"a report of another mode", "\x1b[?25;1$y", false, false, false, {}, "\x1b[?25;1$y"},
  };
  for (const Case& c : cases) {
    const ScannedAnswers scanned = ScanAnswers(c.bytes);
    EXPECT_EQ(scanned.answers.answered, c.answered) << c.name;
    EXPECT_EQ(scanned.answers.sixel, c.sixel) << c.name;
    EXPECT_EQ(scanned.answers.lacksSynchronizedOutput, c.lacksSynchronizedOutput) << c.name;
    EXPECT_EQ(scanned.answers.largestGraphicWidthPx, c.largestGraphic.widthPx) << c.name;
    EXPECT_EQ(scanned.answers.largestGraphicHeightPx, c.largestGraphic.heightPx) << c.name;
    EXPECT_EQ(scanned.keys, c.keys) << c.name;
  }
}

}  // namespace
}  // namespace nimbrel
