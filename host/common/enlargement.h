// The picture enlarged on the CPU: a mode's pixels, colour indices one byte
// each, drawn as 32-bit pixels at the picture's size in the output.
//
// The enlargement is the one the picture layout describes: by a whole number
// in each direction, nearest neighbour, then the rest of the way with linear
// filtering (as a GPU samples a texture: pixel centres, edges clamped), which
// blends only the rows and columns at the blocks' edges. At a whole-number
// scale every pixel is an exact block of its colour.
//
// Colours are 32-bit pixels of four byte-wide channels in any order (blends
// are made byte by byte); XrgbColoursOf gives a mode's as 0xFFRRGGBB. Targets
// are rows of 32-bit pixels `pitchBytes` apart. The window and the recorder's
// films draw with it:
//
//   const ModeGeometry mode = GeometryOf(ScreenMode::vga13h);
//   Enlargement enlargement(mode.width, mode.height, 1280, 960,
//                           XrgbColoursOf(ScreenMode::vga13h));
//   enlargement.DrawWhole(pixels, frame, 1280 * 4);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "services/display.h"

namespace nimbrel {

// Where one output pixel takes its colour from along one direction: the
// mode's pixels `first` and `second`, `secondWeight` 256ths of the second.
struct EnlargementTap {
  int first, second, secondWeight;
  friend bool operator==(const EnlargementTap&, const EnlargementTap&) = default;
};

// The output pixels [first, end) along one direction.
struct EnlargementSpan {
  int first = 0, end = 0;
};

// The taps of each of the `pictureSize` output pixels of one direction, for a
// mode `modeSize` pixels long enlarged `scale` times and then filtered
// linearly to the picture's size.
std::vector<EnlargementTap> TapsFor(int modeSize, int scale, int pictureSize);

using Colours = std::array<std::uint32_t, 256>;

// A mode's palette as 0xFFRRGGBB pixels.
Colours XrgbColoursOf(ScreenMode mode);

class Enlargement {
 public:
  // Nothing to draw.
  Enlargement() = default;
  // A mode of `modeWidth` x `modeHeight` pixels drawn `pictureWidth` x
  // `pictureHeight` in `colours`.
  Enlargement(int modeWidth, int modeHeight, int pictureWidth, int pictureHeight,
              const Colours& colours);

  int PictureWidth() const { return pictureWidth_; }
  int PictureHeight() const { return pictureHeight_; }

  // The whole picture from the mode's `pixels` (modeWidth a row); `target` is
  // the picture's top left pixel.
  void DrawWhole(const std::uint8_t* pixels, std::uint8_t* target, int pitchBytes) {
    DrawRows(pixels, 0, pictureHeight_, target, pitchBytes);
  }
  // The picture's whole rows [first, end); `target` is the picture's top left
  // pixel, as for DrawWhole.
  void DrawRows(const std::uint8_t* pixels, int first, int end, std::uint8_t* target,
                int pitchBytes);
  // Row `row` of the picture, pictureWidth pixels into `target`.
  void DrawRow(const std::uint8_t* pixels, int row, std::uint32_t* target);
  // The picture's pixels [x, x + width) x [y, y + height); `target` is the
  // pixel (x, y).
  void DrawRect(const std::uint8_t* pixels, int x, int y, int width, int height,
                std::uint8_t* target, int pitchBytes) const;

  // The picture's columns (rows) that take a colour from the mode's column
  // (row): what to draw again when that mode pixel changes.
  EnlargementSpan ColumnsOf(int modeColumn) const {
    return columnSpans_[static_cast<std::size_t>(modeColumn)];
  }
  EnlargementSpan RowsOf(int modeRow) const { return rowSpans_[static_cast<std::size_t>(modeRow)]; }

 private:
  void HorizontalPass(const std::uint8_t* pixels, int modeRow, std::uint32_t* target);
  std::uint32_t ColourAt(const std::uint8_t* pixels, const EnlargementTap& column,
                         const EnlargementTap& row) const;

  int modeWidth_ = 0, modeHeight_ = 0, pictureWidth_ = 0, pictureHeight_ = 0;
  Colours colours_{};
  std::vector<EnlargementTap> columnTaps_, rowTaps_;
  std::vector<EnlargementSpan> columnSpans_, rowSpans_;
  std::vector<std::uint32_t> modeLine_, firstLine_, secondLine_;
};

}  // namespace nimbrel
