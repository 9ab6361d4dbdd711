// The part of a terminal that is drawn, for the sizes a terminal reports,
// sound and absurd (an SSH window-change request may carry any).
#include <gtest/gtest.h>

#include <ostream>

#include "host/terminal/terminal_host.h"

namespace nimbrel {
namespace {

struct SizeCase {
  const char* name;
  int columns, rows, widthPx, heightPx;
  TerminalSize drawn;
  friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
};

class DrawnSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DrawnSizeTest, IsAtMostWhatAScreenShows) {
  const SizeCase& c = GetParam();
  const TerminalSize drawn = DrawnSize(c.columns, c.rows, c.widthPx, c.heightPx);
  EXPECT_EQ(drawn.columns, c.drawn.columns);
  EXPECT_EQ(drawn.rows, c.drawn.rows);
  EXPECT_EQ(drawn.widthPx, c.drawn.widthPx);
  EXPECT_EQ(drawn.heightPx, c.drawn.heightPx);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DrawnSizeTest,
    ::testing::Values(
        SizeCase{"Usual", 160, 50, 0, 0, {160, 50, 0, 0}},
        SizeCase{"UsualInPixels", 160, 50, 1280, 800, {160, 50, 1280, 800}},
        SizeCase{"None", 0, 0, 0, 0, TerminalSize{}},
        SizeCase{"LargestDrawn",
                 maxDrawnColumns,
                 maxDrawnRows,
                 0,
                 0,
                 {maxDrawnColumns, maxDrawnRows, 0, 0}},
        SizeCase{"Largest", 65535, 65535, 0, 0, {maxDrawnColumns, maxDrawnRows, 0, 0}},
        SizeCase{
            "SquareOfMoreThanIntHolds", 46341, 46341, 0, 0, {maxDrawnColumns, maxDrawnRows, 0, 0}},
        // Cells of one pixel keep their size.
        SizeCase{"LargestInPixels",
                 65535,
                 65535,
                 65535,
                 65535,
                 {maxDrawnColumns, maxDrawnRows, maxDrawnColumns, maxDrawnRows}},
        SizeCase{"WideCellsScaledWithTheColumns",
                 1000,
                 100,
                 8000,
                 1600,
                 {maxDrawnColumns, 100, maxDrawnColumns * 8, 1600}},
        // Cells of 163 pixels: no screen is 65000 pixels wide.
        SizeCase{"PixelsNoScreenHas", 400, 200, 65535, 65535, {400, 200, 0, 0}},
        SizeCase{"PixelsOneWayOnly", 160, 50, 1280, 0, {160, 50, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbrel
