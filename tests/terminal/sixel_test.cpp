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
// What the terminal answered at the start (read as the terminal host reads
// it) and its size become the picture's scale; 0: half blocks instead.
TEST(SixelLayout, ScaleFromTheTerminalsAnswersAndItsSizeInPixels) {
  // 400 x 100 cells of 10 x 20 pixels: 4000 x 1980 pixels above the last row,
  // room for far more than any answer allows.
  constexpr TerminalSize large{400, 100, 4000, 2000};
  struct Case {
    const char* name;
    std::string answers;
    TerminalSize size;
    std::optional<bool> sixelOption;  // --sixel, --no-sixel
    int scale;
  };
  const std::string sixels = "\x1b[?2026;2$y\x1b[?63;1;2;4;6;9;15;16;22;28c";
  const Case cases[] = {
      // 1280 x 960 fits within 1920 x 1080; read the other way round, only
      // 960 x 720 would.
      {"1920x1080", sixels + "\x1b[?2;0;1920;1080S\x1b[?63;4c", large, {}, 4},
      {"1080x1920", sixels + "\x1b[?2;0;1080;1920S\x1b[?63;4c", large, {}, 3},
      {"4096x4096", sixels + "\x1b[?2;0;4096;4096S\x1b[?63;4c", large, {}, 8},
      {"limited by height", sixels + "\x1b[?2;0;4096;500S\x1b[?63;4c", large, {}, 2},
      // Refused, or no size said: xterm's default of 1000 x 1000.
      {"refused", sixels + "\x1b[?2;3;0S\x1b[?63;4c", large, {}, 3},
      {"of no size", sixels + "\x1b[?2;0;0;0S\x1b[?63;4c", large, {}, 3},
      {"no graphic answer", sixels, large, {}, 3},
      {"the window smaller than the limit",
       sixels + "\x1b[?2;0;4096;4096S\x1b[?63;4c",
       {160, 50, 960, 650},
       {},
       2},
      {"no sixels", "\x1b[?2026;2$y\x1b[?65;1;22c", large, {}, 0},
      {"no answer at all", "", large, {}, 0},
      {"--sixel without an answer", "", large, true, 3},
      {"--no-sixel", sixels + "\x1b[?2;0;1920;1080S\x1b[?63;4c", large, false, 0},
      {"no size in pixels", sixels, {400, 100, 0, 0}, {}, 0},
      {"--sixel with no size in pixels", sixels, {400, 100, 0, 0}, true, 0},
  };
  for (const Case& c : cases) {
    const std::optional<SixelLayout> layout =
        SixelLayoutFor(c.size, ScanAnswers(c.answers).answers, c.sixelOption);
    EXPECT_EQ(layout ? layout->scale : 0, c.scale) << c.name;
  }
}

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
      decoder.Feed(painter.Paint(pixels, layout, 160));
      // One image to a strip: in xterm 6 cell rows of 13 pixels (78 rows, 13
      // bands), 7 for the 480 rows, the last 12 rows high; in tmux 3 of 32
      // (96 rows, 16 bands), 15 for the 1440.
      const bool xterm = size.heightPx == xterm160x50.heightPx;
      EXPECT_EQ(layout.stripRows() * layout.cellHeightPx, xterm ? 78 : 96);
      EXPECT_EQ(decoder.SixelImages(), xterm ? 7 : 15);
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
    decoder.Feed(painter.Paint(removal.picture.pixels, layout, 160));
    ExpectPicture(decoder, removal.picture.pixels, layout,
                  "sixel-effect-" + std::to_string(effects));
  }
  EXPECT_EQ(effects, 6);  // the grey fade-in's picture goes twice: ClearScreen, then the mode
}

// The cursor moves in bytes written, in order.
std::vector<std::string> CursorMoves(const std::string& bytes) {
  std::vector<std::string> moves;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && bytes[end] == 'H') {
      moves.push_back(bytes.substr(at + 2, end - at - 2));
    }
  }
  return moves;
}

TEST(SixelPicture, OnlyTheCellsThatChangedAreWrittenAgainAndThoseBesideErased) {
  // In tmux's cells of 16 x 32 the picture is 1920 x 1440 from cell column 20
  // and row 2, 7.2 terminal rows to a VGA row and 96 (3 cell rows) to a
  // strip: VGA row 13 (pixel rows 94 to 100) lies across cell rows 2 and 3
  // of the picture, in strips 0 and 1; VGA row 5 (36 to 43) in cell row 1;
  // VGA row 199 in the last, 44. VGA column 10 (pixels 60 to 65) lies
  // across cell columns 3 and 4, VGA column 319 in cell column 119. The
  // cells beside the picture begin at column 140; of a terminal only 140
  // wide none are erased.
  const SixelLayout layout = *SixelLayoutFor(tmux160x50, anySize);
  struct Change {
    int x, y;
    int screenColumns;
    // Cursor moves, 1-based, an image's then the erase beside it on each
    // of its cell rows.
    std::vector<std::string> moves;
  };
  const Change changes[] = {
      {10, 13, 160, {"5;24", "5;141", "6;24", "6;141"}},
      {319, 5, 160, {"4;140", "4;141"}},
      {0, 199, 160, {"47;21", "47;141"}},
      {0, 199, 140, {"47;21"}},
  };
  for (const Change& change : changes) {
    std::vector<std::uint8_t> pixels = EveryEntry();
    SixelPainter painter;
    ScreenDecoder decoder(change.screenColumns, 50, layout.cellWidthPx, layout.cellHeightPx);
    decoder.Feed(painter.Paint(pixels, layout, change.screenColumns));
    EXPECT_EQ(painter.Paint(pixels, layout, change.screenColumns), "");
    std::uint8_t& pixel = pixels[static_cast<std::size_t>(change.y * 320 + change.x)];
    pixel = ColourOf(pixel) == ColourOf(15) ? 1 : 15;
    const std::string bytes = painter.Paint(pixels, layout, change.screenColumns);
    EXPECT_EQ(CursorMoves(bytes), change.moves) << "pixel " << change.x << ", " << change.y;
    decoder.Feed(bytes);
    EXPECT_EQ(decoder.SixelImages(), 15 + (change.moves.size() > 2 ? 2 : 1));
    ExpectPicture(decoder, pixels, layout, "sixel-changed-cells");
  }
}

TEST(SixelPicture, NothingIsWrittenForAChangeOfEntryThatShowsTheSameColour) {
  const SixelLayout layout = *SixelLayoutFor(xterm160x50);
  std::vector<std::uint8_t> pixels(320 * 200, 0);
  SixelPainter painter;
  ScreenDecoder decoder(160, 50, layout.cellWidthPx, layout.cellHeightPx);
  decoder.Feed(painter.Paint(pixels, layout, 160));
  // Entries 0 and 16 are both black.
  std::fill(pixels.begin(), pixels.begin() + 5000, 16);
  EXPECT_EQ(painter.Paint(pixels, layout, 160), "");
  pixels[4999] = 7;
  decoder.Feed(painter.Paint(pixels, layout, 160));
  ExpectPicture(decoder, pixels, layout, "sixel-same-colour");
}

// Over a terminal that draws images over one another, an image sets only the
// pixels that changed: of speckle in greys with one pixel turned white, only
// that pixel, at 2 x 2 terminal pixels, and the picture is whole again over
// the one before.
TEST(SixelPicture, OverlayingImagesSetOnlyTheChangedPixels) {
  const SixelLayout layout = *SixelLayoutFor(xterm160x50);
  std::vector<std::uint8_t> pixels = Speckle();
  SixelPainter painter(true);
  ScreenDecoder decoder(160, 50, layout.cellWidthPx, layout.cellHeightPx);
  decoder.Feed(painter.Paint(pixels, layout, 160));
  // VGA column 10 is pixels 20 and 21; VGA row 13 pixel rows 32 and 33.
  pixels[13 * 320 + 10] = 15;
  const std::string change = painter.Paint(pixels, layout, 160);
  ScreenDecoder alone(160, 50, layout.cellWidthPx, layout.cellHeightPx);
  alone.Feed(change);
  const ScreenDecoder::PixelArea drawn = alone.SixelArea();
  const int leftPx = layout.column * layout.cellWidthPx, topPx = layout.row * layout.cellHeightPx;
  EXPECT_EQ(drawn.leftPx, leftPx + 20);
  EXPECT_EQ(drawn.topPx, topPx + 32);
  EXPECT_EQ(drawn.widthPx, 2);
  EXPECT_EQ(drawn.heightPx, 2);
  decoder.Feed(change);
  ExpectPicture(decoder, pixels, layout, "sixel-overlay");
  // A later change among pixels of the same colours, over all before it.
  for (int i = 0; i < 2000; ++i) pixels[static_cast<std::size_t>(i * 31 % 64000)] = 17 + i % 5;
  decoder.Feed(painter.Paint(pixels, layout, 160));
  ExpectPicture(decoder, pixels, layout, "sixel-overlay-speckle");
}

// Changes in strips far apart, in xterm's cells of 6 x 13 (strips of 78
// pixel rows from cell row 6): VGA row 5 (pixel rows 12 and 13) in the first,
// VGA row 190 (456 and 457) in the last. A terminal that draws images over
// one another is sent one image from the first's cell row to the last's,
// whose cursor move is the first's top-left cell; one that replaces its
// cells' pictures, one image to a strip.
TEST(SixelPicture, OverlayingImagesGoAsOneImageAroundEveryStripsChange) {
  const SixelLayout layout = *SixelLayoutFor(xterm160x50);
  for (const bool overlays : {true, false}) {
    SCOPED_TRACE(overlays ? "overlays" : "replaces");
    std::vector<std::uint8_t> pixels = Speckle();
    SixelPainter painter(overlays);
    ScreenDecoder decoder(160, 50, layout.cellWidthPx, layout.cellHeightPx);
    decoder.Feed(painter.Paint(pixels, layout, 160));
    EXPECT_EQ(decoder.SixelImages(), overlays ? 1 : 7);
    pixels[5 * 320 + 100] = 15;
    pixels[190 * 320 + 10] = 15;
    const std::string change = painter.Paint(pixels, layout, 160);
    ScreenDecoder alone(160, 50, layout.cellWidthPx, layout.cellHeightPx);
    alone.Feed(change);
    EXPECT_EQ(alone.SixelImages(), overlays ? 1 : 2);
    // Cell row 1 of the picture (rows 13 to 25) and column 33 (VGA columns
    // 99 to 101); cell row 35 (455 to 467) and column 3.
    const std::vector<std::string> firstMoves = CursorMoves(change);
    ASSERT_FALSE(firstMoves.empty());
    EXPECT_EQ(firstMoves.front(), std::to_string(layout.row + 1) + ";" +
                                      std::to_string(layout.column + (overlays ? 3 : 33) + 1));
    decoder.Feed(change);
    ExpectPicture(decoder, pixels, layout, overlays ? "sixel-one-image" : "sixel-two-images");
  }
}

TEST(SixelPicture, AfterForgetAllOfItIsWrittenAgain) {
  const SixelLayout layout = *SixelLayoutFor(tmux160x50, anySize);
  const std::vector<std::uint8_t> pixels = EveryEntry();
  SixelPainter painter;
  painter.Paint(pixels, layout, 160);
  painter.Forget();
  ScreenDecoder fresh(160, 50, layout.cellWidthPx, layout.cellHeightPx);
  fresh.Feed(painter.Paint(pixels, layout, 160));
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
    const std::string first = encoder.Encode(black, painter.Paint(pixels, layout, 160));
    EXPECT_EQ(first.starts_with("\x1b[?2026h\x1b[0m\x1b[2J"), synchronized);
    EXPECT_EQ(first.starts_with("\x1b[0m\x1b[2J"), !synchronized);
    EXPECT_EQ(first.find("2026") != std::string::npos, synchronized);
    std::vector<std::uint8_t> changed = pixels;
    changed[0] ^= 1;
    const std::string strip = painter.Paint(changed, layout, 160);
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
      {"a version cut off",
       "\x1bP>|XTerm(379)\x1b[?1;2c",
       true,
       false,
       false,
       {},
       "\x1bP>|XTerm(379)"},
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

// Only a terminal that names itself xterm is taken to draw sixel images over
// the earlier ones.
TEST(TerminalAnswers, XtermsVersionSaysItsImagesOverlay) {
  const struct {
    std::string bytes;
    std::string version;
    bool overlays;
  } cases[] = {
      {"\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c", "XTerm(379)", true},
      {"\x1b[?63;1;2;3;4;6;7;15;18;22;29c", "", false},  // mlterm 3.9 does not say
      {"\x1bP>|foot(1.13.1)\x1b\\\x1b[?62;4;22c", "foot(1.13.1)", false},
      {"\x1bP>|X\x1bTerm\x1b\\\x1b[?62;4c", "", false},  // not printable
  };
  for (const auto& c : cases) {
    const TerminalAnswers answers = ScanAnswers(c.bytes).answers;
    EXPECT_EQ(answers.version, c.version) << c.bytes;
    EXPECT_TRUE(answers.answered) << c.bytes;
    EXPECT_EQ(SixelsOverlay(answers), c.overlays) << c.bytes;
  }
}

}  // namespace
}  // namespace nimbrel
