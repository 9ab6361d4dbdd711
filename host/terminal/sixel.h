// Mode 13h pictures as sixel graphics, for terminals that draw them.
//
// The picture keeps its exact pixels: each VGA pixel is a block of
// scaleX x scaleY terminal pixels, whole numbers, with scaleY the nearest
// whole number to 1.2 x scaleX, so that the picture comes as close to the
// 4:3 shape as whole blocks allow. It is the largest such picture that fits
// the terminal above its last row (a sixel picture that reaches the last row
// would scroll the screen when the cursor moves below it), and it is centred
// in whole cells, since a sixel picture begins at a cell's top-left corner.
//
// The picture is drawn in strips of whole cell rows, each its own sixel
// image, so that only the strips whose pixels changed are written again. A
// strip is as few cell rows as make a whole number of sixel bands of six
// pixel rows (six rows of 13 pixels, three of 16 or 32): a band cut short
// costs as much as a whole one. Colours are sixel's whole percentages of the
// 8-bit colours the window shows; each image defines only the colours it
// uses, at most 256 (a picture of the show has at most 17). Within a band the
// colours paint over one another, the commonest first as one run across the
// band, so that speckle of many greys costs a quarter to a third less than
// colours that each set only their own pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal/cells.h"

namespace nimbrel {

struct SixelLayout {
  int column = 0, row = 0;                // the top-left cell, from 0
  int cellWidthPx = 0, cellHeightPx = 0;  // as the terminal reports them
  int scaleX = 1, scaleY = 1;             // terminal pixels to a VGA pixel
  int widthPx() const { return 320 * scaleX; }
  int heightPx() const { return 200 * scaleY; }
  int stripRows() const;  // cell rows to a strip
  friend constexpr bool operator==(const SixelLayout&, const SixelLayout&) = default;
};

// The layout in a terminal of this size, or nothing when the terminal gives
// no size in pixels or 320 x 200 pixels do not fit.
std::optional<SixelLayout> SixelLayoutFor(const TerminalSize& size);

// Rows firstRowPx to endRowPx - 1 of the picture of a mode 13h framebuffer
// laid out so, as one sixel image (DCS ... ST); the cursor is not moved
// before it.
std::string SixelImage(const std::vector<std::uint8_t>& pixels, const SixelLayout& layout,
                       int firstRowPx, int endRowPx);

// A sixel colour component: whole percent of an 8-bit one.
constexpr int SixelPercent(std::uint8_t component) {
  return (component * 100 + 127) / 255;
}

// Remembers the picture the terminal shows and writes the strips that differ.
class SixelPainter {
 public:
  // The cursor moves and images that bring the terminal from the picture it
  // shows to `pixels` laid out as `layout`: every strip after Forget or in a
  // new layout, else those whose VGA rows changed. Empty if none did.
  // Each strip is stripRows cell rows high.
  std::string Paint(const std::vector<std::uint8_t>& pixels, const SixelLayout& layout);

  // The terminal no longer shows the picture (cleared, resized, redrawn).
  void Forget() { layout_.reset(); }

 private:
  std::optional<SixelLayout> layout_;
  std::vector<std::uint8_t> shown_;
};

}  // namespace nimbrel
