// Mode 13h pictures as sixel graphics, for terminals that draw them.
//
// The picture keeps its exact pixels at the 4:3 shape the period monitor gave
// them. Each VGA pixel is `scale` terminal pixels across, and the 200 VGA rows
// are 240 x scale terminal rows: every five VGA rows become 6 x scale whole
// terminal rows, not all equally many to a VGA row where 1.2 x scale is not
// whole (at scale 2, rows of 3, 2, 3, 2 and 2), as a monitor's double scan
// repeats whole lines. Each terminal pixel still shows one VGA pixel's colour.
// It is the largest such picture that fits the terminal above its last row (a
// sixel picture that reaches the last row would scroll the screen when the
// cursor moves below it) and within the largest image the terminal draws, and
// it is centred in whole cells, since a sixel picture begins at a cell's
// top-left corner.
//
// The picture is drawn in strips of whole cell rows, and of each strip only
// the cells whose pixels changed colour since the terminal last showed it:
// one sixel image, a rectangle of whole cells (but where the picture ends),
// around every change in the strip. A strip is as few cell rows as make a
// whole number of sixel bands of six pixel rows (six rows of 13 pixels, three
// of 16 or 32): a band cut short costs as much as a whole one. Colours are
// sixel's whole percentages of the 8-bit colours the window shows; each image
// defines only the colours it shows, at most 256 (a picture of the show has
// at most 17). Within a band the colours paint over one another, the
// commonest first as one run across the band, so that speckle of many greys
// costs a quarter to a third less than colours that each set only their own
// pixels; a run of one sixel is written once with a repeat count. Images are
// whole cells, since a terminal that keeps pictures in its cells (mlterm)
// replaces a cell's picture with the new one rather than drawing over it.
// Where the terminal draws images over the earlier ones (xterm), an image
// sets only the pixels whose colour changed and leaves the others without a
// bit, transparent: the grey fade-in's speckle, which changes a few pixels
// of every cell a frame, then costs a fraction of the cells' whole pictures.
// There the strips' changes go as one image around them all, since xterm's
// work for each image, however small, is most of what it spends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal/cells.h"
#include "host/tty/tty.h"
#include "services/display.h"

namespace nimbrel {

// The largest sixel image a terminal draws, in pixels.
struct GraphicLimit {
  int widthPx = 0, heightPx = 0;
  friend constexpr bool operator==(GraphicLimit, GraphicLimit) = default;
};

// For a terminal that does not say: xterm's default.
inline constexpr GraphicLimit defaultGraphicLimit{1000, 1000};

struct SixelLayout {
  static constexpr ModeGeometry source = GeometryOf(ScreenMode::vga13h);

  int column = 0, row = 0;                // the top-left cell, from 0
  int cellWidthPx = 0, cellHeightPx = 0;  // as the terminal reports them
  int scale = 1;                          // terminal pixels across a VGA pixel
  int widthPx() const { return source.width * scale; }
  int heightPx() const { return widthPx() * frameAspect.down / frameAspect.across; }
  // The VGA row that the picture's terminal pixel row `rowPx` shows.
  int SourceRow(int rowPx) const { return rowPx * source.height / heightPx(); }
  int stripRows() const;  // cell rows to a strip
  friend constexpr bool operator==(const SixelLayout&, const SixelLayout&) = default;
};

// The layout in a terminal of this size that draws images up to `limit`, or
// nothing when the terminal gives no size in pixels or the smallest picture,
// 320 x 240 pixels, does not fit.
std::optional<SixelLayout> SixelLayoutFor(const TerminalSize& size,
                                          GraphicLimit limit = defaultGraphicLimit);

// The layout in a terminal of this size that gave these answers at the
// start, or nothing where mode 13h is drawn in half blocks: the terminal does
// not draw sixels (its device attributes lack them, unless `sixelOption`,
// --sixel or --no-sixel, says otherwise), or the layout above is nothing. It
// draws images up to the largest it said, else up to defaultGraphicLimit.
std::optional<SixelLayout> SixelLayoutFor(const TerminalSize& size, const TerminalAnswers& answers,
                                          std::optional<bool> sixelOption);

// A sixel colour component: whole percent of an 8-bit one.
constexpr int SixelPercent(std::uint8_t component) {
  return (component * 100 + 127) / 255;
}

// Whether a terminal that gave these answers draws a sixel image over the
// pictures before it, leaving them where the image sets no bit: xterm does
// (it names itself "XTerm(...)"); mlterm, which keeps pictures in its cells,
// replaces a cell's picture with the new one's, and so may others.
bool SixelsOverlay(const TerminalAnswers& answers);

// Remembers the picture the terminal shows and writes the cells that differ.
class SixelPainter {
 public:
  // `overlays`: the terminal draws images over one another (SixelsOverlay),
  // so that an image sets only the pixels that changed.
  explicit SixelPainter(bool overlays = false) : overlays_(overlays) {}

  // The cursor moves and images that bring the terminal from the picture it
  // shows to `pixels` laid out as `layout`: all of it after Forget or in a
  // new layout, else in each strip of stripRows cell rows the cells around
  // the pixels whose colour changed (and of those, on a terminal that
  // overlays images, only the changed pixels, as one image around every
  // strip's); empty where none did. On a terminal
  // `screenColumns` wide, the cells to the right of the picture are erased on
  // every cell row an image is written to.
  std::string Paint(const std::vector<std::uint8_t>& pixels, const SixelLayout& layout,
                    int screenColumns);

  // The terminal no longer shows the picture (cleared, resized, redrawn).
  void Forget() { layout_.reset(); }

 private:
  bool overlays_;
  std::optional<SixelLayout> layout_;
  std::vector<std::uint8_t> shown_;
};

}  // namespace nimbrel
