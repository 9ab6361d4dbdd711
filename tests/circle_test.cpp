// DrawCircle: the exact pixel sets of its outlines in both graphics modes, the
// clipping at the screen edges, its colour rules and its run-time errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/headless/headless.h"
#include "services/circle.h"
#include "services/glyphs.h"
#include "services/services.h"
#include "show/show.h"
#include "tests/reference_show.h"
#include "tests/support/program_start.h"

namespace nimbrel {
namespace {

struct Pixel {
  int x, y, colour;
  friend auto operator<=>(const Pixel&, const Pixel&) = default;
};
using PixelSet = std::set<Pixel>;

using Offsets = std::vector<std::pair<int, int>>;

PixelSet Around(int cx, int cy, const Offsets& offsets, int colour) {
  PixelSet pixels;
  for (const auto& [dx, dy] : offsets) pixels.insert({cx + dx, cy + dy, colour});
  return pixels;
}

// The pixels of `pixels` moved by (dx, dy) that land on a width x height screen.
PixelSet ShiftedOnScreen(const PixelSet& pixels, int dx, int dy, int width, int height) {
  PixelSet shifted;
  for (const Pixel& pixel : pixels) {
    const int x = pixel.x + dx;
    const int y = pixel.y + dy;
    if (x >= 0 && x < width && y >= 0 && y < height) shifted.insert({x, y, pixel.colour});
  }
  return shifted;
}

class CircleTest : public testing::ProgramStartTest {
 protected:
  // A circle on a freshly set, cleared screen, and every pixel it set.
  PixelSet Circle(std::int16_t mode, Single x, Single y, Single radius, std::int16_t colour) {
    ResetDisplay();
    SetScreenMode(mode);
    DrawCircle(x, y, radius, colour);
    return DrawnPixels();
  }

  static PixelSet DrawnPixels() {
    const ModeGeometry geometry = GeometryOf(display.mode.load());
    PixelSet pixels;
    for (int y = 0; y < geometry.height; ++y) {
      for (int x = 0; x < geometry.width; ++x) {
        if (const int colour = PixelAt(x, y); colour != 0) pixels.insert({x, y, colour});
      }
    }
    return pixels;
  }
};

constexpr int red = 4;  // any colour but 0 shows which pixels a circle set

struct SmallCircle {
  Single radius;
  Offsets offsets;  // from the centre
};

TEST_F(CircleTest, SmallRadiiSetExactlyTheirPixels) {
  const Offsets radius2 = {{2, -1}, {-2, -1}, {2, 0},  {-2, 0},  {2, 1}, {-2, 1},
                           {1, 2},  {1, -2},  {-1, 2}, {-1, -2}, {0, 2}, {0, -2}};
  const SmallCircle cases[] = {
      {0, {{0, 0}}},
      {0.5f, {{0, 0}}},  // rounds to 0
      {1, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}},
      {2, radius2},
      {2.5f, radius2},  // halves go to the even neighbour: radius 2
      {3,
       {{3, -1},
        {-3, -1},
        {3, 0},
        {-3, 0},
        {3, 1},
        {-3, 1},  //
        {2, 2},
        {2, -2},
        {-2, 2},
        {-2, -2},  //
        {1, 2},
        {1, -2},
        {-1, 2},
        {-1, -2},
        {0, 2},
        {0, -2}}},
  };
  for (const SmallCircle& circle : cases) {
    SCOPED_TRACE(::testing::Message() << "radius " << circle.radius);
    EXPECT_EQ(Circle(13, 160, 100, circle.radius, red), Around(160, 100, circle.offsets, red));
  }
  EXPECT_EQ(Circle(13, 160, 100, 2, red).size(), 12u);
  EXPECT_EQ(Circle(13, 160, 100, 3, red).size(), 16u);
}

TEST_F(CircleTest, Mode13hRadius10Spans21ColumnsAnd17Rows) {
  const PixelSet pixels = Circle(13, 160, 100, 10, red);
  EXPECT_EQ(pixels.size(), 52u);
  const auto [left, right] = std::minmax_element(
      pixels.begin(), pixels.end(), [](const Pixel& a, const Pixel& b) { return a.x < b.x; });
  const auto [top, bottom] = std::minmax_element(
      pixels.begin(), pixels.end(), [](const Pixel& a, const Pixel& b) { return a.y < b.y; });
  EXPECT_EQ(left->x, 150);
  EXPECT_EQ(right->x, 170);
  EXPECT_EQ(top->y, 92);
  EXPECT_EQ(bottom->y, 108);
}

TEST_F(CircleTest, Mode12hHasNoVerticalScale) {
  const PixelSet pixels = Circle(12, 320, 240, 10, red);
  std::set<int> rows, columns;
  for (const Pixel& pixel : pixels) {
    rows.insert(pixel.y);
    columns.insert(pixel.x);
  }
  EXPECT_EQ(rows.size(), 21u);
  EXPECT_EQ(*rows.begin(), 230);
  EXPECT_EQ(*rows.rbegin(), 250);
  EXPECT_EQ(columns.size(), 21u);
  // With equal scales the outline is the same with columns and rows swapped.
  PixelSet transposed;
  for (const Pixel& pixel : pixels)
    transposed.insert({320 + pixel.y - 240, 240 + pixel.x - 320, red});
  EXPECT_EQ(transposed, pixels);
}

// An independently written midpoint circle, radius by radius; the large radii
// reach distances of 128, the first whose scaled length is a half (106.5 rows,
// drawn as 107).
TEST_F(CircleTest, Mode13hOutlinesMatchTheModel) {
  struct Centred {
    int cx, cy, r;
  };
  std::vector<Centred> circles;
  for (int r = 0; r <= 70; ++r) circles.push_back({160, 100, r});
  circles.insert(circles.end(), {{160, 107, 128}, {160, 150, 200}, {40, 20, 300}});
  for (const auto& [cx, cy, r] : circles) {
    PixelSet expected;
    for (const reference::Point& point : reference::CircleOutline(cx, cy, r)) {
      if (point.x >= 0 && point.x < 320 && point.y >= 0 && point.y < 200) {
        expected.insert({point.x, point.y, red});
      }
    }
    EXPECT_EQ(
        Circle(13, static_cast<Single>(cx), static_cast<Single>(cy), static_cast<Single>(r), red),
        expected)
        << "centre " << cx << ", " << cy << " radius " << r;
  }
  EXPECT_TRUE(Circle(13, 160, 107, 128, red).contains({160, 0, red}));
}

struct ClippedCircle {
  std::int16_t mode;
  Single x, y, radius;
  int cx, cy;  // the centre in pixels: the low 16 bits of x and y
};

// A circle anywhere is the same outline as in the middle of the screen, cut
// to the screen: only the part on the screen, and nothing at the opposite edges.
TEST_F(CircleTest, OutlinesAreCutAtTheScreenEdges) {
  const ClippedCircle cases[] = {
      {13, 0, 0, 5, 0, 0},
      {13, 320, 100, 10, 320, 100},  // a centre just off the right edge
      {13, 160, 200, 10, 160, 200},  // just off the bottom
      {13, 319, 199, 7, 319, 199},
      {13, -3, 50, 6, -3, 50},
      {13, 330, 100, 12, 330, 100},
      {13, 160 + 65536, 100, 10, 160, 100},  // coordinates keep their low 16 bits
      {13, 65535, 100, 10, -1, 100},
      {12, 0, 0, 5, 0, 0},
      {12, 640, 480, 20, 640, 480},
  };
  for (const ClippedCircle& circle : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << circle.mode << " centre " << circle.x << ", "
                                      << circle.y << " radius " << circle.radius);
    const ModeGeometry geometry = GeometryOf(static_cast<ScreenMode>(circle.mode));
    const int middleX = geometry.width / 2;
    const int middleY = geometry.height / 2;
    const PixelSet whole = Circle(circle.mode, static_cast<Single>(middleX),
                                  static_cast<Single>(middleY), circle.radius, red);
    EXPECT_EQ(Circle(circle.mode, circle.x, circle.y, circle.radius, red),
              ShiftedOnScreen(whole, circle.cx - middleX, circle.cy - middleY, geometry.width,
                              geometry.height));
  }

  // Spelled out for the top-left corner: one quarter, none of it wrapped round.
  const PixelSet corner = Circle(13, 0, 0, 5, red);
  EXPECT_FALSE(corner.empty());
  for (const Pixel& pixel : corner) {
    EXPECT_LE(pixel.x, 5);
    EXPECT_LE(pixel.y, 4);  // 5 rows scaled: (213 * 5 + 128) / 256
  }
}

TEST_F(CircleTest, LargestRadiusDraws) {
  // 32767 is allowed; this circle lies wholly off the screen.
  EXPECT_TRUE(Circle(13, 160, 100, 32767.4f, red).empty());
}

// What the window's presenter, on a thread of its own, relies on: at every
// report of the period clock on the way and at the end of a circle, each row
// whose pixels changed since the last such look has a new version.
TEST_F(CircleTest, RowsDrawnOnHaveNewVersionsAtEveryReport) {
  struct Look {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> versions;
  };
  const auto take = [](const ModeGeometry& geometry) {
    Look look;
    for (int y = 0; y < geometry.height; ++y) {
      look.versions.push_back(display.rowVersions[static_cast<std::size_t>(y)].load());
      for (int x = 0; x < geometry.width; ++x) look.pixels.push_back(PixelAt(x, y));
    }
    return look;
  };
  struct Case {
    std::int16_t mode;
    Single x, y, radius;
  };
  const Case cases[] = {
      {13, 160, 100, 90},   // wholly on the screen
      {13, 150, 190, 150},  // cut at the bottom and both sides
      {13, 10, 10, 60},     // a quarter in the top-left corner
      {12, 320, 240, 230}, {12, 600, 30, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " centre " << c.x << ", " << c.y
                                      << " radius " << c.radius);
    ResetDisplay();
    SetScreenMode(c.mode);
    const ModeGeometry geometry = GeometryOf(static_cast<ScreenMode>(c.mode));
    Look last = take(geometry);
    int reports = 0;
    const auto check = [&] {
      Look now = take(geometry);
      for (int y = 0; y < geometry.height; ++y) {
        const auto row = static_cast<std::size_t>(y * geometry.width);
        const bool drawn =
            !std::equal(now.pixels.begin() + row, now.pixels.begin() + row + geometry.width,
                        last.pixels.begin() + row);
        if (drawn && now.versions[y] == last.versions[y])
          ADD_FAILURE() << "row " << y << " changed, its version did not";
      }
      last = std::move(now);
    };
    host_.onPeriodElapsed = [&](Nanoseconds) {
      check();
      ++reports;
    };
    DrawCircle(c.x, c.y, c.radius, red);
    host_.onPeriodElapsed = nullptr;
    check();
    EXPECT_GE(reports, 3) << "the circle should span several reports";
  }
}

struct ColourCase {
  std::int16_t mode;
  std::int16_t colour;
  int drawn;
};

TEST_F(CircleTest, ColourRules) {
  const ColourCase cases[] = {
      {13, -1, 15},   {13, 20, 20},     {13, 256 + 20, 20}, {13, 255, 255},
      {13, 511, 255}, {13, 32767, 255}, {12, -1, 15},       {12, 5, 5},
      {12, 20, 15},   {12, 256 + 5, 5}, {12, 256 + 20, 15},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " colour " << c.colour);
    const ModeGeometry geometry = GeometryOf(static_cast<ScreenMode>(c.mode));
    const auto cx = static_cast<Single>(geometry.width / 2);
    const auto cy = static_cast<Single>(geometry.height / 2);
    PixelSet outline;
    for (const Pixel& pixel : Circle(c.mode, cx, cy, 3, red)) {
      outline.insert({pixel.x, pixel.y, c.drawn});
    }
    EXPECT_EQ(Circle(c.mode, cx, cy, 3, c.colour), outline);
  }
}

// What a run-time error left on the screen just before the program ended.
struct ErrorScreen {
  bool ended = false;
  int exitStatus = -1;
  std::string firstRow;    // the text of text row 1, trailing blanks dropped
  bool restBlank = false;  // nothing below the report's two rows
};

// The character whose glyph the cell at text row `row`, column `column` shows.
template <std::size_t Height>
char GlyphAt(const GlyphTable<Height>& glyphs, int row, int column) {
  Glyph<Height> cell{};
  for (std::size_t y = 0; y < Height; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int colour = PixelAt(8 * (column - 1) + x, static_cast<int>(Height) * (row - 1) + y);
      if (colour != 0 && colour != 15) return '?';
      if (colour == 15) cell[y] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  const auto found = std::find(glyphs.begin(), glyphs.end(), cell);
  return found == glyphs.end() ? '?' : static_cast<char>(firstGlyphCode + (found - glyphs.begin()));
}

class CircleErrorTest : public CircleTest {
 protected:
  // Runs `action`, which must end the program with a run-time error, pressing
  // a key whenever the period clock ticks so that the report's wait ends.
  template <typename Action>
  ErrorScreen RunToError(Action action) {
    ErrorScreen screen;
    host_.onPeriodElapsed = [](Nanoseconds) { keyQueue.Push({'x', 45}); };
    host_.onScreenRemoving = [&screen] { screen = ReadScreen(); };
    try {
      action();
    } catch (const ProgramEnd& end) {
      screen.ended = true;
      screen.exitStatus = end.exitStatus;
    }
    host_.onPeriodElapsed = nullptr;
    host_.onScreenRemoving = nullptr;
    EXPECT_EQ(display.mode.load(), ScreenMode::startupText);
    return screen;
  }

  static ErrorScreen ReadScreen() {
    ErrorScreen screen;
    const ScreenMode mode = display.mode.load();
    const ModeGeometry geometry = GeometryOf(mode);
    for (int column = 1; column <= geometry.columns; ++column) {
      switch (mode) {
        case ScreenMode::startupText:
          screen.firstRow += static_cast<char>(TextCellAt(1, column).character);
          break;
        case ScreenMode::vga12h:
          screen.firstRow += GlyphAt(glyphs8x16, 1, column);
          break;
        case ScreenMode::vga13h:
          screen.firstRow += GlyphAt(glyphs8x8, 1, column);
          break;
      }
    }
    screen.firstRow.erase(screen.firstRow.find_last_not_of(' ') + 1);
    screen.restBlank = true;
    if (mode == ScreenMode::startupText) {
      for (int row = 3; row <= geometry.rows; ++row) {
        for (int column = 1; column <= geometry.columns; ++column) {
          if (TextCellAt(row, column).character != ' ') screen.restBlank = false;
        }
      }
    } else {
      for (int y = 2 * geometry.cellHeight; y < geometry.height; ++y) {
        for (int x = 0; x < geometry.width; ++x) {
          if (PixelAt(x, y) != 0) screen.restBlank = false;
        }
      }
    }
    return screen;
  }
};

struct ErrorCase {
  const char* name;
  std::int16_t mode;  // 0: the start-up text mode
  Single x, y, radius;
  std::int16_t colour;
  std::string_view message;
};

constexpr Single notANumber = std::numeric_limits<Single>::quiet_NaN();

TEST_F(CircleErrorTest, ReportsEachRunTimeErrorBeforeDrawing) {
  const ErrorCase cases[] = {
      {"colour -2", 13, 160, 100, 5, -2, illegalFunctionCallMessage},
      {"colour -32768", 13, 160, 100, 5, -32768, illegalFunctionCallMessage},
      {"radius -1", 13, 160, 100, -1, 20, illegalFunctionCallMessage},
      {"radius -0", 13, 160, 100, -0.0f, 20, illegalFunctionCallMessage},
      {"radius -0.4", 13, 160, 100, -0.4f, 20, illegalFunctionCallMessage},
      {"radius 32767.5", 13, 160, 100, 32767.5f, 20, overflowMessage},
      {"radius 32767.6", 13, 160, 100, 32767.6f, 20, overflowMessage},
      {"radius 40000", 13, 160, 100, 40000, 20, overflowMessage},
      {"centre x NaN", 13, notANumber, 100, 5, 20, overflowMessage},
      {"centre y NaN", 13, 160, notANumber, 5, 20, overflowMessage},
      {"centre x 3e9", 13, 3e9f, 100, 5, 20, overflowMessage},
      {"centre y -3e9", 13, 160, -3e9f, 5, 20, overflowMessage},
      {"colour before radius", 13, 160, 100, 40000, -2, illegalFunctionCallMessage},
      {"radius before centre", 13, notANumber, 100, -1, 20, illegalFunctionCallMessage},
      {"mode 12h radius -1", 12, 320, 240, -1, 5, illegalFunctionCallMessage},
      {"start-up text mode", 0, 160, 100, 5, 20, illegalFunctionCallMessage},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDisplay();
    if (c.mode != 0) SetScreenMode(c.mode);
    const ErrorScreen screen = RunToError([&] { DrawCircle(c.x, c.y, c.radius, c.colour); });
    EXPECT_TRUE(screen.ended);
    EXPECT_EQ(screen.exitStatus, 1);
    EXPECT_TRUE(
        screen.firstRow.starts_with(c.message) &&
        (screen.firstRow.size() == c.message.size() || screen.firstRow[c.message.size()] == ' '))
        << "first row: \"" << screen.firstRow << "\"";
    EXPECT_TRUE(screen.restBlank);
  }
}

}  // namespace
}  // namespace nimbrel
