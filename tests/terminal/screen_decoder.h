// A small terminal for the tests: it reads what the terminal host writes and
// keeps the cells it draws, so that a test can look at the screen and at the
// picture the half blocks make. It knows the sequences the host writes (cursor
// moves, colours, clearing, the private modes) and nothing else; anything else
// is a fault of the writer and is reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/cells.h"

namespace nimbrel::testing {

// xterm's 256-colour palette from entry 16 on: the colour cube and the greys.
Rgb8 XtermColour(int index);

// The two pixels of each cell in the rectangle, as half blocks draw them;
// throws for a cell that is no part of a picture.
std::vector<Rgb8> HalfBlockPixels(const CellGrid& screen, const HalfBlockRect& rect);

class ScreenDecoder {
 public:
  ScreenDecoder(int columns, int rows);

  // Reads bytes; a sequence split between calls is completed by the next.
  void Feed(std::string_view bytes);

  const CellGrid& Screen() const { return screen_; }
  // The screen as the cells it looks like: a space and a full block are a
  // cell of one colour, a lower half block an upper one with its colours
  // swapped, as the host's cells are.
  CellGrid Appearance() const;
  // Sequences it did not know, one description each.
  const std::vector<std::string>& Problems() const { return problems_; }
  // Frames begun (CSI ? 2026 h) and ended.
  int FramesBegun() const { return framesBegun_; }
  int FramesEnded() const { return framesEnded_; }
  bool CursorShown() const { return cursorShown_; }
  bool Autowrap() const { return autowrap_; }
  int CursorColumn() const { return column_; }  // from 0
  int CursorRow() const { return row_; }

  std::vector<Rgb8> HalfBlockPixels(const HalfBlockRect& rect) const {
    return testing::HalfBlockPixels(screen_, rect);
  }

  // A row of the screen as text, trailing spaces removed.
  std::string RowText(int row) const;

 private:
  void Sequence(std::string_view sequence);
  void Colours(std::string_view parameters);
  void Put(char32_t character);

  CellGrid screen_;
  std::string pending_;
  std::vector<std::string> problems_;
  Rgb8 foreground_{192, 192, 192}, background_{0, 0, 0};
  int column_ = 0, row_ = 0;
  int framesBegun_ = 0, framesEnded_ = 0;
  bool cursorShown_ = true, autowrap_ = true;
};

}  // namespace nimbrel::testing
