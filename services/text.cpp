// PrintLine: text at the cursor, in the manner of the PC BIOS and BASIC.
//
// A mode has W columns and R rows; text goes only into the window of rows 1 to
// R - 1, and the bottom row is never written. A text that does not fit in what
// is left of the cursor's row starts on a new row (unless the cursor is in
// column 1); a character that finds the row full goes to the next row first;
// and a row can be left full, the cursor one beyond its last column, until a
// further character or the closing new line calls for the move. A new line
// from the last window row scrolls the window up by one row.

#include "services/display.h"
#include "services/glyphs.h"
#include "services/host.h"
#include "services/pace.h"

namespace nimbrel {

namespace {

constexpr std::uint8_t textColour = 15;

bool InTextMode() {
  return display.mode.load(std::memory_order_relaxed) == ScreenMode::startupText;
}

template <std::size_t Height>
void DrawGlyph(const GlyphTable<Height>& glyphs, int row, int column, std::uint8_t code,
               int width) {
  const bool printable = code >= firstGlyphCode && code <= lastGlyphCode;
  const int left = 8 * (column - 1);
  const int top = static_cast<int>(Height) * (row - 1);
  for (std::size_t y = 0; y < Height; ++y) {
    // Codes without a glyph of ours (control codes) show as a blank cell.
    const std::uint8_t bits = printable ? glyphs[code - firstGlyphCode][y] : 0;
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t colour = (bits & (0x80 >> x)) ? textColour : 0;
      display.pixels[(top + static_cast<int>(y)) * width + left + x].store(
          colour, std::memory_order_relaxed);
    }
  }
  MarkRowsWritten(top, top + static_cast<int>(Height));
}

void DrawCharacter(const ModeGeometry& geometry, int row, int column, std::uint8_t code) {
  switch (display.mode.load(std::memory_order_relaxed)) {
    case ScreenMode::vga12h:
      DrawGlyph(glyphs8x16, row, column, code, geometry.width);
      break;
    case ScreenMode::vga13h:
      DrawGlyph(glyphs8x8, row, column, code, geometry.width);
      break;
    case ScreenMode::startupText: {
      const int cell = (row - 1) * geometry.columns + (column - 1);
      display.characters[cell].store(code, std::memory_order_relaxed);
      display.attributes[cell].store(lightGreyOnBlack, std::memory_order_relaxed);
      break;
    }
  }
}

// Rows 2 to lastRow move up one row; lastRow is blanked.
void ScrollWindow(const ModeGeometry& geometry, int lastRow) {
  if (InTextMode()) {
    const int columns = geometry.columns;
    for (int cell = 0; cell < (lastRow - 1) * columns; ++cell) {
      display.characters[cell].store(
          display.characters[cell + columns].load(std::memory_order_relaxed),
          std::memory_order_relaxed);
      display.attributes[cell].store(
          display.attributes[cell + columns].load(std::memory_order_relaxed),
          std::memory_order_relaxed);
    }
    for (int cell = (lastRow - 1) * columns; cell < lastRow * columns; ++cell) {
      display.characters[cell].store(' ', std::memory_order_relaxed);
      display.attributes[cell].store(lightGreyOnBlack, std::memory_order_relaxed);
    }
    return;
  }
  const int rowBytes = geometry.width * geometry.cellHeight;
  for (int i = 0; i < (lastRow - 1) * rowBytes; ++i) {
    display.pixels[i].store(display.pixels[i + rowBytes].load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
  }
  for (int i = (lastRow - 1) * rowBytes; i < lastRow * rowBytes; ++i) {
    display.pixels[i].store(0, std::memory_order_relaxed);
  }
  MarkRowsWritten(0, lastRow * geometry.cellHeight);
}

void NewLine(const ModeGeometry& geometry) {
  TextCursor& cursor = display.cursor;
  const int lastWindowRow = geometry.rows - 1;
  cursor.column = 1;
  if (cursor.row >= lastWindowRow) {
    ScrollWindow(geometry, lastWindowRow);
    cursor.row = lastWindowRow;
  } else {
    ++cursor.row;
  }
}

}  // namespace

void PrintLine(std::string_view text) {
  Charge(Cost::printLine + Cost::printCharacter * text.size());
  AwaitPeriodTime();
  const ModeGeometry geometry = GeometryOf(display.mode.load(std::memory_order_relaxed));
  TextCursor& cursor = display.cursor;
  const auto columnsLeft = static_cast<std::size_t>(geometry.columns - (cursor.column - 1));
  if (text.size() > columnsLeft && cursor.column != 1) NewLine(geometry);
  for (const char byte : text) {
    if (cursor.column > geometry.columns) NewLine(geometry);
    DrawCharacter(geometry, cursor.row, cursor.column, static_cast<std::uint8_t>(byte));
    ++cursor.column;
  }
  NewLine(geometry);
  display.changed.store(true, std::memory_order_release);
  if (InTextMode()) CurrentHost().TextScreenChanged();
}

}  // namespace nimbrel
