// A small terminal for the tests: it reads what the terminal host writes and
// keeps the cells it draws, so that a test can look at the screen and at the
// picture the half blocks make. It knows the sequences the host writes (cursor
// moves, colours, clearing, the private modes, sixel images) and nothing
// else; anything else is a fault of the writer and is reported.
//
// Given the size of a cell in pixels, it also keeps the terminal's pixels:
// black where no sixel image is, cleared with the screen, and each sixel
// image drawn from its cursor cell's top-left corner, its colours turned
// from whole percent into 8 bits as xterm turns them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/cells.h"
#include "host/terminal/sixel.h"
#include "tools/png_image.h"

namespace nimbrel::testing {

// xterm's 256-colour palette from entry 16 on: the colour cube and the greys.
Rgb8 XtermColour(int index);

// The two pixels of each cell in the rectangle, as half blocks draw them;
// throws for a cell that is no part of a picture.
std::vector<Rgb8> HalfBlockPixels(const CellGrid& screen, const HalfBlockRect& rect);

// The colour xterm shows for a palette entry drawn in sixels: the window's
// 8-bit colour in whole percent, and back in 8 bits as xterm turns it.
Rgb8 SixelColourOf(std::uint8_t index);

// Pixels as the palette entry of the show's palette whose SixelColourOf they
// are (the first such entry), or 255, to which no colour comes back, for any
// other colour; as a 256-colour picture to compare and write.
IndexedImage AsSixelIndexed(const std::vector<Rgb8>& pixels, int width, int height);

// The picture of a mode 13h framebuffer as a sixel layout draws it, in the
// same entries as AsSixelIndexed: every five VGA rows 6 x scale terminal
// rows, each VGA column `scale` terminal columns.
IndexedImage SixelPicture(const std::vector<std::uint8_t>& pixels, const SixelLayout& layout);

class ScreenDecoder {
 public:
  ScreenDecoder(int columns, int rows, int cellWidthPx = 0, int cellHeightPx = 0);

  // Reads bytes; a sequence split between calls is completed by the next.
  void Feed(std::string_view bytes);

  const CellGrid& Screen() const { return screen_; }
  // The screen as the cells it looks like: a space and a full block are a
  // cell of one colour, a lower half block an upper one with its colours
  // swapped, as the host's cells are.
  CellGrid Appearance() const;
  // Sequences it did not know, one description each.
  const std::vector<std::string>& Problems() const { return problems_; }
  // Frames begun (CSI ? 2026 h) and ended; an end with no frame begun is a
  // problem.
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

  // The pixels of a rectangle of the terminal, row by row.
  std::vector<Rgb8> Pixels(int leftPx, int topPx, int widthPx, int heightPx) const;
  int SixelImages() const { return sixelImages_; }
  // The rectangle of the terminal's pixels that sixels have drawn since the
  // screen was last cleared; empty if none.
  struct PixelArea {
    int leftPx = 0, topPx = 0, widthPx = 0, heightPx = 0;
  };
  PixelArea SixelArea() const;

 private:
  void Sequence(std::string_view sequence);
  void Sixel(std::string_view sequence);
  void Colours(std::string_view parameters);
  void Put(char32_t character);

  CellGrid screen_;
  std::string pending_;
  std::vector<std::string> problems_;
  Rgb8 foreground_{192, 192, 192}, background_{0, 0, 0};
  int column_ = 0, row_ = 0;
  int framesBegun_ = 0, framesEnded_ = 0;
  int cellWidthPx_, cellHeightPx_;
  std::vector<Rgb8> pixels_;  // the terminal's, row by row
  int sixelImages_ = 0;
  int sixelLeftPx_ = 1 << 30, sixelTopPx_ = 1 << 30, sixelRightPx_ = -1, sixelBottomPx_ = -1;
  bool cursorShown_ = true, autowrap_ = true;
};

}  // namespace nimbrel::testing
