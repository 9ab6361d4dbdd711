// The display as a grid of terminal cells.
//
// A terminal shows the display in character cells. The text screens of mode
// 12h become their characters, read back from the glyphs in the framebuffer,
// white on black, with the 80 x 30 grid centred in a larger terminal and
// anchored at the top left of a smaller one. A terminal too low for the rows
// down to the last that holds text (24 rows, for the credits' 26) shows them
// with blank rows folded away, from the longest runs first, so that every
// row of text can be read where that many rows fit. A mode 13h picture becomes the
// largest 4:3 picture that fits, in half blocks: each cell shows two pixels,
// the upper half block in the foreground colour and the lower half in the
// background colour. Every such pixel is the exact area-weighted average of
// the display pixels it covers, each in the 8-bit colours the window shows.
// Everything around the text or the picture is black.
#pragma once

#include <cstdint>
#include <vector>

#include "services/display.h"

namespace nimbrel {

struct Rgb8 {
  std::uint8_t red, green, blue;
  friend constexpr bool operator==(Rgb8, Rgb8) = default;
};

inline constexpr char32_t upperHalfBlock = U'\u2580';

// One cell as the terminal draws it. A cell of one colour is always a space
// whose foreground equals its background, so that equal looks compare equal.
struct Cell {
  char32_t glyph = U' ';
  Rgb8 foreground{}, background{};
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

constexpr Cell SolidCell(Rgb8 colour) {
  return {U' ', colour, colour};
}

// Two pixels of a picture, one above the other.
constexpr Cell HalfBlockCell(Rgb8 upper, Rgb8 lower) {
  return upper == lower ? SolidCell(upper) : Cell{upperHalfBlock, upper, lower};
}

struct CellGrid {
  int columns = 0, rows = 0;
  std::vector<Cell> cells;  // row by row

  CellGrid() = default;
  CellGrid(int columnCount, int rowCount)
      : columns(columnCount),
        rows(rowCount),
        cells(static_cast<std::size_t>(columnCount) * static_cast<std::size_t>(rowCount)) {}
  Cell& At(int column, int row) { return cells[Index(column, row)]; }
  const Cell& At(int column, int row) const { return cells[Index(column, row)]; }
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column);
  }
  friend bool operator==(const CellGrid&, const CellGrid&) = default;
};

// The terminal's size in cells and, when it reports it, in pixels (0 if not).
struct TerminalSize {
  int columns = 80, rows = 24;
  int widthPx = 0, heightPx = 0;
  friend constexpr bool operator==(TerminalSize, TerminalSize) = default;
};

// Where a picture goes, in half-block pixels: two to a cell row, one to a
// column.
struct HalfBlockRect {
  int left, top, width, height;
  friend constexpr bool operator==(HalfBlockRect, HalfBlockRect) = default;
};

// The largest 4:3 picture that fits the terminal, centred. Cells are taken as
// twice as tall as wide unless the terminal gives its size in pixels.
HalfBlockRect PictureRectFor(const TerminalSize& size);

// A copy of what the display shows, taken from the presenting thread.
struct DisplaySnapshot {
  ScreenMode mode = ScreenMode::startupText;
  std::vector<std::uint8_t> pixels;  // width x height of the mode; empty in the text mode
};

DisplaySnapshot TakeSnapshot();

// The code of the glyph a mode 12h text cell shows: 32 to 126, or 0 for a
// cell that holds no glyph of the character set.
std::uint8_t CharacterAt(const DisplaySnapshot& snapshot, int row, int column);

// The picture of a mode 13h framebuffer, scaled to width x height pixels,
// each the exact average of the pixels it covers, in 8-bit colours.
std::vector<Rgb8> ScalePicture(const std::vector<std::uint8_t>& pixels, int width, int height);

// The cells of a graphics mode's snapshot in a terminal of this size.
CellGrid ComposeCells(const DisplaySnapshot& snapshot, const TerminalSize& size);

// The colour a palette entry shows, as the window converts it.
Rgb8 ColourOf(std::uint8_t index);

}  // namespace nimbrel
