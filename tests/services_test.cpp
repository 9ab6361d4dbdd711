// The services the show stands on: the palette, the screen operations, the
// run-time error report, the key queue and PollKey, the random numbers, the
// clock and the conversions of the show's numbers, BusyDelay and WaitForEnter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/headless/headless.h"
#include "services/circle.h"
#include "services/services.h"
#include "services/show_state.h"
#include "show/show.h"
#include "tests/support/program_start.h"
#include "tests/support/screens.h"

namespace nimbrel {
namespace {

using testing::BlankScreen;
using testing::DrawText;
using testing::TextScreen;

// Neither value can become a whole number, so the error cases below pass them both to PlotPixel
// and to RoundToInt and expect the overflow report each time.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The services as at program start, on a headless host.
class ServicesTest : public testing::ProgramStartTest {};

// A text of n bytes in which neighbouring characters differ: '!' to '~' over and over.
std::string Sample(std::size_t n) {
  // The pattern repeats after 94 characters, longer than a row of 80, so two rows of one text
  // never start alike: character 0 is '!' and character 80 is 'q' (33 + 80 = 113). Text that wraps
  // at the wrong offset therefore gives a different picture. The pattern holds no blanks, which
  // could not be told from an empty cell.
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('!' + i % 94);
  return text;
}

// Row of the start-up text screen, trailing blanks dropped.
std::string TextRow(int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text += static_cast<char>(TextCellAt(row, column).character);
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is the
  // empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A blank in any attribute other than light grey on black counts as not blank, so a clear that
// resets the characters but not the attributes is noticed.
bool TextScreenIsBlank() {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const TextCell cell = TextCellAt(row, column);
      if (cell.character != ' ' || cell.attribute != lightGreyOnBlack) return false;
    }
  }
  return true;
}

// Rows and columns count from 1, so home is (1, 1). Column 81 of an 80-column row is a legal
// cursor position too: it means that the row is full.
void ExpectCursorAt(int row, int column) {
  EXPECT_EQ(display.cursor.row, row);
  EXPECT_EQ(display.cursor.column, column);
}

// Draws through PlotPixel, so it needs a graphics mode (in the text mode PlotPixel ends the
// program) and follows the mode's colour rule: in mode 12h a colour above 15 would arrive as 15.
void FillScreen(std::int16_t colour) {
  const ModeGeometry geometry = GeometryOf(display.mode.load());
  for (int y = 0; y < geometry.height; ++y) {
    for (int x = 0; x < geometry.width; ++x) {
      PlotPixel(static_cast<Single>(x), static_cast<Single>(y), colour);
    }
  }
}

// Writes straight into an expected picture, past PlotPixel and its clipping and colour rules.
// Coordinates count from 0 and are not checked, so the caller must keep them inside the picture.
void SetPixel(IndexedImage& picture, int x, int y, std::uint8_t colour) {
  picture.pixels[static_cast<std::size_t>(y * picture.width + x)] = colour;
}

// --- Palette -----------------------------------------------------------------

TEST_F(ServicesTest, Mode13hShowsTheDefaultPalette) {
  SetScreenMode(13);
  const Palette& palette = PaletteOf(display.mode.load());
  struct Entry {
    int index;
    Rgb6 colour;
  };
  // The block entries worked out by hand from the levels of their blocks.
  constexpr Entry entries[] = {
      {16, {0, 0, 0}},     {17, {5, 5, 5}},     {26, {36, 36, 36}}, {27, {40, 40, 40}},
      {31, {63, 63, 63}},  {32, {0, 0, 63}},    {33, {16, 0, 63}},  {44, {63, 63, 0}},
      {55, {0, 16, 63}},   {56, {31, 31, 63}},  {80, {45, 45, 63}}, {104, {0, 0, 28}},
      {133, {28, 14, 24}}, {150, {14, 21, 28}}, {185, {16, 4, 0}},  {200, {8, 8, 16}},
      {237, {15, 16, 11}}, {247, {11, 12, 16}},
  };
  for (const Entry& entry : entries) EXPECT_EQ(palette[entry.index], entry.colour) << entry.index;
}

TEST_F(ServicesTest, GreyRampRisesFromBlackToWhite) {
  // The VGA's sixteen greys, entries 16 to 31, every one the effects draw in.
  constexpr std::uint8_t levels[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(defaultPalette[16 + i], (Rgb6{levels[i], levels[i], levels[i]})) << 16 + i;
  }
}

// A few glyphs of the PC's ROM fonts, row by row from the top, bit 7 the
// leftmost pixel: the VGA's 8 x 16 of mode 12h and the CGA's 8 x 8 of mode
// 13h. A glyph moved up or down a row, or cut, is no longer these.
TEST_F(ServicesTest, GlyphsAreThoseOfThePcsRomFonts) {
  struct Tall {
    char code;
    Glyph<16> rows;
  };
  constexpr Tall tall[] = {
      {' ', {}},
      {'A',
       {0x00, 0x00, 0x10, 0x38, 0x6c, 0xc6, 0xc6, 0xfe, 0xc6, 0xc6, 0xc6, 0xc6, 0x00, 0x00, 0x00,
        0x00}},
      {'g',
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0x7c, 0x0c, 0xcc, 0x78,
        0x00}},
      {'~', {0x00, 0x00, 0x76, 0xdc}},
  };
  for (const Tall& glyph : tall) {
    EXPECT_EQ(glyphs8x16[static_cast<std::size_t>(glyph.code - ' ')], glyph.rows) << glyph.code;
  }
  struct Short {
    char code;
    Glyph<8> rows;
  };
  constexpr Short small[] = {
      {' ', {}},
      {'A', {0x30, 0x78, 0xcc, 0xcc, 0xfc, 0xcc, 0xcc, 0x00}},
      {'g', {0x00, 0x00, 0x76, 0xcc, 0xcc, 0x7c, 0x0c, 0xf8}},
      {'~', {0x76, 0xdc}},
  };
  for (const Short& glyph : small) {
    EXPECT_EQ(glyphs8x8[static_cast<std::size_t>(glyph.code - ' ')], glyph.rows) << glyph.code;
  }
  EXPECT_EQ(glyphs8x16.size(), 95u);  // ' ' to '~'
  EXPECT_EQ(glyphs8x8.size(), 95u);
}

// The 16 colours of the PC: blue, green and red from the low three bits of the
// index at 42 each, the fourth bit adding 21 to every component; colour 6 has
// half its green, brown instead of dark yellow.
TEST_F(ServicesTest, StandardColoursComeFromTheIndexBitsAndTheTailIsBlack) {
  for (int i = 0; i < 16; ++i) {
    // For index 12, binary 1100, bit 2 gives red 42 and bit 3 adds 21 everywhere, so the colour is
    // {63, 21, 21}. Bit 2 is red, bit 1 green and bit 0 blue, hence the order of the calls below.
    const auto component = [i](int bit) {
      return static_cast<std::uint8_t>(((i >> bit) & 1) * 42 + ((i >> 3) & 1) * 21);
    };
    // The formula would give index 6 the colour {42, 42, 0}; the exception halves the green to 21.
    const Rgb6 expected = i == 6 ? Rgb6{42, 21, 0} : Rgb6{component(2), component(1), component(0)};
    EXPECT_EQ(defaultPalette[i], expected) << i;
  }
  for (int i = 248; i < 256; ++i) EXPECT_EQ(defaultPalette[i], (Rgb6{0, 0, 0})) << i;
}

TEST_F(ServicesTest, CapturesCarryTheColoursTheModeShows) {
  SetScreenMode(12);
  const IndexedImage mode12h = CaptureScreen();
  // The size is asserted, not just expected, because the loop after it indexes the palette and
  // must not run past its end.
  ASSERT_EQ(mode12h.palette.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mode12h.palette[i], defaultPalette[i]);
  SetScreenMode(13);
  const IndexedImage mode13h = CaptureScreen();
  ASSERT_EQ(mode13h.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(mode13h.palette[i], defaultPalette[i]);
}

// --- SetScreenMode and ClearScreen -------------------------------------------

TEST_F(ServicesTest, SettingTheCurrentModeAgainChangesNothing) {
  for (const std::int16_t mode : {12, 13}) {
    SCOPED_TRACE(mode);
    SetScreenMode(mode);
    // Two lines leave the cursor on row 3, away from home. A mode call that cleared the screen or
    // homed the cursor would then differ both in the picture and in the cursor check.
    PrintLine("kept");
    PrintLine("as it is");
    PlotPixel(100, 150, 9);
    const IndexedImage before = CaptureScreen();
    SetScreenMode(mode);
    EXPECT_SAME_PICTURE(CaptureScreen(), before, "same-mode-" + std::to_string(mode));
    ExpectCursorAt(3, 1);
  }
}

TEST_F(ServicesTest, ChangingTheModeClearsThePictureAndHomesTheCursor) {
  PrintLine("start-up text");
  SetScreenMode(12);
  EXPECT_EQ(display.mode.load(), ScreenMode::vga12h);
  EXPECT_SAME_PICTURE(CaptureScreen(), BlankScreen(ScreenMode::vga12h), "text-to-12h");
  ExpectCursorAt(1, 1);

  // Every pixel of 12h drawn, so that a clear of only 13h's bytes would show.
  FillScreen(9);
  PrintLine("in 12h");
  SetScreenMode(13);
  EXPECT_EQ(display.mode.load(), ScreenMode::vga13h);
  EXPECT_SAME_PICTURE(CaptureScreen(), BlankScreen(ScreenMode::vga13h), "12h-to-13h");
  ExpectCursorAt(1, 1);

  // Colour 200 exists only in mode 13h, so the change back to mode 12h starts from memory holding
  // values that 12h itself never stores.
  FillScreen(200);
  PrintLine("in 13h");
  SetScreenMode(12);
  EXPECT_SAME_PICTURE(CaptureScreen(), BlankScreen(ScreenMode::vga12h), "13h-to-12h");
  ExpectCursorAt(1, 1);
}

// A blank stores only what was drawn since the last one and what that one
// left: a single dot, a circle or a line of text, anywhere, is gone after it,
// also where it lay beyond a mode 13h blank's bytes, two blanks on.
TEST_F(ServicesTest, ABlankClearsEachDotDrawnSinceAndBefore) {
  struct Case {
    const char* name;
    std::int16_t drawnIn;
    std::function<void()> draw;
    std::vector<std::int16_t> thenModes;  // 0: ClearScreen
  };
  const auto dot = [](Single x, Single y) { return [=] { PlotPixel(x, y, 9); }; };
  const Case cases[] = {
      {"13h's last pixel, then 12h", 13, dot(319, 199), {12}},
      {"13h's first pixel, then 12h", 13, dot(0, 0), {12}},
      {"13h row 151, cleared", 13, dot(7, 151), {0}},
      {"13h row 150, then 13h again by 12h", 13, dot(300, 150), {12, 13}},
      {"12h's last pixel, then 13h and 12h", 12, dot(639, 479), {13, 12}},
      {"12h row 60, then 13h", 12, dot(5, 60), {13}},
      {"12h row 99 at its end, then 13h", 12, dot(639, 99), {13}},
      {"12h row 100, then 13h, 12h", 12, dot(0, 100), {13, 12}},
      {"a circle in 13h, then 12h", 13, [] { DrawCircle(160, 100, 50, 9); }, {12}},
      {"a circle over 13h's edge, cleared", 13, [] { DrawCircle(300, 190, 30, 9); }, {0}},
      {"text on 12h's bottom row, then 13h and 12h",
       12,
       [] {
         for (int row = 0; row < 30; ++row) PrintLine("text");
       },
       {13, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScreenMode(c.drawnIn == 12 ? 13 : 12);
    SetScreenMode(c.drawnIn);
    c.draw();
    for (const std::int16_t mode : c.thenModes) {
      if (mode == 0) {
        ClearScreen();
      } else {
        SetScreenMode(mode);
      }
    }
    EXPECT_SAME_PICTURE(CaptureScreen(), BlankScreen(display.mode.load()), "blank");
  }
}

// The test above reaches 13h only by way of 12h; this one covers the direct change from the text
// mode.
TEST_F(ServicesTest, FromTheStartupTextModeStraightTo13h) {
  SetScreenMode(13);
  EXPECT_SAME_PICTURE(CaptureScreen(), BlankScreen(ScreenMode::vga13h), "text-to-13h");
  ExpectCursorAt(1, 1);
}

TEST_F(ServicesTest, ClearScreenBlanksEveryPixelAndHomesTheCursor) {
  for (const std::int16_t mode : {12, 13}) {
    SCOPED_TRACE(mode);
    SetScreenMode(mode);
    FillScreen(7);  // the bottom text row, outside the text window, included
    PrintLine("some text");
    ClearScreen();
    EXPECT_EQ(display.mode.load(), static_cast<ScreenMode>(mode));
    EXPECT_SAME_PICTURE(CaptureScreen(), BlankScreen(static_cast<ScreenMode>(mode)),
                        "clear-" + std::to_string(mode));
    ExpectCursorAt(1, 1);
  }
}

TEST_F(ServicesTest, ClearScreenInTheStartupTextModeBlanksEveryCell) {
  PrintLine("left by the console");
  PrintLine("more");
  // Cells are numbered from 0, row by row: 24 * 80 + 79 is row 25, column 80. That row lies
  // outside the window PrintLine scrolls, so this checks that a clear covers the whole screen and
  // not just the window.
  display.characters[24 * 80 + 79].store('#');  // the bottom right cell
  // Changes only the attribute, of row 1, column 11. Blanking the characters alone would leave
  // this cell wrong.
  display.attributes[10].store(0x1F);
  ClearScreen();
  EXPECT_EQ(display.mode.load(), ScreenMode::startupText);
  EXPECT_TRUE(TextScreenIsBlank());
  ExpectCursorAt(1, 1);
}

// --- PrintLine ---------------------------------------------------------------

struct Placement {
  // Row and column count from 1 as the cursor does, while offset counts from 0 into the printed
  // text.
  int row, column;
  std::size_t offset, length;  // a piece of the text
};

// One PrintLine call on a blank screen: where the cursor starts, how long the text is, which
// pieces of it land where, and where the cursor ends. An empty list of placements means that
// nothing is drawn.
struct PrintCase {
  const char* name;
  std::int16_t mode;
  int startColumn;  // on row 1
  std::size_t length;
  std::vector<Placement> placements;
  TextCursor cursorAfter;
};

TEST_F(ServicesTest, PrintLinePlacesTextInTheCells) {
  // The rule behind the table: text that fits in the rest of the row, or that starts in column 1,
  // is printed from the cursor on. Other text first moves to the next row, and text longer than a
  // row is cut into row-long pieces. So 85 characters from column 5 leave row 1 empty and put 80
  // on row 2 and 5 on row 3. An empty string only ends the current row, even a full one.
  const PrintCase cases[] = {
      {"full row", 12, 1, 80, {{1, 1, 0, 80}}, {2, 1}},
      {"one past a full row", 12, 1, 81, {{1, 1, 0, 80}, {2, 1, 80, 1}}, {3, 1}},
      {"empty string", 12, 1, 0, {}, {2, 1}},
      {"fits what is left exactly", 12, 75, 6, {{1, 75, 0, 6}}, {2, 1}},
      {"longer than what is left", 12, 75, 7, {{2, 1, 0, 7}}, {3, 1}},
      {"longer than a row, not from column 1", 12, 5, 85, {{2, 1, 0, 80}, {3, 1, 80, 5}}, {4, 1}},
      {"one byte on a full row", 12, 81, 1, {{2, 1, 0, 1}}, {3, 1}},
      {"empty string on a full row", 12, 81, 0, {}, {2, 1}},
      {"empty string mid row", 12, 75, 0, {}, {2, 1}},
      {"13h full row", 13, 1, 40, {{1, 1, 0, 40}}, {2, 1}},
      {"13h one past a full row", 13, 1, 41, {{1, 1, 0, 40}, {2, 1, 40, 1}}, {3, 1}},
      {"13h longer than what is left", 13, 35, 7, {{2, 1, 0, 7}}, {3, 1}},
      {"13h fits what is left exactly", 13, 35, 6, {{1, 35, 0, 6}}, {2, 1}},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetServices();
    SetScreenMode(c.mode);
    // Has to follow SetScreenMode, since a change of mode homes the cursor. Writing the cursor
    // directly also allows column 81, the position just past a full row.
    display.cursor = {1, c.startColumn};
    const std::string text = Sample(c.length);
    PrintLine(text);
    IndexedImage expected = BlankScreen(display.mode.load());
    for (const Placement& p : c.placements) {
      DrawText(expected, p.row, p.column, std::string_view(text).substr(p.offset, p.length));
    }
    EXPECT_SAME_PICTURE(CaptureScreen(), expected, std::string("print-") + c.name);
    ExpectCursorAt(c.cursorAfter.row, c.cursorAfter.column);
  }
}

// Filling a row exactly must end it once, not twice: the cursor goes to row 2, and no blank row
// appears between the two texts.
TEST_F(ServicesTest, TheLineAfterAFullRowStartsOnTheNextRow) {
  SetScreenMode(12);
  const std::string full = Sample(80);
  PrintLine(full);
  PrintLine("next");
  IndexedImage expected = BlankScreen(ScreenMode::vga12h);
  DrawText(expected, 1, 1, full);
  DrawText(expected, 2, 1, "next");
  EXPECT_SAME_PICTURE(CaptureScreen(), expected, "print-after-full-row");
  ExpectCursorAt(3, 1);
}

struct ScrollCase {
  std::int16_t mode;
  int lines;
  int rows, cellHeight, width;  // the mode's text rows, their height and the width in pixels
};

// Lines "Line 1" to "Line n" from a cleared screen whose bottom row, outside
// the text window, was drawn in first: only the window rows move.
TEST_F(ServicesTest, PrintLineScrollsTheTextWindowAndNotTheBottomRow) {
  constexpr ScrollCase cases[] = {{12, 28, 30, 16, 640}, {12, 29, 30, 16, 640},
                                  {12, 40, 30, 16, 640}, {13, 23, 25, 8, 320},
                                  {13, 24, 25, 8, 320},  {13, 30, 25, 8, 320}};
  for (const ScrollCase& c : cases) {
    const std::string name = "scroll-" + std::to_string(c.mode) + "-" + std::to_string(c.lines);
    SCOPED_TRACE(name);
    ResetServices();
    SetScreenMode(c.mode);
    const int bottomRow = c.rows;
    const int lastWindowRow = bottomRow - 1;
    const int bottomTop = c.cellHeight * (bottomRow - 1);
    IndexedImage expected = BlankScreen(display.mode.load());
    for (int x = 0; x < c.width; x += 3) {
      const int y = bottomTop + x % c.cellHeight;
      PlotPixel(static_cast<Single>(x), static_cast<Single>(y), 9);
      SetPixel(expected, x, y, 9);
    }
    for (int line = 1; line <= c.lines; ++line) PrintLine("Line " + std::to_string(line));

    // Rows 1 to B - 1 show the last lines; after a scroll row B is blank.
    const int shown = std::min(c.lines, lastWindowRow - 1);
    const int firstShown = c.lines - shown + 1;
    for (int row = 1; row <= shown; ++row) {
      DrawText(expected, row, 1, "Line " + std::to_string(firstShown + row - 1));
    }
    EXPECT_SAME_PICTURE(CaptureScreen(), expected, name);
    ExpectCursorAt(std::min(c.lines + 1, lastWindowRow), 1);
  }
}

TEST_F(ServicesTest, TextCellsAreDrawnWholeInColour15On0) {
  for (const std::int16_t mode : {12, 13}) {
    SCOPED_TRACE(mode);
    ResetServices();
    SetScreenMode(mode);
    const int cellHeight = mode == 12 ? 16 : 8;
    // Inside the text's cells (the blank between the letters too), and beside them.
    for (const int x : {0, 3, 7, 12, 15, 20}) PlotPixel(static_cast<Single>(x), 2, 9);
    PlotPixel(5, static_cast<Single>(cellHeight - 1), 200);
    PlotPixel(23, 4, 9);
    PlotPixel(24, 0, 9);                               // column 4, right of the text
    PlotPixel(3, static_cast<Single>(cellHeight), 9);  // row 2
    PrintLine("A B");
    IndexedImage expected = TextScreen(display.mode.load(), std::vector<std::string_view>{"A B"});
    SetPixel(expected, 24, 0, 9);
    SetPixel(expected, 3, cellHeight, 9);
    EXPECT_SAME_PICTURE(CaptureScreen(), expected, "cell-background-" + std::to_string(mode));
  }
}

TEST_F(ServicesTest, PrintLineInTheStartupTextModeWritesCellsAndScrolls) {
  // Index 24 * 80 is row 25, column 1. The mark must still be there after two scrolls.
  display.characters[24 * 80].store('#');  // row 25, outside the text window
  for (int line = 1; line <= 25; ++line) PrintLine("Line " + std::to_string(line));
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(TextRow(row), "Line " + std::to_string(row + 2));
  EXPECT_EQ(TextRow(24), "");
  EXPECT_EQ(TextRow(25), "#");
  EXPECT_EQ(TextCellAt(1, 1).attribute, lightGreyOnBlack);
  ExpectCursorAt(24, 1);
}

// --- PlotPixel ---------------------------------------------------------------

struct Pixel {
  int x, y;
  std::uint8_t colour;
};

// The coordinates are Singles because rounding them is part of what is tested. The expected pixel
// holds the whole coordinates and the colour index that are actually stored.
struct PlotCase {
  std::int16_t mode;
  Single x, y;
  std::int16_t colour;
  std::optional<Pixel> drawn;  // nothing drawn when empty
};

TEST_F(ServicesTest, PlotPixelRoundsClipsWrapsAndTakesTheModesColour) {
  const PlotCase cases[] = {
      // Coordinates: halves to even, off the screen ignored, low 16 bits kept.
      {13, 0.5f, 0.5f, 5, Pixel{0, 0, 5}},
      {13, 2.5f, 7, 5, Pixel{2, 7, 5}},
      {13, 3.5f, 7, 5, Pixel{4, 7, 5}},
      {13, -0.5f, 7, 5, Pixel{0, 7, 5}},
      {13, 1.4f, 6.6f, 5, Pixel{1, 7, 5}},
      {13, 319.5f, 100, 5, std::nullopt},
      {13, 319.4f, 199.4f, 5, Pixel{319, 199, 5}},
      {13, 198.5f, 199.5f, 5, std::nullopt},
      {13, -1, 5, 5, std::nullopt},
      {13, 5, -1, 5, std::nullopt},
      {13, 5, 200, 5, std::nullopt},
      {13, 320, 0, 5, std::nullopt},
      {13, 65536 + 5, 7, 5, Pixel{5, 7, 5}},
      {13, 5, 65536 + 7, 5, Pixel{5, 7, 5}},
      {13, -65536 + 10, 7, 5, Pixel{10, 7, 5}},
      {13, 32768 + 3, 7, 5, std::nullopt},          // low 16 bits read as -32765
      {13, 2147483520.0f, 7, 5, std::nullopt},      // in range; low 16 bits -128
      {13, -2147483648.0f, 7, 5, Pixel{0, 7, 5}},   // the least in range; low 16 bits 0
      {13, -65536 + 10.5f, 7, 5, Pixel{10, 7, 5}},  // a negative half to even, -65526
      {13, -65536 + 11.5f, 7, 5, Pixel{12, 7, 5}},  // -65524
      {12, 639.5f, 0, 5, std::nullopt},
      {12, 638.5f, 479, 5, Pixel{638, 479, 5}},
      {12, 5, 480, 5, std::nullopt},
      // Colours: mode 13h takes the low 8 bits, mode 12h makes those above 15 into 15.
      {13, 10, 10, 16, Pixel{10, 10, 16}},
      {13, 10, 10, 255, Pixel{10, 10, 255}},
      {13, 10, 10, 256 + 3, Pixel{10, 10, 3}},
      {13, 10, 10, 300, Pixel{10, 10, 44}},
      {13, 10, 10, -1, Pixel{10, 10, 255}},
      {13, 10, 10, -32768 + 17, Pixel{10, 10, 17}},
      {12, 10, 10, 15, Pixel{10, 10, 15}},
      {12, 10, 10, 16, Pixel{10, 10, 15}},
      {12, 10, 10, 255, Pixel{10, 10, 15}},
      {12, 10, 10, 256 + 3, Pixel{10, 10, 3}},
      {12, 10, 10, 256 + 16, Pixel{10, 10, 15}},
      {12, 10, 10, 512 + 7, Pixel{10, 10, 7}},
      {12, 10, 10, -1, Pixel{10, 10, 15}},
      {12, 10, 10, -256 + 4, Pixel{10, 10, 4}},
  };
  int i = 0;
  for (const PlotCase& c : cases) {
    const std::string name = "plot-" + std::to_string(i++);
    SCOPED_TRACE(name + ": mode " + std::to_string(c.mode) + " (" + std::to_string(c.x) + ", " +
                 std::to_string(c.y) + ") colour " + std::to_string(c.colour));
    ResetServices();
    SetScreenMode(c.mode);
    PlotPixel(c.x, c.y, c.colour);
    IndexedImage expected = BlankScreen(display.mode.load());
    if (c.drawn) SetPixel(expected, c.drawn->x, c.drawn->y, c.drawn->colour);
    EXPECT_SAME_PICTURE(CaptureScreen(), expected, name);
  }
}

TEST_F(ServicesTest, Colour16IsItsOwnIndexThoughItLooksBlack) {
  // Mode 13h is needed here, as mode 12h would store colour 16 as 15.
  SetScreenMode(13);
  PlotPixel(1, 1, 16);
  EXPECT_EQ(PixelAt(1, 1), 16);
  EXPECT_EQ(PaletteOf(display.mode.load())[16], PaletteOf(display.mode.load())[0]);
}

// --- Run-time errors ---------------------------------------------------------

constexpr std::string_view hitAnyKey = "Hit any key to return to system";

// The report takes two rows, the message on reportRow and the prompt below it. It starts on a
// fresh row: with the cursor at (3, 10) the message stands on row 4, while a cursor already in
// column 1 keeps its row.
struct ErrorCase {
  const char* name;
  std::optional<std::int16_t> mode;       // the start-up text mode when empty
  std::vector<std::string_view> printed;  // before the call
  std::optional<TextCursor> cursor;       // moved there before the call
  std::function<void()> call;
  std::string_view message;
  int reportRow;  // the row of the message line
};

// Runs the failing call with keystrokes waiting. The keystroke that ends the
// wait is typed from the host's period report, the third one after the report
// was printed (the cursor then stands below it); the screen is taken there.
struct ErrorOutcome {
  // The initial values are those of a call that simply returned, so a case where no error was
  // raised fails on ended, on exitStatus and on typedBeforeTheEnd.
  bool ended = false;
  int exitStatus = -1;
  bool typedBeforeTheEnd = false;
  bool stuck = false;
  IndexedImage pictureAtWait;           // graphics modes
  std::vector<std::string> rowsAtWait;  // the start-up text mode, rows 1 to 25
};

// The order of the setup matters: setting the mode clears the screen and homes the cursor,
// printing moves it, and the explicit cursor comes last so that it stands. The keys are pushed
// before the call, so a wait that accepted old keystrokes would end before the hook types its own.
ErrorOutcome RunIntoError(HeadlessHost& host, const ErrorCase& c) {
  if (c.mode) SetScreenMode(*c.mode);
  for (const std::string_view line : c.printed) PrintLine(line);
  if (c.cursor) display.cursor = *c.cursor;
  for (const Keystroke waiting : {Keystroke{'a', 30}, enterKey, Keystroke{'b', 48}}) {
    keyQueue.Push(waiting);
  }
  ErrorOutcome outcome;
  int waitReports = 0, reports = 0;
  // The hook runs while the failing call waits, which is the only time the report can be seen,
  // because the program's end clears the screen. It refers to this function's locals, so it must
  // be removed before the function returns.
  host.onPeriodElapsed = [&](Nanoseconds) {
    if (++reports > 200000) {  // never got to the wait: end it so that the test fails
      outcome.stuck = true;
      keyQueue.Push({'x', 45});
    }
    // The cursor reaches reportRow + 2 only when both lines have been printed, so earlier periods
    // are passed over. Once the key is typed nothing more is recorded or pushed, and the queue can
    // be checked for emptiness afterwards.
    if (display.cursor.row != c.reportRow + 2 || outcome.typedBeforeTheEnd) return;
    if (++waitReports == 1) {
      if (display.mode.load() == ScreenMode::startupText) {
        for (int row = 1; row <= 25; ++row) outcome.rowsAtWait.push_back(TextRow(row));
      } else {
        outcome.pictureAtWait = CaptureScreen();
      }
    }
    // Two periods pass with the report on the screen and no new key, which shows that the call
    // really waits and that the three earlier keys do not end it.
    if (waitReports == 3) {
      outcome.typedBeforeTheEnd = true;
      keyQueue.Push({'x', 45});
    }
  };
  // The end of the program arrives as a ProgramEnd exception, so the test goes on after it and can
  // look at the exit status and the screen left behind.
  try {
    c.call();
  } catch (const ProgramEnd& end) {
    outcome.ended = true;
    outcome.exitStatus = end.exitStatus;
  }
  host.onPeriodElapsed = nullptr;
  return outcome;
}

TEST_F(ServicesTest, RunTimeErrorsReportWaitForAKeyAndEndTheProgram) {
  const std::vector<std::string_view> beforeIn13h = {"abc"};
  auto plot = [](Single x, Single y) { return [=] { PlotPixel(x, y, 15); }; };
  auto roundToInt = [](Extended v) { return [=] { RoundToInt(v); }; };
  const ErrorCase cases[] = {
      {"mode 11", std::nullopt, {}, {}, [] { SetScreenMode(11); }, illegalFunctionCallMessage, 1},
      {"mode 0 in 13h",
       13,
       beforeIn13h,
       {},
       [] { SetScreenMode(0); },
       illegalFunctionCallMessage,
       2},
      {"mode -1 in 12h", 12, {}, {}, [] { SetScreenMode(-1); }, illegalFunctionCallMessage, 1},
      {"mode 14 in 12h", 12, {}, {}, [] { SetScreenMode(14); }, illegalFunctionCallMessage, 1},
      {"mode 268 (low byte 12)",
       12,
       {},
       {},
       [] { SetScreenMode(268); },
       illegalFunctionCallMessage,
       1},
      {"PlotPixel in the text mode",
       std::nullopt,
       {"one", "two"},
       {},
       plot(0, 0),
       illegalFunctionCallMessage,
       3},
      {"x NaN", 13, beforeIn13h, {}, plot(nan, 0), overflowMessage, 2},
      {"y NaN", 13, beforeIn13h, {}, plot(0, nan), overflowMessage, 2},
      {"x +inf", 13, beforeIn13h, {}, plot(infinity, 0), overflowMessage, 2},
      {"y -inf", 13, beforeIn13h, {}, plot(0, -infinity), overflowMessage, 2},
      {"x 3e9", 13, beforeIn13h, {}, plot(3e9f, 0), overflowMessage, 2},
      {"y -3e9", 13, beforeIn13h, {}, plot(0, -3e9f), overflowMessage, 2},
      {"x 2^31", 13, beforeIn13h, {}, plot(2147483648.0f, 0), overflowMessage, 2},
      {"y below -2^31", 13, beforeIn13h, {}, plot(0, -2147483904.0f), overflowMessage, 2},
      {"RoundToInt 32767.5", 13, {}, {}, roundToInt(32767.5), overflowMessage, 1},
      {"RoundToInt 32768", 13, {}, {}, roundToInt(32768), overflowMessage, 1},
      {"RoundToInt -32768.51", 13, {}, {}, roundToInt(-32768.51), overflowMessage, 1},
      {"RoundToInt -32769", 13, {}, {}, roundToInt(-32769), overflowMessage, 1},
      {"RoundToInt NaN", 13, {}, {}, roundToInt(nan), overflowMessage, 1},
      {"RoundToInt inf", 13, {}, {}, roundToInt(infinity), overflowMessage, 1},
      {"RoundToInt 2^51", 13, {}, {}, roundToInt(0x1p51), overflowMessage, 1},
      {"RoundToInt -2^51", 13, {}, {}, roundToInt(-0x1p51), overflowMessage, 1},
      {"RoundToInt 1e300", 13, {}, {}, roundToInt(1e300), overflowMessage, 1},
      {"RoundToInt -inf", 13, {}, {}, roundToInt(-infinity), overflowMessage, 1},
      {"Single too large", 13, {}, {}, [] { ToSingle(1e39); }, overflowMessage, 1},
      {"Single past the largest and half its last place",
       13,
       {},
       {},
       [] { ToSingle(0x1.ffffffp127); },
       overflowMessage,
       1},
      {"Single too large, negative", 13, {}, {}, [] { ToSingle(-1e39); }, overflowMessage, 1},
      {"cursor mid row", 12, {}, TextCursor{3, 10}, roundToInt(40000), overflowMessage, 4},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetServices();
    keyQueue.Clear();
    const ErrorOutcome outcome = RunIntoError(host_, c);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_FALSE(outcome.stuck);
    // It waited for the key typed after the report: the ones before were discarded.
    EXPECT_TRUE(outcome.typedBeforeTheEnd);
    EXPECT_FALSE(keyQueue.Pop().has_value());

    const std::string messageLine = std::string(c.message) + " in module NIMBREL";
    if (!c.mode) {
      ASSERT_EQ(outcome.rowsAtWait.size(), 25u);
      for (int row = 1; row <= 25; ++row) {
        std::string expected;
        if (row <= static_cast<int>(c.printed.size())) expected = c.printed[row - 1];
        if (row == c.reportRow) expected = messageLine;
        if (row == c.reportRow + 1) expected = hitAnyKey;
        EXPECT_EQ(outcome.rowsAtWait[row - 1], expected) << "row " << row;
      }
    } else {
      IndexedImage expected = TextScreen(static_cast<ScreenMode>(*c.mode), c.printed);
      DrawText(expected, c.reportRow, 1, messageLine);
      DrawText(expected, c.reportRow + 1, 1, hitAnyKey);
      EXPECT_SAME_PICTURE(outcome.pictureAtWait, expected, std::string("error-") + c.name);
    }

    // Then as EndProgram, but a failure: the start-up text mode, blank, cursor home.
    EXPECT_EQ(display.mode.load(), ScreenMode::startupText);
    EXPECT_TRUE(TextScreenIsBlank());
    ExpectCursorAt(1, 1);
  }
}

TEST_F(ServicesTest, EndProgramEndsAtOnceAndLeavesTheKeysWaiting) {
  SetScreenMode(12);
  PrintLine("Bwahahahahahahaha");
  keyQueue.Push(enterKey);
  keyQueue.Push({'z', 44});
  int removals = 0;
  // Counts the removals so that both none and a second one are noticed.
  host_.onScreenRemoving = [&] { ++removals; };
  try {
    EndProgram();
    // Reached only if EndProgram returns instead of throwing.
    ADD_FAILURE() << "EndProgram returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitStatus, 0);
  }
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(display.mode.load(), ScreenMode::startupText);
  EXPECT_TRUE(TextScreenIsBlank());
  ExpectCursorAt(1, 1);
  // Unlike the error report, a normal end neither reads nor discards keys, so both are still there
  // in their order.
  EXPECT_EQ(keyQueue.Pop(), enterKey);
  EXPECT_EQ(keyQueue.Pop(), (Keystroke{'z', 44}));
  EXPECT_FALSE(keyQueue.Pop().has_value());
}

// --- Keyboard ----------------------------------------------------------------

Keystroke Numbered(int i) {
  // Both codes depend on i, so two keys with different numbers never compare equal and a swap in
  // the queue shows.
  return {static_cast<std::uint8_t>('a' + i), static_cast<std::uint8_t>(i)};
}

TEST_F(ServicesTest, KeyQueueHoldsFifteenInOrderAndDropsTheSixteenth) {
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keyQueue.Push(Numbered(i))) << i;
  EXPECT_FALSE(keyQueue.Push(Numbered(15)));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keyQueue.Pop(), Numbered(i)) << i;
  EXPECT_FALSE(keyQueue.Pop().has_value());
  // Room again once read, all the way round the ring.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(keyQueue.Push(Numbered(i)));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(keyQueue.Pop(), Numbered(i));
  }
}

TEST_F(ServicesTest, KeysPushedFromAnotherThreadArriveInOrder) {
  constexpr int count = 20000;
  // One thread pushes while the test's thread pops. The key number is split over the two codes:
  // 300 travels as character 44 and scan code 1, and is put together again as 44 | 1 << 8.
  std::thread keyboard([] {
    for (int i = 0; i < count; ++i) {
      // Push returns false when the queue is full; trying again with the same key is what keeps
      // the sequence without gaps.
      while (!keyQueue.Push({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)})) {
        std::this_thread::yield();
      }
    }
  });
  // The count advances only when a key arrives, so finding the queue empty just means trying
  // again.
  for (int i = 0; i < count;) {
    if (const auto keystroke = keyQueue.Pop()) {
      ASSERT_EQ(keystroke->character | keystroke->scanCode << 8, i & 0xFFFF);
      ++i;
    }
  }
  // Joined before the last look at the queue, so that no key can still be on its way.
  keyboard.join();
  EXPECT_FALSE(keyQueue.Pop().has_value());
}

TEST_F(ServicesTest, PollKeyReturnsTheKeysCodes) {
  struct Case {
    const char* name;
    Keystroke keystroke;
    std::string_view result;
  };
  // A key with character 0, or a cursor key whose character is 224 or 240, gives two bytes: a zero
  // and the scan code, 72 being 'H' and 80 'P'. The lengths are written out because a plain
  // literal would end at the zero byte. Enter is known by its character 13, whatever its scan
  // code.
  const Case cases[] = {
      {"Enter", enterKey, "\r"},
      {"keypad Enter", {13, 0xE0}, "\r"},
      {"letter", {'a', 30}, "a"},
      {"Ctrl+C", {3, 46}, "\x03"},
      {"F1", {0, 59}, std::string_view("\0;", 2)},
      {"Alt+X", {0, 45}, std::string_view("\0-", 2)},
      {"cursor block up", {224, 72}, std::string_view("\0H", 2)},
      {"cursor block with 240", {240, 80}, std::string_view("\0P", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyQueue.Push(c.keystroke);
    EXPECT_EQ(PollKey(), c.result);
    // The second poll finds nothing, so a two-byte result is handed out in one piece and not byte
    // by byte.
    EXPECT_EQ(PollKey(), "");
  }
}

TEST_F(ServicesTest, PollKeyDropsCtrlBreak) {
  keyQueue.Push(ctrlBreakKey);
  keyQueue.Push({'a', 30});
  keyQueue.Push(ctrlBreakKey);
  // The first poll skips the Ctrl+Break ahead of the letter. The second finds only another
  // Ctrl+Break and returns the empty string, having removed it from the queue as well.
  EXPECT_EQ(PollKey(), "a");
  EXPECT_EQ(PollKey(), "");
  EXPECT_FALSE(keyQueue.Pop().has_value());
}

TEST_F(ServicesTest, WaitForEnterReadsUpToTheFirstEnter) {
  // A wait that misses its Enter gets one after a long while, so that the test fails.
  bool stuck = false;
  int reports = 0;
  host_.onPeriodElapsed = [&](Nanoseconds) {
    if (++reports > 10000) {
      stuck = true;
      keyQueue.Push(enterKey);
    }
  };
  for (const Keystroke enter : {enterKey, Keystroke{13, 0xE0}}) {
    // None of the five keys before Enter may end the wait, Ctrl+C and Ctrl+Break included. The 'x'
    // behind it must stay in the queue, which shows that reading stops at Enter.
    for (const Keystroke keystroke : {Keystroke{'1', 2}, Keystroke{0, 59}, Keystroke{224, 72},
                                      ctrlBreakKey, Keystroke{3, 46}, enter, Keystroke{'x', 45}}) {
      keyQueue.Push(keystroke);
    }
    WaitForEnter();
    EXPECT_FALSE(stuck);
    EXPECT_EQ(keyQueue.Pop(), (Keystroke{'x', 45}));
    EXPECT_FALSE(keyQueue.Pop().has_value());
  }
}

// --- BusyDelay ---------------------------------------------------------------

TEST_F(ServicesTest, BusyDelayAddsLimitMinusOneTimes) {
  for (const int limit : {2, 3, 600000, 950000}) {
    SCOPED_TRACE(limit);
    show.busyCount = 12345;  // no influence
    // The counter runs on from case to case, so only the difference belongs to this call.
    const std::uint64_t before = periodClock.countingSteps;
    BusyDelay(limit);
    // Limit 3 means two additions and a final count of 3. The limits are far below 2^24, so a
    // Single counts up to them exactly and the comparison needs no tolerance.
    EXPECT_EQ(show.busyCount, static_cast<Single>(limit));
    EXPECT_EQ(periodClock.countingSteps - before, static_cast<std::uint64_t>(limit - 1));
  }
}

// --- Random numbers and the clock --------------------------------------------

constexpr double twoTo24 = 16777216.0;

// Each expected state is checked twice, as the fraction NextRandom returns and as the state it
// leaves: 11837123 / 2^24 is about 0.7055. A state has at most 24 bits, so the Single holds the
// fraction exactly. The calls advance the generator, and a further call goes on from there.
void ExpectNextStates(std::initializer_list<std::uint32_t> states) {
  for (const std::uint32_t state : states) {
    EXPECT_EQ(NextRandom(), static_cast<Single>(state / twoTo24)) << state;
    EXPECT_EQ(RandomState(), state);
  }
}

TEST_F(ServicesTest, UnseededGeneratorGivesTheSameSequenceEveryRun) {
  EXPECT_EQ(RandomState(), 327680u);
  ExpectNextStates({11837123, 8949370, 9722709});
  ResetRandom();
  ExpectNextStates({11837123, 8949370, 9722709});
}

TEST_F(ServicesTest, SeedRandomReplacesBits8To23) {
  struct Case {
    double seed;
    std::uint32_t state;  // from the initial state, whose low byte is 0
  };
  // The 16 new bits are the two halves of the seed's upper 32 bits as a double, combined by
  // exclusive or. For 43200 that is 40E5 ^ 1800 = 58E5, and with the low byte 0 the state is
  // 0x58E500 = 5825792. The sign bit takes part, so 1 and -1 give different states.
  constexpr Case cases[] = {
      {0, 0},
      {43200, 5825792},           // 40E51800: 40E5 ^ 1800
      {86399.9921875, 0x570A00},  // 40F517FF: 40F5 ^ 17FF
      {1, 0x3FF000},              // 3FF00000
      {-1, 0xBFF000},             // BFF00000
      {0.5, 0x3FE000},            // 3FE00000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    ResetRandom();
    SeedRandom(c.seed);
    EXPECT_EQ(RandomState(), c.state);
  }
  ResetRandom();
  SeedRandom(0);
  ExpectNextStates({12820163, 6000250, 1792853});
  ResetRandom();
  SeedRandom(43200);
  ExpectNextStates({9236419});
}

TEST_F(ServicesTest, SeedRandomKeepsTheLowByte) {
  NextRandom();  // 11837123, B49EC3
  // Seed 0 folds to 0, so the upper bits B49E must vanish and only C3 stay; bits merged into the
  // old ones instead of replacing them would leave B49E behind. It follows that the same seed
  // gives the same sequence only from the same low byte.
  SeedRandom(0);
  EXPECT_EQ(RandomState(), 0xC3u);
  SeedRandom(43200);
  EXPECT_EQ(RandomState(), 0x58E5C3u);
}

TEST_F(ServicesTest, TimeOfDayIsSecondsSinceMidnightToTheHundredth) {
  struct Case {
    LocalTime time;
    Single seconds;
  };
  // The third case is 3600 + 2 * 60 + 3 + 0.04. In the last one, 86399.99 lies where Singles are
  // 1/128 apart, and the nearest is 86399 + 127/128 = 86399.9921875.
  constexpr Case cases[] = {
      {{0, 0, 0, 0}, 0},
      {{0, 0, 0, 1}, 0.01f},
      {{1, 2, 3, 4}, 3723.04f},
      {{12, 0, 0, 0}, 43200},
      {{23, 59, 59, 99}, 86399.9921875f},
  };
  for (const Case& c : cases) {
    host_.fixedTime = c.time;
    EXPECT_EQ(TimeOfDay(), c.seconds)
        << c.time.hour << ":" << c.time.minute << ":" << c.time.second << "." << c.time.hundredth;
  }
}

TEST_F(ServicesTest, SameTimeOfDaySameSequence) {
  auto sequence = [this](LocalTime time) {
    host_.fixedTime = time;
    // Needed before each seeding, because SeedRandom keeps the low byte and the draws of the
    // previous run would otherwise carry over.
    ResetRandom();
    SeedRandom(TimeOfDay());
    std::vector<Single> values;
    for (int i = 0; i < 20; ++i) values.push_back(NextRandom());
    return values;
  };
  EXPECT_EQ(sequence({8, 30, 15, 55}), sequence({8, 30, 15, 55}));
  // The two times are only five hundredths of a second apart, and that must be enough for another
  // sequence.
  EXPECT_NE(sequence({8, 30, 15, 55}), sequence({8, 30, 15, 60}));
}

// The generator visits every state once a period, so this is every state.
TEST_F(ServicesTest, FloorOfNextRandomTimes320StaysBelow320ForEveryState) {
  // Both start outside the possible range on the far side, so the first value drawn replaces each
  // of them.
  Extended lowest = 1000, highest = -1000;
  for (std::uint32_t i = 0; i < (1u << 24); ++i) {
    const Extended value = FloorSingle(NextRandom() * 320.0);
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  // After exactly 2^24 draws the state must be back where it began, as a full period requires.
  EXPECT_EQ(RandomState(), initialRandomState);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 319);
}

TEST_F(ServicesTest, ProductReachesFloorSingleUnrounded) {
  struct Case {
    std::uint32_t state;
    Extended floor;
  };
  // At the largest state the product is 320 - 5 * 2^-18. At state 13579059 it
  // is 259 - 2^-18, which as a Single would be 259.
  constexpr Case cases[] = {{0xFFFFFF, 319}, {13579059, 258}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The division is exact, since a state fits in the 24 significant bits of a Single; any
    // rounding here would spoil the product being tested.
    const Single value = static_cast<Single>(c.state / twoTo24);
    // Makes the next draw return this value instead of a generated one. The span refers to the
    // local variable, which lives until the draw below is done.
    ScriptRandom(std::span(&value, 1));
    EXPECT_EQ(FloorSingle(NextRandom() * 320.0), c.floor);
  }
}

// --- Conversions -------------------------------------------------------------

TEST_F(ServicesTest, FloorSingleIsTheWholeNumberAtOrBelow) {
  struct Case {
    Extended value, floor;
  };
  constexpr Case cases[] = {
      {2, 2},
      {2.9, 2},
      {-0.5, -1},
      {-2, -2},
      {-2.5, -3},
      {0.999999, 0},
      {1e10, 1e10},
      {-1e15 - 0.5, -1e15 - 1},
      {0x1p52 - 0.5, 0x1p52 - 1},
      {0x1p60, 0x1p60},
      {-0.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FloorSingle(c.value), c.floor) << c.value;
  EXPECT_TRUE(std::isnan(FloorSingle(std::numeric_limits<Extended>::quiet_NaN())));
}

// What fits in a Single is rounded into it without an error, the largest
// finite Single, infinities and NaN included.
TEST_F(ServicesTest, ToSingleRoundsWhatFits) {
  struct Case {
    Extended value;
    Single single;
  };
  constexpr Single largest = 0x1.fffffep127f;
  constexpr Case cases[] = {
      {259 - 0x1p-18, 259},
      {0.1, 0.1f},
      {0x1.fffffefffffffp127, largest},  // just short of half its last place past it
      {-0x1.fffffefffffffp127, -largest},
      {infinity, infinity},
      {-infinity, -infinity},
  };
  for (const Case& c : cases) EXPECT_EQ(ToSingle(c.value), c.single) << c.value;
  EXPECT_TRUE(std::isnan(ToSingle(std::numeric_limits<Extended>::quiet_NaN())));
}

// A counting loop tests its Single counter against a limit in single
// precision: the Single that equals the limit, or one that equals nothing.
TEST_F(ServicesTest, SingleEqualToIsTheSingleOfTheSameValueOrNone) {
  struct Case {
    Extended value;
    std::optional<Single> single;  // none: no Single equals the value
  };
  const Case cases[] = {
      {600000, 600000.0f},
      {950000, 950000.0f},
      {0.5, 0.5f},
      {-3, -3.0f},
      {16777216, 16777216.0f},
      {16777217, std::nullopt},  // 2^24 + 1 lies between two Singles
      {0.1, std::nullopt},
      {1e300, std::nullopt},
      {std::numeric_limits<Extended>::infinity(), std::numeric_limits<Single>::infinity()},
      {std::numeric_limits<Extended>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Single single = SingleEqualTo(c.value);
    if (c.single) {
      EXPECT_EQ(single, *c.single);
    } else {
      EXPECT_TRUE(std::isnan(single)) << single;
    }
  }
}

TEST_F(ServicesTest, RoundToIntRoundsHalvesToEven) {
  struct Case {
    Extended value;
    std::int16_t rounded;
  };
  // A half goes to the even neighbour: 16.5 to 16 but 17.5 to 18. The last values lie at the edges
  // of the 16-bit range: 32767.4 and -32768.5 are outside it before rounding and inside it
  // afterwards, so they are accepted.
  constexpr Case cases[] = {
      {16.5, 16},       {17.5, 18},       {-2.5, -2},         {26, 26},   {0.5, 0},
      {1.5, 2},         {-0.5, 0},        {1.49999, 1},       {-1.6, -2}, {32767, 32767},
      {32767.4, 32767}, {-32768, -32768}, {-32768.5, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace nimbrel
