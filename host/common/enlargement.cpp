/*
 * Draws colour indices as 32-bit pixels at another size, from tables worked out once in the
 * constructor. Each output column and row has a tap, the one or two mode pixels it mixes; the
 * spans are those tables turned round, from a mode pixel to the outputs it reaches. DrawRows works
 * a row at a time through line buffers kept in the object, while DrawRect works out each pixel
 * alone and changes no state. Both blend across first and then down, so their rounding agrees and
 * a redrawn rectangle matches the whole picture around it.
 */
#include "host/common/enlargement.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/common/picture_layout.h"
#include "services/palette.h"

namespace nimbrel {

namespace {

// The output pixels that take a colour from each mode pixel of one direction.
std::vector<EnlargementSpan> SpansOf(const std::vector<EnlargementTap>& taps, int modeSize) {
  // The start values let min and max take the first output found as it is.
  std::vector<EnlargementSpan> spans(static_cast<std::size_t>(modeSize),
                                     EnlargementSpan{std::numeric_limits<int>::max(), 0});
  for (int out = 0; out < static_cast<int>(taps.size()); ++out) {
    for (const int mode :
         {taps[static_cast<std::size_t>(out)].first, taps[static_cast<std::size_t>(out)].second}) {
      EnlargementSpan& span = spans[static_cast<std::size_t>(mode)];
      span.first = std::min(span.first, out);
      span.end = std::max(span.end, out + 1);
    }
  }
  // A mode pixel that no output takes still has its start values, which become the empty span [0,
  // 0).
  for (EnlargementSpan& span : spans) span.first = std::min(span.first, span.end);
  return spans;
}

// secondWeight 256ths of `second`, the rest of `first`, for each byte.
std::uint32_t Blend(std::uint32_t first, std::uint32_t second, std::uint32_t secondWeight) {
  // Two bytes are blended in one word, each with eight spare bits above it. The weights add up to
  // 256, so a sum is at most 255 * 256 + 128 = 65408 and never carries into its neighbour. The
  // 0x80 rounds: 0 and 255 at weight 128 give (32640 + 128) / 256 = 128.
  const std::uint32_t firstWeight = 256 - secondWeight;
  const std::uint32_t evenBytes =
      (((first & 0xFF00FFu) * firstWeight + (second & 0xFF00FFu) * secondWeight + 0x800080u) >> 8) &
      0xFF00FFu;
  // The other two bytes are shifted down to make room, and their products already lie in the right
  // place, so only the mask is needed.
  const std::uint32_t oddBytes = (((first >> 8) & 0xFF00FFu) * firstWeight +
                                  ((second >> 8) & 0xFF00FFu) * secondWeight + 0x800080u) &
                                 0xFF00FF00u;
  return evenBytes | oddBytes;
}

std::uint32_t* RowAt(std::uint8_t* target, int pitchBytes, int row) {
  return reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(row) * pitchBytes);
}

}  // namespace

// For 2 mode pixels at scale 2 in 5 output pixels, `enlarged` is 4 and `at` runs -26, 179, 384,
// 588, 793. Only 384 lies between the two blocks: whole is 1, the taps are 0 and 1 and the weight
// is 384 - 256 = 128. The others take one colour, so the row reads 0, 0, half of each, 1, 1.
std::vector<EnlargementTap> TapsFor(int modeSize, int scale, int pictureSize) {
  const std::int64_t enlarged = std::int64_t{modeSize} * scale;
  std::vector<EnlargementTap> taps(static_cast<std::size_t>(pictureSize));
  for (int out = 0; out < pictureSize; ++out) {
    // The output pixel's centre in the enlarged picture, in 256ths, less half
    // a pixel: the two enlarged pixels around it and the share of the second.
    const std::int64_t at = (2 * out + 1) * enlarged * 128 / pictureSize - 128;
    // Division rounds towards zero, so a negative position, which is above -256, needs its floor
    // of -1 set by hand.
    const std::int64_t whole = at >= 0 ? at / 256 : -1;
    const auto clamp = [&](std::int64_t i) {
      // The enlarged pixel is held to the edges, then divided by the scale to give the mode pixel
      // whose block it is in.
      return static_cast<int>(std::clamp<std::int64_t>(i, 0, enlarged - 1) / scale);
    };
    EnlargementTap& tap = taps[static_cast<std::size_t>(out)];
    tap.first = clamp(whole);
    tap.second = clamp(whole + 1);
    // Two enlarged pixels of the same block have one colour, so nothing is blended inside blocks.
    tap.secondWeight = tap.first == tap.second ? 0 : static_cast<int>(at - whole * 256);
    // An unused second pixel would widen the spans in SpansOf and make equal rows compare as
    // different in DrawRows.
    if (tap.secondWeight == 0) tap.second = tap.first;
  }
  return taps;
}

Colours XrgbColoursOf(ScreenMode mode) {
  const Palette& palette = PaletteOf(mode);
  Colours colours{};
  // There is a colour for each value of a byte, so the drawing code looks indices up without a
  // range check.
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = 0xFF000000u | std::uint32_t{To8Bit(palette[i].red)} << 16 |
                 std::uint32_t{To8Bit(palette[i].green)} << 8 | To8Bit(palette[i].blue);
  }
  return colours;
}

Enlargement::Enlargement(int modeWidth, int modeHeight, int pictureWidth, int pictureHeight,
                         const Colours& colours)
    : modeWidth_(modeWidth),
      modeHeight_(modeHeight),
      pictureWidth_(pictureWidth),
      pictureHeight_(pictureHeight),
      colours_(colours) {
  const WholeScale scale =
      WholeScaleFor(modeWidth, modeHeight, PictureRect{0, 0, pictureWidth, pictureHeight});
  columnTaps_ = TapsFor(modeWidth, scale.x, pictureWidth);
  rowTaps_ = TapsFor(modeHeight, scale.y, pictureHeight);
  // The spans are derived from the taps, so these must come after them.
  columnSpans_ = SpansOf(columnTaps_, modeWidth);
  rowSpans_ = SpansOf(rowTaps_, modeHeight);
  // Sized once, so drawing allocates nothing. DrawRow and HorizontalPass overwrite these lines, so
  // one object must not draw rows on two threads at once.
  modeLine_.resize(static_cast<std::size_t>(modeWidth));
  firstLine_.resize(static_cast<std::size_t>(pictureWidth));
  secondLine_.resize(static_cast<std::size_t>(pictureWidth));
}

void Enlargement::DrawRows(const std::uint8_t* pixels, int first, int end, std::uint8_t* target,
                           int pitchBytes) {
  const std::uint32_t* previous = nullptr;
  for (int y = first; y < end && modeHeight_ > 0; ++y) {
    std::uint32_t* row = RowAt(target, pitchBytes, y);
    // Rows of one block come from the same taps: the first is drawn, the
    // others are copies of it.
    if (previous &&
        rowTaps_[static_cast<std::size_t>(y - 1)] == rowTaps_[static_cast<std::size_t>(y)]) {
      // Only the picture's own pixels are copied; what lies between them and the next row's start
      // is left alone.
      std::memcpy(row, previous, static_cast<std::size_t>(pictureWidth_) * 4);
    } else {
      DrawRow(pixels, y, row);
    }
    previous = row;
  }
}

void Enlargement::DrawRect(const std::uint8_t* pixels, int x, int y, int width, int height,
                           std::uint8_t* target, int pitchBytes) const {
  for (int row = 0; row < height; ++row) {
    // The taps are counted from the picture's corner but the target from the rectangle's. The
    // tables are not range-checked, so the rectangle must lie in the picture.
    const EnlargementTap& rowTap = rowTaps_[static_cast<std::size_t>(y + row)];
    std::uint32_t* out = RowAt(target, pitchBytes, row);
    for (int column = 0; column < width; ++column) {
      out[column] = ColourAt(pixels, columnTaps_[static_cast<std::size_t>(x + column)], rowTap);
    }
  }
}

std::uint32_t Enlargement::ColourAt(const std::uint8_t* pixels, const EnlargementTap& column,
                                    const EnlargementTap& row) const {
  // Blends across one mode row; the second row is worked out only if it has a weight.
  const auto along = [&](int modeRow) {
    const std::uint8_t* line = &pixels[static_cast<std::size_t>(modeRow * modeWidth_)];
    const std::uint32_t first = colours_[line[column.first]];
    return column.secondWeight == 0 ? first
                                    : Blend(first, colours_[line[column.second]],
                                            static_cast<std::uint32_t>(column.secondWeight));
  };
  const std::uint32_t first = along(row.first);
  return row.secondWeight == 0
             ? first
             : Blend(first, along(row.second), static_cast<std::uint32_t>(row.secondWeight));
}

void Enlargement::DrawRow(const std::uint8_t* pixels, int row, std::uint32_t* target) {
  const EnlargementTap& tap = rowTaps_[static_cast<std::size_t>(row)];
  if (tap.secondWeight == 0) {
    HorizontalPass(pixels, tap.first, target);
    return;
  }
  // Both source rows are needed at once for the blend, hence two lines, each finished before the
  // next pass reuses modeLine_.
  HorizontalPass(pixels, tap.first, firstLine_.data());
  HorizontalPass(pixels, tap.second, secondLine_.data());
  const auto weight = static_cast<std::uint32_t>(tap.secondWeight);
  for (int x = 0; x < pictureWidth_; ++x) {
    target[x] = Blend(firstLine_[static_cast<std::size_t>(x)],
                      secondLine_[static_cast<std::size_t>(x)], weight);
  }
}

void Enlargement::HorizontalPass(const std::uint8_t* pixels, int modeRow, std::uint32_t* target) {
  const std::uint8_t* source = &pixels[static_cast<std::size_t>(modeRow * modeWidth_)];
  // Indices cannot be blended, so the row becomes colours first, once for each mode pixel however
  // many outputs use it.
  for (int x = 0; x < modeWidth_; ++x) {
    modeLine_[static_cast<std::size_t>(x)] = colours_[source[x]];
  }
  const std::uint32_t* line = modeLine_.data();
  for (int x = 0; x < pictureWidth_; ++x) {
    const EnlargementTap& tap = columnTaps_[static_cast<std::size_t>(x)];
    target[x] = tap.secondWeight == 0 ? line[tap.first]
                                      : Blend(line[tap.first], line[tap.second],
                                              static_cast<std::uint32_t>(tap.secondWeight));
  }
}

}  // namespace nimbrel
