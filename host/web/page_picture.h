// The screen as the page draws it: the display state as colour indices and
// the colours they stand for, and the size of the canvas it is drawn into.
//
// A graphics mode is its framebuffer and the mode's palette, at the mode's
// own size. The start-up text mode is 80 x 25 cells of 8 x 16 pixels, each
// character's glyph in its cell's foreground colour on its background, and
// the cursor an underline on the cell's rows 13 and 14, as the VGA BIOS sets
// it, in the standard colours.
#pragma once

#include <cstdint>
#include <vector>

#include "host/common/enlargement.h"
#include "host/common/picture_layout.h"

namespace nimbrel {

struct ScreenPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, a colour index a pixel
  Colours colours{};                 // each 8-bit red, green, blue, alpha in memory order
};

// Makes `picture` the current screen, reusing its storage.
void RenderScreen(ScreenPicture& picture);

struct CanvasSize {
  int width, height;
  friend constexpr bool operator==(CanvasSize, CanvasSize) = default;
};

// The canvas the page puts the picture into: along a side where the picture
// is a whole multiple of the mode, the mode's own pixels, which the browser
// enlarges into exact blocks; along any other, the picture's device pixels,
// the enlargement drawn here.
constexpr CanvasSize CanvasSizeFor(int modeWidth, int modeHeight, const PictureRect& picture) {
  const WholeScale scale = WholeScaleFor(modeWidth, modeHeight, picture);
  return {modeWidth * scale.x == picture.width ? modeWidth : picture.width,
          modeHeight * scale.y == picture.height ? modeHeight : picture.height};
}

// Rows [top, top + rows) of a picture.
struct RowBand {
  int top = 0, rows = 0;
  friend constexpr bool operator==(RowBand, RowBand) = default;
};

// The band from the first row in which `next` differs from `previous` to the
// last; every row when the two differ in size or colours, none when they are
// the same.
RowBand ChangedRows(const ScreenPicture& previous, const ScreenPicture& next);

// What the page puts into its canvas: the screen drawn at the canvas's size
// (CanvasSizeFor), RGBA, of which only the rows that changed since the last
// draw are drawn again.
class PageCanvas {
 public:
  // Draws `screen` at `size`: the canvas's rows that changed, every row at a
  // new size.
  RowBand Draw(const ScreenPicture& screen, CanvasSize size);
  const std::uint8_t* Pixels() const { return pixels_.data(); }

 private:
  ScreenPicture drawn_;
  CanvasSize size_{0, 0};
  std::vector<std::uint8_t> pixels_;
};

}  // namespace nimbrel
